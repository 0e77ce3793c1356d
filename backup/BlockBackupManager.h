// BlockBackupManager: the engine of one backup vault on one online disk.
//
// It owns the vault's backup database, its chunk manager and its statistics,
// and runs every piece of work on the vault as a queued BackupOperation on
// one worker thread ("BlockBackupManager"), strictly one at a time and
// oldest first; a database download or check may be queued at the head. The
// bucket manager creates one per vault, queues operations for jobs, wire
// methods and maintenance, and reports the running and waiting operations to
// the monitor through the ManagerTask interface.
//
// What each operation type does is the step of that type (ExecuteBackup and
// its siblings). A step catches and reports its own failures; whatever still
// escapes one is reported by the worker (severity 2, trace level 2) and the
// worker goes on with the next operation, so a failure never leaves later
// work queued for ever. A type without a step is dropped with a trace line.
//
// Invariants:
//   1. The queue holds the operations not yet taken, in running order; the
//      worker takes the head. The queue has its own lock; activeOperation is
//      guarded by the manager's lock; the two are never held together.
//   2. activeOperation is set from the moment the worker takes an operation
//      until it has run; the worker deletes it right after clearing it.
//      Between operations GetActiveOperationID answers -1.
//   3. The semaphore is released once per queued operation and once per exit
//      request, so the worker never sleeps while work waits.
//   4. After Shutdown no thread of the manager runs, no operation runs, and
//      every operation still queued has been deleted without running. An
//      operation taken while exit was requested is cancelled before it runs.
//   5. At most one statistics query runs; its thread is joined before the
//      next starts, before its results are read and by Shutdown, which first
//      interrupts the query's statement.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "backup/ActiveFile.h"
#include "backup/BackupDB.h"
#include "backup/BackupNetworkShares.h"
#include "backup/BackupOperation.h"
#include "backup/BackupStats.h"
#include "backup/BlockBackupConstants.h"
#include "backup/ChunkManager.h"
#include "backup/RestoreDestination.h"
#include "backup/RestoreReadCursor.h"
#include "backup/RestoreWriters.h"
#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/IBackupCallback.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikList.h"
#include "core/platform/ZorvikSemaphore.h"
#include "manager/types/ManagerTask.h"

class BackupJobEvents;
class DirectoryList;
class FileSnapshotManager;
class ZorvikLogger;
class DiskChunkStorage;
class ZorvikBase;
template <class T>
class VaultRecordList;
struct BackupDatabaseInfo;
struct BackupGCJournalInfo;

// backupState values.
enum BackupState : int32_t {
  bsNone = 0,  // no database open
  bsIdle = 2,
  bsSearching = 3,
  bsSearchComplete = 4,
  bsFileBackup = 5,
  bsRemovingOldFiles = 6,
  bsRemovalComplete = 7,
  bsChunkValidation = 8,          // a stage of chunk validation runs
  bsChunkValidationComplete = 9,  // a stage has ended, not yet idle
};

// How a vault is opened (OpenBackup).
enum VaultOpenMode : int32_t {
  vomCreate = 0,     // a new vault: version 0 and the name record are written
  vomTakeOver = 1,   // the vault becomes this computer's
  vomOwn = 2,        // the vault configured here; another computer's fails (135)
  vomRestore = 3,    // any vault, opened for a restore
};

// What the vault's database work needs of the installation and the machine.
// Members left empty get the real ones (SetDatabaseEnvironment): the clock,
// statvfs, stat and a real sleep; tests inject them so that no test writes
// gigabytes or waits.
struct VaultDatabaseEnvironment {
  CStr cacheFolder;      // the online disk's cache folder, ending in '/'
  CStr cacheDirectory;   // the installation's cache folder (free space); cacheFolder when empty
  CStr configGUID;
  CStr machineKey;
  CStr computerName;
  std::function<int64_t()> now;                          // seconds
  std::function<int64_t(const CStr& folder)> freeSpace;  // bytes; -1 when unknown
  std::function<int64_t(const CStr& path)> fileSize;     // bytes; -1 when unreadable
  std::function<void(int32_t milliseconds)> sleep;
  // The online check after a network failure (forced: probe now).
  std::function<bool()> isOnline;
};

