#include "sync/SyncManagerFsEventsWatchdog.h"

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "sync/SyncManager.h"
#include "sync/ISyncOwner.h"

SyncManagerFsEventsWatchdog::SyncManagerFsEventsWatchdog(SyncManager* manager, ISyncOwner* owner)
    : AsyncThread("SyncManagerFsEventsWatchdog"), manager_(manager), owner_(owner) {
  ZV_ASSERT(manager != nullptr);
  ZV_ASSERT(owner != nullptr);
}

void SyncManagerFsEventsWatchdog::ResetFolderMarks() {
  const BucketConfig* config = owner_->GetBucketConfig();
  marks_.clear();
  if (config == nullptr) return;
  marks_.assign(static_cast<size_t>(config->syncConfig.GetCount()), FolderMark{});
  size_t i = 0;
  for (BackupDirectoryConfig* folder = config->syncConfig.GetHead(); folder != nullptr;
       folder = config->syncConfig.Next(folder), ++i) {
    uint64_t device = 0;
    if (manager_->GetEnvironment().probeFolder(folder->directoryName.GetValue(), &device)) {
      marks_[i].deviceKnown = true;
      marks_[i].device = device;
    }
  }
}

bool SyncManagerFsEventsWatchdog::CheckFolders() {
  const BucketConfig* config = owner_->GetBucketConfig();
  bool cameBack = false;
  if (config == nullptr) return false;
  size_t i = 0;
  for (BackupDirectoryConfig* folder = config->syncConfig.GetHead(); folder != nullptr;
       folder = config->syncConfig.Next(folder), ++i) {
    if (i >= marks_.size()) marks_.resize(i + 1);
    FolderMark& mark = marks_[i];
    uint64_t device = 0;
    if (!manager_->GetEnvironment().probeFolder(folder->directoryName.GetValue(), &device)) {
      mark.available = false;
      continue;
    }
    // Another file system under the same path is the folder leaving and
    // coming back.
    const bool otherDevice = mark.deviceKnown && mark.device != device;
    const bool returned = !mark.available || otherDevice;
    mark.available = true;
    mark.deviceKnown = true;
    mark.device = device;
    if (returned) {
      cameBack = true;
      manager_->RestartFolderWatches();
      manager_->SyncBucket(false);
    }
  }
  return cameBack;
}

void SyncManagerFsEventsWatchdog::ExecuteAsyncThread() {
  ResetFolderMarks();
  const auto& sleepMs = manager_->GetEnvironment().sleepMs;
  while (!IsExitRequested()) {
    CheckFolders();
    for (uint32_t waited = 0; waited < kCheckIntervalMs && !IsExitRequested(); waited += SyncManager::kWaitStepMs) {
      sleepMs(SyncManager::kWaitStepMs);
    }
  }
}
