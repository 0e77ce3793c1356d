// A bucket manager's network drive and the changes it learns of: changes
// made by folder sync, and changes reported by other computers.
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/MD5Digest.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikTrace.h"
#include "manager/BucketManager.h"
#include "onlinedisk/DirectoryList.h"
#include "manager/ZorvikManager.h"
#include "onlinedisk/ZorvikBase.h"

namespace {

// "/" and "" are the root; a path of an entry of folder is folder + "/" + name.
CStr JoinDiskPath(const CStr& folder, const CStr& name) {
  if (folder.IsEmpty() || folder.View() == "/") return CStrFormat("/%!", name);
  if (folder.View().back() == '/') return CStrFormat("%!%!", folder, name);
  return CStrFormat("%!/%!", folder, name);
}

}  // namespace

int64_t BucketManager::DriveCacheLimit(int64_t maxCacheSizeMiB) {
  if (maxCacheSizeMiB <= 0) return 0;
  // Half of maxCacheSize MiB, at most 1 GiB: 2,048 MiB and above give 1 GiB,
  // so the product cannot overflow.
  if (maxCacheSizeMiB >= 2048) return kMaxDriveCacheBytes;
  return maxCacheSizeMiB * 524288;
}

bool BucketManager::IsNativeDriveEnabled() {
  const bool installed = hooks_.isDriverInstalled ? hooks_.isDriverInstalled() : ZVFSBucketDrive::IsDriverInstalled();
  if (!installed) return false;
  GlobalConfig* global = bucketConfig_ != nullptr ? bucketConfig_->globalConfig : nullptr;
  return global == nullptr || global->useFileSystemDriver.GetValue();
}

bool BucketManager::DriveMappingAllowed() {
  ZV_ASSERT_TEXT(bucketConfig_ != nullptr, "bucketConfig != NULL");
  return (bucketConfig_->bucketDisabledFeatures.GetValue() & 1) == 0;
}

