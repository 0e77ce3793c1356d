// FileCache: local copies of an online disk's remote files.
//
// A file read twice is downloaded once, a file just written can be read back
// without the network, and the write-back layer keeps the data of uploads it
// has not sent yet. Each copy is the file "cf-<cacheid>.tmp" in the disk's
// cache folder and one `cacheentries` row of the cache database:
//   type 0  cached copy of the remote file `path` (the only rows evicted and
//           checked for freshness);
//   type 2  a file being written, under a random 32-hex-digit placeholder;
//   type 3  data of a queued upload, under such a placeholder.
// A copy goes: write handle (2) -> committed (0, or 3 then 0) -> stale after
// the check interval or an expiry -> confirmed, or removed when the layout
// reports a change -> removed by eviction, clearing, deletion or rename.
//
// Invariants:
//   1. Local file names come only from cacheids; no path read from the
//      database or the storage is ever joined to the cache folder.
//   2. A copy with an open handle is never evicted; copies of size 0 are
//      never evicted.
//   3. The total changes only under this object's lock; two evictions never
//      overlap.
//   4. Start deletes the files of type-2 rows only, never a file it has no
//      row for; new cacheids stay above every "cf-<n>.tmp" in the folder.
//   5. A type-3 commit has its data file and the folder synced before its
//      row is committed (durably, by the database).
//   6. The thread ("FileCache") runs only to take over a cache folder of the
//      older format, and only when that folder holds "0.dir".
//
// Lock order: this object's lock, then an open-file bucket or the database
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikCellPool.h"
#include "core/ZorvikHash.h"
#include "onlinedisk/CacheDB.h"
#include "onlinedisk/IDirectoryProvider.h"

class FileCache : public ZFastMutex, public AsyncThread {
 public:
  static constexpr int32_t kEvictionBatch = 20;
  static constexpr size_t kCopyBlockSize = 4096;
  static constexpr const char* kOlderFormatMarker = "0.dir";

  FileCache();
  // Stops and joins the thread.
  ~FileCache() override;

  // Stores the five values (the folder gets a trailing "/" and is created
  // 0700 when missing), removes the leftovers of interrupted writes, sums the
  // total, and starts the take-over thread for a folder of the older format.
  void Start(IDirectoryProvider* provider, CacheDB* database, const CStr& cacheFolder, int32_t checkInterval,
             int64_t maximumSize);
  // Reconfiguration: -1 never checks; a maximum of 0 never evicts.
  void SetCheckInterval(int32_t seconds) { checkInterval_.store(seconds); }
  void SetMaximumSize(int64_t bytes) { maximumSize_.store(bytes); }
  int64_t GetTotalSize() const { return totalSize_.load(); }
  int64_t GetMaximumSize() const { return maximumSize_.load(); }
  // The cache folder, ending with "/"; set by Start.
  const CStr& GetCacheFolder() const { return cacheFolder_; }

  // A read handle on the copy of path (null when there is none, when the
  // layout reports it changed, or when it cannot be opened) and its id.
  FILE* OpenCachedFile(const CStr& path, bool checkFresh, int64_t* cacheID);
  // A write handle on a new type-2 row. 15 when the file cannot be created.
  FILE* GetWriteHandle(int64_t* cacheID);
  // Closes a write handle; with keep and a path the data becomes the copy of
  // path (type, etag), replacing an older copy; otherwise it is thrown away.
  void CommitWriteHandle(FILE* file, int64_t cacheID, bool keep, const CStr* path, const CStr* etag, int32_t type);
  // Closes a read handle; null does nothing.
  void CloseCachedFile(FILE* file, int64_t cacheID);
  // Drops one open count; 89 "xAssertFailed" for an id without one.
  void ReleaseOpenFile(int64_t cacheID);
  // Files the cached copy of source also as the copy of destination.
  void CopyCachedFile(const CStr& source, const CStr& destination, const CStr* etag);
  // Evicts copies until bytesToAdd more bytes fit under the maximum. Never
  // throws: failures are reported as warnings.
  void CheckCacheSize(int64_t bytesToAdd);
  // Drops the copy of path (the local file renamed to newName when given);
  // true when there was one.
  bool RemoveCachedFile(const CStr& path, const CStr* newName);
  void RemoveCachedFilesUnderPath(const CStr& path);
  void ClearFileCache();
  void ExpireFileCache();
  void ExpireFileCache(const CStr& path);

  CStr GetCacheFilePath(int64_t cacheID) const;
  // Deletes (or renames to newName) the local file of a row and takes size
  // off the total.
  void DeleteCachedFile(int64_t cacheID, int64_t size, const CStr* newName);
  // Open handles on the copy of cacheID.
  int32_t GetOpenCount(int64_t cacheID);

 protected:
  void ExecuteAsyncThread() override;

 private:
  struct OpenFileCount {
    int64_t cacheid = 0;
    int32_t count = 0;
    OpenFileCount* next = nullptr;  // bucket links; `next` is also the pool's free link
    OpenFileCount* prev = nullptr;
    int64_t GetHashKey() const { return cacheid; }
  };

  void AddOpenFile(int64_t cacheID);
  void RemoveIncomingFiles();
  void ReserveIDsOfDataFiles();
  // The older-format take-over, one step each (FileCacheMigration.cpp).
  bool TakeOverOlderFiles();
  void TakeOverOlderFile(const CStr& name, bool isLongFile);
  void DeleteOlderFormatLeftovers();
  int64_t Now() const { return database_->Now(); }

  IDirectoryProvider* provider_ = nullptr;  // set by Start, before the thread
  CacheDB* database_ = nullptr;
  std::atomic<int32_t> checkInterval_{-1};
  std::atomic<int64_t> maximumSize_{0};
  std::atomic<int64_t> totalSize_{0};  // changed under this object's lock
  CStr cacheFolder_;                    // ends with "/"; set by Start

  ZorvikHash<OpenFileCount, int64_t, 10, ZFastMutex> openFiles_;
  ZorvikCellPool<OpenFileCount, ZFastMutex> openCells_;
};
