#include "core/ZorvikSystemInfo.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/ZorvikPort.h"
#include "support/ZorvikTempFolder.h"
#include "support/CStrText.h"

namespace {


TEST(ZorvikSystemInfo, VersionAnswersAsTheNewestKnownRelease) {
  EXPECT_EQ(GetWindowsVersion(), 16);
  EXPECT_GE(GetWindowsVersion(), 8) << "callers compare codes with < and >";
}

TEST(ZorvikSystemInfo, ComputerNameIsTheHostNameUpToItsFirstDot) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const std::string full(host);
  EXPECT_EQ(Str(GetComputerNameUTF8()), full.substr(0, full.find('.')));
}

TEST(ZorvikSystemInfo, ExecutableAndTemporaryFolders) {
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string exe(self);
  EXPECT_EQ(Str(GetExecutableDirectory()), exe.substr(0, exe.rfind('/') + 1));
  {
    ScopedEnvironment tmp("TMPDIR", "/some/where");
    EXPECT_EQ(Str(GetTempDirectory()), "/some/where/");
  }
  {
    ScopedEnvironment tmp("TMPDIR", "/some/where/");
    EXPECT_EQ(Str(GetTempDirectory()), "/some/where/");
  }
  ScopedEnvironment tmp("TMPDIR", nullptr);
  EXPECT_EQ(Str(GetTempDirectory()), "/tmp/");
}

TEST(ZorvikSystemInfo, SpecialFoldersComeFromTheXdgVariables) {
  ScopedEnvironment home("HOME", "/home/user");
  ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
  ScopedEnvironment data("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(Str(GetSpecialFolderPathUTF8(kFolderAppData)), "/home/user/.config");
  EXPECT_EQ(Str(GetSpecialFolderPathUTF8(kFolderLocalAppData)), "/home/user/.local/share");
  EXPECT_EQ(Str(GetSpecialFolderPathUTF8(kFolderCommonAppData)), "/var/lib");
  EXPECT_EQ(Str(GetSpecialFolderPathUTF8(kFolderProfile)), "/home/user");
  EXPECT_EQ(Str(GetSpecialFolderPathUTF8(5)), "");
  ScopedEnvironment configSet("XDG_CONFIG_HOME", "/etc/xdg-user");
  EXPECT_EQ(Str(GetSpecialFolderPathUTF8(kFolderAppData)), "/etc/xdg-user");
}

TEST(ZorvikSystemInfo, DataFoldersAreCreatedPrivateOrFallBackToTheProgramFolder) {
  ZorvikTempFolder folder;
  ScopedEnvironment config("XDG_CONFIG_HOME", folder.Join("config").c_str());
  EXPECT_EQ(Str(GetUserAppDataDirectory()), Str(folder.Path()) + "/config/zorvik/");
  struct stat st;
  ASSERT_EQ(stat(folder.Join("config/zorvik").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, kSecretFolderMode);
  {
    ScopedEnvironment cache("XDG_CACHE_HOME", folder.Join("cache").c_str());
    EXPECT_EQ(Str(GetUserCacheDirectory()), Str(folder.Path()) + "/cache/zorvik/");
    ASSERT_EQ(stat(folder.Join("cache/zorvik").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, kSecretFolderMode);
    ScopedEnvironment home("HOME", folder.Path().c_str());
    ScopedEnvironment relative("XDG_CACHE_HOME", "relative/ignored");
    EXPECT_EQ(Str(GetUserCacheDirectory()), Str(folder.Path()) + "/.cache/zorvik/");
  }

  OverrideSpecialFolderPath(kFolderCommonAppData, folder.Join("varlib"));
  EXPECT_EQ(Str(GetCommonAppDataDirectory()), Str(folder.Path()) + "/varlib/zorvik/");
  EXPECT_EQ(GetFileAttributesUTF8(folder.Join("varlib/zorvik").c_str()), kFileAttributeDirectory);

  // A folder that cannot be created: the executable's folder is the answer.
  const std::string tooLong(NAME_MAX + 1, 'n');
  OverrideSpecialFolderPath(kFolderCommonAppData, folder.Join(tooLong.c_str()));
  EXPECT_EQ(Str(GetCommonAppDataDirectory()), Str(GetExecutableDirectory()));
  OverrideSpecialFolderPath(kFolderCommonAppData, CStr());
  EXPECT_EQ(Str(GetSpecialFolderPathUTF8(kFolderCommonAppData)), "/var/lib");

  ScopedEnvironment noConfig("XDG_CONFIG_HOME", nullptr);
  ScopedEnvironment noHome("HOME", nullptr);
  EXPECT_EQ(Str(GetUserAppDataDirectory()), Str(GetExecutableDirectory()));
}

TEST(ZorvikSystemInfo, WakeTimerAndKeepAwakeAreRecorded) {
  const int32_t before = GetKeepAwakeRequestCount();
  SetWakeTimer(1700000000);
  EXPECT_EQ(GetRequestedWakeTime(), 1700000000);
  KeepSystemAwake();
  EXPECT_EQ(GetKeepAwakeRequestCount(), before + 1);
}

TEST(ZorvikSystemInfo, NotifierRunsWhenItsPortAcceptsConnections) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const uint16_t port = ntohs(address.sin_port);
  EXPECT_FALSE(IsGrowlRunning(port)) << "bound but not listening";
  ASSERT_EQ(listen(listener, 4), 0);
  EXPECT_TRUE(IsGrowlRunning(port));
  close(listener);
}

// --- ShellExecuteAndWait ---------------------------------------------------------------------------

// A script that writes its arguments (one per line) and its working folder
// to a file and exits with its argument count.
class ShellExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreateDirUTF8(folder_.Join("my tools").c_str()));
    script_ = folder_.WriteFile("my tools/report.sh",
                                "#!/bin/sh\n"
                                "out=\"$(dirname \"$0\")/out.txt\"\n"
                                ": > \"$out\"\n"
                                "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n"
                                "printf 'cwd=%s\\n' \"$(pwd)\" >> \"$out\"\n"
                                "exit $#\n");
    ASSERT_EQ(chmod(script_.c_str(), 0755), 0);
  }
  std::string Output() { return ReadWholeFile(folder_.Join("my tools/out.txt")); }
  std::string Cwd() { return "cwd=" + Str(folder_.Path()) + "/my tools\n"; }

  ZorvikTempFolder folder_;
  CStr script_;
};

