// The monitor's single-instance lock: a lock file every running monitor of
// this computer holds (flock, shared by all users like a machine-wide named
// mutex). The service asks whether one runs before it hands a local
// deletion to the monitor instead of deleting itself.
#pragma once

#include "core/CStr.h"

// "/run/lock/zorvik-monitor.lock".
CStr MonitorLockPath();
// True when lockPath (default MonitorLockPath()) is a regular file (not
// followed through a link) that another open file holds a lock on.
bool IsMonitorRunning();
bool IsMonitorRunning(const CStr& lockPath);