// What VerifyFreeDiskSpace makes of a database size and the free bytes.
struct FreeSpaceVerdict {
  enum Kind { kUnknown, kEnough, kLow, kTooLow } kind = kUnknown;
  int64_t required = 0;  // bytes needed to start (kTooLow)
};
FreeSpaceVerdict JudgeFreeDiskSpace(int64_t databaseSize, int64_t freeBytes);

// Renames path to a fresh deletion name and deletes it there: true when no
// file is left under path.
bool DeleteLocalFile(const CStr& path);

// Replacements of the vault's own steps, by operation type (tests script the
// worker with these).
struct BlockBackupSteps {
  std::map<int32_t, std::function<void(BackupOperation&)>> replaced;
};

// What the vault's events carry beside the operation, as the bucket manager
// knows it when an event is sent.
struct VaultEventSettings {
  CStr loginTicket;
  CStr bucketName;
  CStr computerName;  // as configured; may be empty
  CStr machineID;
  CStr proxyURL;
};

class BlockBackupManager : public ManagerTask, public AsyncThread, public IBackupCallback {
 public:
  // Builds the members and starts the worker, which waits for work.
  explicit BlockBackupManager(BlockBackupSteps steps = {});
  // Shutdown.
  ~BlockBackupManager() override;

  // --- queueing: each answers the new operation's id -----------------------
  int32_t QueueBackup(std::unique_ptr<BackupJobConfig> jobConfig);
  int32_t QueueBackupSearch(std::unique_ptr<BackupJobConfig> jobConfig, BackupJobEvents* receiver,
                            int32_t notifyParam);
  // Both clear gcDue first.
  int32_t QueueGarbageCollection(std::vector<std::unique_ptr<BackupJobConfig>> jobConfigs);
  int32_t QueueOptimization(std::vector<std::unique_ptr<BackupJobConfig>> jobConfigs);
  // Clears validationPending first.
  int32_t QueueCleanupChunkValidation(const CStr& backupJobGUID);
  int32_t QueueRestore(std::unique_ptr<BackupOperationRestore> restore);
  // Takes ownership; atFront puts it before every waiting operation.
  int32_t QueueOperation(BackupOperation* operation, bool atFront);

  // --- ManagerTask -----------------------------------------------------------
  void CancelActiveOperation() override;
  bool IsActive() override;
  void AddActiveOperationReport(OperationReport* report) override;
  // The waiting operations, oldest first.
  void AddPendingOperationReports(OperationReport* report) override;
  int32_t GetActiveOperationID() override;
  // Interrupts a statistics query, requests exit, cancels the running
  // operation, joins the worker and deletes the waiting operations unrun.
  // Safe to call more than once.
  void Shutdown() override;
  int32_t GetTaskType() override { return kTaskTypeBackup; }

  // Also cancels the running operation and wakes the worker.
  void RequestExit() override;

  // With startNewQuery: starts a statistics query unless one runs; answers
  // false. Without: false while a query runs; else the last query's values
  // in stats and true.
  bool StartStatusQueryThread(bool startNewQuery, BackupStats& stats);

  // The running operation as a run or a restore; 89 "activeOperation !=
  // NULL" without one. For the worker's steps and stream callbacks.
  BackupOperationRunBackup* CurrentBackupOperation();
  BackupOperationRestore* CurrentRestoreOperation();

  // Sends a backup event for the operation (tag "backup", "cleanup",
  // "restore" or "validation"; message "started", "success", "aborted" or
  // "failed"). details: the inner text of the tag's _result object (members
  // without braces), or empty for none. The three forms differ in where the
  // job fields come from: none; the run's job (types 19, 28 and 31); the
  // cleanup's job list. Waits for the request; never throws.
  void NotifyOperationEvent(BackupOperation& operation, const char* tag, const char* message, const CStr& details);
  void NotifyOperationEvent(BackupOperation& operation, const BackupJobConfig* jobConfig, const char* tag,
                            const char* message, const CStr& details);
  void NotifyOperationEvent(BackupOperation& operation,
                            const std::vector<std::unique_ptr<BackupJobConfig>>& jobConfigs, const char* tag,
                            const char* message, const CStr& details);

