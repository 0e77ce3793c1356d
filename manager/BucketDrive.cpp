#include "manager/BucketDrive.h"

#include "onlinedisk/ZVFS.h"
#include "onlinedisk/ZVFSCache.h"

namespace {
// More closed copies than the cache ever keeps: the bound of EmptyFileCache.
constexpr int32_t kMaxTrimSteps = 4096;
}  // namespace

ZVFSBucketDrive::ZVFSBucketDrive(const CStr& volumeLabel, int32_t accountType, int32_t bucketType,
                                 const CStr& cacheFolder, const CStr& serviceCacheFolder, ZorvikAPI* disk)
    : fs_(std::make_unique<ZVFS>(volumeLabel, accountType, bucketType, cacheFolder, serviceCacheFolder, disk)) {}

ZVFSBucketDrive::~ZVFSBucketDrive() = default;

void ZVFSBucketDrive::Mount(const CStr& mountPath) { fs_->Mount(mountPath); }

void ZVFSBucketDrive::Unmount() { fs_->Unmount(); }

bool ZVFSBucketDrive::IsMounted() { return fs_->IsMounted(); }

void ZVFSBucketDrive::NotifyDirectoryChange(const CStr& path, int32_t action) {
  fs_->NotifyDirectoryChange(path, action);
}

void ZVFSBucketDrive::SetFileCacheLimit(int64_t bytes) { fs_->GetCache()->SetLimit(bytes); }

void ZVFSBucketDrive::EmptyFileCache() {
  ZVFSCache* cache = fs_->GetCache();
  for (int32_t step = 0; step < kMaxTrimSteps; ++step) {
    const int64_t before = cache->GetTotal();
    if (before <= 0) return;
    cache->TrimFileCache(before);
    if (cache->GetTotal() >= before) return;  // nothing closed is left to release
  }
}

void ZVFSBucketDrive::DropKernelCache() {
  ZScopedLock<ZFastMutex> hold(*fs_);
  if (fs_->IsMounted()) fs_->NotifyDirectoryChange(CStr("/"), ZVFS::kModified);
}

bool ZVFSBucketDrive::IsDriverInstalled() { return ZVFS::IsDriverInstalled(); }
