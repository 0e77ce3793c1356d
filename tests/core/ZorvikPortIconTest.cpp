#include "core/ZorvikPortIcon.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/RegistryKey.h"
#include "core/ZVException.h"
#include "core/ZorvikSystemInfo.h"
#include "support/CStrText.h"
#include "support/ZorvikTempFolder.h"

namespace {

// The other user of a synced folder, at the one moment that matters: just
// before the process changes a mode (by name or through a descriptor), the
// name armed here becomes a link to the victim. Every mode change of the
// test program passes through the functions below, so the swap needs no
// luck with timing.
struct ModeChangeSwap {
  std::string name;    // the file whose name is replaced; empty: disarmed
  std::string victim;  // what the link points to
  int swaps = 0;
};
ModeChangeSwap modeChangeSwap;

void SwapInLinkBeforeModeChange() {
  if (modeChangeSwap.name.empty()) return;
  const std::string moved = modeChangeSwap.name + ".user";
  if (std::rename(modeChangeSwap.name.c_str(), moved.c_str()) == 0 &&
      symlink(modeChangeSwap.victim.c_str(), modeChangeSwap.name.c_str()) == 0) {
    ++modeChangeSwap.swaps;
  }
  modeChangeSwap.name.clear();  // once: the user has made the move
}

}  // namespace

// The system's calls themselves, reached without the C library's wrappers.
extern "C" int chmod(const char* path, mode_t mode) {
  SwapInLinkBeforeModeChange();
  return static_cast<int>(syscall(SYS_fchmodat, AT_FDCWD, path, mode));
}
extern "C" int fchmodat(int folder, const char* path, mode_t mode, int flags) {
  SwapInLinkBeforeModeChange();
  if (flags != 0) {
    errno = ENOTSUP;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fchmodat, folder, path, mode));
}
extern "C" int fchmod(int fd, mode_t mode) {
  SwapInLinkBeforeModeChange();
  return static_cast<int>(syscall(SYS_fchmod, fd, mode));
}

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

// A user who can write in a synced folder leaves a Desktop.ini of theirs
// with the set-user-id bit and no write bit, and puts a link to a file of
// the service's in its place while the service marks the folder: the linked
// file keeps its mode (the service's change reaches the file it wrote, or
// nothing).
TEST_F(ZorvikPortIconTest, ALinkSwappedInWhileTheFolderIsMarkedNeverChangesItsTarget) {
  const CStr victim = folder_.WriteFile("victim", "the service's");
  ASSERT_EQ(chmod(victim.c_str(), 0400), 0);
  const CStr sync = folder_.Join("sync");
  ASSERT_EQ(mkdir(sync.c_str(), 0777), 0);
  const CStr own = folder_.WriteFile("sync/Desktop.ini", "the user's");
  ASSERT_EQ(chmod(own.c_str(), 04555), 0);

  modeChangeSwap = ModeChangeSwap{Str(own), Str(victim), 0};
  WriteDesktopIni(sync.c_str());
  const int swaps = modeChangeSwap.swaps;
  modeChangeSwap = ModeChangeSwap();

  struct stat status;
  ASSERT_EQ(stat(victim.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0400u) << "swapped " << swaps << " time(s)";
  EXPECT_EQ(ReadWholeFile(victim), "the service's");
}

}  // namespace
