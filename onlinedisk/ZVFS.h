// ZVFS: one online disk presented as a folder tree at its mount path.
//
// The drive works on the disk through a ZorvikNorm (names from programs are
// matched across Unicode spellings), keeps local copies of open files in a
// ZVFSCache, answers file-system requests through the handlers of
// ZVFSCallbacks, and serves them to the kernel through libfuse3. The mount
// is the mounting user's alone: no other account can enter it.
//
// The mount path comes from settings another program can change while the
// service runs as root, so Mount accepts only an empty folder that is not a
// symbolic link and not "/" (made 0700 when missing): a disk's files can
// never shadow a system folder.
//
// States: constructed -> mounted (Mount) -> unmounted (Unmount, or a failed
// Mount) -> destroyed; Mount on a mounted drive unmounts first.
// Locks: Mount and Unmount hold the object's lock; the handlers run on the
// FUSE threads and share only the cache and the disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <string>
#include <unordered_set>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "net/RequestDeadline.h"

class DirectoryEntry;
class ZorvikAPI;
class ZorvikNorm;
class ZVFSCache;
class ZVFSFile;
struct ZVFSFileInfo;
struct fuse;

class ZVFS : public ZFastMutex {
 public:
  // Change actions of NotifyDirectoryChange.
  static constexpr int32_t kAdded = 1;
  static constexpr int32_t kRemoved = 2;
  static constexpr int32_t kModified = 3;

  // volumeLabel: the disk's display name (blanks become "_"); bucketType:
  // its layout (0 compat gets a change notice after each download).
  // cacheFolder: the disk's cache folder; serviceCacheFolder: where
  // "FailedUploads" lies. A null disk or an empty label fails with 89.
  ZVFS(const CStr& volumeLabel, int32_t accountType, int32_t bucketType, const CStr& cacheFolder,
       const CStr& serviceCacheFolder, ZorvikAPI* disk);
  virtual ~ZVFS();
  ZVFS(const ZVFS&) = delete;
  ZVFS& operator=(const ZVFS&) = delete;

  // Mounts at mountPath; throws 122 "xMountFailed" naming the reason.
  void Mount(const CStr& mountPath);
  // Never throws; a failure leaves the drive marked mounted.
  void Unmount();
  bool IsMounted();
  const CStr& GetMountPath() const { return mountPath_; }
  // Tells the kernel that an entry changed behind the drive's back (path in
  // disk form, "" or "/" for the root). Never for the archive folder.
  void NotifyDirectoryChange(const CStr& path, int32_t action);

  // Whether /dev/fuse and the right to mount (root, or fusermount3) exist.
  static bool IsDriverInstalled();
  // Nothing to install here: false.
  static bool InstallDriver();
  static bool IsLegacyFilterBlocked();
  // Empty when path may be mounted on (made when missing), else the reason.
  static CStr CheckMountPath(const CStr& path);

  // The entry of a path found component by component regardless of case,
  // in the disk's spelling (null: none). The caller frees it.
  DirectoryEntry* GetDirectoryEntryCaseInsensitivePath(const CStr& path);

  ZorvikNorm* GetDisk() const { return disk_.get(); }
  ZVFSCache* GetCache() const { return cache_.get(); }
  CStr GetVolumeLabel();
  void SetVolumeLabel(const CStr& label);
  uint32_t GetVolumeId() const { return volumeId_.load(); }
  std::mutex& EnumerationLock() { return enumerationLock_; }

