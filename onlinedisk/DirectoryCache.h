// DirectoryCache: the cached listings of an online disk's remote directories.
//
// Browsing a folder, looking up one entry or checking that a path exists is
// answered from the cache database; the storage is asked (through the
// layout's IDirectoryProvider) only when a listing is older than the check
// interval: one ETag check, and a new listing only when the directory
// changed. The layers change cached listings as they change the disk and
// mark those directories dirty; the cache's thread "DirectoryCache" later
// flushes each dirty directory (the layout rewrites the directory's object so
// other computers see a new ETag) and tells the observers which paths it
// flushed.
//
// States of a directory row: absent -> fresh (fetched, clean) -> stale
// (older than the check interval, or expired) -> confirmed (lastcheck
// renewed) or dropped and fetched again; a change by a layer makes it dirty;
// a flush makes it clean with a new ETag and a fresh lastcheck.
//
// Invariants:
//   1. Every operation on one directory holds that directory's lock (keyed by
//      the one-at-a-time hash of its path; paths with equal hashes share a
//      lock) for its whole run, so a listing is never fetched twice at once
//      and a flush never interleaves with a change of the same directory.
//   2. A directory the provider reports missing leaves no row.
//   3. A failed flush leaves the directory dirty; a pass without failures
//      withdraws the errors carrying this cache's activity id.
//   4. No thread runs before Start.
//
// A caller with a RequestDeadline waits for a directory's lock only within
// its bound (another caller may hold it through a stalled listing request).
//
// Lock order: a directory lock, then (briefly) a bucket of the lock table,
// then the database lock. A thread holding a directory's lock may take an
// ancestor's lock, never a descendant's. The observable's lock is taken alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZObservable.h"
#include "core/ZorvikCellPool.h"
#include "core/ZorvikHash.h"
#include "core/ZorvikStringArray.h"
#include "onlinedisk/CacheDB.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/IDirectoryProvider.h"

// Waits and the online state of the cache's thread; tests replace them.
struct DirectoryCacheTiming {
  std::function<void(uint32_t ms)> sleepMs;  // null: a wait that RequestExit cuts short
  std::function<bool()> isOnline;            // null: the process's online check
};

class DirectoryCache : public AsyncThread {
 public:
  static constexpr int32_t kMinimumInterval = 5;     // seconds; smaller intervals act as this
  static constexpr uint32_t kThreadSleepMs = 1000;   // between two looks at the flush clock
  static constexpr uint32_t kAfterFlushWaitMs = 5000;  // before observers hear of a pass

  // Draws the activity id; no thread yet.
  DirectoryCache();
  // Stops and joins the thread, then removes the observers.
  ~DirectoryCache() override;

  // Replaces the waits and the online check. Call before Start.
  void SetTiming(const DirectoryCacheTiming& timing);

  // Stores the provider and the database (neither owned) and the intervals
  // (SetIntervals' rules), and starts the thread.
  void Start(IDirectoryProvider* provider, CacheDB* database, int32_t checkInterval, int32_t flushInterval);
  // -1 keeps "never"; any other value below 5 becomes 5. The thread uses the
  // new values from its next look.
  void SetIntervals(int32_t checkInterval, int32_t flushInterval);
  int32_t GetCheckInterval() const { return checkInterval_.load(); }
  int32_t GetFlushInterval() const { return flushInterval_.load(); }
  bool IsStarted() const { return started_.load(); }
  int32_t GetActivityID() const { return activityID_; }

  // --- reading: null when the directory does not exist ---------------------
  // The caller owns the result. A just-fetched listing comes in the
  // provider's order, a cached one ordered by name.
  DirectoryList* GetCachedDirectoryListing(const CStr& dir);
  DirectoryEntry* GetCachedDirectoryEntry(const CStr& dir, const CStr& name);

