// The sync manager over an advanced disk of the object-storage peer: what is
// written or moved through the disk's layer under a sync folder reaches the
// sync manager, through the cloud change source, as a request for the
// folder that holds it.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "MakerTestServers.h"
#include "net/ZorvikOnlineCheck.h"
#include "support/ScopedTempFolder.h"
#include "support/ThreadWaits.h"
#include "sync/CloudSyncFsEventsMonitor.h"
#include "sync/ISyncOwner.h"
#include "sync/SyncManager.h"

namespace fs = std::filesystem;

namespace {

// The bucket manager's part: the disk's settings, and the disk layer's own
// change observers.
class LayerSyncOwner : public ISyncOwner {
 public:
  LayerSyncOwner(BucketConfig* config, ZorvikBase* layer) : config_(config), layer_(layer) {}
  void AddObserver(IObserver<FileChangeEvent>* observer, int32_t id) override { layer_->AddObserver(observer, id); }
  void RemoveObserver(IObserver<FileChangeEvent>* observer) override { layer_->RemoveObserver(observer); }
  void NotifyExternalFileChange(const CStr&, const CStr&, int32_t) override {}
  void OnFileSync(const CStr&, int32_t, int32_t) override {}
  void OnMoveToTrashOrDelete(const CStr&) override {}
  BucketConfig* GetBucketConfig() override { return config_; }

 private:
  BucketConfig* config_;
  ZorvikBase* layer_;
};

class SyncManagerPeerTest : public SignedAdvDiskTest {
 protected:
  void SetUp() override {
    SignedAdvDiskTest::SetUp();
    SetUpDisk("syncmanager");
    auto* folder = new BackupDirectoryConfig;
    folder->directoryName.SetValue(CStr(local.Path().c_str()));
    folder->basePath.SetValue(CStr("/Sync/"));
    settings->bucket->bucketID.SetValue(3);
    settings->bucket->syncConfig.Append(folder);
  }

  std::vector<std::string> Queue(SyncManager& manager) {
    std::vector<std::string> out;
    for (const auto& request : manager.GetQueueSnapshot()) {
      out.push_back(request.event ? std::string(request.event->remotePath.View()) + " " +
                                        std::string(request.event->localPath.View())
                                  : "full");
    }
    return out;
  }