  // --- the vault's database, locally and in the vault ----------------------------------
  // A vault's database is the local file "<guid>-backup.db" in the disk's
  // cache folder and numbered versions in the vault, one per run that changed
  // it; the local copy's position is its highest backupid. Invariants:
  // backupState is bsNone whenever this code has closed the database and
  // bsIdle after every successful OpenLocalBackupDB; databaseOpenProgress is
  // 100 only with the database open (or a check still to confirm it at 50),
  // -1 once the vault could not be opened; a local file is replaced only by
  // one rename of a checked unpacked file; a bad copy is kept aside, never
  // deleted. Only the worker opens, downloads, moves or deletes the local
  // files once the vault is open (browsing calls ask it to); a version is
  // declared damaged only on its downloaded bytes, checked under a private
  // name before they take the database's name.
  void SetDatabaseEnvironment(VaultDatabaseEnvironment environment);
  const VaultDatabaseEnvironment& DatabaseEnvironment() const { return environment_; }
  // Opens the vault of the disk in one of the modes; any failure sets
  // databaseOpenProgress to -1 and is rethrown.
  void OpenBackup(ZorvikBase* disk, const CStr& backupGUID, VaultOpenMode mode);
  void CheckVaultOwnership(bool takeOwnership);
  // Opens the local copy and queues (at the head) the check of it, or its
  // download when it is behind the vault's newest version or unreadable.
  void OpenNewestLocalBackupDB();
  void OpenLocalBackupDB();
  // Packs, uploads and confirms version `version`; answers the bytes stored.
  // The database is open again afterwards on every path.
  int64_t UploadBackupDatabase(int32_t version, int32_t logID);
  void VerifyBackupDatabaseUploaded(int32_t version);
  bool CanRevertBackup(const CStr& backupGUID, int32_t version);
  // The rule of CanRevertBackup over two listings.
  static bool CanRevertFromListing(const VaultRecordList<BackupDatabaseInfo>& databases,
                                   const VaultRecordList<BackupGCJournalInfo>& journals, const CStr& backupGUID,
                                   int32_t version);
  // Gives up a damaged version without losing it: archive (the downloaded
  // file) is stored under the vault's kept name for damaged versions, and
  // only then is the version removed from the versions. No chunk id at or
  // below the highest chunk object then stored is handed out afterwards. A
  // failure leaves the version where it was.
  void MoveAsideDamagedVersion(int32_t version, const CStr& archive);
  // Raises the next chunk id above the chunk objects stored in the vault
  // (a probe of the next id; a listing when that object exists), so that no
  // new chunk overwrites one this database does not know. A disk that
  // cannot tell leaves the ids as they are.
  void KeepChunkIDsAboveStoredChunks();
  void DeleteOldBackupDatabases(int32_t keep, const CStr& backupGUID, int32_t currentVersion, int32_t logID);
  void VerifyFreeDiskSpace();
  void OptimizeBackupDB(std::atomic<int64_t>& progress);
  // Marks an interrupted run failed and takes back what it added, in one
  // transaction; "lastgcindex" becomes the week before this one.
  void RollbackFailedBackup(int32_t backupID);
  CStr GetLocalBackupDBPath();
  CStr GetLocalSearchDBPath();
  void DeleteLocalBackupDB();
  void DeleteBackupSearchDB();
  void MoveAsideBadLocalDB();
  CStr CompressBackupDatabase(const CStr& source, int64_t& progress);
  CStr DecompressBackupDatabase(const CStr& archive);
  // The week index of now for this vault.
  int32_t CurrentWeekIndex();

  std::atomic<int32_t> lastDatabaseVersion{-1};
  std::atomic<int32_t> databaseOpenProgress{0};

  // --- browsing a vault (the caller's thread, under the database's lock) ----
  // Each holds the database lock from its check of the open database to its
  // last query, so the worker cannot close it in between (it closes it only
  // under that lock, e.g. to upload it).
  // Each sets lastActivity and needs an open database (138
  // "xBackupDatabaseUnavailable" when it is closed). The folders below path
  // (every one ever backed up) and the files of path that belong to backupID,
  // sorted ignoring case; an unknown path gives an empty list.
  std::unique_ptr<DirectoryList> GetBackupDirectoryListing(int64_t backupID, const CStr& path,
                                                           bool includeDirectories, bool includeFiles);
  // Number and content bytes of the files of path in backupID (folders not
  // counted), with recursive those of every folder below it too; 0 and 0
  // for an unknown path.
  void GetBackupDirectorySize(int64_t backupID, const CStr& path, bool recursive, int32_t& fileCount,
                              int64_t& bytes);
  // The completed backups, newest first. A closed database: 138
  // "xBackupDatabaseUnavailable", after asking the worker to open the newest
  // local copy unless it is opening, downloading, checking or uploading it.
  std::unique_ptr<BackupInfoList> GetBackupList();

