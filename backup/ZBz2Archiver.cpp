// ZBz2Archiver: bzip2 archives through libbzip2's stdio interface.
#include "backup/ZBz2Archiver.h"

#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"

namespace {

constexpr int kBlockSize100k = 1;
constexpr int kDefaultWorkFactor = 0;
// The largest piece handed to one BZ2_bzWrite call (its length is an int).
constexpr uint64_t kBz2MaxWritePiece = 1u << 30;

}  // namespace

ZBz2Archiver::~ZBz2Archiver() { delete[] unusedBuffer; }

int32_t ZBz2Archiver::GetPartSize(int64_t) { return kPartSize; }

void ZBz2Archiver::OpenArchive(const CStr& path, int openMode) {
  OpenNewArchiveHelper(path);
  const bool writing = openMode == static_cast<int>(ArchiveMode::Write);
  FILE* file = nullptr;
  if (writing) {
    const int fd = OpenArchiveFileForWrite(path.c_str());
    if (fd >= 0) {
      file = fdopen(fd, "wb");
      if (file == nullptr) close(fd);
    }
  } else {
    file = OpenFileUTF8(path.c_str(), "rb");
  }
  if (file == nullptr) ThrowOpenFailed(path, errno);
  if (!writing) {
    if (unusedBuffer == nullptr) unusedBuffer = new char[kUnusedBufferSize];
    unusedCount = 0;
  }
  archiveFileHandle = file;
  mode = writing ? ArchiveMode::Write : ArchiveMode::Read;
}

// libbz2 keeps a write stream, and its buffers, when its file shows an
// error; the mark is cleared first so that the abandoning close frees it.
// The archive has failed already: the caller reports that.
void ZBz2Archiver::AbandonWriteStream(void* stream) {
  clearerr(File());
  int bzerror = BZ_OK;
  BZ2_bzWriteClose(&bzerror, static_cast<BZFILE*>(stream), 1, nullptr, nullptr);
}

void ZBz2Archiver::CloseReadStream() {
  int bzerror = BZ_OK;
  BZ2_bzReadClose(&bzerror, static_cast<BZFILE*>(bzFileHandle));
  bzFileHandle = nullptr;
  ZV_ASSERT(BZ_OK == bzerror);
}

void ZBz2Archiver::CloseArchive() {
  if (!BeginCloseArchive()) return;
  const bool written = mode == ArchiveMode::Write;
  bool leftOpen = false;
  if (bzFileHandle != nullptr) {
    if (written) {
      // A part the helper could not close: abandon its stream.
      AbandonWriteStream(static_cast<BZFILE*>(bzFileHandle));
      bzFileHandle = nullptr;
      leftOpen = true;
    } else {
      try {
        CloseReadStream();
      } catch (ZVException&) {
        fclose(File());
        EndCloseArchive(false);
        throw;
      }
    }
  }
  errno = 0;
  const int result = fclose(File());
  const int error = errno;
  if (leftOpen || result != 0) {
    EndCloseArchive(false);
    if (leftOpen) ZV_THROW(xFileWriteFailed, "%s", "bzFileHandle left open");
    ZV_THROW(xFileWriteFailed, "Failed to finalize compressed archive \"%!\": %! (%d, %d)", fileName,
             FormatSystemError(error), error, result);
  }
  EndCloseArchive(written);
}

void ZBz2Archiver::OpenPart() {
  OpenPartHelper();
  int bzerror = BZ_OK;
  BZFILE* stream = BZ2_bzWriteOpen(&bzerror, File(), kBlockSize100k, 0, kDefaultWorkFactor);
  if (stream == nullptr || bzerror != BZ_OK) {
    if (stream != nullptr) BZ2_bzWriteClose(&bzerror, stream, 1, nullptr, nullptr);
    ZV_THROW(xFileOpenFailed, "Failed to open archive \"%!\" (%d)", fileName, bzerror);
  }
  bzFileHandle = stream;
  isPartOpen = true;
}

