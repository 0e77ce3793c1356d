// ZVFSFile: one file of the network drive, open or kept after its last
// close, with its whole local copy.
//
// The drive reads and writes files at any offset while the online disk moves
// whole files, so each file works on a local copy in the drive's cache folder
// (see ZVFSCache, which owns every context). All handles of one open file
// share one context.
//
// States:
//   open, not cached -> open, cached (downloaded, created or reused)
//   -> open, dirty (after a write or resize) -> closed copy (after the last
//   close, uploaded when dirty) -> released.
//
// Invariants:
//   1. cached is true exactly when fd refers to the local copy (or, for a
//      closed copy, localPath names it).
//   2. While dirty, a record file "<localPath>.path" beside the copy names
//      the file's disk path, so that a crash never loses unsynced data: the
//      next ZVFSCache keeps such copies in FailedUploads. The record is
//      removed when an upload succeeds or the copy is released.
//   3. Release runs once; afterwards the context holds no descriptor.
//   4. A write or resize sets the pending attributes' "mtime" to the time of
//      the change (starting them from the entry's attributes when there were
//      none), so the upload at close carries the new last-write time; times
//      set afterwards (futimens, utimensat) replace it until the next change.
//   5. attributesCommitted is true exactly when the pending attributes are
//      the ones the disk's entry holds (written with the last upload or at a
//      close): a close then writes nothing more.
//   6. copySize is the copy's size while cached (-1 otherwise): readers of
//      the open file's size and attributes never wait for an upload.
//
// Lock: lock_ guards every field below it except the ones the cache's table
// locks guard (referenceCount, closing, links) and the attribute fields,
// which attributesLock_ guards (never held while waiting for lock_).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/CStr.h"
#include "core/ZFastMutex.h"

class ZorvikAPI;
class ZVFSCache;

class ZVFSFile {
 public:
  ZVFSFile() = default;
  ZVFSFile(const ZVFSFile&) = delete;
  ZVFSFile& operator=(const ZVFSFile&) = delete;

  // Reads up to length bytes at offset of the copy; false with errno set at
  // a local failure (or when the file has no copy: EBADF).
  bool Read(void* buffer, uint32_t length, uint32_t* bytesRead, int64_t offset);
  // Writes length bytes at offset of the copy and marks it changed; false
  // with errno set at a local failure.
  bool Write(const void* buffer, uint32_t length, uint32_t* bytesWritten, int64_t offset);
  // Cuts or extends the copy to size; marks it changed. False with errno
  // set at a local failure.
  bool SetFileSize(int64_t size);
  // Uploads the copy. Throws ZVFSError 5 (key refused) or 88 (anything else,
  // a local failure with its errno)
  // when the disk fails the upload; the copy stays dirty then. A detached
  // file (replaced by a rename) uploads nothing.
  void Flush(ZorvikAPI* disk);
  // Uploads a changed copy, else writes pending attributes; then closes the
  // descriptor and records the close time and size. Throws as Flush; a copy
  // whose upload failed at a flush and that has not changed since is not
  // tried again (the program was told; the data is kept as a failed upload).
  void Close(ZorvikAPI* disk);
  // Writes pending attributes the disk's entry does not hold yet, unless the
  // copy is changed (its upload carries them) or detached. Throws as Flush.
  void CommitAttributes(ZorvikAPI* disk);
  // Size of the copy, -1 when there is none.
  int64_t GetSize();
  // The same without waiting for the file's lock (invariant 6).
  int64_t GetKnownSize() const { return copySize_.load(); }
  // Closes the descriptor and deletes the copy (unless it was taken over);
  // only the first call does anything.
  void Release();

  // The upload source: the next bytes of the copy (context: an UploadCursor).
  static bool ReadForUpload(char* buffer, uint32_t& length, uint32_t capacity, void* context);

  CStr GetPath();
  CStr GetLocalPath();
  CStr GetPendingAttributes();
  // Times and attributes given by a program: they replace the pending ones.
  void SetPendingAttributes(const CStr& attributes);
  // The entry's attributes when the file was opened: where the pending
  // attributes of a change start from.
  void SetBaseAttributes(const CStr& attributes);
  CStr GetBaseAttributes();
  bool IsCached();
  bool IsDirty();
  int64_t GetCloseTime();
  int64_t GetClosedSize();
  uint32_t GetShareMode();

  // Links and key of the cache's tables (the pool's free list uses next).
  const char* GetHashKey() const { return key_.c_str(); }
  ZVFSFile* prev = nullptr;
  ZVFSFile* next = nullptr;

 private:
  friend class ZVFSCache;

  struct UploadCursor {
    int fd;
    int64_t offset;
  };

  // Sets up a context taken from the pool.
  void Init(ZVFSCache* cache, const CStr& path, uint32_t shareMode);
  // Marks the copy changed; before the first change writes the record of
  // invariant 2. False with errno set when the record cannot be written.
  bool MarkDirty();
  void WritePathRecord();
  void RemovePathRecord();
  void SetPath(const CStr& path);
  // Invariant 4, after a change of the copy.
  void TouchModifiedTime();

  std::timed_mutex cacheLock_;  // serialises CacheFileIfNeeded of this context (waits bounded)
  ZVFSCache* cache_ = nullptr;
  CStr key_;  // the path; guarded by the table the context is in

  ZFastMutex lock_;  // guards what follows
  CStr path_;
  int64_t modifiedTime_ = 0;
  int64_t uploadTime_ = 0;
  int64_t closeTime_ = 0;
  bool cached_ = false;
  bool dirty_ = false;
  bool uploadFailed_ = false;  // the last upload failed and nothing changed since
  CStr localPath_;
  int fd_ = -1;
  bool deleteOnRelease_ = true;
  bool released_ = false;
  int64_t closedSize_ = -1;
  uint32_t shareMode_ = 0;
  std::atomic<int64_t> copySize_{-1};
  // Replaced by a rename while open: in no table any more; its handles keep
  // the copy, and nothing of it is uploaded or stored any more (the name
  // holds another file now), as a replaced file's open handles on a local
  // folder. Set under the open-table bucket lock of its path.
  std::atomic<bool> detached_{false};

  std::mutex attributesLock_;  // guards what follows
  CStr pendingAttributes_;
  CStr baseAttributes_;
  bool attributesCommitted_ = false;
  int64_t touchedAt_ = 0;  // the "mtime" the last change set; 0 after a program set times
  uint64_t attributesGeneration_ = 0;

  // Guarded by the lock of the open-table bucket of the path.
  int32_t referenceCount_ = 1;
  bool closing_ = false;  // the last close is running; opens of the path wait
};
