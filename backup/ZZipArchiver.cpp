// ZZipArchiver: zip archives through minizip's zip and unzip interfaces.
#include "backup/ZZipArchiver.h"

#include <minizip/unzip.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"

namespace {

constexpr int32_t kMaxEntries = 65535;
constexpr int32_t kPartSizes[] = {4096, 8192, 16384, 32768, 65536, 131072};
constexpr int32_t kLargestPartSize = 262144;
// The largest piece handed to one zipWriteInFileInZip call.
constexpr uint64_t kZipMaxWritePiece = 1u << 30;

}  // namespace

ZZipArchiver::ZZipArchiver() { std::memset(&fileInfo, 0, sizeof fileInfo); }

int32_t ZZipArchiver::GetPartSize(int64_t fileSize) {
  for (int32_t size : kPartSizes) {
    if (fileSize / size < kMaxEntries) return size;
  }
  return kLargestPartSize;
}

void ZZipArchiver::OpenArchive(const CStr& path, int openMode) {
  ZV_ASSERT(!isReadPartOpen);
  OpenNewArchiveHelper(path);
  if (openMode == static_cast<int>(ArchiveMode::Write)) {
    // Made 0600 first; minizip's own open then truncates it and keeps the mode.
    const int fd = OpenArchiveFileForWrite(path.c_str());
    zipFile zip = nullptr;
    if (fd >= 0) {
      close(fd);
      zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    }
    if (zip == nullptr) ThrowOpenFailed(path, errno);
    archiveFileHandle = zip;
    mode = ArchiveMode::Write;
    return;
  }
  unzFile unzip = unzOpen64(path.c_str());
  if (unzip == nullptr) ThrowOpenFailed(path, errno);
  const int status = unzGoToFirstFile(unzip);
  if (status != UNZ_OK) {
    unzClose(unzip);
    ZV_THROW(xFileDecompressFailed, "Failed to read compressed archive: %! (%d)", path, status);
  }
  archiveFileHandle = unzip;
  readFinished = false;
  mode = ArchiveMode::Read;
}

void ZZipArchiver::CloseArchive() {
  if (!BeginCloseArchive()) return;
  const bool written = mode == ArchiveMode::Write;
  int result = ZIP_OK;
  errno = 0;
  if (written) {
    result = zipClose(static_cast<zipFile>(archiveFileHandle), kArchiveComment);
  } else {
    if (isReadPartOpen) unzCloseCurrentFile(static_cast<unzFile>(archiveFileHandle));
    isReadPartOpen = false;
    result = unzClose(static_cast<unzFile>(archiveFileHandle));
  }
  const int error = errno;
  if (result != ZIP_OK) {
    EndCloseArchive(false);
    ZV_THROW(xFileWriteFailed, "Failed to finalize compressed archive \"%!\": %! (%d,%d)", fileName,
             FormatSystemError(error), error, result);
  }
  EndCloseArchive(written);
}

void ZZipArchiver::OpenPart() {
  OpenPartHelper();
  const CStr name = CStrFormat("%010lld", totalWritten);
  const int result = zipOpenNewFileInZip(static_cast<zipFile>(archiveFileHandle), name.c_str(), &fileInfo, nullptr,
                                         0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
  if (result != ZIP_OK) ZV_THROW(xFileWriteFailed, "Failed to open part while compressing \"%!\": %d", fileName, result);
  isPartOpen = true;
}

void ZZipArchiver::Write(const void* data, uint64_t length) {
  WriteHelper();
  const char* bytes = static_cast<const char*>(data);
  uint64_t done = 0;
  while (done < length) {
    const unsigned piece = static_cast<unsigned>(std::min(length - done, kZipMaxWritePiece));
    const int result = zipWriteInFileInZip(static_cast<zipFile>(archiveFileHandle), bytes + done, piece);
    if (result != ZIP_OK) {
      ZV_THROW(xFileWriteFailed, "Failed to write data to the ouput file while compressing \"%!\": %d", fileName,
               result);
    }
    done += piece;
  }
  totalWritten += static_cast<int64_t>(length);
}

void ZZipArchiver::ClosePart() {
  ClosePartHelper();
  isPartOpen = false;
  const int result = zipCloseFileInZip(static_cast<zipFile>(archiveFileHandle));
  if (result != ZIP_OK) ZV_THROW(xFileWriteFailed, "Failed to close part while compressing \"%!\": %d", fileName, result);
}

int64_t ZZipArchiver::Read(void* buffer, int32_t length) {
  ZV_ASSERT(mode == ArchiveMode::Read);
  ZV_ASSERT(archiveFileHandle != NULL);
  if (length <= 0 || readFinished) return 0;
  unzFile unzip = static_cast<unzFile>(archiveFileHandle);
  // An entry without bytes is passed over, so 0 is answered only after the
  // last entry; one call never returns bytes of two entries.
  for (;;) {
    if (!isReadPartOpen) {
      const int status = unzOpenCurrentFile(unzip);
      if (status != UNZ_OK) ZV_THROW(xFileDecompressFailed, "Failed to read archive \"%!\" (%d)", fileName, status);
      isReadPartOpen = true;
    }
    const int count = unzReadCurrentFile(unzip, buffer, static_cast<unsigned>(length));
    if (count < 0) ZV_THROW(xFileDecompressFailed, "Failed to read archive \"%!\" (%d)", fileName, count);
    if (count > 0) {
      totalRead += count;
      return count;
    }
    // The entry is used up; closing it checks its CRC.
    int status = unzCloseCurrentFile(unzip);
    isReadPartOpen = false;
    if (status != UNZ_OK) ZV_THROW(xFileDecompressFailed, "Failed to read archive \"%!\" (%d)", fileName, status);
    status = unzGoToNextFile(unzip);
    if (status == UNZ_END_OF_LIST_OF_FILE) {
      readFinished = true;
      return 0;
    }
    if (status != UNZ_OK) ZV_THROW(xFileDecompressFailed, "Failed to read archive \"%!\" (%d)", fileName, status);
  }
}
