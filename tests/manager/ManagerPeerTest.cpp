// The manager on the object-storage peer: deleting a whole bucket (and only
// one disk's folder of a shared bucket), checked with boto3; and one advanced
// disk run by a bucket manager: its first block job creates the vault, the
// vault is listed, backups are queued on it, and another configuration may
// not take it over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "MakerTestServers.h"
#include "QuietBucketHooks.h"
#include "SwiftPeer.h"
#include "backup/BackupOperation.h"
#include "config/BackupJobConfig.h"
#include "manager/BucketManager.h"
#include "backup/BackupReports.h"
#include "manager/DeleteBucketTask.h"
#include "manager/ZorvikManager.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/InMemoryLayout.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "support/CaughtException.h"
#include "support/ThreadWaits.h"

namespace {

// Peer operations (backups, bucket deletions) may take a while under load.
constexpr std::chrono::seconds kPeerWait{60};

// --- deleting a bucket ------------------------------------------------------------------

class DeleteBucketPeerTest : public S3PeerTest {
 protected:
  // A fresh bucket of this test and process.
  std::string MakeBucket(const std::string& tag) {
    const std::string bucket = "zvdel-" + tag + "-" + std::to_string(getpid());
    peer.RunOps("S3_CLIENT", {"createbucket:" + bucket});
    return bucket;
  }
  void Put(const std::string& bucket, const std::vector<std::string>& names) {
    std::vector<std::string> ops;
    for (const std::string& name : names) ops.push_back("put:" + bucket + ":" + HexText(name) + ":" + HexText(name));
    peer.RunOps("S3_CLIENT", ops);
  }
  std::string Exists(const std::string& bucket) { return peer.RunOps("S3_CLIENT", {"headbucket:" + bucket})[0]; }
  std::string Listed(const std::string& bucket) { return peer.RunOps("S3_CLIENT", {"list:" + bucket + ":"})[0]; }

  void Delete(DeleteBucketTask& task, const std::string& storageName) {
    task.DeleteBucket(peer.Value("S3_ACCESS_KEY").c_str(), peer.Value("S3_SECRET_KEY").c_str(), storageName.c_str(),
                      nullptr, [this](S3Request& r) { r.GetHTTP().SetRetrySleep(waits.Sleeper()); });
    ASSERT_TRUE(WaitFor([&] { return !task.IsActive(); }, kPeerWait));
    task.Shutdown();
  }
};

TEST_F(DeleteBucketPeerTest, DeletesEveryObjectThenTheBucketPausingWhileOffline) {
  const std::string bucket = MakeBucket("whole");
  std::vector<std::string> names;
  for (int i = 0; i < 30; ++i) names.push_back("folder" + std::to_string(i % 3) + "/file" + std::to_string(i));
  Put(bucket, names);

  // The online check fails three times in the middle of the deletion.
  std::atomic<int> asked{0};
  std::vector<int32_t> sleeps;
  ManagerTaskTiming timing;
  timing.isOnline = [&](bool) {
    const int n = ++asked;
    return n < 40 || n > 42;
  };
  timing.sleep = [&](int32_t seconds) { sleeps.push_back(seconds); };
  DeleteBucketTask task(timing);
  Delete(task, bucket);

  EXPECT_EQ(task.GetObjectCount(), 30);
  EXPECT_EQ(task.GetDeletedCount(), 30);
  EXPECT_EQ(sleeps, (std::vector<int32_t>{1, 1, 1}));  // polled once a second until back online
  EXPECT_EQ(Exists(bucket), "no");
}

TEST_F(DeleteBucketPeerTest, ADiskOfASharedBucketDeletesOnlyItsFolder) {
  const std::string bucket = MakeBucket("shared");
  Put(bucket, {"mine/a", "mine/sub/b", "other/c", "minefield/d"});
  ManagerTaskTiming timing;
  timing.isOnline = [](bool) { return true; };
  DeleteBucketTask task(timing);
  Delete(task, bucket + "/mine");

  EXPECT_EQ(task.GetObjectCount(), 2);
  EXPECT_EQ(task.GetDeletedCount(), 2);
  EXPECT_EQ(Exists(bucket), "yes");
  EXPECT_EQ(Listed(bucket), HexText("minefield/d") + " " + HexText("other/c"));
}

// --- an advanced disk run by a bucket manager -------------------------------------------

class BucketManagerPeerTest : public S3PeerTest {
 protected:
  static constexpr const char* kBucket = "zv2-0123456789abcdef0123456789abcdef-us";

  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    EnsureBucket(kBucket);
    diskName = std::string(kBucket) + "/" + Key("disk");
    signer = std::make_unique<PeerRequestSigner>(peer);
  }