  // --- block backup (BlockBackupManagerBackup.cpp) -------------------------
  // A backup run: search, file backup, removal of retired entries, database
  // upload. Invariants of a run:
  //   1. backupState walks bsIdle, bsSearching, bsSearchComplete,
  //      bsFileBackup, (bsRemovingOldFiles, bsRemovalComplete,) bsIdle; every
  //      failure returns it to bsIdle.
  //   2. A run that fails or is cancelled after its backups row was made
  //      leaves that row in state 2 with none of its files rows and no open
  //      chunk (AbortBackupRun).
  //   3. A file's stored bytes, its log line and its counters are settled in
  //      file order once every record of it is encoded.
  //
  // The stream of the file being backed up (IBackupCallback).
  void WriteStreamHeader(int32_t type) override;
  void WriteData(const void* bytes, uint32_t length) override;
  void EndOfFileData() override;
  void WriteFileData(const void* bytes, uint32_t length, int64_t remaining) override;
  void SetFileProperty(const char* name, const char* value) override;

  // The cleanup indexes of the jobs, for the garbage collection. backupID is
  // the vault's newest backup.
  void RemoveDeletedBackupJobsFromDatabase(int32_t backupID,
                                           const std::vector<std::unique_ptr<BackupJobConfig>>& jobs);
  void UpdateCleanupIndexesForBackupJobs(const std::vector<std::unique_ptr<BackupJobConfig>>& jobs);
  // The week index until which what is retired now is kept for days (-1:
  // kept for ever, 1,999,999,999).
  int64_t CleanupIndexForDays(int32_t days);

  // The mount paths of this program's own drives: never walked by a backup.
  std::vector<CStr> excludedMountPaths;
  // The user besides root who may own the scripts a job runs.
  uid_t scriptUser;
  // How share folders are connected.
  NetworkShareCalls shareCalls = NetworkShareCalls::System();

  // --- garbage collection and chunk validation (the worker's thread) ---------
  // BlockBackupManagerCleanup.cpp and BlockBackupManagerValidation.cpp.
  // Invariants of a collection run:
  //   1. New chunks are uploaded before the database refers to them; the
  //      journal of version G is written before version G is uploaded; chunks
  //      are deleted from storage only after version G was uploaded and
  //      confirmed; old versions are pruned last.
  //   2. An old chunk is flagged only when its repack succeeded and every new
  //      chunk that received its records was uploaded (BackupDB invariant
  //      7); a new chunk that misses a range planned for it is never
  //      uploaded, so no block points at bytes that are not there.
  //   3. lastGCIndex changes only at the end of a successful run.
  // Recomputes the jobs' retention and every chunk's garbage for week
  // index `week`, in one transaction; backupID is the run's row.
  void IdentifyDeleteableData(const std::vector<std::unique_ptr<BackupJobConfig>>& jobConfigs, int32_t week,
                              int32_t backupID);
  // Keeps the rows of the three newest processed validations.
  void DeleteProcessedValidationData();
  // Writes the repacking plan into the attached search database; answers
  // the id of the last instruction (0 for none).
  int32_t GenerateRepackingInstructions(int32_t week);
  // Runs the plan through the disk's collection session and applies what
  // succeeded to the database.
  void PerformRepackingInstructions(BackupOperationGarbageCollection& operation);
  // Stage 1 of chunk validation; throws only its assertions.
  void RunCleanupChunkValidation();

  BackupDB& GetBackupDB() { return backupDB_; }
  ChunkManager& GetChunkManager() { return chunkManager_; }
  // Threads that write a restore's files (0: the worker writes them; -1,
  // the default: one per processor the process may use, at most 8). Set
  // before a restore.
  void SetRestoreWriterThreads(int32_t threads) { restoreWriterThreads_ = threads; }
  int64_t GetLastActivity() const { return lastActivity_.load(); }
  int32_t GetQueuedCount() const { return queue_.GetCount(); }

