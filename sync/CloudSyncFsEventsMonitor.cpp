#include "sync/CloudSyncFsEventsMonitor.h"

#include <memory>
#include <optional>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/platform/ZorvikPathChars.h"
#include "sync/ISyncOwner.h"
#include "sync/SyncUtil.h"

CloudSyncFsEventsMonitor::~CloudSyncFsEventsMonitor() { RemoveAllWatches(); }

void CloudSyncFsEventsMonitor::StartWatching(ISyncOwner* owner) {
  ZV_ASSERT_TEXT(owner != nullptr, "bucket != NULL");
  const BucketConfig* config = owner->GetBucketConfig();
  if (config == nullptr) return;
  const int32_t bucketID = config->bucketID.GetValue();
  {
    ZFastMutexLock monitor(*this);
    for (BackupDirectoryConfig* folder = config->syncConfig.GetHead(); folder != nullptr;
         folder = config->syncConfig.Next(folder)) {
      auto* watch = new CloudSyncFsEventsWatchFolder;
      watch->bucketID = bucketID;
      watch->localPath = SyncFolderPathWithoutSeparator(folder->directoryName.GetValue(), kPathSeparator);
      watch->remotePath = SyncFolderPathWithoutSeparator(folder->basePath.GetValue(), kRemotePathSeparator);
      watchFolders_.Append(watch);
    }
    if (watchFolders_.IsEmpty()) return;
  }
  // Outside the monitor lock: the owner's list lock comes first.
  owner->AddObserver(this, bucketID);
  std::lock_guard<std::mutex> guard(registeredLock_);
  for (Registration& registration : registered_) {
    if (registration.owner == owner) {
      registration.bucketID = bucketID;
      return;
    }
  }
  registered_.push_back({owner, bucketID});
}

void CloudSyncFsEventsMonitor::StopWatching(ISyncOwner* owner) {
  ZV_ASSERT_TEXT(owner != nullptr, "bucket != NULL");
  std::optional<int32_t> bucketID;
  {
    std::lock_guard<std::mutex> guard(registeredLock_);
    for (const Registration& registration : registered_) {
      if (registration.owner == owner) bucketID = registration.bucketID;
    }
  }
  if (const BucketConfig* config = owner->GetBucketConfig(); !bucketID && config != nullptr) {
    bucketID = config->bucketID.GetValue();
  }
  {
    ZFastMutexLock monitor(*this);
    if (watchFolders_.IsEmpty()) return;
    ZFastMutexLock list(watchFolders_.GetLock());
    for (CloudSyncFsEventsWatchFolder* watch = watchFolders_.GetHead(); watch != nullptr;) {
      CloudSyncFsEventsWatchFolder* following = watchFolders_.Next(watch);
      if (bucketID && watch->bucketID == *bucketID) {
        watchFolders_.Remove(watch);
        delete watch;
      }
      watch = following;
    }
  }
  owner->RemoveObserver(this);
  std::lock_guard<std::mutex> guard(registeredLock_);
  std::erase_if(registered_, [owner](const Registration& registration) { return registration.owner == owner; });
}

void CloudSyncFsEventsMonitor::RemoveAllWatches() {
  if (IsJoinable()) Stop();
  std::vector<Registration> owners;
  {
    std::lock_guard<std::mutex> guard(registeredLock_);
    owners.swap(registered_);
  }
  for (const Registration& registration : owners) registration.owner->RemoveObserver(this);
  ZFastMutexLock monitor(*this);
  watchFolders_.RemoveAll();
}

void CloudSyncFsEventsMonitor::OnEvent(int32_t bucketID, FileChangeEvent* event) {
  std::unique_ptr<FileChangeEvent> change(event);
  if (change == nullptr) return;
  ZFastMutexLock monitor(*this);
  HandleChange(bucketID, *change);
}

void CloudSyncFsEventsMonitor::HandleChange(int32_t bucketID, const FileChangeEvent& change) {
  if (SyncUtil::HasTemporarySuffix(change.path.c_str())) return;
  const bool moved = change.changeType == fctMoved;
  ZFastMutexLock list(watchFolders_.GetLock());
  for (CloudSyncFsEventsWatchFolder* watch = watchFolders_.GetHead(); watch != nullptr;
       watch = watchFolders_.Next(watch)) {
    if (watch->bucketID != bucketID) continue;
    if (IsSyncFolderPath(watch->remotePath, change.path, kRemotePathSeparator)) {
      SyncFileSystemEvent out = SyncFileSystemEvent::Create(bucketID, change.changeType == fctModified, change.entryType, change.changeType,
                              change.path, fssRemote, watch->localPath, watch->remotePath);
      if (moved) {
        // The old path of a change is an online-disk path whatever its
        // origin, so both origins are judged against the remote folder.
        if (IsSyncFolderPath(watch->remotePath, change.otherPath, kRemotePathSeparator)) {
          TranslateSyncPath(change.otherPath, fssRemote, watch->localPath, watch->remotePath,
                            out.oldLocalPath, out.oldRemotePath);
        } else {
          out.fso = fsoCreated;
        }
      }
      NotifyObservers(out);
    } else if (moved && IsSyncFolderPath(watch->remotePath, change.otherPath, kRemotePathSeparator)) {
      SyncFileSystemEvent out = SyncFileSystemEvent::Create(bucketID, false, change.entryType, fsoDeleted, change.otherPath, fssRemote,
                              watch->localPath, watch->remotePath);
      NotifyObservers(out);
    }
  }
}
