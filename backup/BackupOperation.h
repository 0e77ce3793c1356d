// The queued work of a backup vault: one BackupOperation per request, from
// its queueing to the end of its run on the vault's worker
// (BlockBackupManager).
//
// Each operation takes its id from the process-wide operation counter at
// construction (shared with the online disk's transfers and the manager's
// tasks), so an id names one operation in the whole service. It reports
// itself to the monitor (AddToOperationReport) while it waits and while it
// runs, and can be cancelled while it runs; the running step polls
// `cancelled`.
//
// Invariants:
//   1. `total` and `done` are null or point at counters of the operation
//      itself; GetProgress lies between 0 and GetTotal whenever a total is
//      set.
//   2. The counters and flags that the report and cancel calls read from
//      other threads (cancelled, the progress counters, the chunk manager of
//      a run) are atomics; everything else belongs to the thread that owns
//      the operation (the queueing caller, then the worker).
//   3. The event id, once made, stays: every event of one operation carries
//      the same id.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "backup/RabinBoundaryFunction.h"
#include "backup/RestoreFileList.h"
#include "config/BackupJobConfig.h"
#include "core/CStr.h"
#include "core/MD5Digest.h"
#include "core/ZVException.h"
#include "core/platform/ZorvikSemaphore.h"
#include "onlinedisk/types/OperationTypes.h"

class BackupJobEvents;
class BaseDB;
class ChunkManager;
class OperationReport;

class BackupOperation {
 public:
  // Takes the next operation id; startTime is now.
  explicit BackupOperation(int32_t type);
  virtual ~BackupOperation() = default;
  BackupOperation(const BackupOperation&) = delete;
  BackupOperation& operator=(const BackupOperation&) = delete;

  virtual void Cancel() { cancelled.store(true); }
  // One entry: type, id, description, total, elapsed seconds, progress.
  virtual void AddToOperationReport(OperationReport* report);
  // *total, or 0 without one.
  virtual int64_t GetTotal();
  // 0 without done; else *done, kept between 0 and the total.
  virtual int64_t GetProgress();
  virtual int32_t GetElapsedSeconds();
  virtual CStr GetDescription() { return CStr(); }
  // The inner text of a failure's event details:
  // "error_code":"<code string>","error_details":"<details>", both JSON
  // strings.
  virtual CStr FormatErrorJSON(ZVException e);

  // Keeps value between 0 and the total (no total: only at or above 0).
  int64_t ClampProgress(int64_t value);

  std::atomic<int32_t> type;
  std::atomic<int32_t> id;
  std::atomic<bool> cancelled{false};
  std::atomic<int64_t> startTime;
  std::atomic<int64_t>* total = nullptr;
  std::atomic<int64_t>* done = nullptr;
  // The id all events of this operation carry; empty until the first event.
  CStr eventID;

  // Links of the vault's queue.
  BackupOperation* prev = nullptr;
  BackupOperation* next = nullptr;
};

// A backup run (28): its job's configuration and what the run counts.
class BackupOperationRunBackup : public BackupOperation {
 public:
  // Takes ownership of the configuration copy.
  explicit BackupOperationRunBackup(std::unique_ptr<BackupJobConfig> jobConfig, int32_t type = otBlockBackup);

  // Also stops the chunk manager of the run and wakes a wait on the cancel
  // semaphore (once).
  void Cancel() override;
  // With a chunk manager: bytes cut plus chunk bytes uploaded minus those
  // packed, so the line ends with the uploads; kept between 0 and the total.
  int64_t GetProgress() override;
  // While searching: no total (the monitor shows a growing byte count).
  int64_t GetTotal() override;
  // "(<job name>)".
  CStr GetDescription() override;
  // The run's line, then, once chunk bytes have been uploaded, a second line
  // (type 29) for the uploads.
  void AddToOperationReport(OperationReport* report) override;

  // The summary that ends the run's events.
  CStr FormatSummaryJSON() const;

  // The chunk manager's counts (0 without one). Virtual for the tests of the
  // report lines.
  virtual int64_t GetUploadedBytes() const;
  virtual int64_t GetPackedBytes() const;

  std::unique_ptr<BackupJobConfig> jobConfig;
  std::atomic<ChunkManager*> chunkManager{nullptr};  // while the run uses it
  ZorvikSemaphore cancelSemaphore{0, 1};
  std::atomic<bool> secondCancel{false};  // the cutter's own stop flag
  // The run's block cutter; its block buffer (up to 1,500,000 bytes) is
  // allocated with the operation, so cutting never allocates per block.
  RabinBoundaryFunction boundaryFunction;
  // The MD5 of each block it cuts, on one reused context.
  MD5Digest blockDigest;

