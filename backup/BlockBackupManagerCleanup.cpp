// The vault's weekly garbage collection: the jobs' retention, expired rows,
// the garbage of every chunk, the repacking plan and its run through the
// online disk's collection session, the new database version with its
// journal, and the deletion of emptied chunks.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "backup/BlockBackupManager.h"
#include "core/ZVException.h"
#include "core/ZorvikLogger.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/ZorvikBase.h"

namespace {

// New chunks hold at most this many bytes of moved records.
constexpr int64_t kMaxRepackedChunkSize = 1048576;
// Blocks expiring this many weeks or more ahead share their new chunks.
constexpr int32_t kGroupedWeeks = 53;
constexpr uint32_t kPlanBuckets = 100;
constexpr int32_t kKeptDatabasesAfterCleanup = 5;
constexpr int32_t kKeptProcessedValidations = 3;

constexpr int32_t kCleanupRowComplete = 3;
constexpr int32_t kCleanupRowFailed = 5;
constexpr int32_t kCleanupRowCancelled = 6;
constexpr int32_t kCleanupRowDeletingChunks = 7;

// A database transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(BaseDB& db) : db_(db) { db_.BeginTransaction(); }
  ~Transaction() {
    if (!done_) db_.RollbackTransaction();
  }
  void Commit() {
    db_.CommitTransaction();
    done_ = true;
  }

 private:
  BaseDB& db_;
  bool done_ = false;
};

// The new chunk ids a sort map sends ranges to.
void AddSortMapTargets(const CStr& sortMap, std::set<int64_t>& targets) {
  const char* p = sortMap.c_str();
  const char* end = p + sortMap.Length();
  while (p < end) {
    const char* newline = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = newline != nullptr ? newline : end;
    const std::string line(p, static_cast<size_t>(stop - p));
    const size_t tab = line.rfind('\t');
    if (tab != std::string::npos) targets.insert(std::strtoll(line.c_str() + tab + 1, nullptr, 10));
    p = newline != nullptr ? newline + 1 : end;
  }
}

}  // namespace

// --- what may go ------------------------------------------------------------------------------------

