#include "core/platform/ZorvikMonitorLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr const char* kMonitorLockName = "zorvik-monitor.lock";

// The folder's name as a user id, or -1.
long UserOfFolderName(const char* name) {
  if (name[0] < '0' || name[0] > '9') return -1;
  char* end = nullptr;
  const long uid = std::strtol(name, &end, 10);
  return *end == '\0' ? uid : -1;
}

// Whether the monitor lock in the runtime folder uid of the folder root
// (open, a folder) is held, and only that user can have made and hold it.
bool IsUsersMonitorLockHeld(int root, const char* name, long uid) {
  const int folder = openat(root, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  struct stat info;
  bool held = false;
  // Nobody else can put a file in the folder, nor open the file to lock it.
  if (fstat(folder, &info) == 0 && info.st_uid == static_cast<uid_t>(uid) && (info.st_mode & 022) == 0) {
    const int fd = openat(folder, kMonitorLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
      if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == static_cast<uid_t>(uid) &&
          (info.st_mode & 077) == 0) {
        // Monitors hold the lock shared: only an exclusive probe sees them.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
          flock(fd, LOCK_UN);
        } else {
          held = errno == EWOULDBLOCK;
        }
      }
      close(fd);
    }
  }
  close(folder);
  return held;
}

}  // namespace

ZLockFile::~ZLockFile() {
  if (fd_ >= 0) close(fd_);
}

bool ZLockFile::Open(const CStr& path) {
  if (fd_ >= 0) return true;
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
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

CStr RuntimeFoldersRoot() { return CStr("/run/user"); }

CStr MonitorLockPath() {
  return CStrFormat("%!/%u/%s", RuntimeFoldersRoot(), static_cast<unsigned>(geteuid()), kMonitorLockName);
}

bool IsMonitorRunning() { return IsMonitorRunning(RuntimeFoldersRoot()); }

bool IsMonitorRunning(const CStr& runtimeRoot) {
  const int root = open(runtimeRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return false;
  const int listed = dup(root);
  DIR* entries = listed >= 0 ? fdopendir(listed) : nullptr;
  if (entries == nullptr && listed >= 0) close(listed);
  bool running = false;
  if (entries != nullptr) {
    while (const dirent* entry = readdir(entries)) {
      const long uid = UserOfFolderName(entry->d_name);
      if (uid >= 0 && IsUsersMonitorLockHeld(root, entry->d_name, uid)) {
        running = true;
        break;
      }
    }
    closedir(entries);
  }
  close(root);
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
