// BucketDrive: what a bucket manager needs of its online disk's network
// drive, and the drive over FUSE that the service uses.
//
// The bucket manager mounts the drive, sets its file-cache limit, empties its
// caches and tells it about changes made behind its back (by folder sync or
// by another computer). Keeping these few calls behind an interface lets the
// manager's rules be checked without a kernel mount.
#pragma once

#include <cstdint>
#include <memory>

#include "core/CStr.h"

class ZVFS;
class ZorvikAPI;

class BucketDrive {
 public:
  // Change actions of NotifyDirectoryChange.
  static constexpr int32_t kAdded = 1;
  static constexpr int32_t kRemoved = 2;
  static constexpr int32_t kModified = 3;

  virtual ~BucketDrive() = default;
  // Throws when the drive cannot be mounted there.
  virtual void Mount(const CStr& mountPath) = 0;
  // Never throws.
  virtual void Unmount() = 0;
  virtual bool IsMounted() = 0;
  // path in disk form ("/" separated, "/" the root).
  virtual void NotifyDirectoryChange(const CStr& path, int32_t action) = 0;
  virtual void SetFileCacheLimit(int64_t bytes) = 0;
  // Releases closed cached copies until none is left.
  virtual void EmptyFileCache() = 0;
  // Makes the kernel forget what it cached of the drive.
  virtual void DropKernelCache() = 0;
};

// The drive as the service mounts it: one ZVFS.
class ZVFSBucketDrive final : public BucketDrive {
 public:
  // As ZVFS's constructor (89 for a null disk or an empty label).
  ZVFSBucketDrive(const CStr& volumeLabel, int32_t accountType, int32_t bucketType, const CStr& cacheFolder,
                  const CStr& serviceCacheFolder, ZorvikAPI* disk);
  ~ZVFSBucketDrive() override;

  void Mount(const CStr& mountPath) override;
  void Unmount() override;
  bool IsMounted() override;
  void NotifyDirectoryChange(const CStr& path, int32_t action) override;
  void SetFileCacheLimit(int64_t bytes) override;
  void EmptyFileCache() override;
  void DropKernelCache() override;

  // Whether this machine can mount drives at all.
  static bool IsDriverInstalled();

 private:
  std::unique_ptr<ZVFS> fs_;
};
