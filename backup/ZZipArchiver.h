// ZZipArchiver: an archive as a standard zip file over minizip. Each part is
// one deflated entry named by the offset of its first byte in the
// uncompressed data ("%010lld"), with a zero date and zero attributes; the
// archive comment is "DB". The part size grows with the source so that no
// archive of a file below 65535 x 131072 bytes needs 65535 entries.
#pragma once

#include <minizip/zip.h>

#include "backup/ZArchiverBase.h"

class ZZipArchiver : public ZArchiverBase {
 public:
  static constexpr const char* kArchiveComment = "DB";

  ZZipArchiver();
  ~ZZipArchiver() override = default;

  int32_t GetPartSize(int64_t fileSize) override;
  void OpenArchive(const CStr& path, int mode) override;
  void CloseArchive() override;
  void OpenPart() override;
  void Write(const void* data, uint64_t length) override;
  void ClosePart() override;
  int64_t Read(void* buffer, int32_t length) override;

 protected:
  std::unique_ptr<ZArchiverBase> NewReader() const override { return std::make_unique<ZZipArchiver>(); }

 private:
  bool isReadPartOpen = false;
  bool readFinished = false;  // the last entry has been read
  zip_fileinfo fileInfo;  // all zeros for the object's life
};