  // The vault this engine works on; set when the vault is opened.
  CStr vaultGUID;
  ZorvikBase* storage = nullptr;  // not owned
  int32_t bucketID = 0;
  std::atomic<int32_t> backupState{bsNone};
  std::atomic<int32_t> downloadPercent{0};
  std::atomic<bool> gcDue{false};
  std::atomic<bool> validationPending{false};
  // The vault's constants: V2 until the database is opened, then the one
  // ChooseBlockBackupConstants picks (one of the three below).
  BlockBackupConstantsV1 constantsV1;
  BlockBackupConstantsV2 constantsV2;
  BlockBackupConstantsV3 constantsV3;
  std::atomic<const BlockBackupConstants*> constants{&constantsV2};
  // Read by every event; set before operations are queued.
  std::function<VaultEventSettings()> eventSettings;
  // The file of the attached search database (restore log, search tables);
  // empty means the vault's own (GetLocalSearchDBPath).
  CStr searchDBPath;
  // The online disk's operation log; null when it keeps none. Not owned.
  ZorvikLogger* logger = nullptr;
  int32_t gcOffset = 0;
  int32_t lastGCIndex = 0;

 protected:
  void ExecuteAsyncThread() override;

 private:
  // Runs one operation's step and reports what escapes it.
  void RunOperation(BackupOperation& operation);

  // The vault's own steps.
  void ExecuteBackupSearch(BackupOperationRunBackupSearch& operation);
  void ExecuteGarbageCollection(BackupOperationGarbageCollection& operation);
  void ExecuteRestore(BackupOperationRestore& operation);
  void ExecuteDownloadAndOpenDatabase(BackupOperationDownloadBackupDB& operation);
  void ExecuteBackup(BackupOperationRunBackup& operation);
  void ExecuteVerifyDatabase(BackupOperationVerifiyBackupDB& operation);
  void FinalizeCleanupChunkValidations(BackupOperationCleanupChunkValidation& operation);
  // The parts of a collection run and of stage 2 (BlockBackupManagerCleanup.cpp,
  // BlockBackupManagerValidation.cpp).
  void CollectGarbage(BackupOperationGarbageCollection& operation, int32_t week);
  void DeleteFlaggedChunkObjects(BackupOperationGarbageCollection& operation);
  void FinishValidation(BackupOperationCleanupChunkValidation& operation);
  // Points the running operation's progress at total and done.
  void SetActiveProgress(BackupOperation& operation, std::atomic<int64_t>* total, std::atomic<int64_t>* done);

  // --- block backup steps (BlockBackupManagerBackup.cpp) ----------------------
  void RunBackupSearch(BackupOperationRunBackup& operation);
  void RunFileBackup(BackupOperationRunBackup& operation);
  void BackupFile(FileSnapshotManager& snapshots, const BackupSearchFile& row);
  void SetBlockParameters(const CStr& fileName);
  void FinalizeBlock(bool final);
  void RemoveOldFiles();
  void CompleteBackup();
  void AbortBackupRun();
  // Detaches the search database when the run attached it; a failure is
  // reported and dropped.
  void DetachSearchDB();
  // Runs a job script and waits: its exit code, kScriptRefused when unsafe.
  int RunJobScript(const CStr& commandLine);
  void LogRunLine(int32_t opType, const CStr& path, int64_t size, int64_t transferred, int64_t startTime,
                  const char* result, const char* details);
  // The record length of a block in hand-over order (any thread).
  void OnRecordLength(int64_t blockID, int32_t recordLength);
  // Closes the current file's entry of the settlement queue.
  void CloseSettlement(bool ok, const ZVException* failure);
  // Settles the finished files at the head of the queue; settleLock_ held.
  void SettleHead();

  // Takes the running operation over to another type code with a new id and
  // start time (the upload's stages).
  void SwitchActiveOperationType(int32_t type);
  void QueueDownload(int32_t version);
  // True when a download, an open or a check of the database is queued or
  // running (the worker will open it by itself).
  bool DatabaseOpenUnderWay();
  // Checks an unpacked download under its private name with a connection of
  // its own: sound, and holding backups when it is not the empty version 0.
  // result: what the check found otherwise.
  bool CheckDownloadedDatabase(const CStr& unpacked, int32_t version, CStr& result);
  // Gives up a version whose downloaded bytes (archive) failed, when an
  // older version may be used instead, and opens that one; else the open
  // fails. Either way databaseOpenProgress is -1 until the older one opens.
  void GiveUpDamagedVersion(int32_t version, const CStr& archive, const ZVException& failure);
  // Deletes a database file with its journal, write-ahead log and index.
  static void DeleteDatabaseFiles(const CStr& path);
  // The highest chunk id stored in the vault, by a listing; 0 when none.
  int64_t HighestStoredChunkID();
  CStr LocalName(const char* suffix);

