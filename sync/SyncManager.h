// SyncManager: keeps the sync folders of one online disk in step with the
// disk. Work arrives as queued requests (QueuedSyncOperation): a full pass
// over a folder (start, reconfiguration, a change made elsewhere, a folder
// that came back) or a pass over one folder named by a change source's
// event. One worker thread, "SyncManager", runs one SyncJob at a time, in
// queue order, after a start wait of 30 s and at most one start per 5 s
// while work waits. Requests that would repeat work are merged when queued
// (SyncElement).
//
// The bucket manager makes one per running disk (the owner, reached through
// ISyncOwner), starts it, shuts it down around reconfigurations, and reports,
// cancels and switches it like its other tasks (task type 5, operation type
// 26). A pass reaches its manager for the stop test (WaitForOnline, with the
// cancel request), to discard a folder's sync database, for the owner and
// for the seams it takes its time, sleeps and local probes from.
//
// Threads: the worker; the watchdog; change sources calling OnEvent; the
// service thread for everything else. The queue has its own lock; the
// operation lock guards activeOperation_ and the abort flag of the running
// request. Neither lock is held while a pass runs or while waiting to be
// online; the queue lock is never taken under the operation lock.
//
// Invariants:
//   1. At most one request runs; it is activeOperation_ from the moment the
//      worker takes it off the queue until it is deleted.
//   2. A request is in exactly one place: the queue, activeOperation_ or
//      deleted.
//   3. cancelRequested_ stays set after a cancel until new work is queued.
//   4. While enabled_ is false the worker deletes what it takes, unrun.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/IObserver.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikList.h"
#include "manager/types/ManagerTask.h"
#include "sync/QueuedSyncOperation.h"
#include "sync/SyncFileSystemEvent.h"

class BackupDirectoryConfig;
class BucketConfig;
class GlobalConfig;
class ISyncOwner;
class SyncManagerFsEventsWatchdog;
class Win32FsEventsMonitor;
class ZorvikAPI;
class ZorvikManagerEvents;

class SyncManager : public ManagerTask, public AsyncThread, public IObserver<SyncFileSystemEvent> {
 public:
  static constexpr uint32_t kStartWaitMs = 30000;
  static constexpr uint32_t kBusyWaitMs = 5000;   // between passes while work waits
  static constexpr uint32_t kIdleWaitMs = 30000;  // while the queue is empty
  static constexpr uint32_t kWaitStepMs = 250;    // exit requests are seen this often
  static constexpr uint32_t kOnlineWaitMs = 1000;

  // What the manager and its passes take from their surroundings; every
  // member has a default.
  struct Environment {
    // Default: the process's online check (a cached answer trusted).
    std::function<bool()> isOnline;
    // Default: a real sleep.
    std::function<void(uint32_t ms)> sleepMs;
    // Unix seconds; default time(nullptr).
    std::function<int64_t()> nowSeconds;
    // Whether names in a local folder tell letter case apart; default
    // IsFileSystemCaseSensitive.
    std::function<bool(const CStr& folder)> isCaseSensitive;
    // Whether a monitor runs on this computer; default IsMonitorRunning.
    std::function<bool()> isMonitorRunning;
    // Runs one pass of request. Default: a SyncJob.
    std::function<void(QueuedSyncOperation& request, SyncManager& manager)> runPass;
    // Deletes a file; true when it is gone (also when it was missing).
    // Default: unlink.
    std::function<bool(const CStr& path)> removeFile;
    // Whether a local sync folder is reachable (some ancestor exists and
    // the folder is a directory), and the file system it is on. Default:
    // FindExistingAncestor and stat.
    std::function<bool(const CStr& folder, uint64_t* device)> probeFolder;
    // The manager's event sink (may answer null). Default: the process's.
    std::function<ZorvikManagerEvents*()> events;
  };
  static Environment DefaultEnvironment();

  // owner (required) outlives the manager; disk is the disk's layer object
  // (not the write-back layer) handed to every queued request.
  SyncManager(ISyncOwner* owner, ZorvikAPI* disk);
  SyncManager(ISyncOwner* owner, ZorvikAPI* disk, Environment environment);
  // Shutdown, then the watchdog and the local monitor go.
  ~SyncManager() override;

  // Starts the worker, marks the sync folders (their icon), starts the
  // local watches and the watchdog. enabled comes from the global
  // enableSync setting.
  void Start();
  // Stops the watchdog, the watches and the worker (aborting the running
  // pass), deletes every queued request and unmarks the sync folders.
  void Shutdown() override;

