// IBackupCallback: how one file's backup stream reaches the backup engine
// (its vault manager implements it) during a block backup.
//
// FileSnapshotManager::BackupFile calls, in this order: SetFileProperty for
// each property; when the file has streams besides its main data, one
// WriteStreamHeader and then their bytes through WriteData; when the file has
// main data, one EndOfFileData and then the data in pieces through
// WriteFileData. An implementation may throw ZVException (37
// "xOperationAborted" when the running operation was cancelled); the backup
// of the file then ends with that exception.
#pragma once

#include <cstdint>

class IBackupCallback {
 public:
  // Marks the start of the stream part (type 0 is the only type).
  virtual void WriteStreamHeader(int32_t type) = 0;
  // Bytes of the stream part.
  virtual void WriteData(const void* bytes, uint32_t length) = 0;
  // The stream part is complete; main data follows.
  virtual void EndOfFileData() = 0;
  // A piece of main data, and how many bytes are still to come after it
  // (never negative; a file growing while it is read sends more than
  // announced).
  virtual void WriteFileData(const void* bytes, uint32_t length, int64_t remaining) = 0;
  // One named property of the file, its value as decimal text.
  virtual void SetFileProperty(const char* name, const char* value) = 0;

 protected:
  ~IBackupCallback() = default;
};
