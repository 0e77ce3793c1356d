// The bucket manager's drive through a real FUSE mount: the disk's files
// show at the configured mount path and are gone once the drive is unmapped.
// Skips with the reason where /dev/fuse or the right to mount is missing.
#include <gtest/gtest.h>

#include <filesystem>

#include "BucketManagerTestSupport.h"
#include "onlinedisk/ZVFS.h"

namespace {

TEST_F(BucketManagerTest, MappedDriveShowsTheDiskAtItsMountPath) {
  if (!ZVFSBucketDrive::IsDriverInstalled()) GTEST_SKIP() << "/dev/fuse or the right to mount is missing";
  const std::filesystem::path mount = folder.Path() / "mnt";
  std::filesystem::create_directories(mount);
  config->networkDrive.mountPath.SetValue(CStr(mount.string().c_str()));
  hooks.makeDrive = nullptr;  // the real drive
  hooks.isDriverInstalled = nullptr;
  auto bucket = Start();
  layout->AddFile("/hello.txt", "hello");
  RecordingEventSink sink;
  TraceLevelScope level(3);
  if (!bucket->MapDrive()) {
    const auto reports = sink.reports();
    bucket->Shutdown();
    GTEST_SKIP() << "cannot mount here: " << (reports.empty() ? std::string("?") : reports[0].details);
  }
  // Looked up, not opened: a handle the kernel releases only after the
  // unmount would outlive the drive.
  ASSERT_TRUE(std::filesystem::exists(mount / "hello.txt"));
  EXPECT_EQ(std::filesystem::file_size(mount / "hello.txt"), 5u);
  bucket->UnmapDrive();
  EXPECT_EQ(bucket->GetDrive(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(mount / "hello.txt"));
  bucket->Shutdown();
}

}  // namespace
