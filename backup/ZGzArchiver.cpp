// ZGzArchiver: gzip archives through gzdopen, gzwrite, gzflush and gzread.
#include "backup/ZGzArchiver.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"

namespace {

gzFile Handle(void* handle) { return static_cast<gzFile>(handle); }

// zlib's error text without the "<fd:N>: " it puts before it for a file
// opened by descriptor; null or empty: a text of our own.
const char* GzErrorText(const char* text) {
  if (text == nullptr || *text == 0) return "unknown zlib error";
  if (std::strncmp(text, "<fd:", 4) == 0) {
    if (const char* rest = std::strstr(text, ">: ")) return rest + 3;
  }
  return text;
}

// The largest piece handed to one gzwrite call (its length is an unsigned int).
constexpr uint64_t kGzMaxWritePiece = 1u << 30;

}  // namespace

void ZGzArchiver::OpenArchive(const CStr& path, int openMode) {
  OpenNewArchiveHelper(path);
  const bool writing = openMode == static_cast<int>(ArchiveMode::Write);
  const int fd = writing ? OpenArchiveFileForWrite(path.c_str()) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowOpenFailed(path, errno);
  gzFile gz = gzdopen(fd, writing ? "wb" : "rb");
  if (gz == nullptr) {
    const int error = errno;
    close(fd);
    ThrowOpenFailed(path, error);
  }
  archiveFileHandle = gz;
  mode = writing ? ArchiveMode::Write : ArchiveMode::Read;
}

void ZGzArchiver::CloseArchive() {
  if (!BeginCloseArchive()) return;
  const bool written = mode == ArchiveMode::Write;
  errno = 0;
  const int result = gzclose(Handle(archiveFileHandle));
  const int error = errno;
  if (result != Z_OK) {
    EndCloseArchive(false);
    ZV_THROW(xFileWriteFailed, "Failed to finalize compressed archive \"%!\": %! (%d,%d)", fileName,
             FormatSystemError(error), error, result);
  }
  EndCloseArchive(written);
}

void ZGzArchiver::OpenPart() {
  OpenPartHelper();
  isPartOpen = true;
}

void ZGzArchiver::Write(const void* data, uint64_t length) {
  WriteHelper();
  const char* bytes = static_cast<const char*>(data);
  uint64_t done = 0;
  while (done < length) {
    const unsigned piece = static_cast<unsigned>(std::min(length - done, kGzMaxWritePiece));
    errno = 0;
    const int written = gzwrite(Handle(archiveFileHandle), bytes + done, piece);
    if (written <= 0 || static_cast<unsigned>(written) != piece) {
      const int error = errno;
      ZV_THROW(xFileWriteFailed, "Failed to write data to the ouput file while compressing \"%!\": %! (%d)", fileName,
               FormatSystemError(error), error);
    }
    done += piece;
  }
  totalWritten += static_cast<int64_t>(length);
}

void ZGzArchiver::ClosePart() {
  ClosePartHelper();
  isPartOpen = false;
  const int result = gzflush(Handle(archiveFileHandle), Z_FULL_FLUSH);
  if (result != Z_OK) ZV_THROW(xFileWriteFailed, "Failed to close part while compressing \"%!\": %d", fileName, result);
}

int64_t ZGzArchiver::Read(void* buffer, int32_t length) {
  ZV_ASSERT(mode == ArchiveMode::Read);
  ZV_ASSERT(archiveFileHandle != NULL);
  if (length <= 0) return 0;
  errno = 0;
  const int count = gzread(Handle(archiveFileHandle), buffer, static_cast<unsigned>(length));
  const int error = errno;
  // A truncated member ends with 0 and the error Z_BUF_ERROR set, not with -1.
  int status = Z_OK;
  const char* zlibText = count <= 0 ? gzerror(Handle(archiveFileHandle), &status) : nullptr;
  if (count < 0 || status != Z_OK) {
    // Only a failed read or seek of the file sets errno (Z_ERRNO); a damaged
    // or cut archive is named by zlib's own text and status.
    if (status == Z_ERRNO) {
      ZV_THROW(xFileDecompressFailed, "Failed to read archive \"%!\": %! (%d, %d)", fileName,
               FormatSystemError(error), error, count);
    }
    ZV_THROW(xFileDecompressFailed, "Failed to read archive \"%!\": %s (%d, %d)", fileName,
             GzErrorText(zlibText), status, count);
  }
  totalRead += count;
  return count;
}