  // Set during the search: the progress is then bytesFound, without a total.
  std::atomic<bool> searching{false};
  std::atomic<int32_t> filesFound{0};
  std::atomic<int64_t> bytesFound{0};
  std::atomic<int64_t> bytesToBackUp{0};  // the run's total
  std::atomic<int64_t> storedBytes{0};
  std::atomic<int32_t> filesBackedUp{0};
  std::atomic<int32_t> filesRemoved{0};
  std::atomic<int64_t> dbArchiveSize{0};
  std::atomic<int32_t> errorCount{0};
  std::atomic<int64_t> bytesDone{0};  // the run's done
  std::atomic<int64_t> bytesToUpload{0};
  const int32_t uploadLineID;  // the id of the upload line
  int32_t backupID = -1;
  int32_t jobID = -1;
};

// A search-only run (17): the found files go to the receiver.
class BackupOperationRunBackupSearch : public BackupOperationRunBackup {
 public:
  BackupOperationRunBackupSearch(std::unique_ptr<BackupJobConfig> jobConfig, BackupJobEvents* receiver,
                                 int32_t notifyParam);

  BackupJobEvents* receiver;  // not owned
  int32_t notifyParam;
};

// A garbage collection (19), or with optimize a database optimisation run.
class BackupOperationGarbageCollection : public BackupOperation {
 public:
  BackupOperationGarbageCollection(std::vector<std::unique_ptr<BackupJobConfig>> jobConfigs, bool optimize);

  CStr FormatSummaryJSON() const;

  std::vector<std::unique_ptr<BackupJobConfig>> jobConfigs;
  bool optimize;
  // The progress shown: instructions performed of the total while
  // repacking, the optimisation's percent while optimising, chunks deleted
  // of those to delete while deleting.
  std::atomic<int64_t> instructionsPerformed{0};
  std::atomic<int64_t> totalInstructions{0};
  std::atomic<int64_t> totalNewChunks{0};
  std::atomic<int64_t> chunksToDelete{0};
  std::atomic<int64_t> chunksDeleted{0};
  std::atomic<int64_t> optimizeProgress{0};
  std::atomic<int64_t> optimizeTotal{100};
  uint32_t logID = 0xFFFFFFFF;  // the operation log's id of the run, or none
  int32_t backupID = -1;        // the run's row in backups
};

// A restore from the vault (20).
class BackupOperationRestore : public BackupOperation {
 public:
  BackupOperationRestore();

  void Cancel() override;
  // Bytes restored plus the chunk bytes downloaded so far.
  int64_t GetProgress() override;

  CStr FormatSummaryJSON() const;

  // The list to restore; owned, deleted with the operation. Its option
  // values 1 and 2, once set after a metadata failure, stay for the run.
  std::unique_ptr<RestoreFileList> fileList;
  std::atomic<ChunkManager*> chunkManager{nullptr};  // while the restore uses it
  // The run's end as written to the operation log ("RESTORE COMPLETE",
  // "RESTORE COMPLETE WITH ERRORS", "RESTORE CANCELED", "RESTORE FAILED").
  CStr resultText;
  std::atomic<int32_t> itemsToRestore{0};
  std::atomic<int32_t> itemsRestored{0};
  std::atomic<int64_t> totalRestoreSize{0};  // bytes of the files restored
  std::atomic<int64_t> restoredBytes{0};     // the progress shown: done
  std::atomic<int64_t> bytesTotal{0};        // and its total
  std::atomic<int32_t> errorCount{0};
};

// Downloading and opening one version of the vault's database (23).
class BackupOperationDownloadBackupDB : public BackupOperation {
 public:
  explicit BackupOperationDownloadBackupDB(int32_t version);

  int32_t version;
  // Set: no download; the newest local copy is opened (a browsing call
  // found the database closed), which queues its check or a download.
  bool newestLocal = false;
  std::atomic<int64_t> objectSize{0};
  std::atomic<int64_t> receivedBytes{0};
};

// Checking the local copy of the vault's database in the background (30).
// version: the vault version to download when the check fails. Cancel also
// interrupts the check's statement once the worker has set the database.
class BackupOperationVerifiyBackupDB : public BackupOperation {
 public:
  explicit BackupOperationVerifiyBackupDB(int32_t version = -1) : BackupOperation(otVerifyDB), version(version) {}

  void Cancel() override;

  int32_t version;
  std::atomic<BaseDB*> database{nullptr};  // not owned; set while the check runs
};

// Finishing the chunk validations of one job (32).
class BackupOperationCleanupChunkValidation : public BackupOperation {
 public:
  explicit BackupOperationCleanupChunkValidation(const CStr& backupJobGUID);

  // The summaries of the two stages' events.
  CStr FormatStage1SummaryJSON() const;
  CStr FormatStage2SummaryJSON() const;

  CStr backupJobGUID;  // the vault's GUID
  std::set<int64_t> unprocessedValidationIDs;
  int64_t validationID = -1;  // the validation being finished
  int64_t backupID = -1;      // the stage's row in backups
  std::atomic<int64_t> cleanupChunkCount{0};
  std::atomic<int64_t> missingChunkCount{0};
  std::atomic<int64_t> missingBlockCount{0};
  std::atomic<int64_t> missingFileCount{0};
  std::atomic<int64_t> matchingBlockCount{0};
  std::atomic<int64_t> savedFileCount{0};
  std::atomic<int64_t> unrestorableFileCount{0};
};
