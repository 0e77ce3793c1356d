// QueuedSyncOperation: one request of a sync manager's queue: a full pass
// over one sync folder, or a pass over one folder of it named by a folder
// event. The sync job that runs it reads the folder's settings, the disk,
// the event, the abort flag and the reset flag, and keeps its progress here.
//
// Threads: the request belongs to the queue (under the queue lock) until the
// worker takes it; aborted and the progress counters are also read and
// written by other threads (cancel, reports).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "config/BackupDirectoryConfig.h"
#include "sync/SyncFileSystemEvent.h"

class ZorvikAPI;

class QueuedSyncOperation {
 public:
  static constexpr int32_t kSyncOperationType = 26;

  // Copies folder; takes event (null: a full pass).
  QueuedSyncOperation(const BackupDirectoryConfig& folder, ZorvikAPI* disk, std::unique_ptr<SyncFileSystemEvent> event,
                      bool resetSyncDatabase, int64_t queuedTime);
  virtual ~QueuedSyncOperation() = default;
  QueuedSyncOperation(const QueuedSyncOperation&) = delete;
  QueuedSyncOperation& operator=(const QueuedSyncOperation&) = delete;

  virtual int64_t GetTotal() const { return progressTotal.load(); }
  // The first two progress counters together.
  virtual int64_t GetAmountDone() const { return progress[0].load() + progress[1].load(); }
  virtual int64_t GetAgeSeconds(int64_t now) const { return now - queuedTime; }

  // Whether this request already covers event: false for a full pass or a
  // null event, else whether the two events are equal. event must be a
  // folder event (a file event throws 89 "xAssertFailed").
  bool IsLike(const SyncFileSystemEvent* event) const;

  std::unique_ptr<BackupDirectoryConfig> folder;
  ZorvikAPI* disk = nullptr;
  int32_t typeCode = kSyncOperationType;
  std::unique_ptr<SyncFileSystemEvent> fileSystemEvent;  // null: a full pass
  std::atomic<bool> aborted{false};
  bool resetSyncDatabase = false;
  int64_t queuedTime = 0;  // Unix seconds
  std::atomic<int64_t> progress[3] = {0, 0, 0};
  std::atomic<int64_t> progressTotal{0};

  QueuedSyncOperation* prev = nullptr;
  QueuedSyncOperation* next = nullptr;
};