  // A manager whose configuration holds the disk; its settings file and
  // cache folder lie in folder.
  std::unique_ptr<ZorvikManager> MakeManager(const std::string& folder, const std::string& configGUID) {
    auto manager = std::make_unique<ZorvikManager>(nullptr);
    manager->SetSettingsFileName((folder + "/settings.xml").c_str());
    auto* global = new GlobalConfig();
    global->configGUID.SetValue(CStr(configGUID.c_str()));
    global->cacheDirectory.SetValue(CStr((folder + "/cache/").c_str()));
    global->amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("peer"), CStr(peer.Value("S3_ACCESS_KEY").c_str()),
                                                              CStr()));
    auto* bucket = new BucketConfig();
    bucket->bucketName.SetValue(CStr(diskName.c_str()));
    bucket->accessKey.SetValue(CStr(peer.Value("S3_ACCESS_KEY").c_str()));
    bucket->accountType.SetValue(atAmazonShared);
    global->AddBucket(bucket);
    manager->SetConfig(global);
    return manager;
  }

  BucketManagerHooks Hooks() {
    BucketManagerHooks hooks = QuietBucketHooks();
    hooks.makeLayer = [this](int32_t) {
      auto* layer = new ZorvikAdvS3();
      layer->GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
      return static_cast<ZorvikBase*>(layer);
    };
    // The block backup run itself is the vault engine's; here it is counted
    // (realVaults: the engine's own run).
    hooks.makeVault = [this] {
      if (realVaults) return new BlockBackupManager();
      BlockBackupSteps steps;
      steps.replaced[otBlockBackup] = [this](BackupOperation&) { ++backupsRun; };
      return new BlockBackupManager(steps);
    };
    return hooks;
  }

  std::unique_ptr<BucketManager> Start(ZorvikManager& manager, BucketManagerHooks hooks) {
    auto bucket = std::make_unique<BucketManager>(manager.GetConfiguration()->buckets.GetHead(), &manager, hooks);
    bucket->StartBucket(false, nullptr, nullptr, signer.get(), nullptr);
    return bucket;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string diskName;
  std::unique_ptr<PeerRequestSigner> signer;
  std::atomic<int> backupsRun{0};
  bool realVaults = false;
  ScopedTempFolder first;
  ScopedTempFolder second;
};

