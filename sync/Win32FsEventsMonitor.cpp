#include "sync/Win32FsEventsMonitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"
#include "sync/ISyncOwner.h"

void Win32FsEventsWatchFolder::CloseHandle() {
  if (folder >= 0) ::close(folder);
  folder = -1;
}

Win32FsEventsMonitor::~Win32FsEventsMonitor() { RemoveAllWatches(); }

void Win32FsEventsMonitor::StartWatching(ISyncOwner* owner) {
  ZV_ASSERT_TEXT(owner != nullptr, "bucket != NULL");
  ZTRACE(5, "Sync: Start watching sync folders");
  const BucketConfig* config = owner->GetBucketConfig();
  if (config == nullptr) return;  // a disk not configured yet has no folders
  ZFastMutexLock monitor(*this);
  ShutdownThreadIfRunning();
  for (Win32FsEventsWatchFolder* watch = watchFolders_.GetHead(); watch != nullptr; watch = watchFolders_.Next(watch)) {
    watch->CloseHandle();
  }
  for (BackupDirectoryConfig* folder = config->syncConfig.GetHead(); folder != nullptr;
       folder = config->syncConfig.Next(folder)) {
    auto* watch = new Win32FsEventsWatchFolder;
    watch->bucketID = config->bucketID.GetValue();
    watch->localPath = SyncFolderPathWithoutSeparator(folder->directoryName.GetValue(), kPathSeparator);
    watch->remotePath = SyncFolderPathWithoutSeparator(folder->basePath.GetValue(), kRemotePathSeparator);
    watchFolders_.Append(watch);
  }
  OpenWatches();
  ZTRACE(5, "Sync: Start watching sync folders (folders added)");
}

void Win32FsEventsMonitor::StopWatching(ISyncOwner* owner) {
  ZV_ASSERT_TEXT(owner != nullptr, "bucket != NULL");
  ZTRACE(5, "Sync: Stop watching sync folders");
  const BucketConfig* config = owner->GetBucketConfig();
  if (config == nullptr) return;
  const int32_t bucketID = config->bucketID.GetValue();
  ZFastMutexLock monitor(*this);
  ShutdownThreadIfRunning();
  for (Win32FsEventsWatchFolder* watch = watchFolders_.GetHead(); watch != nullptr;) {
    Win32FsEventsWatchFolder* following = watchFolders_.Next(watch);
    watch->CloseHandle();
    if (watch->bucketID == bucketID) {
      watchFolders_.Remove(watch);
      delete watch;
    }
    watch = following;
  }
  OpenWatches();
  ZTRACE(5, "Sync: Stop watching sync folders (folder watch restarted)");
}

void Win32FsEventsMonitor::RemoveAllWatches() {
  ZFastMutexLock monitor(*this);
  ShutdownThreadIfRunning();
  watchFolders_.RemoveAll();
}

void Win32FsEventsMonitor::ShutdownThreadIfRunning() {
  if (IsJoinable()) Stop();
}

std::vector<CStr> Win32FsEventsMonitor::GetWatchedPaths() {
  ZFastMutexLock monitor(*this);
  std::vector<CStr> paths;
  for (Win32FsEventsWatchFolder* watch = watchFolders_.GetHead(); watch != nullptr; watch = watchFolders_.Next(watch)) {
    paths.push_back(watch->localPath);
  }
  return paths;
}

void Win32FsEventsMonitor::OpenWatches() {
  for (Win32FsEventsWatchFolder* watch = watchFolders_.GetHead(); watch != nullptr;) {
    Win32FsEventsWatchFolder* following = watchFolders_.Next(watch);
    // The root of the file system is kept as the empty text.
    const char* path = watch->localPath.IsEmpty() ? kPathSeparatorText : watch->localPath.c_str();
    watch->folder = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (watch->folder < 0) {
      const int error = errno;
      ZTRACE(2, "Sync: Could not open directory \"%!\" to watch for changes. %s (%d)", watch->localPath,
             std::strerror(error), error);
      watchFolders_.Remove(watch);
      delete watch;
    }
    watch = following;
  }
  if (!watchFolders_.IsEmpty()) Start();
}
