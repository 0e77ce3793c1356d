// SimpleBackupJob: the file-by-file backup job (backupJobType 0). Each
// selected folder (directoryName) is mirrored under its remote basePath on
// the online disk: new and changed files are uploaded whole with their
// attributes ("wattr", "mtime", "ctime"), and with autoCleanup remote files
// and folders without a local counterpart are deleted afterwards. A preview
// search hands the planned uploads and deletions to a BackupJobEvents
// receiver, which may later run just the cleanup with an edited delete list.
// Every run writes a CSV activity log and, when the job asks for it, submits
// a backup report.
//
// The comparison is one merge walk: the local records, sorted by remote
// folder and name, against the sorted listing of every remote folder, so
// each remote folder is listed once.
//
// Activities: 16 idle, 17 search, 18 backup, 19 cleanup. A start moves idle
// to 17, 18 or 19; a backup passes 17, 18 and (with autoCleanup) 19; every
// run ends in 16. Every change renews the operation id.
//
// Invariants:
//   1. At most one run at a time: a start succeeds only while the activity
//      is 16, which it changes under the job lock.
//   2. Activity, operation id and the search-data pointer are read and
//      changed under the job lock; the cancel reason and the counters the
//      manager reads are atomics.
//   3. The search data and the delete list belong to the running run (or to
//      the job between an accepted start and its run) and are freed by the
//      run, or handed to the search receiver, before the activity returns
//      to 16.
//   4. Every worker thread is joined before the job is destroyed: Shutdown
//      and the destructor wait until the activity is 16 and no report is
//      pending, then join the threads. A thread may still submit a report
//      after its run set the activity to 16; it touches nothing of the job
//      but the pending-report count, the semaphore and the cancel reason.
//   5. A local folder that is unavailable (missing, unreadable, empty, or a
//      network share) is neither searched nor compared, so nothing of its
//      remote copy is deleted; a missing or unreadable one counts as an
//      error of the run.
//
// Threads: the manager's thread calls the ManagerTask operations, SetEnabled
// and the starts at any time; each run has a worker thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "backup/BackupJobBase.h"
#include "core/CStr.h"
#include "core/platform/ZorvikSemaphore.h"

class BackupJobEvents;
class BackupThreadSearchData;
class BucketConfig;
class DeletedFileList;
class FileSnapshotManager;
class GlobalConfig;
class ZorvikLogger;
class ZorvikManagerEvents;
class ZVException;
struct BackupFile;
struct DirectoryEntry;

namespace BackupUtil {
struct BackupReport;
}

class SimpleBackupJob : public BackupJobBase {
 public:
  enum Activity : int32_t {
    kIdle = 16,     // caIdle
    kSearch = 17,   // caBackupSearch
    kBackup = 18,   // caBackup
    kCleanup = 19,  // caCleanup
  };
  enum CancelReason : int32_t {
    kNotCancelled = 0,
    kCancelled = 1,
    kTimeLimitExceeded = 3,
  };
  // Activity-log line types of the failures the job logs itself.
  static constexpr int32_t kLogUploadFailed = 1;
  static constexpr int32_t kLogCreateFolderFailed = 4;
  static constexpr int32_t kLogListingFailed = 6;
  static constexpr uint32_t kOfflineWaitMs = 1000;
  static constexpr uint32_t kListingRetryWaitMs = 5000;
  static constexpr uint32_t kFolderCheckWaitMs = 250;
  static constexpr uint32_t kShutdownPollMs = 10;
  static constexpr int64_t kMaxTimeZoneShift = 12 * 3600;

  // What the job asks of its surroundings; every member has a default.
  struct Environment {
    // The online disk's configuration; null while the disk has not received
    // its first one. Default: the job configuration's disk.
    std::function<BucketConfig*()> configuration;
    // The activity logger, or null. Default: none.
    std::function<ZorvikLogger*()> logger;
    // Whether the disk keeps attributes of its files. Default: true.
    std::function<bool()> supportsAttributes;
    // Default: the process's online check (cached answer trusted).
    std::function<bool()> isOnline;
    // Default: a real sleep.
    std::function<void(uint32_t ms)> sleepMs;
    // Unix seconds. Default: time(nullptr).
    std::function<int64_t()> now;
    // Where cleared exceptions go. Default: the process's event sink.
    std::function<ZorvikManagerEvents*()> events;
    // True when a local folder lies on a FAT volume. Default: IsFATVolume.
    std::function<bool(const CStr& folder)> isFATVolume;
    // Sends a backup report. Default: BackupUtil::PrepareAndSubmitReport.
    std::function<void(const BackupUtil::BackupReport& report, ZorvikSemaphore* semaphore,
                       std::atomic<int32_t>* cancelReason)>
        submitReport;
    // Arms the wake timer. Default: SetWakeTimer.
    std::function<void(int64_t)> setWakeTimer;
  };

