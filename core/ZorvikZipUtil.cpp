#include "core/ZorvikZipUtil.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"

namespace {

constexpr uint32_t kOutputBufferSize = 131072;
constexpr uint32_t kZipReadPieceSize = 1024;
constexpr const char* kZipSubject = "backup log file for reporting";

}  // namespace

CStr DeflateCStr(const CStr& text) {
  z_stream stream{};
  int ret = deflateInit(&stream, Z_DEFAULT_COMPRESSION);
  ZV_ASSERT(ret != Z_STREAM_ERROR);
  if (ret != Z_OK) ZV_THROW(xDeflateError, "Error deflating string: %d", ret);
  auto out = std::make_unique<unsigned char[]>(kOutputBufferSize);
  CStr result;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.c_str()));
  stream.avail_in = text.Length();
  do {
    stream.next_out = out.get();
    stream.avail_out = kOutputBufferSize;
    ret = deflate(&stream, Z_FINISH);
    if (ret == Z_STREAM_ERROR) {
      deflateEnd(&stream);
      ZV_ASSERT(ret != Z_STREAM_ERROR);
    }
    result.Append(reinterpret_cast<const char*>(out.get()), kOutputBufferSize - stream.avail_out);
  } while (stream.avail_out == 0);
  deflateEnd(&stream);
  return result;
}

CStr InflateCStr(const CStr& data, uint32_t maxLength) {
  z_stream stream{};
  int ret = inflateInit(&stream);
  if (ret != Z_OK) ZV_THROW(xDeflateError, "Error deflating string: %d", ret);
  auto out = std::make_unique<unsigned char[]>(kOutputBufferSize);
  CStr result;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.c_str()));
  stream.avail_in = data.Length();
  for (;;) {
    stream.next_out = out.get();
    stream.avail_out = kOutputBufferSize;
    ret = inflate(&stream, Z_FINISH);
    const uint32_t produced = kOutputBufferSize - stream.avail_out;
    if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_NEED_DICT || ret == Z_STREAM_ERROR) break;
    if (produced > maxLength - result.Length()) {
      inflateEnd(&stream);
      ZV_THROW(xDeflateError, "Inflated text longer than %u bytes", maxLength);
    }
    result.Append(reinterpret_cast<const char*>(out.get()), produced);
    if (ret == Z_STREAM_END) break;
    // Z_BUF_ERROR with room left in the output: the input ended early.
    if (stream.avail_out != 0) break;
  }
  inflateEnd(&stream);
  if (ret == Z_STREAM_END && stream.avail_in != 0) ret = Z_DATA_ERROR;  // bytes after the stream
  if (ret != Z_STREAM_END) ZV_THROW(xDeflateError, "Error deflating string: %d", ret);
  return result;
}

namespace {

// The archive of one ZipSingleFile call: closes what is open and deletes the
// file unless the call completed.
class SingleFileZip {
 public:
  explicit SingleFileZip(const char* zipPath) : zipPath_(zipPath) {}
  ~SingleFileZip() {
    if (source_ != nullptr) std::fclose(source_);
    if (archive_ == nullptr) return;
    if (entryOpen_) zipCloseFileInZip(archive_);
    zipClose(archive_, nullptr);
    UnlinkUTF8(zipPath_);
  }
  SingleFileZip(const SingleFileZip&) = delete;
  SingleFileZip& operator=(const SingleFileZip&) = delete;

  int Write(const char* sourcePath) {
    archive_ = zipOpen(zipPath_, APPEND_STATUS_CREATE);
    if (archive_ == nullptr) {
      ZV_THROW(xFileOpenFailed, "Error creating compressed %s: %s", kZipSubject, zipPath_);
    }
    zip_fileinfo info;
    std::memset(&info, 0, sizeof info);
    int status =
        zipOpenNewFileInZip(archive_, kZipSingleFileEntryName, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9);
    if (status != ZIP_OK) ZV_THROW(xFileWriteFailed, "Error compressing %s: %d", kZipSubject, status);
    entryOpen_ = true;
    source_ = OpenFileUTF8(sourcePath, "r");
    if (source_ == nullptr) ZV_THROW(xFileOpenFailed, "Error opening %s", kZipSubject);
    char piece[kZipReadPieceSize];
    for (;;) {
      const size_t n = std::fread(piece, 1, sizeof piece, source_);
      if (n > 0) {
        status = zipWriteInFileInZip(archive_, piece, static_cast<unsigned>(n));
        if (status != ZIP_OK) ZV_THROW(xFileWriteFailed, "Error compressing %s: %d", kZipSubject, status);
      }
      if (n < sizeof piece) break;
    }
    // A read error must not pass for the end of the file.
    if (std::ferror(source_)) ZV_THROW(xFileReadFailed, "Error reading %s", kZipSubject);
    std::fclose(source_);
    source_ = nullptr;
    status = zipCloseFileInZip(archive_);
    entryOpen_ = false;
    if (status != ZIP_OK) ZV_THROW(xFileWriteFailed, "Error compressing %s: %d", kZipSubject, status);
    zipFile archive = archive_;
    archive_ = nullptr;
    return zipClose(archive, kZipSingleFileComment);
  }

 private:
  const char* zipPath_;
  zipFile archive_ = nullptr;
  bool entryOpen_ = false;
  FILE* source_ = nullptr;
};

}  // namespace

int ZipSingleFile(const char* sourcePath, const char* zipPath) {
  SingleFileZip zip(zipPath);
  try {
    return zip.Write(sourcePath);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
