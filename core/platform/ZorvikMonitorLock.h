// The monitor's single-instance locks: lock files held through flock.
//
// Every running monitor holds (shared) the lock MonitorLockPath() in its
// user's runtime folder, like a machine-wide named mutex that exists while
// a monitor runs. The service asks whether any monitor runs
// (IsMonitorRunning) before it hands a local deletion to the monitor
// instead of deleting itself; it counts only a lock that no other user can
// have made or can hold: in a runtime folder of its user that nobody else
// can write, itself that user's and open to nobody else. (flock needs only
// a file one can open: a lock in a shared folder, or readable by others,
// would let any user make the service believe a monitor runs.) The
// monitor's per-desktop locks use ZLockFile too, in the user's runtime
// folder.
#pragma once

#include "core/CStr.h"

// A lock file of this process: one open file whose flock lock is held until
// Unlock or the object's end. Not thread-safe: one owner thread.
class ZLockFile {
 public:
  ZLockFile() = default;
  ~ZLockFile();
  ZLockFile(const ZLockFile&) = delete;
  ZLockFile& operator=(const ZLockFile&) = delete;

  // Opens path, creating it (mode 0600) when missing; never through a
  // symbolic link, and only a regular file. False when it cannot.
  bool Open(const CStr& path);
  bool IsOpen() const { return fd_ >= 0; }
  // Takes the lock without waiting; false when another open file holds a
  // lock that conflicts (or the file is not open).
  bool TryLock(bool exclusive);
  void Unlock();

 private:
  int fd_ = -1;
};

// Where the users' runtime folders are: "/run/user", one "<uid>" folder each.
CStr RuntimeFoldersRoot();
// "<RuntimeFoldersRoot()>/<this user's id>/zorvik-monitor.lock".
CStr MonitorLockPath();
// True when a monitor of any user holds its lock under runtimeRoot (default
// RuntimeFoldersRoot()): a regular file "<uid>/zorvik-monitor.lock", not
// reached through a link, in a folder of that user that nobody else can
// write, the file that user's with no bit for anybody else, on which
// another open file holds a lock, shared or exclusive.
bool IsMonitorRunning();
bool IsMonitorRunning(const CStr& runtimeRoot);
// Takes the shared lock every running monitor holds on lockPath; a few
// short tries, since a probe of IsMonitorRunning holds it exclusively for a
// moment. False when it could not be taken (the monitor runs without it).
bool HoldMonitorRunningLock(ZLockFile& lock, const CStr& lockPath = MonitorLockPath());
