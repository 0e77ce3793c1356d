// The manager's operation control, machine queries, the account methods
// that need no storage, and the reply documents. The online disk runs over
// an InMemoryLayout (BucketManagerTestSupport.h); the manager's own tasks are
// upgrades whose storage side waits for a cancel.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BucketManagerTestSupport.h"
#include "manager/ManagerReplyDocuments.h"
#include "manager/UpgradeBucketTask.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/types/OperationReport.h"
#include "support/CaughtException.h"

namespace {

namespace fs = std::filesystem;

// --- reply documents ----------------------------------------------------------------

TEST(ManagerReplyDocumentsTest, ListsAreWrittenExactly) {
  EXPECT_EQ(FormatBucketListXML(nullptr), "<bucketList></bucketList>");
  EXPECT_EQ(FormatBackupVaultListXML(nullptr), "<backupVaultList></backupVaultList>");
  BackupInfoList noBackups;
  EXPECT_EQ(FormatBackupListXML(&noBackups), "<backupList></backupList>");

  BackupVaultInfoList vaults;
  vaults.Append(new BackupVaultInfo(CStr("g1"), CStr("c1"), CStr("m1"), CStr("Bob's & Co"), 2147483648LL + 5));
  vaults.Append(new BackupVaultInfo(CStr("g2"), CStr("c2"), CStr("m2"), CStr("plain"), 1700000000));
  EXPECT_EQ(FormatBackupVaultListXML(&vaults),
            "<backupVaultList>"
            "<backupVaultInfo backupGUID='g1' configGUID='c1' machineID='m1' computerName='Bob&apos;s &amp; Co' "
            "timeStamp='-2147483643' />"
            "<backupVaultInfo backupGUID='g2' configGUID='c2' machineID='m2' computerName='plain' "
            "timeStamp='1700000000' />"
            "</backupVaultList>");
  EXPECT_EQ(vaults.GetCount(), 2);  // the writer leaves the list alone

  BackupInfoList backups;
  auto* first = new BackupInfo();
  first->backupID = 3;
  first->startTime = 1700000001;
  backups.Append(first);
  EXPECT_EQ(FormatBackupListXML(&backups), "<backupList><backupInfo backupID='3' startTime='1700000001' /></backupList>");

  // The secrets stay in the service.
  FoundBucketInfoList disks;
  auto* disk = new FoundBucketInfo();
  disk->type = 2;
  disk->fileName = "zv2-0123456789abcdef0123456789abcdef-us/A&B";
  disk->displayName = "A&B";
  disk->accessKey = "AKIA";
  disk->secretKey = "very secret";
  disk->password = "disk password";
  disk->accountNickname = "Mine";
  disk->disabledFeatures = -9;
  disk->plusServer = "s7.example";
  disks.Append(disk);
  EXPECT_EQ(FormatBucketListXML(&disks),
            "<bucketList><foundBucketInfo type='2' accountType='0' displayName='A&amp;B' "
            "fileName='zv2-0123456789abcdef0123456789abcdef-us/A&amp;B' accessKey='AKIA' secretKey='' password='' "
            "access='3' accountNickname='Mine' disabledFeatures='-9' plusServer='s7.example' /></bucketList>");
}

// --- operation control ---------------------------------------------------------------

// The storage side of an upgrade that waits in its first step until it is
// cancelled.
struct HeldUpgrade {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool cancelled = false;
};

class HeldUpgradeStorage : public UpgradeStorage {
 public:
  explicit HeldUpgradeStorage(HeldUpgrade* held) : held_(held) {}
  int32_t CheckOldDisk() override {
    std::unique_lock<std::mutex> hold(held_->lock);
    held_->entered = true;
    held_->changed.notify_all();
    held_->changed.wait_for(hold, std::chrono::seconds(10), [&] { return held_->cancelled; });
    return 0;
  }
  void Convert(int32_t) override {}
  bool IsCompleted() override { return false; }
  int32_t GetErrorCount() override { return 0; }
  int32_t GetDoneCount() override { return 0; }
  int32_t GetTotal() override { return 0; }
  void CheckNewDisk() override {}
  void Cancel(bool) override {
    std::lock_guard<std::mutex> hold(held_->lock);
    held_->cancelled = true;
    held_->changed.notify_all();
  }
  void AddOperationReports(OperationReport*) override {}
  void StopLayers() override {}

