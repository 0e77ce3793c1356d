// AsyncDriveMapper: the manager's drive-mapping thread.
//
// Mounting and unmounting an online disk's drive can take long, so the
// manager never does it on its think step: it queues a MapDriveJob here and
// the thread "AsyncDriveMapper" runs the jobs one at a time, oldest first,
// through the manager's MapDrive and UnmapDrive (which take no manager lock).
// A caller holding the manager's lock uses WaitIdle to be sure an unmap it
// queued has run before it removes the disk.
//
// Invariants:
//   1. A job holds its own reference to the bucket manager, so a disk a job
//      still names is never freed under it; a disk that is being shut down is
//      skipped by map jobs.
//   2. Jobs still queued when the mapper is destroyed are deleted, not run.
#pragma once

#include <cstdint>
#include <memory>

#include "core/ZBackgroundWorker.h"

class BucketManager;
class ZorvikManager;

// One queued job; the worker deletes it after it ran.
struct MapDriveJob {
  static constexpr int32_t kMap = 0;
  static constexpr int32_t kUnmap = 1;

  MapDriveJob(ZorvikManager* owner, std::shared_ptr<BucketManager> bucketManager, int32_t kind)
      : owner(owner), bucketManager(std::move(bucketManager)), kind(kind) {}

  ZorvikManager* owner;
  std::shared_ptr<BucketManager> bucketManager;
  int32_t kind;  // kMap, kUnmap; any other value does nothing
  MapDriveJob* prev = nullptr;
  MapDriveJob* next = nullptr;
};

class AsyncDriveMapper : public ZBackgroundWorker<MapDriveJob> {
 public:
  explicit AsyncDriveMapper(ZorvikManager* owner) : ZBackgroundWorker<MapDriveJob>("AsyncDriveMapper"), owner_(owner) {}
  ~AsyncDriveMapper() override { Stop(); }

  void QueueMap(std::shared_ptr<BucketManager> bucketManager) {
    QueueJob(new MapDriveJob(owner_, std::move(bucketManager), MapDriveJob::kMap));
  }
  void QueueUnmap(std::shared_ptr<BucketManager> bucketManager) {
    QueueJob(new MapDriveJob(owner_, std::move(bucketManager), MapDriveJob::kUnmap));
  }
  // Drops the queued jobs of one disk (after a WaitIdle time-out).
  int32_t DropJobsOf(const BucketManager* bucketManager) {
    return DropJobsIf([&](const MapDriveJob& job) { return job.bucketManager.get() == bucketManager; });
  }

 protected:
  void DoWork(MapDriveJob* job) override;

 private:
  ZorvikManager* owner_;
};
