#include "core/ZorvikPortUsers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "support/ZorvikTempFolder.h"
#include "support/CStrText.h"

namespace {


// A machine of a passwd file and home folders:
//   alice  1000  home with a user-dirs file and some folders
//   bob    1001  home folder missing
//   backupserviceuser 1002, the program's own account
//   carol  1003  home without a user-dirs file
//   root 0, daemon 1: system accounts
class ZorvikPortUsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    alice_ = Str(folder_.Join("home/alice"));
    carol_ = Str(folder_.Join("home/carol"));
    for (const char* made : {"home/alice/Schreibtisch", "home/alice/Pictures", "home/alice/.local/share/fonts",
                             "home/alice/.config", "home/carol/Desktop", "home/service"}) {
      ASSERT_TRUE(CreateDirectoryPathForDir(folder_.Join(made)));
    }
    const std::string passwd =
        "root:x:0:0:root:/root:/bin/bash\n"
        "daemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n"
        "alice:x:1000:1000:Alice:" + alice_ + ":/bin/bash\n"
        "bob:x:1001:1001:Bob:" + Str(folder_.Join("home/bob")) + ":/bin/bash\n"
        "backupserviceuser:x:1002:1002::" + Str(folder_.Join("home/service")) + ":/usr/sbin/nologin\n"
        "carol:x:1003:1003:Carol:" + carol_ + ":/bin/bash\n"
        "alice:x:1000:1000:Alice again:" + alice_ + ":/bin/bash\n";
    SetPasswdFilePath(folder_.WriteFile("passwd", passwd));
    folder_.WriteFile("home/alice/.config/user-dirs.dirs",
                      "# written by xdg-user-dirs-update\n"
                      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                      "  XDG_DOCUMENTS_DIR=\"/srv/documents/alice/\"\n"
                      "XDG_PICTURES_DIR=\"$HOME/\"\n"
                      "XDG_MUSIC_DIR=\"$HOME/../../etc\"\n"
                      "XDG_VIDEOS_DIR=\"$HOME/My \\\"Videos\\\"\"\n"
                      "XDG_DOWNLOAD_DIR_EXTRA=\"$HOME/wrong key\"\n");
  }
  void TearDown() override { SetPasswdFilePath(CStr()); }

  ZorvikTempFolder folder_;
  ScopedEnvironment configHome_{"XDG_CONFIG_HOME", nullptr};
  std::string alice_;
  std::string carol_;
};

TEST_F(ZorvikPortUsersTest, ProfilesAreTheUserAccountsWithAHomeFolder) {
  ZorvikStringArray sids;
  EnumerateUserProfileSIDs(sids);
  ASSERT_EQ(sids.GetCount(), 2);
  EXPECT_EQ(Str(*sids.GetAt(0)), "1000");
  EXPECT_EQ(Str(*sids.GetAt(1)), "1003");

  const std::pair<const char*, bool> cases[] = {
      {"1000", true}, {"1001", true},  {"1002", false}, {"0", false},    {"1", false},
      {"", false},    {"abc", false},  {"1000x", false}, {"-1", false},  {"+1000", false},
      {"99999", false}, {"4294967295", false}, {"18446744073709551616", false},
  };
  for (const auto& [sid, isUser] : cases) EXPECT_EQ(IsUserAccountSID(sid), isUser) << sid;
  EXPECT_FALSE(IsUserAccountSID(nullptr));
}

TEST_F(ZorvikPortUsersTest, AccountsAreNamedAndLocated) {
  EXPECT_EQ(Str(LookupAccountBySID("1000", true)), "alice");
  EXPECT_EQ(Str(LookupAccountBySID("1003", false)), "carol");
  EXPECT_EQ(Str(LookupAccountBySID("77", true)), "");
  EXPECT_EQ(Str(GetUserProfilePath("1000")), alice_);
  EXPECT_EQ(Str(GetUserProfilePath("5000")), "");

  CStr qualified;
  ASSERT_TRUE(GetQualifiedUsername("carol", qualified));
  EXPECT_EQ(Str(qualified), Str(GetComputerNameUTF8()) + "\\carol");
  EXPECT_FALSE(GetQualifiedUsername("nobody-here", qualified));
  EXPECT_TRUE(qualified.IsEmpty());
}

