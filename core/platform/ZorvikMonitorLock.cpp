#include "core/platform/ZorvikMonitorLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CStr MonitorLockPath() { return CStr("/run/lock/zorvik-monitor.lock"); }

bool IsMonitorRunning() { return IsMonitorRunning(MonitorLockPath()); }

bool IsMonitorRunning(const CStr& lockPath) {
  const int fd = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  bool running = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
      flock(fd, LOCK_UN);
    } else {
      running = errno == EWOULDBLOCK;
    }
  }
  close(fd);
  return running;
}
