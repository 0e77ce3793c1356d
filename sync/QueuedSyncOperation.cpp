#include "sync/QueuedSyncOperation.h"

#include "core/ZVException.h"

QueuedSyncOperation::QueuedSyncOperation(const BackupDirectoryConfig& folderSettings, ZorvikAPI* onlineDisk,
                                         SyncFileSystemEvent* event, bool resetDatabase, int64_t now)
    : folder(std::make_unique<BackupDirectoryConfig>(folderSettings, true)),
      disk(onlineDisk),
      fileSystemEvent(event),
      resetSyncDatabase(resetDatabase),
      queuedTime(now) {}

bool QueuedSyncOperation::IsLike(const SyncFileSystemEvent* event) const {
  if (fileSystemEvent == nullptr || event == nullptr) return false;
  ZV_ASSERT_TEXT(event->fse != fseFile, "evt->fse != fseFile");
  return fileSystemEvent->IsEqual(*event);
}
