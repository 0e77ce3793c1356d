#include "core/ZorvikOwnFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/ZorvikPort.h"

namespace {

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

}  // namespace

CStr OwnEntryProblem(const struct stat& status, bool folder) {
  if (S_ISLNK(status.st_mode)) return CStr("is a symbolic link");
  if (folder && !S_ISDIR(status.st_mode)) return CStr("is not a folder");
  if (!folder && !S_ISREG(status.st_mode)) return CStr("is not a regular file");
  if (status.st_uid != geteuid()) {
    return CStrFormat("belongs to another user (uid %u)", static_cast<unsigned>(status.st_uid));
  }
  if ((status.st_mode & kWritableByOthers) != 0) {
    return CStrFormat("can be written by other users (mode %04o)", static_cast<unsigned>(status.st_mode & 07777));
  }
  return CStr();
}

int OpenOwnFile(const CStr& path, int flags, mode_t createMode, CStr* problem) {
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, createMode);
  if (fd < 0) {
    const int err = errno;
    if (problem != nullptr) {
      // ELOOP: a link at the last component. ENXIO: a FIFO without reader
      // (or a device without driver) opened for writing.
      *problem = err == ELOOP ? CStr("is a symbolic link")
                 : err == ENXIO ? CStr("is not a regular file")
                                : CStr("cannot be opened: ") + FormatSystemError(err);
    }
    errno = err;
    return -1;
  }
  struct stat status;
  CStr why = fstat(fd, &status) != 0 ? CStr("cannot be read: ") + FormatSystemError(errno) : OwnEntryProblem(status, false);
  if (why.IsEmpty()) {
    const int mode = fcntl(fd, F_GETFL);
    if (mode == -1 || fcntl(fd, F_SETFL, mode & ~O_NONBLOCK) != 0) why = CStr("cannot be read: ") + FormatSystemError(errno);
  }
  if (!why.IsEmpty()) {
    close(fd);
    if (problem != nullptr) *problem = why;
    errno = EPERM;
    return -1;
  }
  return fd;
}
