// The vault engine's queue and worker, driven by scripted steps: running
// order, head insertion, reports of waiting and running work, failures that
// must not stop the worker, Shutdown, and the statistics query thread against
// a real backup database.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "backup/BlockBackupManager.h"
#include "backup/BlockBackupJob.h"
#include "onlinedisk/types/OperationReport.h"
#include "support/RecordingManagerEvents.h"
#include "support/ThreadWaits.h"
#include "support/ZorvikTempFolder.h"

namespace {

std::unique_ptr<BackupJobConfig> JobNamed(const char* name) {
  auto config = std::make_unique<BackupJobConfig>();
  config->jobName.SetValue(name);
  return config;
}

// Steps that log the operations they run (type and id) and, for the types
// in gated, wait at a gate until the test opens it or the operation is
// cancelled.
class ScriptedVault {
 public:
  explicit ScriptedVault(std::vector<int32_t> gated = {}) : gated_(std::move(gated)) {}

  BlockBackupSteps Steps() {
    BlockBackupSteps steps;
    for (int32_t type : {otBackupSearch, otBackupCleanup, otRestore, otOpenBackupDB, otBlockBackup, otVerifyDB,
                         otCleanupChunkValidate}) {
      steps.replaced[type] = [this](BackupOperation& op) { Run(op); };
    }
    return steps;
  }

  void Run(BackupOperation& op) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ran_.push_back(op.id.load());
    }
    for (int32_t t : gated_) {
      if (t != op.type.load()) continue;
      gate.arrived.fetch_add(1);
      WaitFor([&] { return gate.open.load() || op.cancelled.load(); });
      if (op.cancelled.load()) cancelledSeen.fetch_add(1);
    }
  }

  std::vector<int32_t> Ran() {
    std::lock_guard<std::mutex> guard(lock_);
    return ran_;
  }

  Gate gate;
  std::atomic<int> cancelledSeen{0};

 private:
  std::vector<int32_t> gated_;
  std::mutex lock_;
  std::vector<int32_t> ran_;
};

std::vector<std::pair<int32_t, int32_t>> Entries(OperationReport& report) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (OperationReportEntry* e = report.GetHead(); e != nullptr; e = e->next) out.emplace_back(e->opType, e->operationID);
  return out;
}

TEST(BlockBackupManagerQueue, RunsOldestFirstWithDatabaseWorkAtTheFront) {
  ScriptedVault script({otBackupSearch});
  BlockBackupManager vault(script.Steps());
  EXPECT_EQ(vault.GetActiveOperationID(), -1);
  EXPECT_FALSE(vault.IsActive());

  const int32_t search = vault.QueueBackupSearch(JobNamed("s"), nullptr, 0);
  ASSERT_TRUE(WaitFor([&] { return script.gate.arrived.load() == 1; }));
  EXPECT_EQ(vault.GetActiveOperationID(), search);
  EXPECT_TRUE(vault.IsActive());

  const int32_t backup1 = vault.QueueBackup(JobNamed("one"));
  const int32_t backup2 = vault.QueueBackup(JobNamed("two"));
  const int32_t restore = vault.QueueRestore(std::make_unique<BackupOperationRestore>());
  const int32_t download = vault.QueueOperation(new BackupOperationDownloadBackupDB(4), true);

  // Waiting work is reported oldest first (the head insertion first), the
  // running search on its own.
  OperationReport pending;
  vault.AddPendingOperationReports(&pending);
  EXPECT_EQ(Entries(pending), (std::vector<std::pair<int32_t, int32_t>>{{otOpenBackupDB, download},
                                                                       {otBlockBackup, backup1},
                                                                       {otBlockBackup, backup2},
                                                                       {otRestore, restore}}));
  OperationReport active;
  vault.AddActiveOperationReport(&active);
  EXPECT_EQ(Entries(active), (std::vector<std::pair<int32_t, int32_t>>{{otBackupSearch, search}}));
  EXPECT_STREQ(active.GetHead()->path, "(s)");

  script.gate.open.store(true);
  ASSERT_TRUE(WaitFor([&] { return script.Ran().size() == 5 && !vault.IsActive(); }));
  EXPECT_EQ(script.Ran(), (std::vector<int32_t>{search, download, backup1, backup2, restore}));
  EXPECT_EQ(vault.GetActiveOperationID(), -1);
  EXPECT_EQ(vault.GetQueuedCount(), 0);
}

TEST(BlockBackupManagerQueue, AFailingStepIsReportedAndTheNextOperationRuns) {
  ScopedRecordingEvents events(3);
  ScriptedVault script;
  BlockBackupSteps steps = script.Steps();
  steps.replaced[otBackupCleanup] = [](BackupOperation&) { ZV_THROW(xFileNotFound, "%s", "gone \"here\""); };
  steps.replaced[otVerifyDB] = [](BackupOperation&) { throw std::runtime_error("plain failure"); };
  BlockBackupManager vault(steps);

  const int32_t gc = vault.QueueGarbageCollection({});
  const int32_t verify = vault.QueueOperation(new BackupOperationVerifiyBackupDB, false);
  const int32_t unknown = vault.QueueOperation(new BackupOperation(otChkDsk), false);
  const int32_t backup = vault.QueueBackup(JobNamed("after"));
  ASSERT_TRUE(WaitFor([&] { return script.Ran().size() == 1 && !vault.IsActive(); }));
  EXPECT_EQ(script.Ran(), (std::vector<int32_t>{backup}));

  const auto reports = events.events().Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].severity, 2);
  EXPECT_EQ(reports[0].code, ZVCode::xFileNotFound);
  EXPECT_EQ(reports[0].details, "gone \"here\"");
  EXPECT_NE(reports[0].message.find(std::to_string(gc)), std::string::npos);
  EXPECT_EQ(reports[1].severity, 2);
  EXPECT_EQ(reports[1].code, 1);
  EXPECT_EQ(reports[1].details, "plain failure");
  EXPECT_NE(reports[1].message.find(std::to_string(verify)), std::string::npos);
  bool droppedTraced = false;
  for (const std::string& line : events.events().Lines()) {
    droppedTraced |= line.find("dropped operation " + std::to_string(unknown)) != std::string::npos;
  }
  EXPECT_TRUE(droppedTraced);
}

