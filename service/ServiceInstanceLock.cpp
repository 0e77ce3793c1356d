#include "service/ServiceInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"

namespace {
constexpr mode_t kDataFolderMode = 0700;
constexpr mode_t kLockFileMode = 0600;
}  // namespace

ServiceInstanceLock::~ServiceInstanceLock() {
  if (fd_ >= 0) close(fd_);
}

bool ServiceInstanceLock::Acquire(const CStr& dataFolder) {
  if (fd_ >= 0) return true;
  if (!CreateDirectoryPathForDir(dataFolder, kDataFolderMode)) {
    error_ = errno != 0 ? errno : EACCES;
    return false;
  }
  const CStr path = JoinPath(dataFolder, kLockFileName, true);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kLockFileMode);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error_ = errno;
    close(fd);
    return false;
  }
  fd_ = fd;
  error_ = 0;
  return true;
}