TEST_F(ShellExecuteTest, SplitsProgramAndParametersAndReturnsTheExitCode) {
  const std::string quoted = "\"" + Str(script_) + "\"";
  const struct {
    std::string commandLine;
    int exitCode;
    std::string arguments;
  } cases[] = {
      {quoted, 0, ""},
      {"  " + quoted + " one two  ", 2, "one\ntwo\n"},
      {quoted + " \"a b\" c", 2, "a b\nc\n"},
      {quoted + " x\"y z\"w", 1, "xy zw\n"},
      {quoted + "   spaced", 1, "spaced\n"},
      {quoted + " \"\"", 1, "\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShellExecuteAndWait(c.commandLine.c_str()), c.exitCode) << c.commandLine;
    EXPECT_EQ(Output(), c.arguments + Cwd()) << c.commandLine;
  }
}

TEST_F(ShellExecuteTest, UnquotedProgramEndsAtTheFirstBlank) {
  ASSERT_EQ(symlink(script_.c_str(), folder_.Join("plain.sh").c_str()), 0);
  const std::string program = Str(folder_.Join("plain.sh"));
  EXPECT_EQ(ShellExecuteAndWait((program + " 1 2 3").c_str()), 3);
  EXPECT_EQ(ShellExecuteAndWait(program.c_str()), 0);
}

TEST(ShellExecute, ProgramsFromPathSignalsAndFailures) {
  EXPECT_EQ(ShellExecuteAndWait("sh -c \"exit 7\""), 7);
  EXPECT_EQ(ShellExecuteAndWait("true"), 0);
  EXPECT_EQ(ShellExecuteAndWait("sh -c \"kill -TERM $$\""), 128 + 15);
  EXPECT_EQ(ShellExecuteAndWait("/no/such/program --flag"), -ENOENT);
  EXPECT_EQ(ShellExecuteAndWait("\"/no/such program\" x"), -ENOENT);
  EXPECT_EQ(ShellExecuteAndWait("no-such-program-zorvik"), -ENOENT);
  EXPECT_LT(ShellExecuteAndWait(""), 0);
  // No shell: shell syntax reaches the program as plain arguments.
  EXPECT_EQ(ShellExecuteAndWait("sh -c \"exit 3\" ; exit 9"), 3);
}

}  // namespace
