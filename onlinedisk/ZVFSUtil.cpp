#include "onlinedisk/ZVFSUtil.h"

#include <unistd.h>

#include <cerrno>

#include "core/ZVException.h"

namespace {

int CheckedFd(int fd) {
  ZV_ASSERT(-1 != fd);
  return fd;
}

}  // namespace

ZVFSOnFileDataTag::ZVFSOnFileDataTag(int fd) : fd(CheckedFd(fd)) {}

void ZVFSUtil::OnFileData(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  auto* tag = static_cast<ZVFSOnFileDataTag*>(progress.context);
  ZV_ASSERT(NULL != tag);
  while (length > 0) {
    const ssize_t written = ::pwrite(tag->fd, data, length, tag->offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : ENOSPC;
      ZV_THROW(xFileWriteFailed, "File write failed: %d", error);
    }
    data += written;
    length -= static_cast<uint32_t>(written);
    tag->offset += written;
  }
}
