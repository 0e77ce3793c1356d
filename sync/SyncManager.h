// SyncManager: keeps the sync folders of one online disk in step with the
// disk. Work arrives as queued requests (QueuedSyncOperation): a full pass
// over a folder (start, reconfiguration, a change made elsewhere, a folder
// that came back) or a pass over one folder named by a change source's
// event. One worker thread, "SyncManager", runs one SyncJob at a time, in
// queue order, at most one start per 5 s while work waits, after a start
// wait of 30 s. Requests that would repeat work are merged when queued.
//
// The bucket manager makes one per running disk, starts it, shuts it down
// around reconfigurations and reports, cancels and switches it like its
// other tasks (task type 5, operation type 26).
//
// Threads: the worker; the watchdog; change sources calling OnEvent; the
// service thread for everything else. The queue has its own lock; the
// operation lock guards activeOperation_ and the abort flag of the running
// request. Neither lock is held while a pass runs or while waiting to be
// online.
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
class SyncManagerFsEventsWatchdog;
class SyncOwner;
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

  // What the sync manager asks of its surroundings; every member has a
  // default.
  struct Environment {
    // Unix seconds. Default: time(nullptr).
    std::function<int64_t()> now;
    // Waits about ms. Default: a real sleep.
    std::function<void(uint32_t ms)> sleepMs;
    // Default: the process's online check, a cached answer trusted.
    std::function<bool()> isOnline;
    // Runs one pass of request. Default: a SyncJob.
    std::function<void(QueuedSyncOperation& request, SyncManager& manager)> runPass;
    // Deletes a file; true when it is gone. Default: unlink (a missing file
    // counts as gone).
    std::function<bool(const CStr& path)> removeFile;
    // Whether a local sync folder is there, and the file system it is on.
    // Default: some ancestor exists and the folder is a directory (stat).
    std::function<bool(const CStr& folder, uint64_t* device)> probeFolder;
  };

  // owner, disk and events are required (89 "xAssertFailed"); none is owned.
  SyncManager(SyncOwner* owner, ZorvikAPI* disk, ZorvikManagerEvents* events, Environment environment = {});
  // Shutdown, then the watchdog and the local monitor go.
  ~SyncManager() override;

  // Starts the worker, marks the sync folders, starts the local watches and
  // the watchdog. enabled comes from the global enableSync setting.
  void Start();
  // Stops the watchdog, the watches and the worker (cancelling the running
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
  // Queues one change of folder (event taken over), merging it with the
  // queue's tail (see the merge rules in the implementation).
  void SyncElement(const BackupDirectoryConfig& folder, SyncFileSystemEvent* event);
  // Turns event, in place, into the event of the folder that holds the
  // change; for a move between two folders of the sync folder, extra
  // receives the event of the folder the entry left.
  static void ConvertEventToFolderEvent(const BackupDirectoryConfig& folder, SyncFileSystemEvent& event,
                                        std::unique_ptr<SyncFileSystemEvent>& extra);

  // Adapts to added and removed sync folders; called while shut down.
  void Reconfigure(BucketConfig* oldConfig, BucketConfig* newConfig);
  // Deletes the ".sync.db" of folder with its side files; a database that
  // cannot be deleted is emptied and marked "DELETE_ASAP". Never throws.
  // removeFile null: unlink.
  static void DeleteSyncDatabaseFromFolder(const CStr& folder,
                                           const std::function<bool(const CStr&)>& removeFile = nullptr);
  // Stops and starts the local watches; failures are reported.
  void RestartFolderWatches();
  // For the running pass: waits while offline. True when the pass is to
  // stop (a cancel was requested).
  bool WaitForOnline();

  // The manager-task side.
  void CancelActiveOperation() override;
  bool CancelActiveOperationByID(int32_t id);
  bool IsActive() override;
  void AddActiveOperationReport(OperationReport* report) override;
  int32_t GetActiveOperationID() override { return operationID_; }
  int32_t GetTaskType() override { return kTaskTypeSync; }

  // Sets the exit request and stops the running pass.
  void RequestExit() override;

  void SetEnabled(bool enabled) { enabled_.store(enabled); }
  bool IsEnabled() const { return enabled_.load(); }
  bool IsCancelRequested() const { return cancelRequested_.load(); }
  SyncOwner* GetOwner() const { return owner_; }
  ZorvikAPI* GetDisk() const { return disk_; }
  ZorvikManagerEvents* GetEvents() const { return events_; }
  const Environment& GetEnvironment() const { return env_; }
  Win32FsEventsMonitor* GetLocalMonitor() const { return localMonitor_.get(); }
  SyncManagerFsEventsWatchdog* GetWatchdog() const { return watchdog_.get(); }

  // The queue, for the bucket manager's reports and for tests: a snapshot
  // of (local folder, event or null, reset flag) in queue order.
  struct QueuedRequestInfo {
    CStr directoryName;
    std::unique_ptr<SyncFileSystemEvent> event;
    bool resetSyncDatabase = false;
  };
  std::vector<QueuedRequestInfo> GetQueueSnapshot();
  int32_t GetQueueCount() const { return queue_.GetCount(); }

 protected:
  void ExecuteAsyncThread() override;

 private:
  // Sleeps up to ms in steps of kWaitStepMs, ending early on exit.
  void SleepUnlessExit(uint32_t ms);
  void RunRequest(QueuedSyncOperation* request);
  void Append(const BackupDirectoryConfig& folder, std::unique_ptr<SyncFileSystemEvent> event, bool reset);
  void MarkSyncFolder(const CStr& folder);
  void UnmarkSyncFolder(const CStr& folder);
  void DeleteQueuedRequests();

  SyncOwner* owner_;
  ZorvikAPI* disk_;
  ZorvikManagerEvents* events_;
  Environment env_;
  const int32_t operationID_;

  // The operation lock: guards activeOperation_ (and orders the abort flag
  // of the running request with cancelRequested_).
  std::mutex operationLock_;
  QueuedSyncOperation* activeOperation_ = nullptr;
  std::atomic<bool> cancelRequested_{false};
  std::atomic<bool> enabled_{true};

  // FIFO of waiting requests, under its own lock.
  ZorvikList<QueuedSyncOperation, ZFastMutex> queue_;

  std::unique_ptr<Win32FsEventsMonitor> localMonitor_;
  std::unique_ptr<SyncManagerFsEventsWatchdog> watchdog_;
};
