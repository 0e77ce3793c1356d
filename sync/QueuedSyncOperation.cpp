#include "sync/QueuedSyncOperation.h"

QueuedSyncOperation::QueuedSyncOperation(const BackupDirectoryConfig& folderSettings, ZorvikAPI* onlineDisk,
                                         SyncFileSystemEvent* event, bool resetDatabase, int64_t now)
    : folder(std::make_unique<BackupDirectoryConfig>(folderSettings, true)),
      disk(onlineDisk),
      fileSystemEvent(event),
      resetSyncDatabase(resetDatabase),
      queuedTime(now) {}
