// The manager's job, listing, restore and switch operations on a disk that
// runs on the in-memory layout, and its answers to the machine questions.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <memory>
#include <string>

#include "BucketManagerTestSupport.h"
#include "onlinedisk/DirectoryList.h"
#include "support/CaughtException.h"

namespace {

namespace fs = std::filesystem;

// A manager of its own whose online disk runs on the fixture's layer.
class ManagerJobsTest : public BucketManagerTest {
 protected:
  void SetUp() override {
    BucketManagerTest::SetUp();
    ZorvikManagerEnvironment environment;
    environment.bucketHooks = hooks;
    own = MakeOwnManager(environment);
    disk = own->GetConfiguration()->buckets.GetHead();
    own->StartBucket(disk, false, false);
    id = disk->bucketID.GetValue();
  }
  void TearDown() override {
    if (own) own->Shutdown();
  }

  // A file-level job with the schedule's interval (0: none).
  int32_t AddJob(const char* name, int32_t interval) {
    auto* job = new BackupJobConfig();
    job->backupJobType.SetValue(bjtFileLevel);
    job->jobName.SetValue(CStr(name));
    job->schedule.interval.SetValue(static_cast<BackupInterval>(interval));
    return own->AddBackupJob(id, job);
  }

  std::unique_ptr<ZorvikManager> own;
  BucketConfig* disk = nullptr;
  int32_t id = 0;
};

TEST_F(ManagerJobsTest, TheNextJobIsTheEarliestScheduledRunAndTheSwitchesCoverEveryJob) {
  AddJob("never", 0);
  const int32_t hourly = AddJob("hourly", biHourly);
  const int32_t soon = AddJob("soon", biEvery5Minutes);
  int64_t time = -1;
  CStr name("unchanged");
  ASSERT_FALSE(own->GetNextBackupJobInfo(time, name));
  BucketManager* bucket = own->FindBucketManager(id);
  ASSERT_NE(bucket->FindBackupJob(soon), nullptr);
  // The schedules follow the wall clock: at some minutes of the hour both
  // jobs are due at the same second, and either is the answer.
  const int64_t soonAt = bucket->FindBackupJob(soon)->GetScheduledRunTime();
  const int64_t hourlyAt = bucket->FindBackupJob(hourly)->GetScheduledRunTime();
  EXPECT_GT(time, 0);
  EXPECT_EQ(time, std::min(soonAt, hourlyAt));
  EXPECT_TRUE((name == CStr("soon") && time == soonAt) || (name == CStr("hourly") && time == hourlyAt))
      << name.c_str();

  EXPECT_TRUE(own->IsAllBackupsEnabled());
  own->EnableAllBackups(false);
  EXPECT_FALSE(own->IsAllBackupsEnabled());
  time = -1;
  EXPECT_TRUE(own->GetNextBackupJobInfo(time, name)) << "only disabled jobs: none scheduled";
  EXPECT_EQ(time, -1);
  own->EnableAllBackups(true);
  EXPECT_TRUE(own->IsAllBackupsEnabled());
  EXPECT_FALSE(own->GetNextBackupJobInfo(time, name));

  // Jobs of a disk that does not run cannot be added; removing is quiet.
  auto* stray = new BackupJobConfig();
  EXPECT_EQ(CaughtFrom([&] { own->AddBackupJob(id + 100, stray); }).GetErrorDetails(), "bucket");
  own->RemoveBackupJob(id + 100, soon);
  own->RemoveBackupJob(id, soon);
  EXPECT_EQ(bucket->FindBackupJob(soon), nullptr);
}

TEST_F(ManagerJobsTest, WithoutAConfigurationThereIsNoNextJobAndNoSync) {
  ZorvikManager bare(nullptr);
  int64_t time = 0;
  CStr name;
  EXPECT_TRUE(bare.GetNextBackupJobInfo(time, name));
  EXPECT_FALSE(bare.IsSyncEnabled());
  EXPECT_EQ(CaughtFrom([&] { bare.EnableAllBackups(true); }).GetCode(), ZVCode::xAssertFailed);
}

TEST_F(ManagerJobsTest, ASnapshotListingShowsTheVersionCurrentAtThatTime) {
  ASSERT_NE(layout, nullptr);
  layout->AddFolder("/docs");
  layout->AddFile("/docs/a.txt", "new", 300);
  layout->AddFile("/docs/b.txt", "bee", 50);
  layout->AddFolder("/~VersionArchive");
  layout->AddFolder("/~VersionArchive/docs");
  layout->AddFile("/~VersionArchive/docs/ARCHIVE0000000150-a.txt", "first", 100);
  layout->AddFile("/~VersionArchive/docs/ARCHIVE0000000280-a.txt", "second!", 200);

  // Between the second version (kept at 200, replaced at 280) and the live one.
  for (const char* path : {"/docs", "/~VersionArchive/docs"}) {
    SCOPED_TRACE(path);
    std::unique_ptr<DirectoryList> list(own->GetSnapshotDirectoryListing(id, path, 250));
    std::map<std::string, int64_t> sizes;
    for (DirectoryEntry* e = list->GetHead(); e != nullptr; e = e->next) {
      sizes[std::string(e->GetBaseName())] = e->fileSize;
    }
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes.at("b.txt"), 3);
    EXPECT_EQ(sizes.at("ARCHIVE0000000280-a.txt"), 7) << "the second version";
  }
  std::unique_ptr<DirectoryList> later(own->GetSnapshotDirectoryListing(id, "/docs", 400));
  int64_t liveSize = -1;
  for (DirectoryEntry* e = later->GetHead(); e != nullptr; e = e->next) {
    if (std::string(e->GetBaseName()) == "a.txt") liveSize = e->fileSize;
  }
  EXPECT_EQ(liveSize, 3);

