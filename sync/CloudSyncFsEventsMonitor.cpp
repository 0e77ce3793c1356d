#include "sync/CloudSyncFsEventsMonitor.h"

#include <algorithm>
#include <memory>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/platform/ZorvikPathChars.h"
#include "sync/SyncOwner.h"
#include "sync/SyncUtil.h"

CloudSyncFsEventsMonitor::~CloudSyncFsEventsMonitor() { RemoveAllWatches(); }

void CloudSyncFsEventsMonitor::StartWatching(SyncOwner* owner) {
  ZV_ASSERT_TEXT(owner != nullptr, "bucket != NULL");
  const BucketConfig* config = owner->GetBucketConfig();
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
  if (std::find(registered_.begin(), registered_.end(), owner) == registered_.end()) registered_.push_back(owner);
}

void CloudSyncFsEventsMonitor::StopWatching(SyncOwner* owner) {
  ZV_ASSERT_TEXT(owner != nullptr, "bucket != NULL");
  const int32_t bucketID = owner->GetBucketConfig()->bucketID.GetValue();
  {
    ZFastMutexLock monitor(*this);
    if (watchFolders_.IsEmpty()) return;
    ZFastMutexLock list(watchFolders_.GetLock());
    for (CloudSyncFsEventsWatchFolder* watch = watchFolders_.GetHead(); watch != nullptr;) {
      CloudSyncFsEventsWatchFolder* following = watchFolders_.Next(watch);
      if (watch->bucketID == bucketID) {
        watchFolders_.Remove(watch);
        delete watch;
      }
      watch = following;
    }
  }
  owner->RemoveObserver(this);
  std::lock_guard<std::mutex> guard(registeredLock_);
  registered_.erase(std::remove(registered_.begin(), registered_.end(), owner), registered_.end());
}

void CloudSyncFsEventsMonitor::RemoveAllWatches() {
  if (IsJoinable()) Stop();
  std::vector<SyncOwner*> owners;
  {
    std::lock_guard<std::mutex> guard(registeredLock_);
    owners.swap(registered_);
  }
  for (SyncOwner* owner : owners) owner->RemoveObserver(this);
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
      SyncFileSystemEvent out(bucketID, change.changeType == fctModified, change.entryType, change.changeType,
                              change.path, kSyncSideRemote, watch->localPath, watch->remotePath);
      if (moved) {
        // The old path of a change is an online-disk path whatever its
        // origin, so both origins are judged against the remote folder.
        if (IsSyncFolderPath(watch->remotePath, change.otherPath, kRemotePathSeparator)) {
          TranslateSyncPath(change.otherPath, kSyncSideRemote, watch->localPath, watch->remotePath,
                            out.oldLocalPath, out.oldRemotePath);
        } else {
          out.fso = fsoCreated;
        }
      }
      NotifyObservers(out);
    } else if (moved && IsSyncFolderPath(watch->remotePath, change.otherPath, kRemotePathSeparator)) {
      SyncFileSystemEvent out(bucketID, false, change.entryType, fsoDeleted, change.otherPath, kSyncSideRemote,
                              watch->localPath, watch->remotePath);
      NotifyObservers(out);
    }
  }
}
