// ZGzArchiver: gzip archives, written a batch of parts at a time on several
// threads and read through gzdopen and gzread.
#include "backup/ZGzArchiver.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/platform/ZorvikPosixPath.h"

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

// The header zlib's gz functions write for a new file at the default
// level: magic, deflate, no flags, no time, no extra flags, Unix.
constexpr unsigned char kGzipHeader[] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

// The output buffer of zlib's gz functions (its default size). When it
// fills up just as the empty stored block that ends a flush is written,
// deflate returns with no room left, and the gz functions call it again
// with the same flush: that call writes one more empty stored block (the
// bytes below, the stream being byte-aligned there).
constexpr uint64_t kGzOutputBuffer = 8192;
constexpr unsigned char kEmptyStoredBlock[] = {0, 0, 0, 0xff, 0xff};

// Parts compressed together, and the threads that compress them.
constexpr size_t kPartsPerBatch = 256;
constexpr int32_t kMostThreads = 4;

int32_t CompressorThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int32_t count = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  return std::clamp(count, 1, kMostThreads);
}

}  // namespace

// The compressed file being written (see ZGzArchiver.h). Invariants:
//   1. The file holds the header and, in order, the deflate bytes of every
//      part before the batch (with the gz functions' extra empty blocks);
//      crc_ and length_ cover exactly those parts, written_ counts the
//      file's bytes.
//   2. batch_ holds the parts closed since (at most kPartsPerBatch), open_
//      the bytes of the part being written.
class ZGzArchiver::PartWriter {
 public:
  explicit PartWriter(int fd) : fd_(fd), threads_(CompressorThreads()) {}
  ~PartWriter() {
    for (const std::unique_ptr<z_stream>& stream : streams_) deflateEnd(stream.get());
    if (fd_ >= 0) close(fd_);
  }
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // 0, or the errno of a failed write.
  int WriteHeader() { return WriteAll(reinterpret_cast<const char*>(kGzipHeader), sizeof kGzipHeader); }
  void Add(const void* data, size_t length) { open_.append(static_cast<const char*>(data), length); }
  // Ends the open part: a zlib error code, the errno of a failed write, or 0.
  int EndPart(int* error) {
    batch_.emplace_back();
    batch_.back().data.swap(open_);
    return batch_.size() >= kPartsPerBatch ? FlushBatch(error) : Z_OK;
  }
  // Writes the parts left, the last block and the trailer, and closes the
  // file; as EndPart.
  int Finish(int* error) {
    int result = FlushBatch(error);
    if (result != Z_OK) return result;
    // What zlib writes at the end after a full flush: an empty last block.
    Part last;
    result = Deflate(Stream(0), last, Z_FINISH);
    if (result != Z_STREAM_END) return result == Z_OK ? Z_BUF_ERROR : result;
    unsigned char trailer[8];
    for (int i = 0; i < 4; ++i) {
      trailer[i] = static_cast<unsigned char>(crc_ >> (8 * i));
      trailer[4 + i] = static_cast<unsigned char>(length_ >> (8 * i));
    }
    std::string end(reinterpret_cast<const char*>(last.out.data()), last.outLength);
    end.append(reinterpret_cast<const char*>(trailer), sizeof trailer);
    if ((*error = WriteAll(end.data(), end.size())) != 0) return Z_ERRNO;
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
      *error = errno;
      return Z_ERRNO;
    }
    return Z_OK;
  }

 private:
  struct Part {
    std::string data;
    std::vector<Bytef> out;
    size_t outLength = 0;  // of out, the bytes made
    size_t flushLength = 0;  // the last of them: what the flush itself wrote after the data's blocks
    uLong crc = 0;
    int result = Z_OK;
  };

  z_stream& Stream(size_t index) {
    while (streams_.size() <= index) {
      // zlib's state points back at its stream: a stream never moves.
      auto made = std::make_unique<z_stream>();
      if (deflateInit2(made.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return dead_;
      }
      streams_.push_back(std::move(made));
    }
    return *streams_[index];
  }

  // One part's deflate bytes from a stream reset for it: what the gz
  // functions' stream writes for the part after a full flush. Z_OK, or
  // Z_STREAM_END for flush Z_FINISH. A full flush is made in two steps, the
  // data's blocks first (Z_BLOCK) and then the flush's own bytes, which
  // gives the same bytes and tells where the flush's part of them starts.
  static int Deflate(z_stream& stream, Part& part, int flush) {
    if (stream.state == nullptr || deflateReset(&stream) != Z_OK) return Z_STREAM_ERROR;
    const size_t room = deflateBound(&stream, part.data.size()) + 32;
    if (part.out.size() < room) part.out.resize(room);
    stream.next_in = reinterpret_cast<Bytef*>(part.data.data());
    stream.avail_in = static_cast<uInt>(part.data.size());
    stream.next_out = part.out.data();
    stream.avail_out = static_cast<uInt>(room);
    size_t blocks = 0;
    if (flush == Z_FULL_FLUSH) {
      const int result = deflate(&stream, Z_BLOCK);
      if (result != Z_OK || stream.avail_in != 0 || stream.avail_out == 0) return result == Z_OK ? Z_BUF_ERROR : result;
      blocks = room - stream.avail_out;
    }
    const int result = deflate(&stream, flush);
    if (stream.avail_in != 0 || stream.avail_out == 0) return Z_BUF_ERROR;
    part.outLength = room - stream.avail_out;
    part.flushLength = part.outLength - blocks;
    return result;
  }

  int FlushBatch(int* error) {
    if (batch_.empty()) return Z_OK;
    // Each thread compresses the parts it takes with its own stream.
    std::atomic<size_t> next{0};
    auto work = [&](size_t slot) {
      z_stream& stream = *streams_[slot];
      for (size_t i; (i = next.fetch_add(1)) < batch_.size();) {
        Part& part = batch_[i];
        part.crc = crc32(0, reinterpret_cast<const Bytef*>(part.data.data()), static_cast<uInt>(part.data.size()));
        part.result = Deflate(stream, part, Z_FULL_FLUSH);
      }
    };
    const size_t threads = std::min<size_t>(static_cast<size_t>(threads_), (batch_.size() + 15) / 16);
    Stream(threads - 1);
    if (streams_.size() < threads) return Z_MEM_ERROR;
    std::vector<std::thread> helpers;
    for (size_t slot = 1; slot < threads; ++slot) helpers.emplace_back(work, slot);
    work(0);
    for (std::thread& helper : helpers) helper.join();
    std::string out;
    for (const Part& part : batch_) {
      if (part.result != Z_OK) return part.result;
      out.append(reinterpret_cast<const char*>(part.out.data()), part.outLength);
      // The flush's own bytes reached the end of the gz functions' output
      // buffer: they write the extra empty block there.
      const uint64_t flushStart = written_ + part.outLength - part.flushLength;
      written_ += part.outLength;
      if (written_ / kGzOutputBuffer > flushStart / kGzOutputBuffer) {
        out.append(reinterpret_cast<const char*>(kEmptyStoredBlock), sizeof kEmptyStoredBlock);
        written_ += sizeof kEmptyStoredBlock;
      }
      crc_ = crc32_combine(crc_, part.crc, static_cast<z_off_t>(part.data.size()));
      length_ += part.data.size();
    }
    batch_.clear();
    if ((*error = WriteAll(out.data(), out.size())) != 0) return Z_ERRNO;
    return Z_OK;
  }

  // 0, or the errno of a failed write.
  int WriteAll(const char* bytes, size_t length) {
    if (::WriteAll(fd_, bytes, length)) return 0;
    return errno != 0 ? errno : EIO;
  }

  int fd_;
  const int32_t threads_;
  std::vector<std::unique_ptr<z_stream>> streams_;  // one per thread, made on first use
  z_stream dead_{};                // what Stream answers when zlib cannot make one
  std::vector<Part> batch_;
  std::string open_;
  uLong crc_ = crc32(0, Z_NULL, 0);
  uint64_t length_ = 0;
  uint64_t written_ = sizeof kGzipHeader;
};

