#include "core/ZorvikTraceFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "support/RecordingManagerEvents.h"
#include "support/ZorvikTempFolder.h"
#include "support/CStrText.h"

namespace {


// Points the trace file at a private temporary folder, installs it as the
// trace log's writer, and puts everything back afterwards.
class TraceFileTest : public ::testing::Test {
 protected:
  TraceFileTest() : tmp_("TMPDIR", folder_.Join("temp").c_str()) {}
  void SetUp() override {
    ResetTraceFilePath();
    InstallTraceFile();
    savedLevel_ = zorvikDebugLevel.load();
  }
  void TearDown() override {
    zorvikDebugLevel.store(savedLevel_);
    SetTraceFileWriter(nullptr);
    ResetTraceFilePath();
  }
  CStr LogPath() const { return folder_.Join("temp/zorvikserver.log"); }

  ZorvikTempFolder folder_;
  ScopedEnvironment tmp_;
  int32_t savedLevel_ = 3;
};

TEST_F(TraceFileTest, PathIsTheLogInTheTemporaryFolder) {
  EXPECT_EQ(Str(GetTraceFilePath()), Str(LogPath()));
}

TEST_F(TraceFileTest, VerboseLinesAreAppendedWithTheTimeOfDay) {
  zorvikDebugLevel.store(5);
  ZTRACE(5, "x=%d", 7);
  ZTRACE(5, "second");
  const std::string log = ReadWholeFile(LogPath());
  EXPECT_TRUE(std::regex_match(log, std::regex("[^\n]*[0-9][^\n]*: x=7\n[^\n]*: second\n"))) << log;
  struct stat st;
  ASSERT_EQ(stat(LogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, kSecretFileMode);
}

TEST_F(TraceFileTest, FileStaysWithinItsLimitWithOneOlderFile) {
  struct LimitScope {
    int64_t old = GetTraceFileLimit();
    ~LimitScope() { SetTraceFileLimit(old); }
  } restore;
  SetTraceFileLimit(1000);
  zorvikDebugLevel.store(5);
  for (int i = 0; i < 100; ++i) ZTRACE(5, "entry %03d of a refused request", i);
  const std::string current = ReadWholeFile(LogPath());
  const std::string older = ReadWholeFile(LogPath() + ".1");
  EXPECT_LE(current.size(), 1000u);
  EXPECT_LE(older.size(), 1000u);
  EXPECT_GT(current.size() + older.size(), 1000u);  // the older file was full when it was moved
  EXPECT_NE(current.find("entry 099"), std::string::npos);
  EXPECT_EQ(older.find("entry 099"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat((LogPath() + ".1").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, kSecretFileMode);
  // One entry larger than the limit is cut to it.
  ZTRACE(5, "%s", std::string(5000, 'x').c_str());
  EXPECT_EQ(ReadWholeFile(LogPath()).size(), 1000u);
}

TEST_F(TraceFileTest, PortStartUpInstallsTheTraceFile) {
  SetTraceFileWriter(nullptr);
  zorvikDebugLevel.store(5);
  ZTRACE(5, "before start-up");
  EXPECT_FALSE(PathExists(LogPath()));
  InitializePort();
  ZTRACE(5, "after start-up");
  const std::string log = ReadWholeFile(LogPath());
  EXPECT_EQ(log.find("before"), std::string::npos);
  EXPECT_NE(log.find(": after start-up\n"), std::string::npos) << log;
}

TEST_F(TraceFileTest, BelowVerboseTheFileIsNotTouched) {
  zorvikDebugLevel.store(4);
  ZTRACE(4, "x=%d", 7);
  EXPECT_FALSE(PathExists(LogPath()));
  EXPECT_FALSE(PathExists(folder_.Join("temp")));
}

TEST_F(TraceFileTest, ReportedExceptionsAreWrittenWithTheirDescription) {
  zorvikDebugLevel.store(5);
  const ZVException e(ZVCode::xFileNotFound, "core/Some.cpp", 10, "Some::Where", "xFileNotFound", nullptr,
                      CStr("missing thing"));
  ZREPORT(2, 2, e, "Backup of %s failed", "job");
  const std::string log = ReadWholeFile(LogPath());
  EXPECT_NE(log.find("Backup of job failed"), std::string::npos) << log;
  EXPECT_NE(log.find("missing thing"), std::string::npos) << log;
}

TEST_F(TraceFileTest, UnwritableFolderDropsEntriesQuietly) {
  ResetTraceFilePath();
  // A folder name beyond the file system's limit can never be created.
  const std::string tooLong(NAME_MAX + 1, 'n');
  ScopedEnvironment tmp("TMPDIR", folder_.Join(tooLong.c_str()).c_str());
  ScopedRecordingEvents sink(5);
  ZTRACE(5, "still traced");
  AppendToTraceFile(CStr("dropped\n"));
  EXPECT_EQ(sink.events().Lines(), std::vector<std::string>{"still traced\n"}) << "the sinks still get the line";
  EXPECT_FALSE(PathExists(folder_.Join(tooLong.c_str())));
}

TEST_F(TraceFileTest, AMissingTemporaryFolderIsCreated) {
  ResetTraceFilePath();
  ScopedEnvironment tmp("TMPDIR", folder_.Join("deep/er/temp").c_str());
  AppendToTraceFile(CStr("hello\n"));
  const std::string log = ReadWholeFile(folder_.Join("deep/er/temp/zorvikserver.log"));
  EXPECT_EQ(log.substr(log.size() - 8), ": hello\n");
}

TEST_F(TraceFileTest, ALinkedOrAnotherUsersFileIsNeverWritten) {
  ASSERT_TRUE(CreateDirUTF8(folder_.Join("temp").c_str()));
  const CStr victim = folder_.WriteFile("victim", "precious");
  ASSERT_EQ(symlink(victim.c_str(), LogPath().c_str()), 0);
  AppendToTraceFile(CStr("attack\n"));
  EXPECT_EQ(ReadWholeFile(victim), "precious");
  ASSERT_EQ(unlink(LogPath().c_str()), 0);
  ASSERT_EQ(link(victim.c_str(), LogPath().c_str()), 0);
  AppendToTraceFile(CStr("attack\n"));
  EXPECT_EQ(ReadWholeFile(victim), "precious");

  // A FIFO is not waited on (the open runs under the trace lock), whether or
  // not someone holds its other end.
  ASSERT_EQ(unlink(LogPath().c_str()), 0);
  ASSERT_EQ(mkfifo(LogPath().c_str(), 0600), 0);
  AppendToTraceFile(CStr("no reader\n"));
  const int reader = open(LogPath().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  AppendToTraceFile(CStr("a reader\n"));
  char byte = 0;
  EXPECT_EQ(read(reader, &byte, 1), 0);
  close(reader);

  ASSERT_EQ(unlink(LogPath().c_str()), 0);
  folder_.WriteFile("temp/zorvikserver.log", "");
  if (chown(LogPath().c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0) GTEST_SKIP() << "needs CAP_CHOWN";
  AppendToTraceFile(CStr("not mine\n"));
  EXPECT_EQ(ReadWholeFile(LogPath()), "");
}

}  // namespace