  // Queues a full pass over every sync folder (never merged).
  void SyncBucket(bool resetSyncDatabase);
  // The disk changed elsewhere: cancels the running pass, expires the
  // cached listings of the sync folders and queues a full pass of each.
  void OnBucketFileChange();
  // A change source's event (taken over): queued for the sync folder it
  // belongs to, or deleted when it belongs to none.
  void OnEvent(int32_t id, SyncFileSystemEvent* event) override;
  // Queues one change of folder (event taken over) with the merge rules
  // (see the implementation). Failures are reported, never thrown.
  void SyncElement(const BackupDirectoryConfig& folder, SyncFileSystemEvent* event);
  // Turns event, in place, into the event of the folder that holds the
  // change; for a move between two folders of the sync folder, extra
  // receives the event of the folder the entry left (else null).
  static void ConvertEventToFolderEvent(const BackupDirectoryConfig& folder, SyncFileSystemEvent& event,
                                        std::unique_ptr<SyncFileSystemEvent>& extra);

  // Adapts to added and removed sync folders; called while shut down.
  void Reconfigure(BucketConfig* oldConfig, BucketConfig* newConfig);
  // Stops and starts the local watches; failures are reported.
  void RestartFolderWatches();

  // The stop test of a pass: waits (kOnlineWaitMs at a time) while the
  // machine is offline and no cancel is requested; true when a cancel is
  // requested.
  bool WaitForOnline();

  // Removes the folder's ".sync.db" and its side files; a database that
  // cannot be deleted is emptied and marked "DELETE_ASAP". Failures are
  // reported ("Error") and not thrown.
  void DeleteSyncDatabaseFromFolder(const CStr& localFolder);
  // Deletes ".sync.db-journal", "-shm" and "-wal" in the folder (errors
  // ignored).
  static void DeleteSyncDatabaseSideFiles(const CStr& localFolder);

  // The manager-task side.
  void CancelActiveOperation() override;
  bool CancelActiveOperationByID(int32_t id);
  bool IsActive() override;
  void AddActiveOperationReport(OperationReport* report) override;
  int32_t GetActiveOperationID() override { return operationID_; }
  int32_t GetTaskType() override { return kTaskTypeSync; }

  // The worker's exit request: also aborts the running pass, requests a
  // cancel and disables the manager.
  void RequestExit() override;

  // Switched by the manager (sync on or off, the consistency-check pause);
  // a disabled manager drops what it takes from the queue.
  void SetEnabled(bool enabled) { enabled_.store(enabled); }
  bool IsEnabled() const { return enabled_.load(); }

  void RequestCancel() { cancelRequested_.store(true); }
  void ClearCancelRequest() { cancelRequested_.store(false); }
  bool IsCancelRequested() const { return cancelRequested_.load(); }

  ISyncOwner* GetOwner() const { return owner_; }
  ZorvikAPI* GetDisk() const { return disk_; }
  const Environment& GetEnvironment() const { return environment_; }
  Win32FsEventsMonitor* GetLocalMonitor() const { return localMonitor_.get(); }
  SyncManagerFsEventsWatchdog* GetWatchdog() const { return watchdog_.get(); }

  // A copy of one queued request, for reports and tests.
  struct QueuedRequestInfo {
    CStr directoryName;
    std::unique_ptr<SyncFileSystemEvent> event;  // null: a full pass
    bool resetSyncDatabase = false;
  };
  // The queue in order.
  std::vector<QueuedRequestInfo> GetQueueSnapshot();
  int32_t GetQueueCount() const { return queue_.GetCount(); }

 protected:
  void ExecuteAsyncThread() override;

  ISyncOwner* owner_;
  ZorvikAPI* disk_;
  Environment environment_;
  std::atomic<bool> cancelRequested_{false};

 private:
  // The owner's settings; null before the disk is configured.
  BucketConfig* Config() const;
  // Sleeps up to ms in steps of kWaitStepMs, ending early on exit.
  void SleepUnlessExit(uint32_t ms);
  void RunRequest(QueuedSyncOperation* request);
  void Append(const BackupDirectoryConfig& folder, SyncFileSystemEvent* event, bool resetSyncDatabase);
  void MarkSyncFolder(const CStr& folder);
  void UnmarkSyncFolder(const CStr& folder);
  void DeleteQueuedRequests();

  const int32_t operationID_;
  std::atomic<bool> enabled_{true};

  // The operation lock: guards activeOperation_ and the abort flag of the
  // request it points to.
  std::mutex operationLock_;
  QueuedSyncOperation* activeOperation_ = nullptr;

  // FIFO of waiting requests, under its own lock.
  ZorvikList<QueuedSyncOperation, ZFastMutex> queue_;

  std::unique_ptr<Win32FsEventsMonitor> localMonitor_;
  std::unique_ptr<SyncManagerFsEventsWatchdog> watchdog_;
};
