// ZVFSCache: the network drive's whole-file copies.
//
// The first read or write of an open file fetches the whole file into a
// local copy; reads and writes then work on the copy; the last close of a
// changed file uploads the whole copy. Closed copies stay for a while, so a
// file opened again while unchanged on the disk needs no download. All disk
// traffic goes through the drive's ZorvikNorm (held as a ZorvikAPI).
//
// The cache folder ("zvfs" in the disk's cache folder, 0700: it holds
// decrypted data) belongs to the cache alone. Copies are 0600 files under
// random names. Data that could not be uploaded is never deleted: it goes to
// the service's "FailedUploads" folder, at a failed close and, for copies a
// crash left dirty, when the next cache starts on the folder.
//
// Invariants:
//   1. A path has at most one context in the open table and at most one in
//      the closed table.
//   2. total is the sum of the sizes the closed copies had when they were
//      closed (taken off again by their size on disk when they leave).
//   3. Before each newly closed copy is added, the closed copies are trimmed
//      to at most 2000 and, while there are any, to a total within the limit.
//   4. A context in the open table marked closing is being uploaded; an open
//      of its path waits until it has left the open table.
//   5. A detached context is in neither table; only the handles that had it
//      open reach it, it never downloads, and its last close releases it
//      without an upload.
//
// Locks: each table locks one bucket at a time (a recursive ZFastMutex per
// bucket); RenameFileEntry takes two in ascending bucket order. lock order:
// a file's caching lock, then open-table bucket, then closed-table bucket,
// then one file's lock (never two file locks at once: pooled contexts
// change roles), then the cache's own lock (which guards total only). No
// bucket lock is held during a download or an upload.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikCellPool.h"
#include "core/ZorvikHash.h"
#include "onlinedisk/ZVFSError.h"
#include "onlinedisk/ZVFSFile.h"

class ZorvikAPI;

class ZVFSCache : public ZFastMutex {
 public:
  static constexpr int64_t kDefaultLimit = 1073741824;
  static constexpr int32_t kMaxClosedCopies = 2000;
  static constexpr uint32_t kBuckets = 25;

  enum Table { kOpenTable, kClosedTable };

  // diskCacheFolder: the online disk's cache folder; the cache works in its
  // "zvfs" folder. serviceCacheFolder: where "FailedUploads" lies. disk: the
  // drive's ZorvikNorm, borrowed. Clears the folder: copies a crash left
  // dirty go to FailedUploads (each reported), everything else is deleted.
  // Throws 16 "xFileWriteFailed" when the folder cannot be made. clock: the
  // time in seconds since 1970 (null: the system's).
  ZVFSCache(const CStr& diskCacheFolder, const CStr& serviceCacheFolder, ZorvikAPI* disk,
            std::function<int64_t()> clock = nullptr);
  // Releases every context and deletes the folder.
  ~ZVFSCache();
  ZVFSCache(const ZVFSCache&) = delete;
  ZVFSCache& operator=(const ZVFSCache&) = delete;

