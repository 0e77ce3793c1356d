// The monitor's single-instance locks: lock files held through flock.
//
// The machine-wide one, MonitorLockPath(), is held (shared) by every running
// monitor of this computer, whatever its user, like a machine-wide named
// mutex that exists while a monitor runs. The service asks whether one runs
// before it hands a local deletion to the monitor instead of deleting
// itself. The monitor's per-desktop locks use ZLockFile too, in the user's
// runtime folder.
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

  // Opens path, creating it (mode 0644) when missing; never through a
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

// "/run/lock/zorvik-monitor.lock".
CStr MonitorLockPath();
// True when lockPath (default MonitorLockPath()) is a regular file (not
// followed through a link) on which another open file holds a lock, shared
// or exclusive.
bool IsMonitorRunning();
bool IsMonitorRunning(const CStr& lockPath);
// Takes the shared lock every running monitor holds on lockPath; a few
// short tries, since a probe of IsMonitorRunning holds it exclusively for a
// moment. False when it could not be taken (the monitor runs without it).
bool HoldMonitorRunningLock(ZLockFile& lock, const CStr& lockPath = MonitorLockPath());
