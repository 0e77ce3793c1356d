// ISyncOwner: what folder sync asks of the online disk that owns it (the
// bucket manager, which lives in a higher layer and implements this).
//
// The sync job calls these on the sync worker thread after it changed either
// side of a sync folder; implementations do their own locking and never
// throw back into the pass. The cloud change source observes the disk's
// file changes through the owner (AddObserver with the disk's bucketID as
// id, RemoveObserver); an owner that keeps its observers in a
// ZObservable<FileChangeEvent> forwards the two calls to it.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/IObservable.h"
#include "onlinedisk/types/FileChangeEvent.h"

class BucketConfig;

class ISyncOwner : public IObservable<FileChangeEvent> {
 public:
  virtual ~ISyncOwner() = default;

  // The pass changed the online disk at path (the disk's "/" separated
  // path; "/" for the root); secondPath is the source of a move, else empty;
  // change is an fso code (1 modified, 2 deleted, 3 moved, 4 created).
  // Passed on to the mounted drive.
  virtual void NotifyExternalFileChange(const CStr& path, const CStr& secondPath, int32_t change) = 0;
  // A local path was synced (fse 1 folder, 2 file; fso as above): the
  // monitor refreshes its overlay icon.
  virtual void OnFileSync(const CStr& path, int32_t fse, int32_t fso) = 0;
  // A local path the pass wants deleted while a monitor runs on this
  // computer: the monitor moves it to the trash on the user's behalf.
  virtual void OnMoveToTrashOrDelete(const CStr& path) = 0;
  // The disk's settings (retryCount, its cache folder, the owner's global
  // settings); null before the disk is configured.
  virtual BucketConfig* GetBucketConfig() = 0;
};
