// ZorvikAsync: the write-back layer of an online disk.
//
// It stands in front of the disk's base layer (the lower layer) and answers
// every changing call at once: the change is checked against the merged view,
// the data of a written file goes into the file cache as a queued upload
// (type 3), and the operation goes into an in-memory queue and into the cache
// database's `queuedoperations` table. The worker thread "ZVAsync"
// (ZorvikAsyncWorker.cpp) carries the queue out, oldest first, on the lower
// layer. Entries, listings and reads are the lower layer's with every queued,
// not yet executed change laid over them (ZorvikAsyncView.cpp), so a caller
// never sees its own change missing.
//
// Lifecycle: constructed over a started lower layer -> LoadQueuedOperations
// (stored rows, then the rows of a database that was found corrupt) ->
// StartWorker -> calls and worker run -> Stop (the running operation stays
// queued) -> destroyed (rows stay for the next start).
//
// Invariants:
//   1. An operation answered to a caller is committed in `queuedoperations`
//      with a full sync, and an upload's data file and its folder are synced,
//      before the call returns.
//   2. The memory queue holds the stored rows in operationid order (oldest
//      first); an operation leaves both only when the worker finished it,
//      superseded it or gave it up (an upload's data then kept under
//      "FailedUploads" unless it was aborted or cleared).
//   3. The semaphore counts one release per queued operation (plus wakes).
//   4. At most one operation is in progress; it is skipped by the attribute
//      merges and the reports, and it stays queued until the worker removes
//      it.
//
// Locks: the queue's lock (recursive) guards the links, the count and the
// in-progress flags; it is taken before the cache database's lock and held
// for whole walks of the queue, including the lower-layer lookups made while
// resolving entries and listings. The pools have their own locks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikCellPool.h"
#include "core/ZorvikList.h"
#include "core/platform/ZorvikSemaphore.h"
#include "onlinedisk/QueuedOperation.h"
#include "onlinedisk/ZorvikAPI.h"
#include "onlinedisk/ZorvikAsyncWatcher.h"

class CacheDB;
class FileCache;
class ZVException;
class ZorvikBase;

// Clocks, waits and the online check of the layer and its worker; tests
// replace them so that no test waits for a timer.
struct ZorvikAsyncTiming {
  std::function<int64_t()> now;                 // Unix seconds; null: the lower layer's clock
  std::function<void(uint32_t ms)> sleepMs;     // null: a real sleep, cut short by Stop
  std::function<bool(bool useCache)> isOnline;  // null: the process's online check
  uint32_t idleWakeMs = 10000;                  // the worker trims the file cache this often when idle
};

// One effect of a queued operation on a path or folder, collected while the
// queue is read backwards and applied afterwards, oldest first.
struct StackOperation {
  enum Kind : int32_t { kEntry = 0, kRemove = 1, kSetAttributes = 2, kMergeListing = 3, kRename = 4 };
  int32_t kind = kEntry;
  CStr attributes;                   // kSetAttributes
  DirectoryEntry* entry = nullptr;   // kEntry, owned
  DirectoryList* listing = nullptr;  // kMergeListing, owned
  CStr path;                         // kRemove, kSetAttributes; the old name for kRename
  CStr newName;                      // kRename
  bool keepOwnAttributes = false;    // kEntry
  StackOperation* next = nullptr;    // also the pool's free link
  StackOperation* prev = nullptr;
};

using StackOperationPool = ZorvikCellPool<StackOperation, ZFastMutex>;

// The effects of one resolution; the last push (the effect of the oldest
// operation) is applied first, walking from the tail. The destructor frees what the cells still
// own and gives every cell back to the pool.
class OperationStack : public ZorvikList<StackOperation, ZNullMutex> {
 public:
  explicit OperationStack(StackOperationPool& pool) : pool_(pool) {}
  ~OperationStack();
  OperationStack(const OperationStack&) = delete;
  OperationStack& operator=(const OperationStack&) = delete;

  void PushEntry(DirectoryEntry* entry, bool keepOwnAttributes);
  void PushRemove(const CStr& path);
  void PushAttributes(const CStr& path, const CStr& attributes);
  void PushMergeListing(DirectoryList* listing);
  void PushRename(const CStr& oldName, const CStr& newName);

 private:
  StackOperation* Push(int32_t kind);
  StackOperationPool& pool_;
};

class ZorvikAsync : public ZorvikAPI, public AsyncThread {
 public:
  static constexpr int32_t kReportedOperations = 41;
  static constexpr uint32_t kCopyBlock = 1048576;
  static constexpr int32_t kReadResolveAttempts = 3;
  static constexpr const char* kJournalName = "2._-tmp.queuedoperations_-log.file";

  // Over a lower layer whose local state is started (its file cache and
  // cache database are used from here on).
  explicit ZorvikAsync(ZorvikBase* lower);
  // Stops the worker; queued operations stay stored for the next start.
  ~ZorvikAsync() override;
  ZorvikAsync(const ZorvikAsync&) = delete;
  ZorvikAsync& operator=(const ZorvikAsync&) = delete;

