// Two-way passes against an advanced disk on the object-storage peer, with a
// second disk stack (its own cache folder, as on another computer) editing
// the remote side and reading files back, directly or through that
// computer's network drive (a FUSE mount; that case skips where /dev/fuse or
// the right to mount is missing).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "AdvDiskPeerSupport.h"
#include "config/BackupDirectoryConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "onlinedisk/ZVFS.h"
#include "support/ScopedTempFolder.h"
#include "sync/ISyncOwner.h"
#include "sync/QueuedSyncOperation.h"
#include "sync/SyncJob.h"
#include "sync/SyncManager.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSynced = 1'600'000'000;

class CountingOwner : public ISyncOwner {
 public:
  void AddObserver(IObserver<FileChangeEvent>*, int32_t) override {}
  void RemoveObserver(IObserver<FileChangeEvent>*) override {}
  void NotifyExternalFileChange(const CStr&, const CStr&, int32_t) override { ++remoteChanges; }
  void OnFileSync(const CStr&, int32_t, int32_t) override {}
  void OnMoveToTrashOrDelete(const CStr&) override {}
  BucketConfig* GetBucketConfig() override { return bucket; }
  BucketConfig* bucket = nullptr;
  int remoteChanges = 0;
};

class SyncJobPeerTest : public SignedAdvDiskTest {
 protected:
  void SetUp() override {
    SignedAdvDiskTest::SetUp();
    SetUpDisk("syncjob");
    // The other computer: the same disk through a stack of its own.
    other = std::make_unique<AdvDiskSettings>(peer, std::string(kBucket) + "/" + prefix);
    other->global.amazonAccounts.GetHead()->secretKey.SetValue(CStr());
    other->bucket->accountType.SetValue(atAmazonShared);
    otherDisk = std::make_unique<ZorvikAdvS3>();
    otherDisk->GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
    otherDisk->SetInitialConfiguration(other->bucket, signer.get(), nullptr);
    owner.bucket = settings->bucket;
    SyncManager::Environment environment;
    environment.isOnline = [] { return true; };
    environment.sleepMs = [](uint32_t) {};
    environment.nowSeconds = [] { return static_cast<int64_t>(time(nullptr)) + 100; };
    environment.isCaseSensitive = [](const CStr&) { return true; };
    environment.isMonitorRunning = [] { return false; };
    manager = std::make_unique<SyncManager>(&owner, disk.get(), environment);
    localFolder = (local.Path() / "synced").string();
    fs::create_directories(localFolder);
  }
  void TearDown() override {
    manager.reset();
    otherDisk.reset();
    SignedAdvDiskTest::TearDown();
  }

