// SyncOwner: what folder sync asks of the owner of an online disk's sync
// folders (the bucket manager): the disk's settings, whose syncConfig list
// names the sync folders, and the disk's file changes, which the cloud
// change source observes.
#pragma once

#include "core/IObservable.h"
#include "onlinedisk/types/FileChangeEvent.h"

class BucketConfig;

class SyncOwner : public IObservable<FileChangeEvent> {
 public:
  // The disk's current settings; never null while the owner runs.
  virtual BucketConfig* GetBucketConfig() = 0;

 protected:
  ~SyncOwner() = default;
};
