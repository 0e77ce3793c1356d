// ZGzArchiver: an archive as one gzip member (zlib, default level). A part
// has no mark in the file: closing a part flushes the compressor fully
// (Z_FULL_FLUSH). Reading goes through zlib's gz file functions.
//
// Writing: a full flush leaves zlib's compressor as a new one would be (no
// match reaches back past it, the output is byte-aligned), so the deflate
// bytes of a part depend on that part alone. Parts are therefore compressed
// on several threads, a batch at a time, each by a raw deflate stream reset
// for it and ended with a full flush, and written in order between the gzip
// header and trailer that zlib's gz functions write, with the empty block
// they add after a flush that fills their output buffer: the file is the
// same, byte for byte, as the one zlib's gz functions write for the parts
// (gzwrite of each part and a full flush after it, gzclose).
#pragma once

#include <memory>

#include "backup/ZArchiverBase.h"

class ZGzArchiver : public ZArchiverBase {
 public:
  ZGzArchiver();
  ~ZGzArchiver() override;

  void OpenArchive(const CStr& path, int mode) override;
  void CloseArchive() override;
  void OpenPart() override;
  void Write(const void* data, uint64_t length) override;
  void ClosePart() override;
  int64_t Read(void* buffer, int32_t length) override;

 protected:
  std::unique_ptr<ZArchiverBase> NewReader() const override { return std::make_unique<ZGzArchiver>(); }

 private:
  class PartWriter;
  std::unique_ptr<PartWriter> writer_;  // in mode Write; archiveFileHandle then points to it
};