  std::unique_ptr<DirectoryList> unknown(own->GetSnapshotDirectoryListing(id + 100, "/docs", 250));
  EXPECT_EQ(unknown->GetCount(), 0);
  EXPECT_EQ(CaughtFrom([&] { own->GetSnapshotDirectoryListing(id, nullptr, 250); }).GetErrorDetails(), "path");
}

TEST_F(ManagerJobsTest, RequestsForADiskThatDoesNotRunDoNothing) {
  const int32_t unknown = id + 100;
  // A restore list handed over for it is freed (the leak checker sees it).
  auto* list = new RestoreFileList();
  list->AddFile("/docs/a.txt", "/tmp/a.txt", false, false, 1, true, 3);
  own->StartBlockBackupRestore(unknown, "guid", list);
  list = new RestoreFileList();
  own->StartLegacyRestore(unknown, list);
  auto* deleted = new DeletedFileList();
  deleted->bucketID = unknown;
  EXPECT_FALSE(own->StartBackupCleanup(deleted));
  deleted = new DeletedFileList();
  deleted->bucketID = id;
  deleted->backupJobID = 9999;
  EXPECT_FALSE(own->StartBackupCleanup(deleted)) << "a job that no longer exists";
  EXPECT_FALSE(own->StartBackupSearch(unknown, 1, 0));
  EXPECT_FALSE(own->StartBackupGarbageCollection(unknown));
  EXPECT_FALSE(own->StartBackupOptimization(unknown));
  EXPECT_EQ(own->OpenBackupVaultForRestore(unknown, "guid", true), -1);
  int32_t count = 7;
  int64_t size = 8;
  own->GetBackupDirectorySize(unknown, "guid", 1, "/", true, count, size);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(size, 8);
  BackupStats stats;
  EXPECT_TRUE(own->AsyncQueryBackupStats(unknown, "guid", true, stats));
  EXPECT_EQ(std::unique_ptr<BackupInfoList>(own->GetBackupList(unknown, "guid"))->GetCount(), 0);
  EXPECT_EQ(std::unique_ptr<BackupVaultInfoList>(own->GetBackupVaultList(unknown))->GetCount(), 0);
  EXPECT_EQ(std::unique_ptr<DirectoryList>(own->GetDirectoryListing(unknown, "/"))->GetCount(), 0);
  EXPECT_STREQ(own->GetWebAccessURLByBucketID(unknown).c_str(), "");
  EXPECT_STREQ(own->GetWebAccessURLByBucketID(id).c_str(), "http://localhost:2667/");
  own->DeleteBackupVault(unknown, "guid");
  own->CreateBackupVault(unknown);
}

TEST_F(ManagerJobsTest, SyncSwitchIsSavedAndReachesTheRunningDisk) {
  SyncManager* sync = own->FindBucketManager(id)->GetSyncManager();
  ASSERT_NE(sync, nullptr);
  own->EnableSync(false);
  EXPECT_FALSE(own->IsSyncEnabled());
  EXPECT_FALSE(sync->IsEnabled());
  std::ifstream saved(folder.Path() / "own-settings.xml");
  std::stringstream text;
  text << saved.rdbuf();
  EXPECT_NE(text.str().find("<enableSync modified=\"1\">0</enableSync>"), std::string::npos);
  own->EnableSync(true);
  EXPECT_TRUE(own->IsSyncEnabled());
  EXPECT_TRUE(sync->IsEnabled());
}

TEST_F(ManagerJobsTest, MachineQuestionsHaveTheirLinuxAnswers) {
  EXPECT_EQ(own->GetAvailableDrives(), -1) << "no drive letter is in use";
  EXPECT_FALSE(own->NetAddConnection("//srv/share", "u", "p"));
  EXPECT_EQ(own->NetCancelConnection("//srv/share"), 50);
  EXPECT_FALSE(own->ImpersonateNetworkUser("root", "pw"));
  own->RevertNetworkUserToSelf();  // does nothing, and the process goes on
  const std::string dir = folder.Path().string();
  EXPECT_TRUE(own->DirectoryExistsUTF8(dir.c_str()));
  EXPECT_FALSE(own->DirectoryExistsUTF8((dir + "/own-settings.xml-missing").c_str()));
  EXPECT_TRUE(own->IsDirectoryWriteableUTF8(dir.c_str()));
  EXPECT_FALSE(own->IsDirectoryWriteableUTF8((dir + "/missing").c_str()));
}

}  // namespace
