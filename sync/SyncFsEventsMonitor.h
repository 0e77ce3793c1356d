// SyncFsEventsMonitor: the base of the change sources of folder sync. A
// change source watches the sync folders of the online disks it is asked to
// watch and hands each change it sees, as a SyncFileSystemEvent, to its
// observers (the sync manager, or the manager that forwards to it).
//
// Two sources exist: CloudSyncFsEventsMonitor (changes of the online disks
// themselves, one per manager) and Win32FsEventsMonitor (the local folders,
// one per sync manager).
//
// Lock order: an observable's observer-list lock, then the monitor lock (a
// notification of the online disk calls into a source holding the disk's
// list lock). A source therefore never registers with, or unregisters from,
// a disk while it holds its monitor lock.
#pragma once

#include <cstdint>

#include "core/AsyncThread.h"
#include "core/ZFastMutex.h"
#include "core/ZObservable.h"
#include "sync/SyncFileSystemEvent.h"

class ISyncOwner;

class SyncFsEventsMonitor : public AsyncThread, public ZFastMutex, public ZObservable<SyncFileSystemEvent> {
 public:
  SyncFsEventsMonitor() : AsyncThread("SyncFsEventsMonitor") {}
  // Asks the thread to exit and joins it; the observers are removed.
  ~SyncFsEventsMonitor() override { Stop(); }

  // Watches the sync folders of owner (required: null throws 89).
  virtual void StartWatching(ISyncOwner* owner) = 0;
  // Stops watching the sync folders of owner (required: null throws 89).
  virtual void StopWatching(ISyncOwner* owner) = 0;
  // Stops watching everything.
  virtual void RemoveAllWatches() = 0;
};