  // --- changes by the layers -------------------------------------------------
  // Adds or replaces entry (may be null) in dir's listing, removes the entry
  // removeName (may be null), marks dir dirty and updates dir's own entry in
  // its parent's listing (modified now, parent dirty). Nothing happens when
  // dir does not exist.
  void ModifyCachedDirectoryEntry(const CStr& dir, const DirectoryEntry* entry, const CStr* removeName);
  // Moves the listing of oldPath (with etag, checked now), replacing one at
  // newPath, and the listings of everything below it.
  void RenamePath(const CStr& oldPath, const CStr& newPath, const CStr& etag);
  // A dirty row becomes clean, takes etag when given and, with
  // touchCheckTime, is checked now. Clean rows stay as they are.
  void ClearDirtyFlag(const CStr& path, bool touchCheckTime, const CStr* etag);
  void UpdateCachedDirectoryEtag(const CStr& path, const CStr& etag);
  void RemoveCachedDirectory(const CStr& path);
  // A new directory: an empty, clean listing checked now.
  void AddEmptyCachedDirectory(const CStr& path, const CStr& etag);
  void DeleteCachedDirectoryAndSubdirectories(const CStr& path);
  void ClearDirectoryCache();
  void ExpireDirectoryCache();

  // One flush pass over the dirty directories (also run by the thread).
  void FlushDirtyDirectories();

  // Each pass that found dirty directories hands every observer (with its
  // tag) its own array of the flushed paths.
  void AddObserver(IObserver<ZorvikStringArray>* observer, int32_t tag) { observable_.AddObserver(observer, tag); }
  void RemoveObserver(IObserver<ZorvikStringArray>* observer) { observable_.RemoveObserver(observer); }

  void RequestExit() override;

 protected:
  void ExecuteAsyncThread() override;

 private:
  // One directory currently locked (or waited for).
  struct DirectoryLock {
    uint32_t hash = 0;
    int32_t users = 0;  // threads holding or waiting for it; under the bucket lock
    std::recursive_timed_mutex section;  // a bounded caller waits only within its RequestDeadline
    DirectoryLock* next = nullptr;  // bucket links; `next` is also the pool's free link
    DirectoryLock* prev = nullptr;
    uint32_t GetHashKey() const { return hash; }
  };
  // Holds the lock of one path for a scope.
  class ScopedDirectoryLock {
   public:
    ScopedDirectoryLock(DirectoryCache& cache, const CStr& path);
    ~ScopedDirectoryLock();
    ScopedDirectoryLock(const ScopedDirectoryLock&) = delete;
    ScopedDirectoryLock& operator=(const ScopedDirectoryLock&) = delete;

   private:
    DirectoryCache& cache_;
    DirectoryLock* lock_;
  };

  DirectoryLock* AcquireDirectoryLock(const CStr& path);
  void ReleaseDirectoryLock(DirectoryLock* lock);
  // One holder (held) or waiter of lock is gone; the last frees it.
  void DropDirectoryLockUser(DirectoryLock* lock, bool held);

  // The cacheid of a fresh listing of path (checked or fetched as needed), 0
  // when the directory does not exist. Under path's lock. With fetched, a
  // listing fetched from the provider is handed back too.
  int64_t GetFreshListingID(const CStr& path, DirectoryList** fetched);
  void Sleep(uint32_t ms);
  bool NoteChangesHeldOffline();
  bool IsOnline();

  const int32_t activityID_;
  std::atomic<bool> started_{false};
  IDirectoryProvider* provider_ = nullptr;  // set by Start, before the thread
  CacheDB* database_ = nullptr;
  std::atomic<int32_t> checkInterval_{-1};
  std::atomic<int32_t> flushInterval_{-1};

  ZorvikHash<DirectoryLock, uint32_t, 5, ZFastMutex> lockTable_;
  ZorvikCellPool<DirectoryLock, ZFastMutex> lockCells_;
  ZObservable<ZorvikStringArray> observable_;

  DirectoryCacheTiming timing_;
  std::mutex sleepLock_;  // guards nothing but the wake-up of the default sleep
  std::condition_variable sleepWake_;
};
