// The sync manager's worker against an injected clock: the start wait and
// the pacing between passes, cancels and reports of the running pass,
// disabling, a change queued while the same change runs, and the wait for
// the machine to be online.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SyncManagerTestSupport.h"
#include "onlinedisk/InMemoryZorvikAPI.h"
#include "onlinedisk/types/OperationReport.h"
#include "support/ScopedTempFolder.h"
#include "support/ThreadWaits.h"

namespace {

bool OnWorkerThread() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return std::string(name) == "SyncManager";
}

class SyncWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(temp / "sync");
    folder = owner.AddFolder(temp / "sync", "/Sync/");
  }

  // The worker's sleeps move the clock; the watchdog's only yield.
  std::unique_ptr<SyncManager> Make(std::function<void(QueuedSyncOperation&, SyncManager&)> pass,
                                    std::function<bool()> isOnline = nullptr) {
    SyncManager::Environment env;
    env.nowSeconds = [this] { return ms.load() / 1000; };
    env.sleepMs = [this](uint32_t step) {
      if (OnWorkerThread()) {
        ms += step;
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
    env.events = [] { return static_cast<ZorvikManagerEvents*>(nullptr); };
    env.runPass = std::move(pass);
    if (isOnline) env.isOnline = std::move(isOnline);
    return std::make_unique<SyncManager>(&owner, &disk, env);
  }

  SyncFileSystemEvent* FolderEvent(const char* remote) {
    auto* event = new SyncFileSystemEvent;
    event->remotePath = remote;
    event->localPath = CStr((temp / "sync").c_str());
    event->fse = fseFolder;
    event->fso = fsoModified;
    event->side = fssRemote;
    return event;
  }

  ScopedTempFolder temp;
  TestSyncOwner owner;
  BackupDirectoryConfig* folder = nullptr;
  InMemoryZorvikAPI disk;
  std::atomic<int64_t> ms{1'700'000'000'000};
};

}  // namespace

TEST_F(SyncWorkerTest, FirstPassWaitsForTheStartAndTheNextFollowsWithinFiveSeconds) {
  std::mutex lock;
  std::vector<std::pair<int64_t, int64_t>> passes;  // start and end, fake ms
  auto manager = Make([&](QueuedSyncOperation&, SyncManager&) {
    const int64_t start = ms.load();
    ms += 12'000;  // a pass of 12 s
    std::lock_guard<std::mutex> guard(lock);
    passes.emplace_back(start, ms.load());
  });
  manager->SyncBucket(false);
  manager->SyncBucket(false);
  const int64_t started = ms.load();
  manager->Start();
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> guard(lock);
    return passes.size() == 2;
  }));
  manager->Shutdown();
  EXPECT_GE(passes[0].first - started, 35'000);
  EXPECT_LE(passes[0].first - started, 35'000 + SyncManager::kWaitStepMs);
  EXPECT_LE(passes[1].first - passes[0].second, 5'000);
  EXPECT_GE(passes[1].first - passes[0].second, 5'000 - static_cast<int64_t>(SyncManager::kWaitStepMs));
}

TEST_F(SyncWorkerTest, TheRunningPassIsReportedCancelledAndDisablingDrainsTheQueue) {
  Gate gate;
  std::atomic<int> runs{0};
  std::atomic<bool> sawAbort{false};
  auto manager = Make([&](QueuedSyncOperation& request, SyncManager&) {
    ++runs;
    request.progressTotal = 100;
    request.progressBytesDone = 30;
    request.progressBytesRestored = 12;
    gate.Pass();
    sawAbort = request.aborted.load();
  });
  manager->SyncElement(*folder, FolderEvent("/Sync/x"));
  manager->Start();
  ASSERT_TRUE(WaitFor([&] { return gate.arrived.load() == 1; }));

  EXPECT_TRUE(manager->IsActive());
  OperationReport report;
  manager->AddActiveOperationReport(&report);
  ASSERT_EQ(report.GetCount(), 1);
  EXPECT_EQ(report.GetHead()->opType, 26);
  EXPECT_EQ(report.GetHead()->operationID, manager->GetActiveOperationID());
  EXPECT_EQ(report.GetHead()->maxProgress, 100);
  EXPECT_EQ(report.GetHead()->totalProgress, 42);
  EXPECT_GE(report.GetHead()->elapsedTime, 35);

  // The same change as the running pass is queued again; then more work.
  manager->SyncElement(*folder, FolderEvent("/Sync/x"));
  EXPECT_EQ(manager->GetQueueCount(), 1);
  manager->SyncBucket(false);
  manager->SyncBucket(false);

  EXPECT_FALSE(manager->CancelActiveOperationByID(manager->GetActiveOperationID() + 1));
  EXPECT_FALSE(manager->IsCancelRequested());
  manager->SetEnabled(false);
  EXPECT_TRUE(manager->CancelActiveOperationByID(-1));
  EXPECT_TRUE(manager->IsCancelRequested());
  gate.open = true;
  ASSERT_TRUE(WaitFor([&] { return manager->GetQueueCount() == 0 && !manager->IsActive(); }));
  manager->Shutdown();
  EXPECT_TRUE(sawAbort.load());
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(manager->CancelActiveOperationByID(-1));  // nothing runs
}

TEST_F(SyncWorkerTest, WaitForOnlineHoldsThePassUntilACancel) {
  std::atomic<int> probes{0};
  std::atomic<int> answer{-1};
  std::atomic<bool> online{false};
  auto manager = Make(
      [&](QueuedSyncOperation&, SyncManager& m) { answer = m.WaitForOnline() ? 1 : 0; },
      [&] {
        ++probes;
        return online.load();
      });
  manager->SyncBucket(false);
  manager->Start();
  ASSERT_TRUE(WaitFor([&] { return probes.load() >= 3; }));
  EXPECT_EQ(answer.load(), -1);  // still waiting
  manager->CancelActiveOperation();
  ASSERT_TRUE(WaitFor([&] { return answer.load() != -1; }));
  EXPECT_EQ(answer.load(), 1);

  // Online again: the next pass goes on at once.
  online = true;
  answer = -1;
  manager->SyncBucket(false);
  ASSERT_TRUE(WaitFor([&] { return answer.load() != -1; }));
  EXPECT_EQ(answer.load(), 0);
  manager->Shutdown();
}

TEST_F(SyncWorkerTest, ShutdownAbortsTheRunningPassAndEmptiesTheQueue) {
  Gate gate;
  std::atomic<bool> sawAbort{false};
  auto manager = Make([&](QueuedSyncOperation& request, SyncManager&) {
    gate.arrived.fetch_add(1);
    WaitFor([&] { return request.aborted.load(); });
    sawAbort = request.aborted.load();
  });
  manager->SyncBucket(false);
  manager->Start();
  ASSERT_TRUE(WaitFor([&] { return gate.arrived.load() == 1; }));
  manager->SyncBucket(true);
  manager->Shutdown();
  EXPECT_TRUE(sawAbort.load());
  EXPECT_EQ(manager->GetQueueCount(), 0);
  EXPECT_FALSE(manager->IsActive());
  EXPECT_FALSE(manager->IsCancelRequested());

  // It starts again after a shutdown (a reconfiguration).
  manager->SyncBucket(false);
  gate.arrived = 0;
  manager->Start();
  ASSERT_TRUE(WaitFor([&] { return gate.arrived.load() == 1; }));
  manager->Shutdown();
}
