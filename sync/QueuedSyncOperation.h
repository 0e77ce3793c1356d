// QueuedSyncOperation: one request in a sync manager's queue, and the record
// of the pass that runs it: which folder, which online disk, the optional
// folder event that limits the pass, the abort flag and the pass's progress.
//
// Threads: the worker runs the pass and writes the progress; other threads
// (cancel, shutdown, operation reports) set `aborted` and read the progress,
// so both are atomics. Everything else is fixed once the request is queued.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "config/BackupDirectoryConfig.h"
#include "sync/SyncFileSystemEvent.h"

class ZorvikAPI;

class QueuedSyncOperation {
 public:
  // The operation type of a sync in operation reports.
  static constexpr int32_t kSyncOperationType = 26;

  // Copies folder; takes event (null: a full pass over the folder).
  QueuedSyncOperation(const BackupDirectoryConfig& folderSettings, ZorvikAPI* onlineDisk,
                      SyncFileSystemEvent* event, bool resetDatabase, int64_t now);
  virtual ~QueuedSyncOperation() = default;
  QueuedSyncOperation(const QueuedSyncOperation&) = delete;
  QueuedSyncOperation& operator=(const QueuedSyncOperation&) = delete;

  // Report slots: the byte total of the pass, the bytes done (uploaded plus
  // downloaded), and the age of the request in seconds.
  virtual int64_t GetTotal() const { return progressTotal.load(); }
  virtual int64_t GetAmountDone() const { return progressBytesDone.load() + progressBytesRestored.load(); }
  virtual int64_t GetAgeSeconds(int64_t now) const { return now - queuedTime; }

  // Whether this request already covers event: false for a full pass or a
  // null event, else whether the two events are equal. event must be a
  // folder event (a file event throws 89 "xAssertFailed").
  bool IsLike(const SyncFileSystemEvent* event) const;

  std::unique_ptr<BackupDirectoryConfig> folder;
  ZorvikAPI* disk;
  int32_t typeCode = kSyncOperationType;
  std::unique_ptr<SyncFileSystemEvent> fileSystemEvent;
  std::atomic<bool> aborted{false};
  bool resetSyncDatabase;
  int64_t queuedTime;

  // Progress, kept by the pass; all 0 at creation.
  std::atomic<int64_t> progressBytesDone{0};      // uploads
  std::atomic<int64_t> progressBytesRestored{0};  // downloads
  std::atomic<int64_t> progressItems{0};          // transfers and deletions planned
  std::atomic<int64_t> progressTotal{0};          // bytes the pass plans to move

  // Links of the queue.
  QueuedSyncOperation* prev = nullptr;
  QueuedSyncOperation* next = nullptr;
};
