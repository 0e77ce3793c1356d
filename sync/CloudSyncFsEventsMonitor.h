// CloudSyncFsEventsMonitor: the change source that turns the online disks'
// own change notifications (changes made through this computer's disk
// layers and changes reported by other computers) into SyncFileSystemEvents
// of the sync folders they touch. The manager makes one, observes it and
// forwards every event to the sync manager of the event's bucketID; each
// bucket manager asks it to watch its sync folders while it runs.
//
// Threads: OnEvent runs on whatever thread notifies the disk's observers and
// notifies this monitor's observers there, holding the monitor lock and the
// watch list's lock. StartWatching, StopWatching and RemoveAllWatches run on
// the service thread; they register with and unregister from the owners
// outside the monitor lock (see SyncFsEventsMonitor for the lock order).
// The monitor's own thread is never started.
//
// Invariants:
//   1. The monitor is registered as file-change observer (with the bucketID
//      as id) exactly with the owners in registered_, each at most once.
//   2. Watch folders keep their paths without a trailing separator (a root
//      becomes the empty text), so a prefix plus separator test finds the
//      entries below them.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/CStr.h"
#include "core/IObserver.h"
#include "core/ZorvikList.h"
#include "onlinedisk/types/FileChangeEvent.h"
#include "sync/SyncFsEventsMonitor.h"

// One watched sync folder.
struct CloudSyncFsEventsWatchFolder {
  int32_t bucketID = 0;
  CStr localPath;   // directoryName without a trailing separator
  CStr remotePath;  // basePath without a trailing "/"
  CloudSyncFsEventsWatchFolder* prev = nullptr;
  CloudSyncFsEventsWatchFolder* next = nullptr;
};

class CloudSyncFsEventsMonitor : public SyncFsEventsMonitor, public IObserver<FileChangeEvent> {
 public:
  CloudSyncFsEventsMonitor() = default;
  // RemoveAllWatches.
  ~CloudSyncFsEventsMonitor() override;

  void StartWatching(ISyncOwner* owner) override;
  void StopWatching(ISyncOwner* owner) override;
  void RemoveAllWatches() override;

  // A change of the disk of bucket bucketID (the id this monitor registered
  // with); event is taken over and deleted.
  void OnEvent(int32_t bucketID, FileChangeEvent* event) override;

  int32_t GetWatchFolderCount() const { return watchFolders_.GetCount(); }

 protected:
  void ExecuteAsyncThread() override {}

 private:
  void HandleChange(int32_t bucketID, const FileChangeEvent& change);

  // Locked by its own ZFastMutex; changed only under the monitor lock too.
  ZorvikList<CloudSyncFsEventsWatchFolder, ZFastMutex> watchFolders_;
  // The owners this monitor registered with, and the id it registered
  // under (invariant 1).
  struct Registration {
    ISyncOwner* owner;
    int32_t bucketID;
  };
  std::mutex registeredLock_;
  std::vector<Registration> registered_;
};
