#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/platform/ZorvikMonitorLock.h"
#include "support/ZorvikTempFolder.h"

// A runtime folder of this user under a stand-in for "/run/user".
CStr OwnRuntimeFolder(ZorvikTempFolder& temp) {
  const CStr folder = temp.Join(std::to_string(geteuid()).c_str());
  EXPECT_EQ(0, mkdir(folder.c_str(), 0700));
  EXPECT_EQ(0, chmod(folder.c_str(), 0700));
  return folder;
}

// Monitors of several desktops hold the lock together; the probe sees it
// held while any one of them still runs, and never takes it from them.
TEST(ZorvikMonitorLock, HeldWhileAnyMonitorHoldsIt) {
  ZorvikTempFolder temp;
  const CStr path = OwnRuntimeFolder(temp) + "/zorvik-monitor.lock";
  EXPECT_FALSE(IsMonitorRunning(temp.Path()));  // no file yet

  auto first = std::make_unique<ZLockFile>();
  ZLockFile second;
  ASSERT_TRUE(HoldMonitorRunningLock(*first, path));
  ASSERT_TRUE(HoldMonitorRunningLock(second, path));
  EXPECT_TRUE(IsMonitorRunning(temp.Path()));
  first.reset();
  EXPECT_TRUE(IsMonitorRunning(temp.Path()));
  second.Unlock();
  EXPECT_FALSE(IsMonitorRunning(temp.Path()));

  // The knock of a second monitor: an exclusive hold the first one sees as a
  // failed try.
  ZLockFile knock, probe;
  ASSERT_TRUE(knock.Open(path) && probe.Open(path));
  ASSERT_TRUE(knock.TryLock(true));
  EXPECT_FALSE(probe.TryLock(true));
  knock.Unlock();
  EXPECT_TRUE(probe.TryLock(true));
  EXPECT_EQ(MonitorLockPath(), CStrFormat("/run/user/%u/zorvik-monitor.lock", static_cast<unsigned>(geteuid())));
}

// A lock another user could have made or could open is held, but counts
// for nothing: any user can flock a file they can open, so such a lock
// would let them make the service hand its deletions to a monitor that
// does not run.
TEST(ZorvikMonitorLock, OnlyALockNobodyElseCanMakeOrHoldCounts) {
  struct Case {
    const char* what;
    const char* folderName;  // null: this user's id
    mode_t folderMode;
    mode_t fileMode;
  };
  const Case cases[] = {
      {"a private lock in the user's folder", nullptr, 0700, 0600},
      {"a lock others can open", nullptr, 0700, 0644},
      {"a folder others can write", nullptr, 0777, 0600},
      {"a folder named for another user", "4000000", 0700, 0600},
      {"a folder whose name is no user id", "lock", 0700, 0600},
  };
  for (const Case& c : cases) {
    ZorvikTempFolder temp;
    const CStr folder = c.folderName != nullptr ? temp.Join(c.folderName) : temp.Join(std::to_string(geteuid()).c_str());
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    const CStr path = folder + "/zorvik-monitor.lock";
    ZLockFile holder;
    ASSERT_TRUE(HoldMonitorRunningLock(holder, path)) << c.what;
    ASSERT_EQ(0, chmod(path.c_str(), c.fileMode));
    ASSERT_EQ(0, chmod(folder.c_str(), c.folderMode));
    const bool counted = c.folderName == nullptr && c.folderMode == 0700 && c.fileMode == 0600;
    EXPECT_EQ(IsMonitorRunning(temp.Path()), counted) << c.what;
  }
}

TEST(ZorvikMonitorLock, ALinkOrFolderAtThePathIsNotALockFile) {
  ZorvikTempFolder temp;
  const CStr target = temp.Join("elsewhere");
  const CStr link = temp.Join("link.lock");
  ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
  ZLockFile lock;
  EXPECT_FALSE(lock.Open(link));
  struct stat info;
  EXPECT_NE(0, lstat(target.c_str(), &info));  // nothing made through the link
  const CStr folder = temp.Join("folder");
  ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
  EXPECT_FALSE(lock.Open(folder));
  EXPECT_FALSE(lock.TryLock(false));
}
