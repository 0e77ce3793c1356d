// SyncManagerFsEventsWatchdog: notices local sync folders that go away and
// come back (a removed drive plugged in again, a folder renamed away and
// back, a file system mounted or unmounted under the folder). When a folder
// is found again, the sync manager restarts its local watches and queues a
// full pass of every folder.
//
// A folder is available when some ancestor of it exists and the folder
// itself is a directory. On a system with one root some ancestor always
// exists, so the watchdog also remembers the file system (device) each
// folder is on: a change of it counts as the folder leaving and coming back.
//
// Threads: its own thread, "SyncManagerFsEventsWatchdog", checks every 2 s;
// the folder marks belong to that thread (CheckFolders is public for tests
// that drive the checks without the thread).
#pragma once

#include <cstdint>
#include <vector>

#include "core/AsyncThread.h"

class SyncManager;
class ISyncOwner;

class SyncManagerFsEventsWatchdog : public AsyncThread {
 public:
  static constexpr uint32_t kCheckIntervalMs = 2000;

  // Both are required (89 "xAssertFailed"); neither is owned.
  SyncManagerFsEventsWatchdog(SyncManager* manager, ISyncOwner* owner);
  ~SyncManagerFsEventsWatchdog() override { Stop(); }

  // Marks every sync folder, by its position in the list, available.
  void ResetFolderMarks();
  // One round of checks; true when a folder came back (the watches were
  // restarted and a full pass queued).
  bool CheckFolders();

 protected:
  void ExecuteAsyncThread() override;

 private:
  struct FolderMark {
    bool available = true;
    bool deviceKnown = false;
    uint64_t device = 0;
  };

  SyncManager* manager_;
  ISyncOwner* owner_;
  std::vector<FolderMark> marks_;
};