TEST_F(ZorvikPortUsersTest, SpecialFoldersComeFromTheUserDirsFileThenTheWellKnownNames) {
  const struct {
    int folder;
    const char* sid;
    std::string expected;
  } cases[] = {
      {kFolderDesktop, "1000", alice_ + "/Schreibtisch"},
      {kFolderPersonal, "1000", "/srv/documents/alice"},
      {kFolderMyPictures, "1000", alice_ + "/Pictures"},  // switched off in the file: the well-known folder
      {kFolderMyMusic, "1000", ""},                       // leaves the home folder: refused, and no Music folder
      {kFolderMyVideo, "1000", alice_ + "/My \"Videos\""},
      {kFolderFonts, "1000", alice_ + "/.local/share/fonts"},
      {kFolderFavorites, "1000", ""},
      {kFolderAppData, "1000", alice_ + "/.config"},
      {kFolderLocalAppData, "1000", alice_ + "/.local/share"},
      {99, "1000", ""},
      {kFolderDesktop, "1003", carol_ + "/Desktop"},
      {kFolderPersonal, "1003", ""},
      {kFolderDesktop, "1001", ""},
      {kFolderDesktop, "4242", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(GetSpecialFolderByUserUTF8(c.folder, c.sid)), c.expected) << c.folder << " of " << c.sid;
  }
  try {
    GetSpecialFolderByUserUTF8(kFolderDesktop, nullptr);
    FAIL();
  } catch (const ZVException& e) {
    EXPECT_STREQ(e.GetErrorDetails().c_str(), "0 != sid");
  }
  EXPECT_EQ(Str(GetShellFolderValueName(kFolderMyPictures)), "XDG_PICTURES_DIR");
  EXPECT_EQ(Str(GetWellKnownFolderName(kFolderPersonal)), "Documents");
}

TEST_F(ZorvikPortUsersTest, UnavailableFacilitiesAnswerAsTheyDoWhenMissing) {
  EXPECT_FALSE(MountUserProfileHive("1000"));
  EXPECT_FALSE(UnmountUserProfileHive("1000"));
  EXPECT_TRUE(IsUserHiveLoaded("1000"));
  EXPECT_FALSE(IsUserHiveLoaded("4242"));
  EXPECT_FALSE(EnablePrivilege(u"SeBackupPrivilege"));
  EXPECT_FALSE(ImpersonateUserUTF8("user@example.com", "secret"));
  EXPECT_EQ(NetAddConnectionUTF8("\\\\server\\share", "user", "secret"), kNetworkShareNotSupported);
  EXPECT_FALSE(IsDomainMember());
  EXPECT_EQ(IsUserAdministrator(), geteuid() == 0);
}

TEST(ZorvikPortUsers, CurrentUserIsTheEffectiveUser) {
  EXPECT_EQ(Str(GetCurrentUserSID()), std::to_string(geteuid()));
}

TEST(ZorvikPortUsers, HostAddresses) {
  char address[16] = {};
  EXPECT_TRUE(GetHostIPAddress("192.168.10.20", address));
  EXPECT_STREQ(address, "192.168.10.20");
  EXPECT_FALSE(GetHostIPAddress("0.0.0.0", address));
  EXPECT_TRUE(GetHostIPAddress("localhost", address));
  EXPECT_STREQ(address, "127.0.0.1");
  try {
    GetHostIPAddress("", address);
    FAIL() << "an empty name resolved";
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xDNSLookupFailed);
    EXPECT_EQ(std::string(e.GetErrorDetails().c_str()).rfind("DNS Error Code: ", 0), 0u);
  }
}

}  // namespace
