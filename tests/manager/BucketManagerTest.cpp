// The bucket manager over an in-memory disk: the think step's schedule, the
// closing of idle vaults, vaults and jobs, and the drive hooks against a
// recording drive. Start, shutdown and the threads they leave are in
// BucketManagerThreadTest.cpp.
#include <gtest/gtest.h>

#include "BucketManagerTestSupport.h"

namespace {

// --- stack and life cycle ------------------------------------------------------------------

TEST_F(BucketManagerTest, UnknownDiskTypeLeavesNothingBehind) {
  hooks.makeLayer = [](int32_t) { return static_cast<ZorvikBase*>(nullptr); };
  BucketManager bucket(config, &manager, hooks);
  const ZVException e = CaughtFrom([&] { bucket.StartBucket(false, nullptr, nullptr, nullptr, nullptr); });
  EXPECT_EQ(e.GetCode(), ZVCode::xAssertFailed);
  EXPECT_NE(std::string(e.GetErrorDetails().View()).find("Invalid online disk type"), std::string::npos);
  EXPECT_EQ(bucket.GetDisk(), nullptr);
}

// --- think step ------------------------------------------------------------------------

struct ArchiveCase {
  const char* name;
  int64_t lastCleanupAgo;  // seconds before the start
  int64_t expectedNext;    // from kStart
};

class ArchiveScheduleTest : public BucketManagerTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ArchiveScheduleTest, NextCleanupFollowsTheLastOne) {
  {
    auto first = Start();
    first->GetDisk()->SaveLastArchiveTime(kStart - GetParam().lastCleanupAgo);
    first->Shutdown();
  }
  auto bucket = Start();
  EXPECT_EQ(bucket->GetNextArchiveCleanup(), kStart + GetParam().expectedNext);
  bucket->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveScheduleTest,
                         ::testing::Values(ArchiveCase{"EightDaysAgo", 8 * 86400, 1800},
                                           ArchiveCase{"ADayAgo", 86400, 6 * 86400},
                                           ArchiveCase{"ExactlySevenDaysAgo", 7 * 86400, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BucketManagerTest, OfflineRetriesOnlineCheckAndArchiveCleanupOnEveryPass) {
  {
    auto first = Start();
    first->GetDisk()->SaveLastArchiveTime(kStart - 30 * 86400);
    first->Shutdown();
  }
  auto bucket = Start();
  online = false;
  const int64_t due = kStart + 43200;
  bucket->Think(due);
  bucket->Think(due + 1);
  EXPECT_EQ(bucket->GetNextOnlineCheck(), due);
  EXPECT_EQ(bucket->GetNextArchiveCleanup(), kStart + 1800);
  online = true;
  bucket->Think(due + 2);
  EXPECT_EQ(bucket->GetNextOnlineCheck(), due + 2 + 43200);
  EXPECT_EQ(bucket->GetNextArchiveCleanup(), due + 2 + 604800);
  bucket->Shutdown();
}

TEST_F(BucketManagerTest, IdleVaultsCloseAfterTwentyMinutesAndFailedOnesAtOnce) {
  BucketManager bucket(config, &manager, hooks);
  auto* idle = new BlockBackupManager();
  idle->vaultGUID = "0123456789abcdef0123456789abcdef";
  idle->databaseOpenProgress = 100;
  auto* failed = new BlockBackupManager();
  failed->vaultGUID = "fedcba9876543210fedcba9876543210";
  failed->databaseOpenProgress = -1;
  auto* configured = new BlockBackupManager();
  configured->vaultGUID = "00112233445566778899aabbccddeeff";
  configured->databaseOpenProgress = 100;
  config->blockBackupGUID.SetValue(configured->vaultGUID);
  bucket.GetVaults().Append(idle);
  bucket.GetVaults().Append(failed);
  bucket.GetVaults().Append(configured);
  const int64_t lastUse = idle->GetLastActivity();

  bucket.Think(lastUse + 1200);
  EXPECT_NE(bucket.FindBlockBackupManagerByGUID("0123456789abcdef0123456789abcdef"), nullptr);
  EXPECT_EQ(bucket.FindBlockBackupManagerByGUID("fedcba9876543210fedcba9876543210"), nullptr);
  bucket.Think(lastUse + 1201);
  EXPECT_EQ(bucket.FindBlockBackupManagerByGUID("0123456789abcdef0123456789abcdef"), nullptr);
  bucket.Think(lastUse + 100000);
  EXPECT_EQ(bucket.GetVaults().GetCount(), 1);  // the configured vault stays open
}

// --- vaults and jobs -------------------------------------------------------------------

TEST_F(BucketManagerTest, OpeningAVaultWithoutGUIDFailsAndLeavesTheSettings) {
  auto bucket = Start();
  config->blockBackupGUID.SetValue(CStr("00112233445566778899aabbccddeeff"));
  EXPECT_EQ(CaughtFrom([&] { bucket->OpenBlockBackupManagerByGUID("", true); }).GetCode(),
            ZVCode::xNoBackupVaultConfigured);
  EXPECT_EQ(bucket->OpenBlockBackupManagerByGUID("", false), nullptr);
  EXPECT_EQ(config->blockBackupGUID.GetValue().View(), "00112233445566778899aabbccddeeff");
  bucket->Shutdown();
}

TEST_F(BucketManagerTest, LegacyDiskListsNoVaultsWithoutAskingStorage) {
  config->bucketName.SetValue(GetBucketNameForType("Disk", kKey, btLegacy, false));
  auto bucket = Start();
  std::unique_ptr<BackupVaultInfoList> vaults(bucket->GetBackupVaultList());  // the layer would throw 114
  EXPECT_EQ(vaults->GetCount(), 0);
  bucket->Shutdown();
}

TEST_F(BucketManagerTest, JobsAreAddedRunAndRemovedWithTheirSettings) {
  auto bucket = Start();
  auto* job = new BackupJobConfig();
  job->backupJobType.SetValue(bjtFileLevel);
  const int32_t id = bucket->AddBackupJob(job);
  ASSERT_NE(bucket->FindBackupJob(id), nullptr);
  EXPECT_EQ(config->backupJobs.GetCount(), 1);

  auto* unknown = new BackupJobConfig();
  unknown->backupJobType.SetValue(static_cast<BackupJobType>(7));
  EXPECT_EQ(CaughtFrom([&] { bucket->AddBackupJob(unknown); }).GetCode(), ZVCode::xAssertFailed);
  EXPECT_EQ(config->backupJobs.GetCount(), 1);  // the refused job's settings are gone again

  bucket->RemoveBackupJob(id + 1000);  // no such job: nothing
  EXPECT_EQ(bucket->GetJobs().GetCount(), 1);
  bucket->RemoveBackupJob(id);
  EXPECT_EQ(bucket->FindBackupJob(id), nullptr);
  EXPECT_EQ(config->backupJobs.GetCount(), 0);
  bucket->Shutdown();
}

// --- drive hooks -----------------------------------------------------------------------------

TEST(BucketManagerDriveLimit, HalfTheCacheSizeAtMostOneGiB) {
  EXPECT_EQ(BucketManager::DriveCacheLimit(1000), 524288000);
  EXPECT_EQ(BucketManager::DriveCacheLimit(2047), 2047LL * 524288);
  EXPECT_EQ(BucketManager::DriveCacheLimit(2048), 1073741824);
  EXPECT_EQ(BucketManager::DriveCacheLimit(5000), 1073741824);
  EXPECT_EQ(BucketManager::DriveCacheLimit(INT32_MAX), 1073741824);
}

TEST_F(BucketManagerTest, MapDriveMountsOnceWithTheCacheLimit) {
  RecordingEventSink sink;
  TraceLevelScope level(3);
  config->networkDrive.mountPath.SetValue(CStr("/mnt/disk"));
  auto bucket = Start();
  EXPECT_FALSE(bucket->MapDrive());  // no driver
  driverInstalled = true;
  ASSERT_TRUE(bucket->MapDrive());
  EXPECT_EQ(driveLog.limit, 524288000);
  EXPECT_FALSE(bucket->MapDrive());  // already mapped: reported, the drive stays
  ASSERT_EQ(sink.reports().size(), 1u);
  EXPECT_EQ(sink.reports()[0].code, ZVCode::xDriveMapFailed);
  EXPECT_NE(bucket->GetDrive(), nullptr);
  bucket->UnmapDrive();
  EXPECT_EQ(bucket->GetDrive(), nullptr);
  EXPECT_EQ(driveLog.calls, (std::vector<std::string>{"Mount /mnt/disk", "Unmount"}));

  failMount = true;
  EXPECT_FALSE(bucket->MapDrive());  // a failed mount is a warning, not a throw
  EXPECT_EQ(bucket->GetDrive(), nullptr);
  bucket->Shutdown();
}

struct NoticeCase {
  const char* name;
  int32_t change;
  std::vector<std::pair<std::string, int32_t>> notices;
};

class DriveNoticeTest : public BucketManagerTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(DriveNoticeTest, SyncChangesReachTheDrive) {
  driverInstalled = true;
  config->networkDrive.mountPath.SetValue(CStr("/mnt/disk"));
  auto bucket = Start();
  ASSERT_TRUE(bucket->MapDrive());
  bucket->NotifyExternalFileChange(CStr("/docs/new.txt"), CStr("/docs/old.txt"), GetParam().change);
  EXPECT_EQ(driveLog.notices, GetParam().notices);
  bucket->UnmapDrive();
  bucket->Shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DriveNoticeTest,
    ::testing::Values(NoticeCase{"Modified", 1, {{"/docs/new.txt", 3}}},
                      NoticeCase{"Deleted", 2, {{"/docs/new.txt", 2}}},
                      NoticeCase{"MovedRemovesTheOldNameFirst", 3, {{"/docs/old.txt", 2}, {"/docs/new.txt", 1}}},
                      NoticeCase{"Created", 4, {{"/docs/new.txt", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BucketManagerTest, UnknownChangeCodeIsRefused) {
  driverInstalled = true;
  config->networkDrive.mountPath.SetValue(CStr("/mnt/disk"));
  auto bucket = Start();
  ASSERT_TRUE(bucket->MapDrive());
  EXPECT_EQ(CaughtFrom([&] { bucket->NotifyExternalFileChange(CStr("/a"), CStr(""), 5); }).GetCode(),
            ZVCode::xAssertFailed);
  bucket->Shutdown();
}

TEST_F(BucketManagerTest, RemoteFolderChangeNotifiesEachEntryThenTheFolder) {
  driverInstalled = true;
  config->networkDrive.mountPath.SetValue(CStr("/mnt/disk"));
  auto bucket = Start();
  layout->AddFolder("/docs");
  layout->AddFile("/docs/a.txt", "a");
  layout->AddFile("/docs/b.txt", "b");
  ChangeRecorder observer;
  bucket->AddObserver(&observer);
  ASSERT_TRUE(bucket->MapDrive());

  FileChangeEvent change;
  change.path = "/docs";
  change.entryType = fseFolder;
  change.changeType = fctModified;
  change.origin = fcoRemote;
  bucket->OnRemoteFileChange(change);
  EXPECT_EQ(driveLog.notices, (std::vector<std::pair<std::string, int32_t>>{
                                  {"/docs/a.txt", 3}, {"/docs/b.txt", 3}, {"/docs", 3}}));
  EXPECT_EQ(observer.paths, std::vector<std::string>{"/docs"});
  bucket->RemoveObserver(&observer);
  bucket->Shutdown();
}

TEST_F(BucketManagerTest, RemoteChangeWithoutDriveStillExpiresCachesAndReachesObservers) {
  auto bucket = Start();
  layout->AddFolder("/docs");
  layout->AddFile("/docs/a.txt", "a");
  ChangeRecorder observer;
  bucket->AddObserver(&observer);
  std::unique_ptr<DirectoryList>(bucket->GetDisk()->GetDirectoryListing(CStr("/docs"), nullptr));
  std::unique_ptr<DirectoryList>(bucket->GetDisk()->GetDirectoryListing(CStr("/docs"), nullptr));
  const int32_t listed = layout->Calls("GetNetworkDirectoryListing");

  FileChangeEvent change;
  change.path = "/docs/a.txt";
  change.changeType = fctModified;
  change.origin = fcoRemote;
  bucket->OnRemoteFileChange(change);
  std::unique_ptr<DirectoryList>(bucket->GetDisk()->GetDirectoryListing(CStr("/docs"), nullptr));
  EXPECT_GT(layout->Calls("GetNetworkDirectoryListing"), listed);  // the cached listing was dropped
  EXPECT_TRUE(driveLog.notices.empty());
  EXPECT_EQ(observer.paths, std::vector<std::string>{"/docs/a.txt"});
  bucket->RemoveObserver(&observer);
  bucket->Shutdown();
}

}  // namespace
