// ZArchiverBase: the state checks shared by the formats and the verification
// read of a new archive.
#include "backup/ZArchiverBase.h"

#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"

namespace {

constexpr int32_t kVerifyReadSize = 1048576;

}  // namespace

int OpenArchiveFileForWrite(const char* path) {
  return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
}

ZArchiverBase::~ZArchiverBase() = default;

int32_t ZArchiverBase::GetPartSize(int64_t) { return kDefaultPartSize; }

void ZArchiverBase::OpenNewArchiveHelper(const CStr& path) {
  ZV_ASSERT(this->mode == ArchiveMode::Closed);
  ZV_ASSERT(!isPartOpen);
  fileName = path;
  totalWritten = 0;
  totalRead = 0;
}

void ZArchiverBase::OpenPartHelper() {
  ZV_ASSERT(mode == ArchiveMode::Write);
  ZV_ASSERT(!isPartOpen);
  ZV_ASSERT(archiveFileHandle != NULL);
}

void ZArchiverBase::WriteHelper() {
  ZV_ASSERT(mode == ArchiveMode::Write);
  ZV_ASSERT(isPartOpen);
  ZV_ASSERT(archiveFileHandle != NULL);
}

void ZArchiverBase::ClosePartHelper() { WriteHelper(); }

void ZArchiverBase::CloseArchiveHelper() {
  if (!isPartOpen) return;
  try {
    ZV_ASSERT(mode == ArchiveMode::Write);
    ClosePart();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZArchiverBase::CloseArchiveHelper");
    ZREPORT(2, 2, e, "Error");
    isPartOpen = false;
  }
}

bool ZArchiverBase::BeginCloseArchive() {
  CloseArchiveHelper();
  if (mode == ArchiveMode::Closed) {
    ZV_ASSERT(!archiveFileHandle);
    return false;
  }
  ZV_ASSERT(archiveFileHandle);
  return true;
}

void ZArchiverBase::EndCloseArchive(bool written) {
  archiveFileHandle = nullptr;
  mode = ArchiveMode::Closed;
  if (written) VerifyWrittenArchive();
}

void ZArchiverBase::ThrowOpenFailed(const CStr& path, int error) {
  ZV_THROW(xFileOpenFailed, "Failed to open archive \"%!\": %! (%d)", path, FormatSystemError(error), error);
}

void ZArchiverBase::VerifyWrittenArchive() {
  std::unique_ptr<ZArchiverBase> reader = NewReader();
  try {
    reader->OpenArchive(fileName, static_cast<int>(ArchiveMode::Read));
  } catch (ZVException& e) {
    ZV_THROW(xFileOpenFailed, "Failed to open newly created archive for verification \"%!\": %! (%d)", fileName,
             e.GetErrorDetails(), e.GetCode());
  }
  std::vector<char> buffer(kVerifyReadSize);
  int64_t total = 0;
  try {
    for (int64_t n; (n = reader->Read(buffer.data(), kVerifyReadSize)) > 0;) total += n;
    reader->CloseArchive();
  } catch (ZVException& e) {
    try {
      reader->CloseArchive();
    } catch (ZVException&) {
      // The read failure is the one that matters.
    }
    ZV_THROW(xFileDecompressFailed, "Failed to verify newly created archive \"%!\": %! (%d)", fileName,
             e.GetErrorDetails(), e.GetCode());
  }
  if (total != totalWritten) {
    ZV_THROW(xFileDecompressFailed, "Failed to verify newly created archive \"%!\": %s (%d)", fileName,
             "length differs", static_cast<int32_t>(total));
  }
}
