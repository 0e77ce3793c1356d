// ZArchiverBase: one compressed archive file, written in parts or read back.
//
// The backup engine packs the vault's backup database into an archive before
// uploading it and unpacks a downloaded archive again (ZorvikArk.h drives
// both). Three formats share this interface: zip (ZZipArchiver), gzip
// (ZGzArchiver) and bzip2 (ZBz2Archiver). A writer opens the archive, then
// for each piece of the source opens a part, writes it and closes the part,
// and finally closes the archive; closing a written archive reads it back
// completely through the format's own Read and fails when that does not give
// back every byte written. A reader opens the archive and calls Read until it
// answers 0.
//
// States: Closed -(OpenArchive Read)-> Read -(CloseArchive)-> Closed;
// Closed -(OpenArchive Write)-> Write, in which OpenPart / Write / ClosePart
// repeat, -(CloseArchive: closes an open part, verifies)-> Closed.
//
// Invariants:
//   1. archiveFileHandle is null exactly when mode is Closed.
//   2. isPartOpen only in mode Write.
//   3. totalWritten and totalRead count uncompressed bytes since OpenArchive.
//
// An archive object is used by one thread at a time. The destructor does not
// close an open archive: callers call CloseArchive first. Archives are
// created 0600 (they hold a whole backup database).
#pragma once

#include <cstdint>
#include <memory>

#include "core/CStr.h"

enum class ArchiveMode : int32_t { Closed = 0, Read = 1, Write = 2 };

class ZArchiverBase {
 public:
  static constexpr int32_t kDefaultPartSize = 4096;

  ZArchiverBase() = default;
  virtual ~ZArchiverBase();
  ZArchiverBase(const ZArchiverBase&) = delete;
  ZArchiverBase& operator=(const ZArchiverBase&) = delete;

  // The size of the parts a source file of fileSize bytes is written in.
  virtual int32_t GetPartSize(int64_t fileSize);
  // mode: 1 read, 2 write (ArchiveMode). Throws 15 "xFileOpenFailed" when
  // the file cannot be opened.
  virtual void OpenArchive(const CStr& path, int mode) = 0;
  // Closes the archive (a part still open is closed first); a written
  // archive is then verified (163 "xFileDecompressFailed" when it does not
  // read back whole). Harmless when already closed.
  virtual void CloseArchive() = 0;
  virtual void OpenPart() = 0;
  virtual void Write(const void* data, uint64_t length) = 0;
  virtual void ClosePart() = 0;
  // Up to length uncompressed bytes; 0 only at the end of the archive.
  virtual int64_t Read(void* buffer, int32_t length) = 0;

  ArchiveMode GetMode() const { return mode; }
  int64_t GetTotalWritten() const { return totalWritten; }
  int64_t GetTotalRead() const { return totalRead; }

 protected:
  // The checks every format's operation starts with (89 "xAssertFailed").
  void OpenNewArchiveHelper(const CStr& path);
  void OpenPartHelper();
  void WriteHelper();
  void ClosePartHelper();
  // Closes a part left open; a failure of that close is reported, not thrown.
  void CloseArchiveHelper();

  // The steps every format's CloseArchive begins with: CloseArchiveHelper,
  // then false when the archive is already closed (nothing more to do).
  bool BeginCloseArchive();
  // After the format closed its handle: mode Closed, and a written archive
  // verified.
  void EndCloseArchive(bool written);
  // 15 "xFileOpenFailed" for an archive that cannot be opened.
  [[noreturn]] static void ThrowOpenFailed(const CStr& path, int error);

  // A fresh archiver of the same format, for the verification read.
  virtual std::unique_ptr<ZArchiverBase> NewReader() const = 0;
  // Reads the archive at fileName back completely; throws 15 when it cannot
  // be opened and 163 when it fails or gives other than totalWritten bytes.
  void VerifyWrittenArchive();

  CStr fileName;
  void* archiveFileHandle = nullptr;
  ArchiveMode mode = ArchiveMode::Closed;
  bool isPartOpen = false;
  int64_t totalWritten = 0;
  int64_t totalRead = 0;
};

// Opens path for writing, created 0600 and truncated, never through a
// symlink; -1 with errno set on failure.
int OpenArchiveFileForWrite(const char* path);
