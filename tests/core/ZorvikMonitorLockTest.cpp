#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/platform/ZorvikMonitorLock.h"
#include "support/ZorvikTempFolder.h"

// Monitors of several desktops hold the lock together; the probe sees it
// held while any one of them still runs, and never takes it from them.
TEST(ZorvikMonitorLock, HeldWhileAnyMonitorHoldsIt) {
  ZorvikTempFolder temp;
  const CStr path = temp.Join("monitor.lock");
  EXPECT_FALSE(IsMonitorRunning(path));  // no file yet

  auto first = std::make_unique<ZLockFile>();
  ZLockFile second;
  ASSERT_TRUE(HoldMonitorRunningLock(*first, path));
  ASSERT_TRUE(HoldMonitorRunningLock(second, path));
  EXPECT_TRUE(IsMonitorRunning(path));
  first.reset();
  EXPECT_TRUE(IsMonitorRunning(path));
  second.Unlock();
  EXPECT_FALSE(IsMonitorRunning(path));

  // The knock of a second monitor: an exclusive hold the first one sees as a
  // failed try.
  ZLockFile knock, probe;
  ASSERT_TRUE(knock.Open(path) && probe.Open(path));
  ASSERT_TRUE(knock.TryLock(true));
  EXPECT_FALSE(probe.TryLock(true));
  knock.Unlock();
  EXPECT_TRUE(probe.TryLock(true));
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