  // onlineDisk, cacheDB (may be null) and jobConfig are not owned. Idle, no
  // next run until the owner calls Reload.
  SimpleBackupJob(ZorvikAPI* onlineDisk, CacheDB* cacheDB, BackupJobConfig* jobConfig,
                  Environment environment = Environment());
  // Shutdown (invariant 4).
  ~SimpleBackupJob() override;

  // --- starts (false: refused, nothing started) ---
  // A search without upload; its result goes to receiver's OnBackupFileList
  // with notifyParam.
  bool StartThreadedSearch(BackupJobEvents* receiver, int32_t notifyParam);
  // A backup run. Refused without write access to the disk (reported as 97
  // "xAccessDenied"), before the disk is configured, or while a run goes on.
  bool StartThreadedBackup() override;
  // Deletes the entries of list (taken in every case; freed when refused).
  bool StartThreadedCleanup(DeletedFileList* list);
  // Not available for this job kind: 89 "false".
  bool StartThreadedGarbageCollection();

  // --- ManagerTask ---
  void CancelActiveOperation() override;
  bool IsActive() override;
  void AddActiveOperationReport(OperationReport* report) override;
  int32_t GetActiveOperationID() override;
  // Cancels, wakes a report's wait, waits until the run and every pending
  // report ended, and joins the worker threads.
  void Shutdown() override;

  // --- read by the manager and by tests ---
  int32_t GetActivity();
  int32_t GetCancelReason() const { return cancelReason_.load(); }
  int32_t GetPendingReports();
  CStr GetJobName() const;

  // The bodies of the three starts; each runs on the worker thread its
  // start created, never called directly.
  void RunBackup();
  void RunBackupSearch();
  void RunCleanup();

 private:
  class Worker;
  struct Counters;
  struct UploadContext;

  BucketConfig* DiskConfig() const;
  GlobalConfig* Global() const;
  // Under the job lock: idle to activity, a new operation id, the worker
  // started; false when not idle or the thread could not be started.
  bool BeginActivity(int32_t activity, const char* threadName, void (SimpleBackupJob::*body)());
  void SetActivity(int32_t activity);
  void EndActivity();
  void JoinEndedWorkers();
  bool ShouldStop();
  void ClearException(int32_t number);
  void IncrementTotalPendingReports(int32_t delta);

  // A local folder's state for the search and the comparison.
  enum class FolderState { kAvailable, kEmpty, kMissing, kShare };
  FolderState CheckFolder(const CStr& folder);

  bool LoadSearchAndDeleteData(Counters& counters);
  void CompareDirectory(const CStr& remoteFolder, BackupFile*& cursor, Counters& counters);
  void MarkNew(BackupFile* record, const char* tag);
  void CompareLocalRemote(BackupFile* record, const DirectoryEntry& entry);
  int64_t GetRemoteModifiedTime(BackupFile* record, const DirectoryEntry& entry);
  void RemoveOverlappingPathsFromDeleteList();
  void BackupFiles(Counters& counters);
  bool EnsureRemoteFolder(const BackupFile* record, CStr& lastRemoteFolder, Counters& counters);
  void UploadRecord(BackupFile* record, Counters& counters, FileSnapshotManager& snapshots);
  void DeleteFiles(Counters& counters);
  void LogOperation(int32_t type, const CStr& path, int64_t size, const ZVException& e);
  void SubmitReport(const Counters& counters, int32_t logID, int64_t startTime, int32_t duration,
                    const char* status);
  static bool OnUploadData(char* buffer, uint32_t& length, uint32_t capacity, void* context);

  Environment env_;

  // Guards activity_, operationID_, searchData_ and workers_ (invariant 2).
  std::mutex jobLock_;
  int32_t activity_ = kIdle;
  int32_t operationID_ = -1;
  BackupThreadSearchData* searchData_ = nullptr;
  std::vector<std::unique_ptr<Worker>> workers_;

  // Guards pendingReports_.
  std::mutex reportLock_;
  int32_t pendingReports_ = 0;
  ZorvikSemaphore semaphore_{0};

  // Owned by the run (invariant 3); only the run's thread touches them.
  DeletedFileList* deleteList_ = nullptr;
  BackupJobEvents* searchReceiver_ = nullptr;
  int32_t notifyParam_ = 0;
  int32_t logID_ = 0;
  bool ignoreTZChanges_ = false;

  std::atomic<int32_t> cancelReason_{kNotCancelled};
  std::atomic<int32_t> deleteTotal_{0};
  std::atomic<int32_t> deletesDone_{0};
  std::atomic<int64_t> deleteStartTime_{0};
  // Mirrors of the search data's totals for AddActiveOperationReport.
  std::atomic<int64_t> totalBackupSize_{0};
  std::atomic<int64_t> progress_{0};
  std::atomic<int64_t> searchStartTime_{0};
};