  // The context of an open file: the one already open (one more reference),
  // else a new one. Waits while the path's last close is uploading.
  ZVFSFile* OpenFile(const CStr& path, uint32_t shareMode);
  // The context of path when it is open (one more reference, dropped with
  // CloseFile), else null; waits while the path's last close is running
  // and answers null then.
  ZVFSFile* OpenExisting(const CStr& path);
  // Makes sure the file has a local copy: reuses an unchanged closed copy,
  // else downloads (create false) or starts an empty one (create true, which
  // drops closed copies). downloaded (may be null) tells whether it
  // downloaded. Throws ZVFSError: 4350 (with the errno) when no copy can be
  // made; 2, 5 or 4323 when the download fails twice (no copy left behind);
  // 4323 for a detached file without a copy (it is never downloaded).
  void CacheFileIfNeeded(ZVFSFile* file, bool create, bool* downloaded);
  // Drops one reference; the last one uploads a changed copy and keeps it as
  // a closed copy. A failed upload throws ZVFSError (88 or 5) naming the
  // copy kept in FailedUploads. The context is gone after the last close.
  void CloseFile(ZVFSFile* file);
  // Whether path is open; the copy's size (-1 when not cached) and its
  // pending attributes.
  bool GetOpenFileInfo(const CStr& path, int64_t* size, CStr* attributes);
  // The open files directly in folder ("" the root): their paths and the
  // copies' sizes (-1 when not cached). Never waits for an upload.
  std::vector<std::pair<CStr, int64_t>> GetOpenFilesIn(const CStr& folder);
  // Deletes the closed copies of path.
  void DropClosedCopies(const CStr& path);
  // Takes an open file whose name another file took over (a rename onto
  // it) out of the open table: its handles keep working on the copy, and
  // its last close uploads nothing. The caller holds a reference.
  void DetachOpenFile(ZVFSFile* file);
  // The references to an open file (its handles and the callers holding it).
  int32_t CountReferences(ZVFSFile* file);
  // Moves the context of oldPath in the given table to newPath.
  void RenameFileEntry(const CStr& oldPath, const CStr& newPath, Table table);
  // Releases one closed copy: the most recently closed one, the smaller on a
  // tie, preferring copies not above 2 * need.
  void TrimFileCache(int64_t need);

  void SetLimit(int64_t limit) { limit_.store(limit); }
  int64_t GetLimit() const { return limit_.load(); }
  int64_t GetTotal();
  int32_t GetOpenCount() const { return open_.GetCount(); }
  int32_t GetClosedCount() const { return closed_.GetCount(); }
  const CStr& GetFolder() const { return folder_; }

  // Seams of the drive and of tests. Set before use; not changed later.
  // The pause between the two download attempts (100 ms).
  void SetSleeper(std::function<void(uint32_t ms)> sleeper) { sleeper_ = std::move(sleeper); }
  // Called with the path after each download (the drive tells the kernel of
  // a compat-layout disk's file that it changed).
  void SetDownloadNotifier(std::function<void(const CStr& path)> notifier) { notifier_ = std::move(notifier); }

  int64_t Now() const;

 private:
  using FileTable = ZorvikHash<ZVFSFile, const char*, kBuckets, ZFastMutex>;

  ZVFSFile* AllocFile();
  void FreeFile(ZVFSFile* file);
  // Under the path's closed-table bucket lock: takes over an unchanged
  // closed copy of path (its descriptor and name out). Any closed copy of
  // path is gone afterwards unless the disk has no entry for it.
  bool ReuseClosedCopy(const CStr& path, int* fd, CStr* localPath);
  // A new empty copy under a random name; fd and name out. Throws ZVFSError.
  void CreateCopy(int* fd, CStr* name);
  void Download(const CStr& path, int fd);
  // Keeps a dirty copy's data in FailedUploads and reports it; answers where
  // (empty when it could not be moved).
  CStr KeepFailedUpload(const CStr& remotePath, const CStr& localPath);
  void RecoverFolder();
  void AddToTotal(int64_t delta);
  // Signals the opens waiting for a closing path.
  void CloseFinished();

  FileTable open_;
  FileTable closed_;
  int64_t total_ = 0;  // guarded by the cache's own lock
  CStr folder_;
  CStr serviceCacheFolder_;
  ZorvikAPI* disk_;
  ZorvikCellPool<ZVFSFile, ZFastMutex> pool_;
  std::atomic<int64_t> limit_{kDefaultLimit};

  std::mutex closeWaitLock_;  // guards closeGeneration_
  std::condition_variable closeDone_;
  uint64_t closeGeneration_ = 0;

  std::function<int64_t()> clock_;
  std::function<void(uint32_t)> sleeper_;
  std::function<void(const CStr&)> notifier_;
};