// Counts the destructors of the operations it builds.
std::atomic<int> destroyedOperations{0};
class CountedBackup : public BackupOperationRunBackup {
 public:
  CountedBackup() : BackupOperationRunBackup(JobNamed("counted")) {}
  ~CountedBackup() override { destroyedOperations.fetch_add(1); }
};

TEST(BlockBackupManagerQueue, ShutdownCancelsTheRunAndDeletesWaitingWorkUnrun) {
  destroyedOperations.store(0);
  ScriptedVault script({otBlockBackup});
  {
    BlockBackupManager vault(script.Steps());
    const int32_t running = vault.QueueOperation(new CountedBackup, false);
    ASSERT_TRUE(WaitFor([&] { return script.gate.arrived.load() == 1; }));
    vault.QueueOperation(new CountedBackup, false);
    vault.QueueOperation(new CountedBackup, false);

    vault.Shutdown();
    EXPECT_EQ(script.cancelledSeen.load(), 1);
    EXPECT_EQ(script.Ran(), (std::vector<int32_t>{running}));
    EXPECT_EQ(destroyedOperations.load(), 3);
    EXPECT_FALSE(vault.IsRunning());
    EXPECT_EQ(vault.GetQueuedCount(), 0);
    EXPECT_EQ(vault.GetActiveOperationID(), -1);
  }
  // The destructor's own Shutdown finds nothing more to do.
  EXPECT_EQ(destroyedOperations.load(), 3);
}

TEST(BlockBackupManagerQueue, CancelReachesOnlyTheRunningOperation) {
  ScriptedVault script({otBlockBackup});
  BlockBackupManager vault(script.Steps());
  vault.QueueBackup(JobNamed("a"));
  ASSERT_TRUE(WaitFor([&] { return script.gate.arrived.load() == 1; }));
  vault.QueueBackup(JobNamed("b"));
  vault.CancelActiveOperation();
  // The cancelled run ends; the waiting one then runs to its gate.
  ASSERT_TRUE(WaitFor([&] { return script.gate.arrived.load() == 2; }));
  EXPECT_EQ(script.cancelledSeen.load(), 1);
  script.gate.open.store(true);
  ASSERT_TRUE(WaitFor([&] { return !vault.IsActive() && vault.GetQueuedCount() == 0; }));
  EXPECT_EQ(script.cancelledSeen.load(), 1);
}

TEST(BlockBackupManagerStats, QueryAnswersFalseWhileRunningThenTheValues) {
  ZorvikTempFolder folder;
  BlockBackupManager vault;
  vault.GetBackupDB().Open(folder.Join("vault-backup.db"));

  BackupStats stats;
  stats.garbageSize = 77;
  {
    // Holding the database lock keeps the query running: a second start and
    // a read both answer false meanwhile.
    ZFastMutexLock hold(vault.GetBackupDB());
    EXPECT_FALSE(vault.StartStatusQueryThread(true, stats));
    EXPECT_FALSE(vault.StartStatusQueryThread(true, stats));
    EXPECT_FALSE(vault.StartStatusQueryThread(false, stats));
    EXPECT_EQ(stats.garbageSize, 77);
  }
  // Once it has ended, the read answers the measured values.
  ASSERT_TRUE(WaitFor([&] { return vault.StartStatusQueryThread(false, stats); }));
  EXPECT_EQ(stats.currentBackupFiles, 0);
  EXPECT_EQ(stats.garbageSize, 0);
  EXPECT_EQ(stats.currentBackupTotalSize, 0);

  vault.Shutdown();
}

TEST(BlockBackupManagerStats, AFailingQueryIsReportedAndEnds) {
  ScopedRecordingEvents events(3);
  BlockBackupManager vault;  // no database open
  BackupStats stats;
  EXPECT_FALSE(vault.StartStatusQueryThread(true, stats));
  ASSERT_TRUE(WaitFor([&] { return vault.StartStatusQueryThread(false, stats); }));
  const auto reports = events.events().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "An error occurred while querying Backup Vault stats");
  bool framed = false;
  for (const std::string& f : reports[0].frames) framed |= f == "AsyncBackupQueryThread";
  EXPECT_TRUE(framed);
}

TEST(BlockBackupManagerStats, ShutdownDuringAQueryEndsIt) {
  ZorvikTempFolder folder;
  BlockBackupManager vault;
  vault.GetBackupDB().Open(folder.Join("vault-backup.db"));
  BackupStats stats;
  vault.StartStatusQueryThread(true, stats);
  vault.Shutdown();
  EXPECT_TRUE(vault.StartStatusQueryThread(false, stats));
}

}  // namespace
