#include "sync/QueuedSyncOperation.h"

#include <utility>

#include "core/ZVException.h"

QueuedSyncOperation::QueuedSyncOperation(const BackupDirectoryConfig& folder, ZorvikAPI* disk,
                                         std::unique_ptr<SyncFileSystemEvent> event, bool resetSyncDatabase,
                                         int64_t queuedTime)
    : folder(new BackupDirectoryConfig(folder, false)),
      disk(disk),
      fileSystemEvent(std::move(event)),
      resetSyncDatabase(resetSyncDatabase),
      queuedTime(queuedTime) {}

bool QueuedSyncOperation::IsLike(const SyncFileSystemEvent* event) const {
  if (fileSystemEvent == nullptr || event == nullptr) return false;
  ZV_ASSERT_TEXT(event->fse != fseFile, "evt->fse != fseFile");
  return *fileSystemEvent == *event;
}
