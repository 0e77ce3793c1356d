#include "core/platform/ZorvikMonitorLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

ZLockFile::~ZLockFile() {
  if (fd_ >= 0) close(fd_);
}

bool ZLockFile::Open(const CStr& path) {
  if (fd_ >= 0) return true;
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool ZLockFile::TryLock(bool exclusive) {
  return fd_ >= 0 && flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

void ZLockFile::Unlock() {
  if (fd_ >= 0) flock(fd_, LOCK_UN);
}

CStr MonitorLockPath() { return CStr("/run/lock/zorvik-monitor.lock"); }

bool IsMonitorRunning() { return IsMonitorRunning(MonitorLockPath()); }

bool IsMonitorRunning(const CStr& lockPath) {
  const int fd = open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info;
  bool running = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // Monitors hold the lock shared: only an exclusive probe sees them.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      flock(fd, LOCK_UN);
    } else {
      running = errno == EWOULDBLOCK;
    }
  }
  close(fd);
  return running;
}

bool HoldMonitorRunningLock(ZLockFile& lock, const CStr& lockPath) {
  if (!lock.Open(lockPath)) return false;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (lock.TryLock(false)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}
