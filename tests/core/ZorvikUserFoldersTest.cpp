#include "core/platform/ZorvikUserFolders.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/ZorvikPort.h"
#include "core/ZorvikPortUsers.h"
#include "support/ZorvikTempFolder.h"
#include "support/CStrText.h"

namespace {


using Entry = std::tuple<int, std::string, std::string>;

std::vector<Entry> Entries(const std::vector<CommonFolderInfo>& list) {
  std::vector<Entry> entries;
  for (const CommonFolderInfo& info : list) entries.emplace_back(info.folderType, Str(info.path), Str(info.displayName));
  return entries;
}

// alice (1000): a user-dirs file naming her desktop, a documents folder, her
// fonts; no pictures, music or videos. nobody (1001) has no home folder.
class ZorvikUserFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = Str(folder_.Join("home/alice"));
    for (const char* made : {"home/alice/Arbeitsfläche", "home/alice/Documents", "home/alice/.local/share/fonts",
                             "home/alice/.thunderbird", "home/alice/.config"}) {
      ASSERT_TRUE(CreateDirectoryPathForDir(folder_.Join(made)));
    }
    folder_.WriteFile("home/alice/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Arbeitsfläche\"\n");
    SetPasswdFilePath(folder_.WriteFile("passwd", "alice:x:1000:1000::" + home_ + ":/bin/sh\n"
                                                  "nobody:x:1001:1001::/nonexistent-home:/bin/sh\n"));
  }
  void TearDown() override { SetPasswdFilePath(CStr()); }

  ZorvikTempFolder folder_;
  ScopedEnvironment configHome_{"XDG_CONFIG_HOME", nullptr};
  std::string home_;
};

TEST_F(ZorvikUserFoldersTest, SpecialFoldersThatExistThenTheProgramFoldersBelowHome) {
  const std::vector<Entry> expected = {
      {sftDesktop, home_ + "/Arbeitsfläche", "Desktop"},
      {sftDocuments, home_ + "/Documents", "Documents"},
      {sftFonts, home_ + "/.local/share/fonts", "Fonts"},
      {sftBrowserSettings, home_ + "/.mozilla/firefox", "Firefox Settings"},
      {sftEmail, home_ + "/.mozilla-thunderbird", "Mozilla Thunderbird"},
      {sftEmail, home_ + "/.thunderbird", "Thunderbird"},
  };
  EXPECT_EQ(Entries(ListPlatformCommonFolders("1000")), expected);
}

TEST_F(ZorvikUserFoldersTest, UnknownAccountsAndAccountsWithoutHomeGiveOnlyWhatExists) {
  EXPECT_TRUE(ListPlatformCommonFolders("4242").empty());
  EXPECT_TRUE(ListPlatformCommonFolders("../1000").empty());
  EXPECT_TRUE(ListPlatformCommonFolders(nullptr).empty());
  // The account exists but its home is missing: no special folder exists and
  // the program folders are still named below the recorded home.
  EXPECT_EQ(ListPlatformCommonFolders("1001").size(), 3u);
}

}  // namespace