 private:
  HeldUpgrade* held_;
};

// A manager of its own whose online disk runs on the fixture's layer.
class ManagerOperationsTest : public BucketManagerTest {
 protected:
  void SetUp() override {
    BucketManagerTest::SetUp();
    ZorvikManagerEnvironment environment;
    environment.bucketHooks = hooks;
    // Each disk's layer keeps its cache in a folder of its own.
    environment.bucketHooks.makeLayer = [this, make = hooks.makeLayer](int32_t type) {
      ZorvikBase* layer = make(type);
      const fs::path cache = folder.Path() / "cache" / ("disk" + std::to_string(++layers));
      fs::create_directories(cache);
      static_cast<InMemoryLayout*>(layer)->SetCacheDirectory(CStr((cache.string() + "/").c_str()));
      return layer;
    };
    environment.probeServiceNet = [this](const CStr& host) {
      probed.push_back(std::string(host.View()));
      return true;
    };
    own = MakeOwnManager(environment);
    disk = own->GetConfiguration()->buckets.GetHead();
  }
  void TearDown() override {
    if (own) own->Shutdown();
  }

  // An upgrade of the manager's own, held in its first step.
  UpgradeBucketTask* StartHeldUpgrade() {
    auto* working = new GlobalConfig();
    auto* from = new BucketConfig();
    from->accessKey.SetValue(CStr(kKey));
    from->bucketName.SetValue(GetBucketNameForType("Old", kKey, btLegacy, false));
    auto* to = new BucketConfig(*from, false);
    to->bucketName.SetValue(GetBucketNameForType("Old", kKey, btAdv, false));
    working->AddBucket(from);
    working->AddBucket(to);
    auto* task = new UpgradeBucketTask(
        [this](BucketConfig*, BucketConfig*) { return std::make_unique<HeldUpgradeStorage>(&held); });
    task->UpgradeBucket(own.get(), working, from, to, false);
    own->GetTasks().Append(task);
    std::unique_lock<std::mutex> hold(held.lock);
    EXPECT_TRUE(held.changed.wait_for(hold, std::chrono::seconds(10), [&] { return held.entered; }));
    return task;
  }