ZGzArchiver::ZGzArchiver() = default;

ZGzArchiver::~ZGzArchiver() = default;

void ZGzArchiver::OpenArchive(const CStr& path, int openMode) {
  OpenNewArchiveHelper(path);
  const bool writing = openMode == static_cast<int>(ArchiveMode::Write);
  const int fd = writing ? OpenArchiveFileForWrite(path.c_str()) : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowOpenFailed(path, errno);
  if (writing) {
    auto writer = std::make_unique<PartWriter>(fd);
    if (const int error = writer->WriteHeader(); error != 0) ThrowOpenFailed(path, error);
    writer_ = std::move(writer);
    archiveFileHandle = writer_.get();
    mode = ArchiveMode::Write;
    return;
  }
  gzFile gz = gzdopen(fd, "rb");
  if (gz == nullptr) {
    const int error = errno;
    close(fd);
    ThrowOpenFailed(path, error);
  }
  archiveFileHandle = gz;
  mode = ArchiveMode::Read;
}

void ZGzArchiver::CloseArchive() {
  if (!BeginCloseArchive()) return;
  const bool written = mode == ArchiveMode::Write;
  int error = 0;
  int result = Z_OK;
  if (written) {
    result = writer_->Finish(&error);
    writer_.reset();
  } else {
    errno = 0;
    result = gzclose(Handle(archiveFileHandle));
    error = errno;
  }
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
  writer_->Add(data, static_cast<size_t>(length));
  totalWritten += static_cast<int64_t>(length);
}

void ZGzArchiver::ClosePart() {
  ClosePartHelper();
  isPartOpen = false;
  int error = 0;
  const int result = writer_->EndPart(&error);
  if (result == Z_ERRNO) {
    ZV_THROW(xFileWriteFailed, "Failed to write data to the ouput file while compressing \"%!\": %! (%d)", fileName,
             FormatSystemError(error), error);
  }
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
