// ZBz2Archiver: an archive as the concatenation of one complete bzip2 stream
// per part (block size 100k, default work factor), over libbzip2.
//
// Reading runs the streams one after another: the input a finished stream
// did not consume (read from the file together with its end) is kept in
// unusedBuffer and starts the next stream, so a boundary inside one read
// from the file loses nothing.
#pragma once

#include <cstdio>

#include "backup/ZArchiverBase.h"

class ZBz2Archiver : public ZArchiverBase {
 public:
  static constexpr int32_t kPartSize = 32768;
  static constexpr int32_t kUnusedBufferSize = 5000;

  ZBz2Archiver() = default;
  ~ZBz2Archiver() override;

  int32_t GetPartSize(int64_t fileSize) override;
  void OpenArchive(const CStr& path, int mode) override;
  void CloseArchive() override;
  void OpenPart() override;
  void Write(const void* data, uint64_t length) override;
  void ClosePart() override;
  int64_t Read(void* buffer, int32_t length) override;

 protected:
  std::unique_ptr<ZArchiverBase> NewReader() const override { return std::make_unique<ZBz2Archiver>(); }

 private:
  FILE* File() const { return static_cast<FILE*>(archiveFileHandle); }
  // Closes the open read stream (requires BZ_OK).
  void CloseReadStream();
  // Frees a write stream whose part failed (the archive has failed).
  void AbandonWriteStream(void* stream);

  void* bzFileHandle = nullptr;  // BZFILE* of the open write part or read stream
  char* unusedBuffer = nullptr;  // kUnusedBufferSize bytes, read mode only
  int32_t unusedCount = 0;
};
