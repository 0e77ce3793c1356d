// RestoreTask: restores the entries of a RestoreFileList from one online
// disk. A local entry is downloaded into a hidden temporary file next to its
// target (".name.$$$restoring$$$"), which then replaces the target with one
// rename, and gets the disk's modification time; any other entry is copied
// inside the disk. The bucket manager runs it threaded (StartRestore, a
// detached thread, an activity log of its own); the sync job runs it on its
// own thread with a progress record (RunRestoreNow), and entries owned by a
// SyncJob get the sync steps: in-use check, conflict copy, ".sync.db"
// updates and no download retries.
//
// Invariants:
//   1. state_ is kRestoring from an accepted StartRestore (or the start of
//      RunRestoreNow) until the very last step of RunRestore; after that store
//      the run never touches the task again, so the owner may delete it as
//      soon as IsActive answers false (and never before: Shutdown waits).
//   2. list_ is owned by the task while a run holds it and is deleted (and
//      cleared) by the run's end, also after a cancel.
//   3. A target or source path longer than kMaxPathBytes is rejected (86
//      "xInvalidPath"), never cut short to another name.
//   4. The temporary file is created exclusively without following links and
//      only a fully written one takes the target's name.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "backup/RestoreFileList.h"
#include "core/CStr.h"
#include "manager/types/ManagerTask.h"
#include "onlinedisk/types/NetworkTransfer.h"

class BucketConfig;
class DirectoryList;
class ZorvikAPI;
class ZorvikLogger;
class ZorvikManagerEvents;
class ZVException;

// The caller's progress record of a synchronous run.
struct RestoreProgress {
  std::atomic<bool> cancel{false};
  void AddBytes(int64_t n) {
    std::lock_guard<std::mutex> guard(lock);
    bytes += n;
  }
  int64_t Bytes() {
    std::lock_guard<std::mutex> guard(lock);
    return bytes;
  }
  std::mutex lock;
  int64_t bytes = 0;  // guarded by lock
};

class RestoreTask : public ManagerTask {
 public:
  static constexpr int32_t kIdle = 16;
  static constexpr int32_t kRestoring = 20;
  static constexpr int32_t kRestoreOperationType = 20;
  static constexpr uint32_t kMaxPathBytes = 1023;
  static constexpr uint32_t kWaitMs = 1000;

  // What the task asks of its surroundings; every member has a default.
  struct Environment {
    // The disk's configuration; null until the disk received its first one.
    std::function<BucketConfig*()> configuration;
    // The disk's activity logger, or null.
    std::function<ZorvikLogger*()> logger;
    // Default: the process's online check (cached answer trusted).
    std::function<bool()> isOnline;
    // Default: a real sleep.
    std::function<void(uint32_t ms)> sleepMs;
    // Default: the process's event sink at the time of the call.
    std::function<ZorvikManagerEvents*()> events;
    // Default: time(nullptr).
    std::function<int64_t()> now;
  };

  RestoreTask(ZorvikAPI* disk, Environment environment);
  ~RestoreTask() override = default;

  // Takes list and starts the restore thread; false (list not taken) unless
  // the disk is set and configured and the task is idle.
  bool StartRestore(RestoreFileList* list);
  // Takes list and runs the restore on the calling thread.
  void RunRestoreNow(RestoreFileList* list, RestoreProgress* progress);
  // The body of a run; the state is idle again at its end.
  void RunRestore();

  void CancelActiveOperation() override { cancelReason_.store(1); }
  bool IsActive() override { return state_.load() != kIdle; }
  void AddActiveOperationReport(OperationReport* report) override;
  int32_t GetActiveOperationID() override { return operationID_.load(); }
  // Cancels and polls IsActive every 10 ms until the run ended.
  void Shutdown() override;
  int32_t GetTaskType() override { return kTaskTypeRestore; }

  int64_t GetBytesToRestore() const { return bytesToRestore_.load(); }
  int64_t GetBytesRestored() const { return bytesRestored_.load(); }
  int32_t GetFilesRestored() const { return filesRestored_.load(); }
  int32_t GetCancelReason() const { return cancelReason_.load(); }

  // The hidden download file of a target: "." before the name, the
  // restoring suffix behind it, in the target's folder.
  static CStr TemporaryPath(const CStr& target);

 private:
  ZorvikAPI* disk_;
  Environment env_;
  RestoreFileList* list_ = nullptr;
  RestoreProgress* progress_ = nullptr;
  std::atomic<int32_t> state_{kIdle};
  std::atomic<int32_t> cancelReason_{0};
  std::atomic<int32_t> operationID_{0};
  std::atomic<int64_t> bytesToRestore_{0};
  std::atomic<int64_t> bytesRestored_{0};
  std::atomic<int32_t> filesRestored_{0};
  std::atomic<int64_t> startTime_{0};
  int32_t logID_ = 0;
  int32_t retryCount_ = 0;
  // The download in progress (restore thread only).
  int fd_ = -1;
  bool counted_ = false;
  int64_t attemptBytes_ = 0;

  bool ShouldStop();
  void SizePass();
  void RestoreEntry(RestoreFileInfo* entry, const CStr& source, const CStr& target, int32_t number,
                    CStr& lastDirectory);
  void RestoreLocalEntry(RestoreFileInfo* entry, const CStr& source, const CStr& target, int32_t number);
  void RestoreDiskEntry(RestoreFileInfo* entry, const CStr& source, const CStr& target, int32_t number,
                        CStr& lastDirectory);
  bool RestoreLocalFile(const CStr& target, const CStr& source, RestoreFileInfo* entry, bool counted,
                        int32_t number);
  bool CopyWithRetry(const CStr& target, const CStr& source, int64_t size, bool counted, int32_t number);
  void ClearException(int32_t number);
  static void OnRestoreData(const char* data, uint32_t length, const ZorvikReadProgress& progress);
};
