#include "service/ServiceInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/ZorvikOwnFiles.h"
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
    problem_ = dataFolder + " cannot be made: " + FormatSystemError(error_);
    return false;
  }
  const CStr path = JoinPath(dataFolder, kLockFileName, true);
  const int fd = OpenOwnFile(path, O_RDWR | O_CREAT, kLockFileMode, &problem_);
  if (fd < 0) {
    error_ = errno;
    problem_ = path + " " + problem_;
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error_ = errno;
    problem_ = path + " " + FormatSystemError(error_);
    close(fd);
    return false;
  }
  fd_ = fd;
  error_ = 0;
  problem_.Empty();
  return true;
}