  void Pass() {
    // What the manager does when another computer reports changes.
    disk->ClearDirectoryCache();
    disk->ClearFileCache();
    BackupDirectoryConfig folder;
    folder.directoryName.SetValue(CStr(localFolder.c_str()));
    folder.basePath.SetValue(CStr("/sync"));
    QueuedSyncOperation operation(folder, disk.get(), nullptr, false, 0);
    SyncJob job(&operation, manager.get());
    job.Run();
  }
  void WriteLocal(const std::string& name, const std::string& text, int64_t time) {
    const std::string path = localFolder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    SetFileTimesUTF8(path.c_str(), time);
  }
  std::string ReadLocal(const std::string& name) {
    std::ifstream in(localFolder + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void WriteOther(const std::string& path, const std::string& text, int64_t time) {
    CStr attributes;
    attributes.SetAttributeInt64("mtime", time);
    TextWriteSource source{text};
    otherDisk->WriteFile(CStr(path.c_str()), static_cast<int64_t>(text.size()), TextWriteSource::Get, &source, true,
                         true, &attributes, nullptr, nullptr, 0, nullptr);
  }
  std::string ReadOther(const std::string& path) {
    otherDisk->ClearDirectoryCache();
    otherDisk->ClearFileCache();
    std::string content;
    otherDisk->ReadFile(CStr(path.c_str()), CollectRead, &content, true, true, 0);
    return content;
  }
  std::set<std::string> LocalNames() const {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(localFolder)) {
      const std::string name = item.path().filename().string();
      if (name.find(".sync.db") == std::string::npos) names.insert(name);
    }
    return names;
  }

  std::unique_ptr<AdvDiskSettings> other;
  std::unique_ptr<ZorvikAdvS3> otherDisk;
  CountingOwner owner;
  std::unique_ptr<SyncManager> manager;
  ScopedTempFolder local;
  std::string localFolder;
};

TEST_F(SyncJobPeerTest, TwoWayEditsOnBothSidesEndEqualWithAConflictCopy) {
  WriteLocal("a.txt", "a v1", kSynced);
  WriteLocal("b.txt", "b v1", kSynced);
  WriteLocal("Report.txt", "report v1", kSynced);
  ASSERT_NO_THROW(Pass());
  ASSERT_EQ(ReadOther("/sync/b.txt"), "b v1");

  WriteLocal("a.txt", "a edited here", kSynced + 60);
  WriteLocal("Report.txt", "report edited here", kSynced + 60);
  WriteOther("/sync/b.txt", "b edited there", kSynced + 120);
  WriteOther("/sync/Report.txt", "report edited there", kSynced + 120);
  ASSERT_NO_THROW(Pass());
  EXPECT_EQ(ReadOther("/sync/a.txt"), "a edited here");
  EXPECT_EQ(ReadLocal("b.txt"), "b edited there");
  EXPECT_EQ(ReadLocal("Report.txt"), "report edited there");
  EXPECT_EQ(ReadLocal("Report - Conflict 1.txt"), "report edited here");

  ASSERT_NO_THROW(Pass());
  EXPECT_EQ(ReadOther("/sync/Report - Conflict 1.txt"), "report edited here");
  EXPECT_EQ(ReadOther("/sync/Report.txt"), "report edited there");

  owner.remoteChanges = 0;
  const std::set<std::string> names = LocalNames();
  ASSERT_NO_THROW(Pass());
  EXPECT_EQ(owner.remoteChanges, 0);
  EXPECT_EQ(LocalNames(), names);
}

// Files changed through the other computer's mounted drive carry the time
// of the change, so the next pass sees them: the one changed only there is
// downloaded, the one changed on both sides gives a conflict copy.
TEST_F(SyncJobPeerTest, ChangesThroughAnotherComputersMountAreDownloadedOrGiveAConflictCopy) {
  if (!ZVFS::IsDriverInstalled()) GTEST_SKIP() << "/dev/fuse or the right to mount is missing";
  WriteLocal("there.txt", "there v1", kSynced);
  WriteLocal("both.txt", "both v1", kSynced);
  ASSERT_NO_THROW(Pass());
  ASSERT_EQ(ReadOther("/sync/both.txt"), "both v1");

  const std::string mount = (local.Path() / "other-mount").string();
  {
    ZVFS drive(CStr("Other"), 0, 2, CStr((other->cache.Path() / "drive").c_str()), CStr(other->cache.Path().c_str()),
               otherDisk.get());
    try {
      drive.Mount(CStr(mount.c_str()));
    } catch (const ZVException& e) {
      GTEST_SKIP() << "cannot mount here: " << ZVException::GetSummary(e).c_str();
    }
    for (const char* name : {"/sync/there.txt", "/sync/both.txt"}) {
      std::ofstream out(mount + name, std::ios::binary | std::ios::trunc);
      out << "edited there";
      out.close();
      EXPECT_TRUE(out.good()) << name;
    }
    drive.Unmount();
  }
  WriteLocal("both.txt", "both edited here", kSynced + 60);
  ASSERT_NO_THROW(Pass());
  EXPECT_EQ(ReadLocal("there.txt"), "edited there");
  EXPECT_EQ(ReadLocal("both.txt"), "edited there");
  EXPECT_EQ(ReadLocal("both - Conflict 1.txt"), "both edited here");
  ASSERT_NO_THROW(Pass());
  EXPECT_EQ(ReadOther("/sync/both - Conflict 1.txt"), "both edited here");
}

}  // namespace
