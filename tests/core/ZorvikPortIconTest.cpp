#include "core/ZorvikPortIcon.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/RegistryKey.h"
#include "core/ZVException.h"
#include "core/ZorvikSystemInfo.h"
#include "support/ZorvikTempFolder.h"

namespace {

std::string Executable() { return GetExecutablePathUTF8().c_str(); }

class ZorvikPortIconTest : public ::testing::Test {
 protected:
  ZorvikTempFolder folder_;
  ScopedSpecialFolder machine_{kFolderCommonAppData, folder_.Join("varlib")};
};

TEST_F(ZorvikPortIconTest, SetDriveIconOnAnEmptyStoreCreatesTheKeys) {
  ASSERT_FALSE(Executable().empty());
  ASSERT_TRUE(SetDriveIcon('Z'));
  ZorvikRegistryStore& store = ZorvikRegistryStore::For(RegistryRoot::kLocalMachine);
  const std::string driveIcons = kDriveIconsKey;
  EXPECT_TRUE(store.KeyExists(driveIcons.c_str()));
  EXPECT_TRUE(store.KeyExists((driveIcons + "\\Z").c_str()));
  RegistryKey icon;
  ASSERT_TRUE(icon.Open(RegistryRoot::kLocalMachine, (driveIcons + "\\Z\\DefaultIcon").c_str(), RegistryAccess::kRead));
  CStr value;
  ASSERT_TRUE(icon.ReadString("", value));
  EXPECT_EQ(std::string(value.c_str()), Executable() + ",-202");
  icon.Close();

  ASSERT_TRUE(SetDriveIcon('Z')) << "a second call finds the keys in place";
  DeleteDriveIcon('Z');
  EXPECT_FALSE(store.KeyExists((driveIcons + "\\Z\\DefaultIcon").c_str()));
  EXPECT_TRUE(store.KeyExists((driveIcons + "\\Z").c_str())) << "the letter's key remains";
  EXPECT_FALSE(DeleteMachineKey(driveIcons.c_str())) << "it still has a subkey";
  EXPECT_TRUE(DeleteMachineKey((driveIcons + "\\Z").c_str()));
}

TEST_F(ZorvikPortIconTest, SetDriveIconRefusesWhatIsNotADriveLetter) {
  for (const char letter : {'\\', '1', ' ', '\0'}) {
    EXPECT_FALSE(SetDriveIcon(letter)) << static_cast<int>(letter);
  }
  EXPECT_FALSE(ZorvikRegistryStore::For(RegistryRoot::kLocalMachine).KeyExists(kDriveIconsKey));
}

TEST_F(ZorvikPortIconTest, OverlayRefreshesRecordTheShellEvent) {
  const CStr subfolder = folder_.Join("sub");
  ASSERT_EQ(mkdir(subfolder.c_str(), 0700), 0);
  const CStr file = folder_.WriteFile("file.txt", "x");
  struct Case {
    CStr path;
    int32_t kind;
    int32_t operation;
    int32_t event;
  };
  const Case cases[] = {
      {folder_.Join("gone"), kOverlayKindUnknown, kOverlayOperationDeleted, kShellEventDelete},
      {subfolder, kOverlayKindUnknown, kOverlayOperationDeleted, kShellEventDelete},
      {folder_.Join("gone"), 1, kOverlayOperationDeleted, kShellEventRmdir},
      {file, kOverlayKindFile, kOverlayOperationDeleted, kShellEventDelete},
      {subfolder, kOverlayKindUnknown, 1, kShellEventUpdateItem},
      {file, kOverlayKindFile, 0, kShellEventUpdateItem},
  };
  for (const Case& c : cases) {
    const int32_t before = GetShellNotificationCount();
    RefreshFileOverlayIcons(c.path.c_str(), c.kind, c.operation);
    EXPECT_EQ(GetShellNotificationCount(), before + 1);
    const ShellNotification last = GetLastShellNotification();
    EXPECT_EQ(last.event, c.event) << c.path.c_str() << " kind " << c.kind << " operation " << c.operation;
    EXPECT_STREQ(last.path.c_str(), c.path.c_str());
  }
  try {
    RefreshFileOverlayIcons(nullptr, 0, 0);
    FAIL();
  } catch (const ZVException& e) {
    EXPECT_STREQ(e.GetErrorDetails().c_str(), "updatedPath != NULL");
  }
  RefreshShellIcon(subfolder.c_str());
  EXPECT_EQ(GetLastShellNotification().event, kShellEventUpdateItem);
  EXPECT_STREQ(GetLastShellNotification().path.c_str(), subfolder.c_str());
}

TEST_F(ZorvikPortIconTest, DesktopIniIsWrittenWithLineEndsOfItsFormAndDeleted) {
  const std::string text = "[.ShellClassInfo]\nIconFile=" + Executable() + "\nIconIndex=-200\nInfoTip=Sync folder\n";
  EXPECT_EQ(std::string(MakeDesktopIniText().c_str()), text);

  WriteDesktopIni(folder_.Path().c_str());
  EXPECT_EQ(ReadWholeFile(folder_.Join("Desktop.ini")),
            "[.ShellClassInfo]\r\nIconFile=" + Executable() + "\r\nIconIndex=-200\r\nInfoTip=Sync folder\r\n");
  folder_.WriteFile("desktop.ini", "lower-case copy");
  DeleteDesktopIni(folder_.Path().c_str());
  EXPECT_FALSE(PathExists(folder_.Join("Desktop.ini")));
  EXPECT_FALSE(PathExists(folder_.Join("desktop.ini")));
  DeleteDesktopIni(folder_.Path().c_str());  // nothing left: no error
}

TEST_F(ZorvikPortIconTest, DesktopIniDoesNotFollowALinkInItsPlace) {
  const CStr victim = folder_.WriteFile("victim", "keep me");
  const CStr sync = folder_.Join("sync");
  ASSERT_EQ(mkdir(sync.c_str(), 0700), 0);
  ASSERT_EQ(symlink(victim.c_str(), folder_.Join("sync/Desktop.ini").c_str()), 0);
  WriteDesktopIni(sync.c_str());
  EXPECT_EQ(ReadWholeFile(victim), "keep me");
}

}  // namespace