bool BucketManager::MapDrive() {
  if (!IsNativeDriveEnabled()) return false;
  const CStr mountPath = bucketConfig_->networkDrive.mountPath.GetValue();
  ZFastMutexLock hold(driveLock_);
  if (drive_.load() != nullptr) {
    ZVException e(ZVCode::xDriveMapFailed, __FILE__, __LINE__, "BucketManager::MapDrive", "xDriveMapFailed", nullptr,
                  CStrFormat("Drive %! is already mapped", mountPath));
    ZREPORT(3, 1, e, "Could not connect drive %!", mountPath);
    return false;
  }
  std::unique_ptr<BucketDrive> drive;
  try {
    if (hooks_.makeDrive) {
      drive.reset(hooks_.makeDrive(*this, activeAPI_));
    } else {
      GlobalConfig* global = bucketConfig_->globalConfig;
      const CStr serviceCache = global != nullptr ? global->cacheDirectory.GetValue() : CStr("");
      drive = std::make_unique<ZVFSBucketDrive>(bucketConfig_->GetDisplayName(), bucketConfig_->accountType.GetValue(),
                                                diskType_, bucketConfig_->GetCacheDirectory(), serviceCache, activeAPI_);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  try {
    drive->Mount(mountPath);
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "Failed to connect drive %!", mountPath);
    return false;
  }
  drive->SetFileCacheLimit(DriveCacheLimit(bucketConfig_->maxCacheSize.GetValue()));
  drive_.store(drive.release());
  return true;
}

void BucketManager::UnmapDrive() {
  ZFastMutexLock hold(driveLock_);
  BucketDrive* drive = drive_.load();
  if (drive == nullptr || !IsNativeDriveEnabled()) return;
  drive->Unmount();
  if (drive->IsMounted()) {
    ZVException e(ZVCode::xDriveMapFailed, __FILE__, __LINE__, "BucketManager::UnmapDrive", "xDriveMapFailed", nullptr,
                  CStrFormat("%! is still mounted", bucketConfig_->networkDrive.mountPath.GetValue()));
    ZREPORT(3, 1, e, "Failed to disconnect the drive");
    return;
  }
  drive_.store(nullptr);
  delete drive;
}

void BucketManager::ClearNativeDriverCache() {
  try {
    if (bucketConfig_->networkDrive.mountPath.GetValue().IsEmpty()) return;
    ZFastMutexLock hold(driveLock_);
    BucketDrive* drive = drive_.load();
    if (drive == nullptr || !drive->IsMounted()) return;
    drive->DropKernelCache();
    drive->EmptyFileCache();
  } catch (...) {
    ZTRACE(3, "Exception thrown while clearing native driver cache.");
  }
}

void BucketManager::NotifyExternalFileChange(const CStr& path, const CStr& secondPath, int32_t change) {
  NotifyDrive(path, secondPath, change);
}

void BucketManager::OnFileSync(const CStr& path, int32_t fse, int32_t fso) {
  if (ZorvikManagerEvents* events = manager_ != nullptr ? manager_->GetEvents() : nullptr) {
    events->OnFileSync(path, fse, fso);
  }
}

void BucketManager::OnMoveToTrashOrDelete(const CStr& path) {
  if (ZorvikManagerEvents* events = manager_ != nullptr ? manager_->GetEvents() : nullptr) {
    events->OnMoveToTrashOrDelete(path);
  }
}

void BucketManager::NotifyDrive(const CStr& path, const CStr& secondPath, int32_t change) {
  if (bucketConfig_->networkDrive.mountPath.GetValue().IsEmpty()) return;
  ZFastMutexLock hold(driveLock_);
  BucketDrive* drive = drive_.load();
  if (drive == nullptr) return;
  switch (change) {
    case fctModified:
      drive->NotifyDirectoryChange(path, BucketDrive::kModified);
      break;
    case fctDeleted:
      drive->NotifyDirectoryChange(path, BucketDrive::kRemoved);
      break;
    case fctMoved:
      drive->NotifyDirectoryChange(secondPath, BucketDrive::kRemoved);
      drive->NotifyDirectoryChange(path, BucketDrive::kAdded);
      break;
    case fctCreated:
      drive->NotifyDirectoryChange(path, BucketDrive::kAdded);
      break;
    default:
      ZV_ASSERT_TEXT(false, "false");
  }
}

void BucketManager::OnRemoteFileChange(const FileChangeEvent& change) {
  RequireDisk("BucketManager::OnRemoteFileChange");
  disk_->ExpireClearCacheForFileChange(change);
  if (IsNativeDriveEnabled() && !bucketConfig_->networkDrive.mountPath.GetValue().IsEmpty()) {
    if (change.entryType == fseFolder) {
      try {
        std::unique_ptr<DirectoryList> listing(disk_->GetDirectoryListing(change.path, nullptr));
        ZFastMutexLock hold(driveLock_);
        for (DirectoryEntry* entry = listing ? listing->GetHead() : nullptr; entry != nullptr; entry = entry->next) {
          BucketDrive* drive = drive_.load();
          if (drive == nullptr) break;
          drive->NotifyDirectoryChange(JoinDiskPath(change.path, CStr(entry->GetBaseName())), BucketDrive::kModified);
        }
      } catch (ZVException& e) {
        ZREPORT(2, 2, e, "Error");
      }
    }
    try {
      NotifyDrive(change.path, change.otherPath, change.changeType);
    } catch (ZVException& e) {
      ZREPORT(2, 2, e, "Error");
    }
  }
  // The change always reaches the disk's observers (folder sync among them).
  disk_->NotifyObservers(change);
}

CStr BucketManager::GetFileChangeChannelName() {
  MD5Digest digest;
  const CStr& name = bucketConfig_->bucketName.GetValue();
  const CStr& key = bucketConfig_->accessKey.GetValue();
  digest.Update(name.c_str(), name.Length());
  digest.Update(key.c_str(), key.Length());
  CStr hex;
  digest.Finish(hex);
  return CStrFormat("fchg-%!", hex);
}
