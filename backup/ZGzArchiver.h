// ZGzArchiver: an archive as one gzip member (zlib's gz file functions,
// default level). A part has no mark in the file: closing a part flushes the
// compressor fully (Z_FULL_FLUSH).
#pragma once

#include "backup/ZArchiverBase.h"

class ZGzArchiver : public ZArchiverBase {
 public:
  ZGzArchiver() = default;
  ~ZGzArchiver() override = default;

  void OpenArchive(const CStr& path, int mode) override;
  void CloseArchive() override;
  void OpenPart() override;
  void Write(const void* data, uint64_t length) override;
  void ClosePart() override;
  int64_t Read(void* buffer, int32_t length) override;

 protected:
  std::unique_ptr<ZArchiverBase> NewReader() const override { return std::make_unique<ZGzArchiver>(); }
};