  // --- restore (the worker's thread; BlockBackupManagerRestore.cpp) -------
  int64_t GetRestoreTotalSize(const RestoreFileList& list);
  void RestoreOneFileByPath(int64_t backupID, const CStr& remoteFolder, const CStr& remoteName,
                            const CStr& destinationFolder, const CStr& destinationName, bool overwrite,
                            bool reportMissing);
  void RestoreOneDirectoryByPath(int64_t backupID, const CStr& remoteFolder, const CStr& destinationFolder,
                                 bool overwrite);
  void RestoreOneDirectory(int64_t backupID, int64_t directoryID, const CStr& baseRemotePath,
                           const CStr& destinationFolder, const CStr& currentRemotePath, int32_t depth,
                           bool overwrite);
  void RestoreOneFile(int64_t backupID, const ActiveFile& file, const CStr& destinationFolder,
                      const CStr& destinationName, bool overwrite);
  // Writes the version's stream into the open file or folder fd (a file is
  // emptied again before a retry); shownPath names it in messages. The
  // cursor reads the blocks: with a codec through the chunk manager's
  // shared reads (a writer thread), else on the worker.
  void RestoreFileFromChunks(const ActiveFile& file, int fd, const CStr& shownPath,
                             const FileReassemblyInfoList& blocks, RestoreReadCursor& cursor,
                             ChunkRecordCodec* codec);
  // One file handed to the writer threads (BlockBackupManagerRestore.cpp).
  struct RestoreJob;
  // Hands the file over, first taking back the files already written and,
  // while too many are under way, waiting for the oldest.
  void SubmitRestoreJob(std::unique_ptr<RestoreJob> job);
  // Takes back the written files in order: those finished, or all (waiting).
  void CollectRestoreJobs(bool all);
  // Logs and counts one file taken back; rethrows a cancel.
  void FinishRestoreJob(RestoreJob& job);
  // Waits for every file under way and drops them without logging (a run
  // that ends on an exception).
  void AbandonRestoreJobs();
  // A writer thread's part: the file written and named, or left alone when
  // it already holds the version.
  void WriteRestoreJob(RestoreJob& job, ChunkRecordCodec& codec);
  // True when the file under the job's name is a regular file with the
  // version's size, modification time and bytes (and the version has no
  // extra streams): its owner, mode and times are then set as stored.
  bool MatchesRestoredVersion(RestoreJob& job, RestoreReadCursor& cursor, ChunkRecordCodec& codec);
  // True when a file with the same device identity or destination is
  // under way: a hard link to it, or a second write of the same path, waits.
  bool RestoreJobConflicts(const ActiveFile& file, const std::string& destination) const;
  // Reads the version's blocks: every chunk they lie in made local first,
  // the bytes downloaded counted as progress.
  void FetchBlocksOfFile(const ActiveFile& file, FileReassemblyInfoList& blocks);
  // The folders' own metadata (mode, owner, times, attributes), applied
  // once their contents are written: the latest created first, so every
  // folder after the folders below it.
  void ApplyFolderMetadata();
  // Tells the chunk manager which chunks the folder's restore reads, in
  // order, so that it downloads them ahead, each once.
  void PlanRestoreReads(int64_t backupID, const CStr& remoteFolder);
  void CollectRestoreReads(int64_t backupID, int64_t directoryID, const CStr& currentRemotePath, int32_t depth,
                           std::vector<int64_t>& order, std::unordered_map<int64_t, int32_t>& uses);
  // The file is done with the chunks of its blocks.
  void ReleaseChunksOf(const FileReassemblyInfoList& blocks);
  // Restore-log rows go in transactions of up to 256 rows (a commit per row
  // cost a sync and four writes each); CommitRestoreLog ends the open one.
  void AddRestoreLogRow(int64_t backupID, const ActiveFile& file, const CStr& destination);
  void CommitRestoreLog();
  // A failed file: logged, reported, counted; the run goes on.
  void RestoreFileFailed(const ZVException& e, const CStr& destination, int64_t size, int64_t startTime);
  // One failure report per folder the destination refused, with the count of
  // entries below it that were skipped.
  void ReportRefusedFolders();
  void LogRestoreLine(int32_t opType, const CStr& path, int64_t size, int64_t transferred, int64_t startTime,
                      const char* result, const char* details);

