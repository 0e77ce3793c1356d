#include "manager/AsyncDriveMapper.h"

#include "core/ZorvikTrace.h"
#include "manager/ZorvikManager.h"

void AsyncDriveMapper::DoWork(MapDriveJob* job) {
  try {
    if (job->owner == nullptr || !job->bucketManager) return;
    if (job->kind == MapDriveJob::kMap) {
      job->owner->MapDrive(job->bucketManager.get());
    } else if (job->kind == MapDriveJob::kUnmap) {
      job->owner->UnmapDrive(job->bucketManager.get());
    }
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "AsyncDriveMapper::DoWork");
    ZREPORT(2, 2, e, "Error");
  }
}