void BlockBackupManager::IdentifyDeleteableData(const std::vector<std::unique_ptr<BackupJobConfig>>& jobConfigs,
                                                int32_t week, int32_t backupID) {
  try {
    Transaction transaction(backupDB_);
    backupDB_.FileBlockCleanupForOrphanedBlocks();
    RemoveDeletedBackupJobsFromDatabase(backupID, jobConfigs);
    UpdateCleanupIndexesForBackupJobs(jobConfigs);
    backupDB_.UpdateChunksGarbageSize(week);
    transaction.Commit();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BlockBackupManager::DeleteProcessedValidationData() {
  try {
    Transaction transaction(backupDB_);
    std::unique_ptr<Int64Set> processed = backupDB_.GetProcessedValidationsIDs();
    int64_t left = processed->GetCount();
    for (const int64_t id : *processed) {
      if (left <= kKeptProcessedValidations) break;
      backupDB_.DeleteProcessedValidationBlocks(id);
      backupDB_.DeleteProcessedValidationChunks(id);
      backupDB_.DeleteProcessedValidationFiles(id);
      backupDB_.DeleteProcessedValidations(id);
      --left;
    }
    transaction.Commit();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- the repacking plan ---------------------------------------------------------------------------

int32_t BlockBackupManager::GenerateRepackingInstructions(int32_t week) {
  // A new chunk being planned: the expiry key its blocks share, its id and
  // the bytes planned into it so far.
  struct RemappingChunk {
    int64_t key;
    int64_t chunkID;
    int64_t plannedSize;
  };
  try {
    Transaction transaction(backupDB_);
    backupDB_.CreateRemoveChunksList();
    // Open new chunks by key modulo 100, each bucket in the order added.
    std::array<std::vector<RemappingChunk>, kPlanBuckets> open;
    std::vector<RemappingChunk> closed;
    int64_t lastInstruction = 0;
    BlockToRepackArray blocks;
    for (int64_t oldChunk = -1; backupDB_.GetNextRepackChunk(oldChunk);) {
      backupDB_.GetBlocksToRepackForChunk(oldChunk, blocks, week);
      for (int32_t i = 0; i < blocks.GetCount(); ++i) {
        const BlockToRepack& block = *blocks.GetAt(i);
        const int64_t key = std::min<int64_t>(block.cleanupindex, static_cast<int64_t>(week) + kGroupedWeeks);
        std::vector<RemappingChunk>& bucket = open[static_cast<uint64_t>(key) % kPlanBuckets];
        auto target = std::find_if(bucket.begin(), bucket.end(), [&](const RemappingChunk& c) { return c.key == key; });
        if (target == bucket.end() || target->plannedSize + block.size > kMaxRepackedChunkSize) {
          if (target != bucket.end()) {
            closed.push_back(*target);
            bucket.erase(target);
          }
          const int64_t newChunk = backupDB_.GetNextChunkID();
          lastInstruction = backupDB_.InsertRepackingInstruction(BackupDB::kActionCreateChunk, newChunk, 0);
          bucket.push_back({key, newChunk, 0});
          target = bucket.end() - 1;
        }
        backupDB_.InsertRemapping(block.blockid, block.size, oldChunk, block.chunkoffset, target->chunkID,
                                  target->plannedSize);
        target->plannedSize += block.size;
      }
      lastInstruction = backupDB_.InsertRepackingInstruction(BackupDB::kActionRepackChunk, oldChunk, 0);
      for (const RemappingChunk& c : closed) {
        lastInstruction = backupDB_.InsertRepackingInstruction(BackupDB::kActionUploadChunk, c.chunkID, c.plannedSize);
      }
      closed.clear();
    }
    for (const auto& bucket : open) {
      for (const RemappingChunk& c : bucket) {
        lastInstruction = backupDB_.InsertRepackingInstruction(BackupDB::kActionUploadChunk, c.chunkID, c.plannedSize);
      }
    }
    transaction.Commit();
    return static_cast<int32_t>(lastInstruction);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BlockBackupManager::PerformRepackingInstructions(BackupOperationGarbageCollection& operation) {
  ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
  const int32_t logID = static_cast<int32_t>(operation.logID);
  try {
    const CStr session = storage->GCStart(vaultGUID, logID);
    try {
      bool ok = false;
      // New chunks that miss a range planned for them: a skipped or failed
      // repack leaves a gap, so every later offset in them would be wrong.
      std::set<int64_t> incomplete;
      CStr sortMap;
      int64_t last = 0;
      int32_t action = 0;
      int64_t chunkID = 0;
      while (backupDB_.GetNextRepackingInstruction(last, action, chunkID)) {
        if (operation.cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
        switch (action) {
          case BackupDB::kActionCreateChunk:
            storage->GCCreateChunk(session, chunkID, logID);
            ok = true;
            break;
          case BackupDB::kActionRepackChunk: {
            backupDB_.GenerateSortMapForRemappingChunk(sortMap, chunkID);
            bool repacked = false;
            if (ok) {
              repacked = storage->GCDownloadAndRepackChunk(vaultGUID, session, chunkID, sortMap, logID);
              ok = repacked;
            }
            if (repacked) {
              backupDB_.UpdateInstructionSuccess(chunkID, 1);
            } else {
              AddSortMapTargets(sortMap, incomplete);
            }
            break;
          }
          case BackupDB::kActionUploadChunk: {
            bool uploaded = false;
            if (ok && incomplete.count(chunkID) == 0) {
              uploaded = storage->GCUploadChunk(vaultGUID, session, chunkID, logID);
              ok = uploaded;
              if (uploaded) operation.totalNewChunks.fetch_add(1);
            }
            backupDB_.UpdateInstructionSuccess(chunkID, uploaded ? 1 : 0);
            break;
          }
          default:
            ZTRACE(2, "Backup vault %!: repacking instruction %lld has the unknown action %d", vaultGUID, last,
                   action);
            break;
        }
        operation.instructionsPerformed.fetch_add(1);
      }
    } catch (ZVException& e) {
      try {
        storage->GCComplete(session, logID);
      } catch (ZVException& complete) {
        ZREPORT(3, 1, complete, "%s", "Could not complete the cleanup session after a failure");
      }
      ZV_RETHROW(e);
    }
    storage->GCComplete(session, logID);

    Transaction transaction(backupDB_);
    // A repack counts only when every chunk its records went to was stored.
    backupDB_.ConfirmRepackedChunks();
    backupDB_.InsertNewRemappingChunks();
    backupDB_.RemoveFailedRemappingChunks();
    backupDB_.UpdateBlocksRemapping();
    backupDB_.UpdateChunksDeleteFlag();
    backupDB_.DeleteFlaggedChunkBlocks();
    transaction.Commit();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- the run ----------------------------------------------------------------------------------------

void BlockBackupManager::SetActiveProgress(BackupOperation& operation, std::atomic<int64_t>* total,
                                           std::atomic<int64_t>* done) {
  ZFastMutexLock hold(lock_);
  operation.total = total;
  operation.done = done;
}

void BlockBackupManager::CollectGarbage(BackupOperationGarbageCollection& operation, int32_t week) {
  const int32_t logID = static_cast<int32_t>(operation.logID);
  bool attached = false;
  try {
    // Repacked chunks get new ids: none may land on a stored chunk.
    KeepChunkIDsAboveStoredChunks();
    backupDB_.AttachBackupSearchDB(GetLocalSearchDBPath());
    attached = true;
    operation.backupID = backupDB_.AddBackupGarbageCollectionEntry();
    IdentifyDeleteableData(operation.jobConfigs, week, operation.backupID);
    DeleteProcessedValidationData();
    operation.totalInstructions.store(GenerateRepackingInstructions(week));
    backupDB_.SetJournalMode(BaseDB::kJournalTruncate);
    PerformRepackingInstructions(operation);
  } catch (ZVException& e) {
    if (attached) {
      try {
        backupDB_.DetachBackupSearchDB();
      } catch (ZVException& detach) {
        ZREPORT(3, 1, detach, "%s", "Backup Vault: Detach Backup Search DB failed");
      }
    }
    ZV_RETHROW(e);
  }
  backupDB_.DetachBackupSearchDB();

  {
    Transaction transaction(backupDB_);
    backupDB_.DeleteExpiredFiles(week);
    backupDB_.DeleteExpiredBackups(week);
    backupDB_.DeleteUnusedDirectories();
    transaction.Commit();
  }

  if (operation.optimize) {
    SwitchActiveOperationType(otBackupOptimization);
    SetActiveProgress(operation, &operation.optimizeTotal, &operation.optimizeProgress);
    OptimizeBackupDB(operation.optimizeProgress);
    SwitchActiveOperationType(otBackupCleanup);
    SetActiveProgress(operation, &operation.totalInstructions, &operation.instructionsPerformed);
  }

  // The journal says that version G comes from a collection: a computer
  // holding an older version must not take it for its own next version.
  storage->WriteBackupDatabase(vaultGUID, operation.backupID, 0, true, 0, nullptr, nullptr, logID);
  backupDB_.UpdateBackupState(operation.backupID, kCleanupRowComplete);
  UploadBackupDatabase(operation.backupID, logID);
  SwitchActiveOperationType(otBackupCleanup);
  backupDB_.UpdateBackupState(operation.backupID, kCleanupRowDeletingChunks);

  DeleteFlaggedChunkObjects(operation);

  lastGCIndex = week;
  backupDB_.SetIntKeyValue("lastgcindex", week);
  DeleteOldBackupDatabases(kKeptDatabasesAfterCleanup, vaultGUID, operation.backupID, logID);
  backupDB_.UpdateBackupState(operation.backupID, kCleanupRowComplete);
  if (operation.totalNewChunks.load() > 0 && storage->CanRunValidation()) QueueCleanupChunkValidation(vaultGUID);
}

void BlockBackupManager::DeleteFlaggedChunkObjects(BackupOperationGarbageCollection& operation) {
  const int64_t flagged = backupDB_.CountFlaggedChunks();
  operation.chunksToDelete.store(flagged);
  if (flagged == 0) return;
  SetActiveProgress(operation, &operation.chunksToDelete, &operation.chunksDeleted);
  for (int64_t chunkID = -1; backupDB_.GetNextFlaggedChunk(chunkID);) {
    if (operation.cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
    storage->DeleteChunkFile(vaultGUID, chunkID, static_cast<int32_t>(operation.logID));
    operation.chunksDeleted.fetch_add(1);
  }
  backupDB_.DeleteFlaggedChunks();
}

void BlockBackupManager::ExecuteGarbageCollection(BackupOperationGarbageCollection& operation) {
  ZTRACE(1, "Initiating Cleanup Operation for Backups");
  const int32_t week = CurrentWeekIndex();
  const int64_t start = environment_.now();
  if (logger != nullptr) operation.logID = logger->StartBackupLog();
  NotifyOperationEvent(operation, operation.jobConfigs, "cleanup", "started", CStr());
  SetActiveProgress(operation, &operation.totalInstructions, &operation.instructionsPerformed);
  const char* resultText = "CLEANUP";
  try {
    ZV_ASSERT_TEXT(storage != nullptr, "zorvikDisk != NULL");
    ZV_ASSERT_TEXT(backupDB_.IsOpen(), "backupDB.IsOpen()");
    DeleteBackupSearchDB();
    chunkManager_.ResetState();
    CollectGarbage(operation, week);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "BlockBackupManager::ExecuteGarbageCollection");
    const bool cancelled = e.GetCode() == ZVCode::xOperationAborted;
    resultText = cancelled ? "CLEANUP CANCELED" : "CLEANUP FAILED";
    if (operation.backupID != -1 && backupDB_.IsOpen()) {
      try {
        backupDB_.UpdateBackupState(operation.backupID, cancelled ? kCleanupRowCancelled : kCleanupRowFailed);
      } catch (ZVException& state) {
        ZREPORT(3, 1, state, "%s", "Could not record the end of the backup cleanup");
      }
    }
    const CStr details = operation.FormatErrorJSON(e);
    if (cancelled) {
      NotifyOperationEvent(operation, operation.jobConfigs, "cleanup", "aborted", details);
    } else {
      NotifyOperationEvent(operation, operation.jobConfigs, "cleanup", "failed", details);
      ZREPORT(3, 2, e, "%s", "Backup Cleanup Process failed");
    }
  }
  if (logger != nullptr && operation.logID != 0xFFFFFFFF) {
    const CStr diskName = eventSettings ? eventSettings().bucketName : CStr();
    logger->FinishBackupLog(operation.logID, static_cast<uint32_t>(start),
                            static_cast<int32_t>(environment_.now() - start), diskName.c_str(), 0, 0, 0, 0, 0,
                            resultText, "");
  }
  if (std::strcmp(resultText, "CLEANUP") == 0) {
    NotifyOperationEvent(operation, operation.jobConfigs, "cleanup", "success", operation.FormatSummaryJSON());
  }
  try {
    DeleteBackupSearchDB();
  } catch (ZVException& e) {
    ZREPORT(2, 2, e, "%s", "Error");
  }
}