  void SendOperationEvent(BackupOperation& operation, const BackupJobConfig* jobConfig, int32_t jobCount,
                          const char* tag, const char* message, const CStr& details);

  static uint32_t StatusQueryThread(void* self);
  void JoinStatusQuery();

  BlockBackupSteps steps_;
  VaultDatabaseEnvironment environment_;
  // The chunk manager's storage: the disk the vault was opened on (set by
  // OpenBackup; declared first so that it outlives the chunk manager).
  std::unique_ptr<DiskChunkStorage> diskChunks_;
  BackupDB backupDB_;
  // True while UploadBackupDatabase has the database closed to pack and send
  // it; it reopens it before it ends. Guarded by the database lock.
  bool databaseUploading_ = false;
  // The highest chunk object seen when a damaged version was moved aside:
  // the ids of every database opened later start above it (worker thread).
  int64_t storedChunkFloor_ = 0;
  ChunkManager chunkManager_;
  std::atomic<int64_t> lastActivity_;

  ZFastMutex lock_;  // the manager's lock: activeOperation_
  BackupOperation* activeOperation_ = nullptr;
  ZorvikList<BackupOperation, ZFastMutex> queue_;
  ZorvikSemaphore semaphore_;

  // The running restore (the worker's): its operation, the destination of
  // the current entry (nothing is written outside it) and the stream reader.
  BackupOperationRestore* restoreOperation_ = nullptr;
  CStr restoreRoot_;
  uint32_t restoreLogID_ = 0xFFFFFFFF;
  RestoreReadCursor restoreCursor_;
  RestoreDestination restoreDestination_;
  // Folders created by the run whose metadata waits for their contents.
  struct PendingFolder {
    std::unique_ptr<ActiveFile> row;
    CStr root;                     // the destination root it lies below
    std::vector<CStr> components;  // its path below the root (empty: the root)
    CStr destination;              // its path, for messages
  };
  std::vector<PendingFolder> pendingFolders_;
  // The threads that write the files, and the files under way (the
  // worker's): their device identities and destinations.
  RestoreWriters restoreWriters_;
  int32_t restoreWriterThreads_ = -1;  // -1: RestoreWriters::DefaultThreads
  std::multiset<std::tuple<int64_t, int64_t, int64_t>> writingIdentities_;
  std::multiset<std::string> writingDestinations_;
  // The list's options as the writers read and extend them (metadata
  // failures add 1 and 2); copied back into the list by the worker.
  std::atomic<int32_t> restoreOptions_{0};
  int32_t restoreLogRows_ = 0;  // rows in the open restore-log transaction
  bool restoreLogOpen_ = false;

  // The running backup (the worker's): its operation, log id, the file
  // being backed up and its stored bytes so far.
  BackupOperationRunBackup* runOperation_ = nullptr;
  uint32_t runLogID_ = 0xFFFFFFFF;
  ActiveFile file_;
  CStr filePath_;
  CStr fileFolder_;  // the folder of the previous file and its directory id
  int64_t fileFolderID_ = -1;
  bool searchAttached_ = false;
  int64_t searchRowSize_ = 0;

  // Files whose records are still being encoded, in file order (invariant
  // 3 of a run). settleLock_ guards the queue; it is taken by the worker and
  // by whichever thread the chunk manager hands record lengths on.
  struct PendingFile {
    CStr path;
    int64_t streamSize = 0;
    int64_t searchSize = 0;
    int64_t startTime = 0;
    int64_t stored = 0;
    int32_t blocksLeft = 0;
    bool closed = false;
    bool ok = false;
    CStr failureCode;
    CStr failureDetails;
  };
  std::mutex settleLock_;
  std::deque<PendingFile> pendingFiles_;

  BackupStats stats_;
  std::atomic<bool> queryRunning_{false};
  bool queryJoinable_ = false;  // the manager's thread only
  pthread_t queryThread_{};
};