  std::unique_ptr<ZorvikManager> own;
  BucketConfig* disk = nullptr;  // owned by own's configuration
  HeldUpgrade held;
  std::vector<std::string> probed;
  int layers = 0;
};

TEST_F(ManagerOperationsTest, WithoutAConfigurationReportsAreEmptyAndCommandsAssert) {
  own->Shutdown();
  disk = nullptr;
  ASSERT_FALSE(own->IsConfigured());
  std::unique_ptr<OperationReport> active(own->GetActiveOperationReport(0));
  std::unique_ptr<OperationReport> pending(own->GetPendingOperationReport(1));
  EXPECT_EQ(active->GetCount(), 0);
  EXPECT_EQ(pending->GetCount(), 0);

  const std::map<std::string, std::function<void()>> commands = {
      {"CancelActiveOperation", [&] { own->CancelActiveOperation(0, 1); }},
      {"CancelQueuedOperations", [&] { own->CancelQueuedOperations(1); }},
      {"ExpireClearCache", [&] { own->ExpireClearCache(1, 0, false); }},
      {"RunBackup", [&] { own->RunBackup(1, 0); }},
      {"CancelBackupRestore", [&] { own->CancelBackupRestore(1, 0); }},
      {"RunConsistencyCheck", [&] { own->RunConsistencyCheck(1); }},
      {"CreateBucket", [&] { delete own->CreateBucket(0, 0, "x", 0, "AKIA"); }},
      {"CheckBucketPassword", [&] { BucketConfig other; own->CheckBucketPassword(&other, "x"); }},
      {"GetBucketList", [&] { delete own->GetBucketList(); }},
      {"DeleteBucket", [&] { own->DeleteBucket(0, "x", "AKIA"); }},
      {"ChangeBucketPassword", [&] { own->ChangeBucketPassword(1, "a", "b", false, nullptr); }},
      {"UpgradeBucket", [&] { own->UpgradeBucket(1, "x", false, "", false, false); }},
      {"AddBucket", [&] { own->AddBucket(new BucketConfig()); }},
  };
  for (const auto& [name, call] : commands) {
    EXPECT_EQ(CaughtFrom(call).GetCode(), ZVCode::xAssertFailed) << name;
  }
}

TEST_F(ManagerOperationsTest, TheManagersOwnTasksAreReportedAndCancelledById) {
  UpgradeBucketTask* task = StartHeldUpgrade();
  const int32_t id = task->GetActiveOperationID();

  std::unique_ptr<OperationReport> active(own->GetActiveOperationReport(0));
  ASSERT_EQ(active->GetCount(), 1);
  EXPECT_EQ(active->GetHead()->opType, UpgradeBucketTask::kOperationType);
  EXPECT_EQ(active->GetHead()->operationID, id);
  std::unique_ptr<OperationReport> pending(own->GetPendingOperationReport(0));
  EXPECT_EQ(pending->GetCount(), 0);  // the manager's tasks queue nothing

  own->CancelActiveOperation(0, id + 1000);  // no task has that id
  {
    std::lock_guard<std::mutex> hold(held.lock);
    EXPECT_FALSE(held.cancelled);
  }
  own->CancelActiveOperation(0, id);
  {
    std::lock_guard<std::mutex> hold(held.lock);
    EXPECT_TRUE(held.cancelled);
  }
  // The cancelled upgrade gives the old disk back to the configuration.
  ASSERT_TRUE(WaitFor([&] { return !task->IsActive(); }));
  EXPECT_NE(own->GetConfiguration()->FindBucket(GetBucketNameForType("Old", kKey, btLegacy, false).c_str()), nullptr);
}

TEST_F(ManagerOperationsTest, DiskRequestsGoToTheDisksBucketManagerAndUnknownIdsDoNothing) {
  BucketManager* running = own->StartBucket(disk, false, false);
  const int32_t id = disk->bucketID.GetValue();
  ASSERT_NE(layout, nullptr);

  std::unique_ptr<OperationReport> unknown(own->GetActiveOperationReport(id + 100));
  EXPECT_EQ(unknown->GetCount(), 0);
  std::unique_ptr<OperationReport> none(own->GetActiveOperationReport(id));
  EXPECT_EQ(none->GetCount(), 0);

  // A consistency check pauses the disk's folder sync while it runs and
  // starts it again after: only the disk named sees it.
  SyncManager* sync = running->GetSyncManager();
  ASSERT_NE(sync, nullptr);
  sync->SetEnabled(true);
  std::atomic<int32_t> checks{0};
  std::atomic<bool> syncDuringCheck{true};
  layout->duringConsistencyCheck = [&] {
    syncDuringCheck.store(sync->IsEnabled());
    checks.fetch_add(1);
  };
  own->RunConsistencyCheck(id + 100);
  EXPECT_TRUE(sync->IsEnabled());
  own->RunConsistencyCheck(id);
  ASSERT_TRUE(WaitFor([&] { return checks.load() == 1; }));
  EXPECT_FALSE(syncDuringCheck.load());
  EXPECT_TRUE(WaitFor([&] { return sync->IsEnabled(); }));
  layout->duringConsistencyCheck = nullptr;

  // Unknown ids: nothing happens, nothing is thrown.
  own->CancelQueuedOperations(id + 100);
  own->RunBackup(id + 100, 0);
  own->CancelBackupRestore(id + 100, 0);
  own->ExpireClearCache(id + 100, 0, true);
  own->RestartKeyManagerForBucketByID(id + 100);
  own->UpgradeBucket(id + 100, "x", false, "", false, false);

  // The disk's own requests run there.
  own->RunBackup(id, 0);
  own->CancelBackupRestore(id, 0);
  own->CancelActiveOperation(id, 12345);
  own->CancelQueuedOperations(id);
  own->ExpireClearCache(id, 0, false);
  EXPECT_EQ(own->FindBucketManager(id), running);
}

// --- machine queries -------------------------------------------------------------------

// Names of a listing, with "/" after folders.
std::vector<std::string> Names(DirectoryList* list) {
  std::unique_ptr<DirectoryList> owned(list);
  std::vector<std::string> names;
  for (DirectoryEntry* e = owned->GetHead(); e != nullptr; e = e->next) {
    names.push_back(std::string(e->fileName) + (e->isDirectory ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ManagerOperationsTest, LocalListingsAndFolderCreation) {
  const fs::path root = folder.Path() / "machine";
  fs::create_directories(root / "sub" / "deeper");
  std::ofstream(root / "file.txt") << "12345";
  fs::create_directory_symlink(root / "sub", root / "link");
  const std::string base = root.string();

  struct Case {
    std::string path;
    bool includeFiles;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"", false, {"//"}},                                   // the machine's one drive: its root
      {base, false, {"sub/"}},                               // folders only
      {base, true, {"file.txt", "link", "sub/"}},            // a link is never a folder to open
      {base + "/link", true, {}},                            // nor entered through
      {base + "/missing", true, {}},
      {base + "/sub", false, {"deeper/"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Names(own->GetLocalDirectoryListing(c.path.c_str(), c.includeFiles)), c.names) << c.path;
  }
  std::unique_ptr<DirectoryList> files(own->GetLocalDirectoryListing(base.c_str(), true));
  for (DirectoryEntry* e = files->GetHead(); e != nullptr; e = e->next) {
    if (std::string(e->fileName) == "file.txt") {
      EXPECT_EQ(e->fileSize, 5);
    }
  }

  EXPECT_TRUE(own->CreateLocalDirectory((base + "/made").c_str()));
  EXPECT_TRUE(fs::is_directory(root / "made"));
  EXPECT_FALSE(own->CreateLocalDirectory((base + "/made").c_str()));      // exists
  EXPECT_FALSE(own->CreateLocalDirectory((base + "/file.txt").c_str()));  // something else exists
  EXPECT_FALSE(own->CreateLocalDirectory((base + "/no/such").c_str()));   // only the last folder is made
  EXPECT_FALSE(fs::exists(root / "no"));
  EXPECT_FALSE(own->CreateLocalDirectory(""));
}

TEST_F(ManagerOperationsTest, ServiceNetTestNeedsARunningCloudFilesDisk) {
  // Only an S3 disk runs: false, nothing asked.
  own->StartBucket(disk, false, false);
  EXPECT_FALSE(own->TestServiceNetConnection());
  EXPECT_TRUE(probed.empty());

  // A Cloud Files disk that is configured but not running is passed over too.
  auto* cf = new BucketConfig();
  cf->accountType.SetValue(atCloudFiles);
  cf->accessKey.SetValue(CStr("storage.example:8443/v1/AUTH_x"));
  cf->bucketName.SetValue(CStr("cfzv2-us-Files"));
  own->GetConfiguration()->AddBucket(cf);
  EXPECT_FALSE(own->TestServiceNetConnection());
  EXPECT_TRUE(probed.empty());

  const ZVException failure = CaughtOrNone([&] { own->StartBucket(cf, false, false); });
  ASSERT_EQ(failure.GetCode(), 0) << ZVException::GetSummary(failure).c_str();
  EXPECT_TRUE(own->TestServiceNetConnection());
  EXPECT_EQ(probed, (std::vector<std::string>{"snet-storage.example:8443"}));
}

// --- account methods without storage ------------------------------------------------------

TEST_F(ManagerOperationsTest, AccountMethodsRefuseBadArgumentsBeforeAnyRequest) {
  EXPECT_EQ(CaughtFrom([&] { delete own->CreateBucket(0, 3, "x", 0, "AKIA"); }).GetErrorDetails(),
            "Unsupported account type");
  EXPECT_EQ(CaughtFrom([&] { delete own->CreateBucket(0, 3, "x", 0, "AKIA"); }).GetCode(), ZVCode::xFailed);
  const ZVException noKey = CaughtFrom([&] { delete own->CreateBucket(0, 0, "x", 0, ""); });
  EXPECT_EQ(noKey.GetCode(), ZVCode::xAssertFailed);
  EXPECT_NE(std::string(noKey.GetErrorDetails().View()).find("accessKey"), std::string::npos);
  EXPECT_EQ(CaughtFrom([&] { own->DeleteBucket(5, "x", "AKIA"); }).GetCode(), ZVCode::xFailed);
  EXPECT_EQ(CaughtFrom([&] { own->DeleteBucket(0, "x", nullptr); }).GetCode(), ZVCode::xAssertFailed);
  EXPECT_EQ(CaughtFrom([&] { own->ChangeBucketPassword(999, "a", "b", false, nullptr); }).GetCode(),
            ZVCode::xAssertFailed);

  // Compat and legacy disks have no password: true for any, without a request
  // (this process's S3 endpoint is not reachable).
  for (int32_t type : {btCompat, btLegacy}) {
    BucketConfig other;
    other.accessKey.SetValue(CStr(kKey));
    other.bucketName.SetValue(GetBucketNameForType("Plain", kKey, type, false));
    EXPECT_TRUE(own->CheckBucketPassword(&other, "anything")) << type;
  }
}

TEST_F(ManagerOperationsTest, AddBucketOnAManagerNotStartedOnlyConfiguresTheDisk) {
  auto* bucket = new BucketConfig();
  bucket->accessKey.SetValue(CStr(kKey));
  bucket->bucketName.SetValue(GetBucketNameForType("Added", kKey, btAdv, false));
  const int32_t id = own->AddBucket(bucket);
  EXPECT_GT(id, 0);
  EXPECT_EQ(own->GetConfiguration()->FindBucket(bucket->bucketName.GetValue().c_str()), bucket);
  EXPECT_EQ(bucket->bucketID.GetValue(), id);
  EXPECT_EQ(own->GetBucketManagerCount(), 0);
}

}  // namespace