TEST_F(BucketManagerPeerTest, FirstBlockJobCreatesTheVaultWhichOnlyThisConfigurationOwns) {
  // A real run: its events go to the fixture's stand-in, and the server
  // settings it reads (chunk validation off) come from it too. About 3 s:
  // the run confirms its uploaded database two seconds after the upload.
  realVaults = true;
  MakerSession events("reports", "{\"ticket\":\"T\"}");
  MakerSession options("options", R"({"options": "<options><chunkvalidation>0</chunkvalidation></options>"})");
  const CStr savedCheckHost = ZorvikOnlineCheck::GetOnlineCheckHost();
  BackupUtil::SetEventHost(events.Host());
  ZorvikOnlineCheck::SetOnlineCheckHost(options.Host());
  struct RestoreHosts {
    CStr checkHost;
    ~RestoreHosts() {
      BackupUtil::SetEventHost(CStr(BackupUtil::kDefaultEventHost));
      ZorvikOnlineCheck::SetOnlineCheckHost(checkHost);
    }
  } restoreHosts{savedCheckHost};
  const std::string settings = first.Path().string() + "/settings.xml";
  auto manager = MakeManager(first.Path().string(), "11111111111111111111111111111111");
  BucketConfig* config = manager->GetConfiguration()->buckets.GetHead();
  BucketManagerHooks hooks = Hooks();
  bool savedBeforeJob = false;
  hooks.jobServices = [&] {
    // Called while the job is made: the vault's id must be in the file by now.
    const CStr guid = config->blockBackupGUID.GetValue();
    savedBeforeJob = !guid.IsEmpty() && ReadFile(settings).find(guid.c_str()) != std::string::npos;
    BackupJobServices services = BackupJobServices::System();
    services.setWakeTimer = [](int64_t) {};
    return services;
  };
  auto bucket = Start(*manager, hooks);

  auto* job = new BackupJobConfig();
  job->backupJobType.SetValue(bjtBlockBackup);
  job->reportSummaries.SetValue(false);
  job->useSnapshots.SetValue(false);
  const std::string tree = first.Path().string() + "/tree";
  std::filesystem::create_directories(tree);
  std::ofstream(tree + "/a.txt") << "the first file";
  auto* folder = new BackupDirectoryConfig();
  folder->directoryName.SetValue(CStr(tree.c_str()));
  job->AddBackupDirectory(folder);
  const int32_t id = bucket->AddBackupJob(job);
  const std::string guid(config->blockBackupGUID.GetValue().View());
  ASSERT_EQ(guid.size(), 32u);
  EXPECT_EQ(guid.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_TRUE(savedBeforeJob);
  ASSERT_NE(bucket->FindBackupJob(id), nullptr);

  bucket->RunBackup(0);
  BlockBackupManager* vault = bucket->FindBlockBackupManagerByGUID(guid.c_str());
  ASSERT_NE(vault, nullptr);
  // While the run uploads its database the list is unavailable (an
  // exception that asks the caller to try again).
  EXPECT_TRUE(WaitFor([&] {
    try {
      std::unique_ptr<BackupInfoList> backups(vault->GetBackupList());
      return backups && backups->GetCount() == 1;
    } catch (ZVException& e) {
      if (e.GetCode() != ZVCode::xBackupDatabaseUnavailable) throw;
      return false;
    }
  }, kPeerWait));
  std::unique_ptr<BackupVaultInfoList> vaults(bucket->GetBackupVaultList());
  bool listed = false;
  for (BackupVaultInfo* info = vaults->GetHead(); info != nullptr; info = info->next) {
    listed = listed || info->backupGUID.View() == guid;
  }
  EXPECT_TRUE(listed);

  // Another configuration configured with the same vault: 135, the setting
  // is forgotten, and its next ownership check answers false at once.
  auto other = MakeManager(second.Path().string(), "22222222222222222222222222222222");
  BucketConfig* otherConfig = other->GetConfiguration()->buckets.GetHead();
  otherConfig->blockBackupGUID.SetValue(CStr(guid.c_str()));
  auto intruder = Start(*other, Hooks());
  EXPECT_EQ(CaughtFrom([&] { intruder->OpenBlockBackupManagerByGUID(guid.c_str(), true); }).GetCode(),
            ZVCode::xBackupVaultMismatch);
  EXPECT_TRUE(otherConfig->blockBackupGUID.GetValue().IsEmpty());
  EXPECT_FALSE(intruder->CheckBackupVaultOwnership());

  // Given the vault again by a reconfiguration, it takes the vault over;
  // then the first configuration no longer owns it.
  auto retaken = std::make_unique<BucketConfig>(*otherConfig, false);
  retaken->globalConfig = other->GetConfiguration();
  retaken->blockBackupGUID.SetValue(CStr(guid.c_str()));
  intruder->Reconfigure(retaken.get());
  EXPECT_NE(intruder->FindBlockBackupManagerByGUID(guid.c_str()), nullptr);
  EXPECT_TRUE(intruder->CheckBackupVaultOwnership());
  EXPECT_FALSE(bucket->CheckBackupVaultOwnership());
  EXPECT_TRUE(config->blockBackupGUID.GetValue().IsEmpty());
  intruder->Shutdown();

  bucket->DeleteBackupVault(guid.c_str());
  std::unique_ptr<BackupVaultInfoList> during(bucket->GetBackupVaultList());
  for (BackupVaultInfo* info = during->GetHead(); info != nullptr; info = info->next) {
    EXPECT_NE(info->backupGUID.View(), guid);  // hidden while its deletion runs
  }
  EXPECT_TRUE(WaitFor([&] { return !bucket->GetVaultDeletions().IsActive(); }, kPeerWait));
  bucket->Shutdown();
}

TEST_F(BucketManagerPeerTest, PasswordChangeAnswersFalseForAWrongOldPassword) {
  auto manager = MakeManager(first.Path().string(), "33333333333333333333333333333333");
  auto bucket = Start(*manager, Hooks());
  EXPECT_TRUE(bucket->ChangeBucketPassword("", "first secret", false, nullptr));
  EXPECT_FALSE(bucket->ChangeBucketPassword("not it", "second secret", false, nullptr));
  EXPECT_TRUE(bucket->ChangeBucketPassword("first secret", "second secret", false, nullptr));
  bucket->Shutdown();

  // A legacy disk has no key file to change.
  BucketConfig* config = manager->GetConfiguration()->buckets.GetHead();
  config->bucketName.SetValue(GetBucketNameForType("Legacy", peer.Value("S3_ACCESS_KEY").c_str(), btLegacy, false));
  BucketManagerHooks hooks = Hooks();
  hooks.makeLayer = [](int32_t) { return static_cast<ZorvikBase*>(new InMemoryLayout()); };
  BucketManager legacy(config, manager.get(), hooks);
  EXPECT_EQ(CaughtFrom([&] { legacy.ChangeBucketPassword("", "x", false, nullptr); }).GetCode(), ZVCode::xAssertFailed);
}

}  // namespace