  // --- ZorvikAPI -------------------------------------------------------------------
  void CreateDirectoryW(const CStr& path, int32_t logID) override;
  void ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked, bool noCache,
                int32_t logID) override;
  void WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context, bool noCache,
                 bool untracked, const CStr* attributes, int64_t* bytesSent, CStr* etag, int32_t logID,
                 BackupJobConfig* jobConfig) override;
  DirectoryEntry* GetDirectoryEntry(const CStr& path) override;
  DirectoryList* GetDirectoryListing(const CStr& path, bool* exists) override;
  void SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t logID) override;
  void CopyMovePath(const CStr& source, const CStr& destination, bool overwrite, bool move, bool copyOption,
                    int32_t logID) override;
  void Delete(const CStr& path, int32_t logID, BackupJobConfig* jobConfig) override;
  void StartArchiveCleanup(int32_t daysToKeep) override;
  void StartConsistencyCheck() override;
  CStr GetOperationReportXML() override;
  OperationReport* GetOperationReport(OperationReport* report) override;
  bool HasAccess(int32_t access) override;

  virtual void SetWatcher(ZorvikAsyncWatcher* watcher) { watcher_.store(watcher); }

  // --- owner's steps ---------------------------------------------------------------------
  void SetTiming(const ZorvikAsyncTiming& timing) { timing_ = timing; }
  // Loads the stored queue (oldest first) and counts it on the semaphore;
  // then, when the disk's database was found corrupt, queues again what can
  // be read of the old one (ZorvikAsyncSalvage.cpp).
  void LoadQueuedOperations();
  // Starts the worker thread and sets started.
  void StartWorker();
  // Requests the worker's exit, cancels the lower layer's running
  // operations, wakes and joins the worker. Nothing while not started.
  void Stop();
  // Makes the worker drop every queued operation (the manager's cancel).
  void RequestClear();
  void RequestExit() override;

  // --- queue primitives -------------------------------------------------------------------
  // Stores the operation (setting its operationid), appends it and wakes the
  // worker. A failure to store is rethrown and the cell given back.
  void AddQueuedOperation(QueuedOperation* operation);
  // Unlinks the operation, deletes its row and gives the cell back (also
  // when the delete fails, which is then rethrown).
  void RemoveQueuedOperation(QueuedOperation* operation);
  void UpdateQueuedOperationAttributes(QueuedOperation* operation, const CStr& attributes);
  QueuedOperation* NewOperation(int32_t type, const CStr& path, const CStr& source, int64_t size,
                                const CStr* attributes);
  int32_t GetQueuedCount() const { return queue_.GetCount(); }

  // --- merged view (ZorvikAsyncView.cpp) -------------------------------------------------------
  // Call with the queue's lock held; newest is the newest operation to
  // consider (null: none, the lower layer answers).
  DirectoryEntry* ResolveDirectoryEntry(const CStr& path, QueuedOperation* newest, CStr& dataSource);
  DirectoryList* GetDirectoryListingInternal(const CStr& folder, QueuedOperation* newest);
  bool MergePendingAttributes(const CStr& path, const CStr& attributes);
  bool TakeOverPendingAttributes(const CStr& path, CStr& attributes);
  static CStr MapCopiedPath(const CStr& path, const CStr& destination, const CStr& source);
  static void MoveListingInto(DirectoryList& listing, const CStr& folder);
  static DirectoryList* MergeListings(DirectoryList* copied, DirectoryList* listing);

  // --- worker (ZorvikAsyncWorker.cpp) -----------------------------------------------------------
  // One pass of the worker's loop: takes the oldest operation, carries it
  // out and removes it when finished. False when the queue was empty.
  bool RunNextQueuedOperation();
  bool ExecuteQueuedOperation(QueuedOperation* operation);
  void UploadQueuedFile(const CStr& cacheName, const CStr& path, const CStr* attributes, int64_t* bytesSent);
  bool FindSupersedingOperation(QueuedOperation* operation, QueuedOperation** later);
  void LoadQueuedOperationsLog();
  // Where a given-up upload's data goes: a new name under the service-wide
  // cache folder's "FailedUploads" (made 0700).
  CStr MakeFailedUploadPath(const QueuedOperation& operation);
  bool IsClearRequested() const { return clearRequested_.load(); }

  ZorvikBase* GetLowerLayer() const { return lower_; }

 protected:
  void ExecuteAsyncThread() override;

 private:
  // The queue walk of both attribute helpers.
  QueuedOperation* FindPendingAttributeTarget(const CStr& path);
  void HandleFailedUpload(QueuedOperation* operation, bool aborted);
  // A free name "FAILED<time>-<name>" (".<n>" added when taken) in the
  // "FailedUploads" folder, which is made 0700.
  CStr UniqueFailedUploadPath(const CStr& name);
  // Files a data file found outside the database as a new queued-upload row
  // and answers its cache name.
  CStr AdoptDataFile(const CStr& dataFile, int64_t size);
  void SalvageCorruptDatabase();
  bool QueueSalvagedRows(const CStr& corruptPath);
  void ParkUnknownDataFiles();
  int64_t Now() const;
  void SleepMs(uint32_t ms);
  bool IsOnline(bool useCache);
  CStr ServiceCacheFolder() const;

  std::atomic<ZorvikAsyncWatcher*> watcher_{nullptr};
  std::atomic<bool> started_{false};
  ZorvikBase* lower_;
  FileCache* fileCache_;
  CacheDB* cacheDB_;
  QueuedOperationList queue_;  // oldest first; its lock is the queue's lock
  ZorvikSemaphore semaphore_;
  std::atomic<bool> clearRequested_{false};
  StackOperationPool stackPool_;
  QueuedOperationPool operationPool_;
  ZorvikAsyncTiming timing_;
  std::mutex sleepLock_;  // guards nothing but the wait below
  std::condition_variable sleepWake_;
};
