// ZorvikArk: the three instances of Archive and the format-sniffing UnArchive.
#include "backup/ZorvikArk.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "backup/ZBz2Archiver.h"
#include "backup/ZGzArchiver.h"
#include "backup/ZZipArchiver.h"
#include "backup/ZorvikArkImp.h"
#include "core/platform/ZorvikPosixPath.h"

namespace ZorvikArk {

template void Archive<ZZipArchiver>(const CStr&, const CStr&, int64_t&);
template void Archive<ZGzArchiver>(const CStr&, const CStr&, int64_t&);
template void Archive<ZBz2Archiver>(const CStr&, const CStr&, int64_t&);

namespace detail {

void CloseAfterFailure(ZArchiverBase& archiver) {
  try {
    archiver.CloseArchive();
  } catch (ZVException& e) {
    ZREPORT(4, 1, e, "Closing the archive after a failure failed too");
  }
}

}  // namespace detail

namespace {

constexpr int32_t kUnArchiveReadSize = 1048576;

// The archiver for the first bytes of an archive, or null.
std::unique_ptr<ZArchiverBase> ArchiverFor(const unsigned char header[4]) {
  if (header[0] == 0x1F && header[1] == 0x8B) return std::make_unique<ZGzArchiver>();
  if (header[0] == 'P' && header[1] == 'K') return std::make_unique<ZZipArchiver>();
  if (header[0] == 'B' && header[1] == 'Z' && header[2] == 'h') return std::make_unique<ZBz2Archiver>();
  return nullptr;
}

}  // namespace

void UnArchive(const CStr& archivePath, const CStr& destFilename) {
  try {
    int destination = OpenArchiveFileForWrite(destFilename.c_str());
    if (destination < 0) {
      const int error = errno;
      ZV_THROW(xFileOpenFailed, "Failed to open local backup database for write %!: %! (%d)", destFilename,
               FormatSystemError(error), error);
    }
    std::unique_ptr<ZArchiverBase> archiver;
    try {
      unsigned char header[4] = {};
      ReadHeader(archivePath.c_str(), header);
      archiver = ArchiverFor(header);
      if (!archiver) {
        ZV_THROW(xFileDecompressFailed,
                 "Failed to read compressed local backup database (unknown compression type): %!", archivePath);
      }
      archiver->OpenArchive(archivePath, static_cast<int>(ArchiveMode::Read));
      std::vector<char> buffer(kUnArchiveReadSize);
      for (int64_t n; (n = archiver->Read(buffer.data(), kUnArchiveReadSize)) > 0;) {
        if (!WriteAll(destination, buffer.data(), static_cast<size_t>(n))) {
          const int error = errno;
          ZV_THROW(xFileWriteFailed, "Failed to write local backup database %!: %! (%d)", destFilename,
                   FormatSystemError(error), error);
        }
      }
      archiver->CloseArchive();
      const int closed = close(destination);
      destination = -1;
      if (closed != 0) {
        const int error = errno;
        ZV_THROW(xFileWriteFailed, "Failed to write local backup database %!: %! (%d)", destFilename,
                 FormatSystemError(error), error);
      }
    } catch (ZVException& e) {
      if (archiver) detail::CloseAfterFailure(*archiver);
      if (destination >= 0) close(destination);
      e.AddStackFrame(__FILE__, __LINE__, "ZorvikArk::UnArchive");
      throw;
    }
  } catch (ZVException& e) {
    UnlinkUTF8(destFilename.c_str());
    e.AddStackFrame(__FILE__, __LINE__, "ZorvikArk::UnArchive");
    throw ZVException(e);
  }
}

}  // namespace ZorvikArk
