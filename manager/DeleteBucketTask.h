// DeleteBucketTask: deletes an online disk with all its objects from its
// storage account, on a thread of its own ("DeleteBucketTask").
//
// The manager starts one for DeleteBucket and keeps it in its task list
// until the thread has ended; the account's disk list hides the disk while
// the task runs. The thread counts the objects first (the report's total),
// then deletes them one by one (the report's done count), waiting for the
// network whenever it is gone, and finally deletes the empty bucket.
//
// A storage name "bucket/folder" is a disk inside a shared bucket that holds
// other disks too: only the objects under "folder/" are deleted and the
// bucket stays. A bucket is deleted whole only when its name has no "/".
//
// Invariants:
//   1. deletedCount never exceeds the objects listed in the deleting pass;
//      both counts only grow while the task runs.
//   2. No storage call is made once the task was asked to exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "manager/ManagerTaskRetry.h"
#include "manager/types/ManagerTask.h"

class S3Request;

class DeleteBucketTask : public ManagerTask, public AsyncThread {
 public:
  static constexpr int32_t kOperationType = 21;
  static constexpr size_t kMaxKeyLength = 100;

  explicit DeleteBucketTask(ManagerTaskTiming timing = {});
  ~DeleteBucketTask() override;

  // Sets up the request (SSL, the keys cut to 100 characters, the bucket of
  // storageName, the proxy when given) and starts the thread. configure
  // (may be null) adjusts the request last (tests point it at a peer).
  void DeleteBucket(const char* accessKey, const char* secretKey, const char* storageName, const char* proxyURL,
                    const std::function<void(S3Request&)>& configure = nullptr);

  void CancelActiveOperation() override { RequestExit(); }
  bool IsActive() override { return IsRunning(); }
  // When active: type 21, the id, the display name, total objectCount,
  // done deletedCount.
  void AddActiveOperationReport(OperationReport* report) override;
  int32_t GetActiveOperationID() override { return operationID_; }
  void Shutdown() override { Stop(); }
  int32_t GetTaskType() override { return kTaskTypeDeleteBucket; }

  // A copy of the storage name.
  CStr GetBucketName() const { return storageName_; }
  int32_t GetObjectCount() const { return objectCount_.load(); }
  int32_t GetDeletedCount() const { return deletedCount_.load(); }

 protected:
  void ExecuteAsyncThread() override;

 private:
  // One object of a listing pass; false ends the listing.
  static bool OnObject(int32_t isPrefix, const char* name, int64_t size, int64_t modifiedTime, const char* etag,
                       void* self);
  bool CountObject();
  bool DeleteObject(const char* name);

  ManagerTaskTiming timing_;
  const int32_t operationID_;
  std::atomic<int32_t> objectCount_{0};
  std::atomic<int32_t> deletedCount_{0};
  std::unique_ptr<S3Request> request_;
  std::atomic<bool> counting_{false};
  std::atomic<int64_t> startTime_{0};
  CStr storageName_;
  CStr displayName_;
  bool sharedBucket_ = false;
};