  // The worker's waits pass at once on a fake clock; other threads' waits
  // are short real ones.
  static SyncManager::Environment FastWorker(std::atomic<int64_t>& ms) {
    SyncManager::Environment env;
    env.events = [] { return static_cast<ZorvikManagerEvents*>(nullptr); };
    env.nowSeconds = [&ms] { return ms.load() / 1000; };
    env.sleepMs = [&ms](uint32_t step) {
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      if (std::string(name) == "SyncManager") {
        ms += step;
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    return env;
  }

  // The process's online check asks check, which answers 503 for the rest
  // of the test.
  static void UseFailingOnlineCheck(MakerSession& check) {
    std::string faults = "[";
    for (int i = 0; i < 100; ++i) faults += std::string(i == 0 ? "" : ",") + R"({"status": 503, "body": "down"})";
    check.AddFaults(faults + "]");
    ZorvikOnlineCheck::SetOnlineCheckHost(check.Host());
    // The process's check may still trust an earlier case's success.
    ZorvikOnlineCheck::GetShared().MarkOffline();
  }

  ScopedTempFolder local;
  std::atomic<int64_t> ms{1'700'000'000'000};
};

TEST_F(SyncManagerPeerTest, WritesAndMovesThroughTheLayerQueueTheirFolders) {
  LayerSyncOwner owner(settings->bucket, disk.get());
  SyncManager::Environment env;
  env.events = [] { return static_cast<ZorvikManagerEvents*>(nullptr); };
  SyncManager manager(&owner, disk.get(), env);
  CloudSyncFsEventsMonitor cloud;
  cloud.AddObserver(&manager, 3);  // the manager's forwarding, by bucketID
  cloud.StartWatching(&owner);

  disk->CreateDirectoryRecursive(CStr("/Sync/docs"), 0);
  disk->CreateDirectoryRecursive(CStr("/Sync/old"), 0);
  disk->CreateDirectoryRecursive(CStr("/Outside"), 0);
  Put("/Sync/docs/new.txt", "hello");
  Put("/Outside/skip.txt", "not synced");
  Put("/Sync/old/moved.txt", "moving");
  disk->CopyMovePath(CStr("/Sync/old/moved.txt"), CStr("/Sync/docs/moved.txt"), false, true, false, 0);

  const std::string base(local.Path().string());
  // "/Sync", "/Sync/docs" and "/Sync/old" made: one request for "/Sync"
  // (repeats merge); new.txt: "docs"; moved.txt written: "old"; moved into
  // "docs": "docs", then the folder it left.
  EXPECT_EQ(Queue(manager), (std::vector<std::string>{
                                "/Sync " + base,
                                "/Sync/docs " + base + "/docs",
                                "/Sync/old " + base + "/old",
                                "/Sync/docs " + base + "/docs",
                                "/Sync/old " + base + "/old",
                            }));
  cloud.StopWatching(&owner);
  EXPECT_EQ(disk->GetObserverCount(), 0);

  // A change reported from elsewhere: the folder's cached listings are
  // expired on the layer and a full pass is queued.
  std::unique_ptr<DirectoryList>(disk->GetDirectoryListing(CStr("/Sync/docs"), nullptr));
  manager.OnBucketFileChange();
  EXPECT_EQ(Queue(manager).back(), "full");
  EXPECT_EQ(manager.GetQueueCount(), 6);
}

TEST_F(SyncManagerPeerTest, AFileWrittenThroughTheLayerReachesTheLocalFolderWithTheNextPass) {
  LayerSyncOwner owner(settings->bucket, disk.get());
  SyncManager::Environment env = FastWorker(ms);
  env.isOnline = [] { return true; };
  SyncManager manager(&owner, disk.get(), env);
  CloudSyncFsEventsMonitor cloud;
  cloud.AddObserver(&manager, 3);
  cloud.StartWatching(&owner);

  disk->CreateDirectoryRecursive(CStr("/Sync/docs"), 0);
  Put("/Sync/docs/new.txt", "hello from the disk");
  EXPECT_GE(manager.GetQueueCount(), 1);
  manager.Start();
  const fs::path arrived = local.Path() / "docs" / "new.txt";
  ASSERT_TRUE(WaitFor([&] { return fs::exists(arrived) && manager.GetQueueCount() == 0 && !manager.IsActive(); },
                      std::chrono::seconds(30)));
  std::stringstream content;
  content << std::ifstream(arrived).rdbuf();
  EXPECT_EQ(content.str(), "hello from the disk");
  manager.Shutdown();
  cloud.RemoveAllWatches();
}

TEST_F(SyncManagerPeerTest, AFailingOnlineCheckHoldsTheTransfersUntilACancel) {
  REQUIRE_MAKER_SERVERS();
  MakerSession check("options", "{}");
  UseFailingOnlineCheck(check);

  disk->CreateDirectoryRecursive(CStr("/Sync"), 0);
  std::ofstream(local.Path() / "held.txt") << "waits for the network";
  LayerSyncOwner owner(settings->bucket, disk.get());
  SyncManager manager(&owner, disk.get(), FastWorker(ms));  // the process's online check
  manager.SyncBucket(false);
  manager.Start();
  // The check's own thread probes at once; the pass may start later on a
  // loaded machine. Once running, the pass stays held while the check fails.
  ASSERT_TRUE(WaitFor([&] { return !check.Requests().empty() && manager.IsActive(); }, std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(manager.IsActive());
  EXPECT_FALSE(disk->PathExists(CStr("/Sync/held.txt")));

  manager.CancelActiveOperation();
  ASSERT_TRUE(WaitFor([&] { return !manager.IsActive(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(disk->PathExists(CStr("/Sync/held.txt")));
  for (const RecordedRequest& request : check.Requests()) EXPECT_EQ(request.Resource(), "/check.txt");

  // The check answers again: the next pass uploads. (The online check's own
  // thread probes every 5 s of real time, so this part takes up to 5 s.)
  MakerSession answering("options", "{}");
  ZorvikOnlineCheck::SetOnlineCheckHost(answering.Host());
  manager.SyncBucket(false);
  ASSERT_TRUE(WaitFor([&] { return disk->PathExists(CStr("/Sync/held.txt")); }, std::chrono::seconds(20)));
  manager.Shutdown();
}

TEST_F(SyncManagerPeerTest, ACancelWhileOfflineEndsThePassesDownloads) {
  REQUIRE_MAKER_SERVERS();
  MakerSession check("options", "{}");
  UseFailingOnlineCheck(check);

  disk->CreateDirectoryRecursive(CStr("/Sync/docs"), 0);
  Put("/Sync/docs/held.txt", "waits for the network");
  LayerSyncOwner owner(settings->bucket, disk.get());
  SyncManager manager(&owner, disk.get(), FastWorker(ms));
  manager.SyncBucket(false);
  manager.Start();
  // The check's own thread probes at once; the pass may start later on a
  // loaded machine. Once running, the pass stays held while the check fails.
  ASSERT_TRUE(WaitFor([&] { return !check.Requests().empty() && manager.IsActive(); }, std::chrono::seconds(20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(manager.IsActive());

  manager.CancelActiveOperation();
  ASSERT_TRUE(WaitFor([&] { return !manager.IsActive(); }, std::chrono::seconds(20)));
  EXPECT_FALSE(fs::exists(local.Path() / "docs" / "held.txt"));
  manager.Shutdown();
}

}  // namespace
