// Win32FsEventsMonitor: the local change source of one sync manager. It
// keeps one watch per local sync folder of the disks it is asked to watch
// and opens each folder to check that it can be watched; a folder that
// cannot be opened is dropped with a trace line.
//
// It reads no change notification and never passes an event to its
// observer: local changes reach the sync through the sync manager's full
// passes (at start and reconfiguration, after changes from elsewhere, and
// when the watchdog sees a folder come back).
//
// Threads: StartWatching, StopWatching and RemoveAllWatches run on the
// service thread or the sync watchdog, under the monitor lock.
//
// Invariants:
//   1. Every watch in the list holds an open descriptor of its folder
//      between OpenWatches and the next StartWatching, StopWatching or
//      RemoveAllWatches; a watch whose folder could not be opened is not in
//      the list.
//   2. The thread runs only while watches are open.
#pragma once

#include <cstdint>
#include <vector>

#include "core/CStr.h"
#include "core/ZorvikList.h"
#include "sync/SyncFsEventsMonitor.h"

// One watched local folder.
struct Win32FsEventsWatchFolder {
  ~Win32FsEventsWatchFolder() { CloseHandle(); }
  void CloseHandle();

  int folder = -1;  // open descriptor of the folder, -1 when closed
  int32_t bucketID = 0;
  CStr localPath;   // without a trailing separator
  CStr remotePath;  // without a trailing "/"
  Win32FsEventsWatchFolder* prev = nullptr;
  Win32FsEventsWatchFolder* next = nullptr;
};

class Win32FsEventsMonitor : public SyncFsEventsMonitor {
 public:
  Win32FsEventsMonitor() = default;
  // RemoveAllWatches.
  ~Win32FsEventsMonitor() override;

  void StartWatching(ISyncOwner* owner) override;
  void StopWatching(ISyncOwner* owner) override;
  void RemoveAllWatches() override;
  // Asks the thread to exit and joins it, when it was started.
  void ShutdownThreadIfRunning();

  int32_t GetWatchFolderCount() const { return watchFolders_.GetCount(); }
  // The local paths of the watches, in list order.
  std::vector<CStr> GetWatchedPaths();

 protected:
  // Returns at once: no change notification is read.
  void ExecuteAsyncThread() override {}

 private:
  void OpenWatches();

  ZorvikList<Win32FsEventsWatchFolder, ZNullMutex> watchFolders_;  // under the monitor lock
};