  // The longest a request of the mount waits on a storage that moves no
  // data (default 120 s): then the request fails (a close with EIO, its data
  // kept in "FailedUploads"). Interrupted requests (a signal to the waiting
  // program) end as soon as the drive sees it.
  static constexpr int64_t kDefaultOutageLimitMs = 120000;
  // The bound runs from the moment a request enters the mount, so waiting
  // for another request (or a lock it holds) counts; once a request has
  // met the bound unanswered, later requests that need the storage fail at
  // once (one at a time still tries it) until the storage answers again.
  void SetOutageLimitMs(int64_t ms) { outageLimitMs_.store(ms); }
  int64_t GetOutageLimitMs() const { return outageLimitMs_.load(); }
  StorageOutage& Outage() { return outage_; }
  // Seams of tests: the stall limits and retry pauses of the mount's
  // requests divided by divisor (RequestDeadline::SetTimeDivisor), and how
  // often a request probes a storage that is out (StorageOutage).
  void SetTimeDivisor(int32_t divisor) { timeDivisor_.store(divisor); }
  int32_t GetTimeDivisor() const { return timeDivisor_.load(); }
  void SetProbeIntervalMs(int64_t ms) { outage_.SetProbeIntervalMs(ms); }

  // When entries of a folder were last added, removed or renamed through
  // the drive (disk path, "" the root): a folder's time moves on then, as
  // Linux tools expect, without a storage request; a time a program sets on
  // the folder replaces it. Kept for this mount only (at most
  // kMaxChangedFolders folders; the oldest notes are dropped beyond).
  static constexpr size_t kMaxChangedFolders = 4096;
  void NoteEntriesChanged(const CStr& folder);
  // 0 when none was noted.
  int64_t GetEntriesChangedTime(const CStr& folder);
  void ForgetEntriesChanged(const CStr& folder);

  // How long the kernel keeps a file's attributes before it asks again
  // (1 s). Seam of tests: 0 makes the kernel ask before each use. Read at
  // Mount.
  void SetAttributeTimeout(double seconds) { attributeTimeout_.store(seconds); }
  double GetAttributeTimeout() const { return attributeTimeout_.load(); }

  // Seam of tests: what a directory-change notice reaches (after the
  // archive filter), in place of the kernel.
  void SetNotifySink(void (*sink)(void* context, const CStr& path, int32_t action), void* context);

  // The open handles the kernel has not released yet, kept by the FUSE
  // operations. A mount detached while files are open never gets their
  // release: Unmount closes those itself (their changes are uploaded or kept
  // in "FailedUploads", as at any close) and frees them.
  void TrackOpenFile(ZVFSFileInfo* info);
  // False when the handle was closed by Unmount already. Its release is
  // under way until ReleaseDone with the handle's file (null for a folder).
  bool ForgetOpenFile(ZVFSFileInfo* info);
  void ReleaseDone(const ZVFSFile* file);
  // The program closed the handle; the kernel releases it afterwards, on
  // its own time (a program may delete the file in between).
  void NoteProgramClosed(ZVFSFileInfo* info);
  // Whether each of references to file is a handle whose program closed it
  // or a release under way: nothing but the kernel's releases keeps it open.
  bool OnlyReleasesPending(const ZVFSFile* file, int32_t references);

 private:
  void Notify(const CStr& path, int32_t action);
  void CloseFilesLeftOpen();

  std::unique_ptr<ZorvikNorm> disk_;
  std::unique_ptr<ZVFSCache> cache_;
  bool mounted_ = false;
  CStr mountPath_;
  std::mutex labelLock_;
  CStr volumeLabel_;  // guarded by labelLock_
  std::atomic<uint32_t> volumeId_{0};
  std::atomic<int64_t> outageLimitMs_{kDefaultOutageLimitMs};
  StorageOutage outage_;
  std::atomic<int32_t> timeDivisor_{1};
  std::atomic<double> attributeTimeout_{1.0};
  int32_t accountType_;
  int32_t bucketType_;
  std::mutex enumerationLock_;

  struct fuse* fuse_ = nullptr;
  std::thread loop_;
  std::mutex fuseLock_;  // guards fuse_ for notifications
  std::mutex openLock_;
  std::unordered_set<ZVFSFileInfo*> openFiles_;  // guarded by openLock_
  std::unordered_map<const ZVFSFile*, int32_t> releasing_;  // guarded by openLock_: releases under way per file
  std::mutex changedLock_;
  std::unordered_map<std::string, int64_t> changedFolders_;  // guarded by changedLock_
  void (*notifySink_)(void*, const CStr&, int32_t) = nullptr;
  void* notifyContext_ = nullptr;
};