void ZBz2Archiver::Write(const void* data, uint64_t length) {
  WriteHelper();
  char* bytes = const_cast<char*>(static_cast<const char*>(data));  // BZ2_bzWrite does not change them
  uint64_t done = 0;
  while (done < length) {
    const int piece = static_cast<int>(std::min(length - done, kBz2MaxWritePiece));
    int bzerror = BZ_OK;
    BZ2_bzWrite(&bzerror, static_cast<BZFILE*>(bzFileHandle), bytes + done, piece);
    if (bzerror != BZ_OK) {
      ZV_THROW(xFileWriteFailed, "Failed to write data to the ouput file while compressing \"%!\" (%d)", fileName,
               bzerror);
    }
    done += static_cast<uint64_t>(piece);
  }
  totalWritten += static_cast<int64_t>(length);
}

void ZBz2Archiver::ClosePart() {
  ClosePartHelper();
  ZV_ASSERT(bzFileHandle);
  BZFILE* stream = static_cast<BZFILE*>(bzFileHandle);
  int bzerror = BZ_IO_ERROR;
  errno = 0;
  if (ferror(File()) == 0) BZ2_bzWriteClose(&bzerror, stream, 0, nullptr, nullptr);
  const int error = errno;
  bzFileHandle = nullptr;
  isPartOpen = false;
  if (bzerror != BZ_OK) {
    // A close that failed has not freed the stream.
    AbandonWriteStream(stream);
    ZV_THROW(xFileWriteFailed, "Failed to finalize part in compressed archive \"%!\": %! (%d, %d)", fileName,
             FormatSystemError(error), error, bzerror);
  }
}

int64_t ZBz2Archiver::Read(void* buffer, int32_t length) {
  ZV_ASSERT(mode == ArchiveMode::Read);
  ZV_ASSERT(archiveFileHandle != NULL);
  if (length <= 0) return 0;
  // An empty stream ends with no bytes: go on with the next one, so that 0
  // is answered only at the end of the file.
  for (;;) {
    if (bzFileHandle == nullptr) {
      if (unusedCount == 0) {
        const int c = fgetc(File());
        if (c == EOF) {
          if (ferror(File())) {
            const int error = errno;
            ZV_THROW(xFileDecompressFailed, "Failed to read archive \"%!\": (%d, %d)", fileName, BZ_IO_ERROR, error);
          }
          return 0;
        }
        ungetc(c, File());
      }
      int bzerror = BZ_OK;
      BZFILE* stream = BZ2_bzReadOpen(&bzerror, File(), 0, 0, unusedCount > 0 ? unusedBuffer : nullptr, unusedCount);
      if (stream == nullptr || bzerror != BZ_OK) {
        if (stream != nullptr) BZ2_bzReadClose(&bzerror, stream);
        ZV_THROW(xFileOpenFailed, "Failed to open part in archive \"%!\" (%d)", fileName, bzerror);
      }
      bzFileHandle = stream;
      unusedCount = 0;
    }
    int bzerror = BZ_OK;
    const int count = BZ2_bzRead(&bzerror, static_cast<BZFILE*>(bzFileHandle), buffer, length);
    if (bzerror == BZ_OK) {
      totalRead += count;
      return count;
    }
    if (bzerror != BZ_STREAM_END) {
      ZV_THROW(xFileDecompressFailed, "Failed to read archive \"%!\": (%d, %d)", fileName, bzerror, count);
    }
    void* unused = nullptr;
    int unusedLength = 0;
    BZ2_bzReadGetUnused(&bzerror, static_cast<BZFILE*>(bzFileHandle), &unused, &unusedLength);
    if (unusedLength > 0) {
      ZV_ASSERT(unusedBuffer);
      std::memmove(unusedBuffer, unused, static_cast<size_t>(unusedLength));
    }
    unusedCount = unusedLength;
    CloseReadStream();
    if (count > 0) {
      totalRead += count;
      return count;
    }
  }
}
