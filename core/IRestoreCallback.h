// IRestoreCallback: how the backup engine (its vault manager implements it)
// hands one stored file back during a restore, in the form IBackupCallback
// received it: properties, the stream part and the main data.
//
// Everything that comes through here is outside input to the file system
// code: FileSnapshotManager checks lengths, names and numbers before it acts
// on them. An implementation may throw ZVException (37 "xOperationAborted"
// when the restore was cancelled).
#pragma once

#include <cstdint>

#include "core/CStr.h"

class IRestoreCallback {
 public:
  // The type of the stored stream part (0) and its length in *length; 0 with
  // both outs 0 when the file has no stream part.
  virtual int32_t ReadStreamHeader(int32_t* type, int64_t* length) = 0;
  // The next bytes of the stream part, at most capacity and at most what is
  // left; the number read.
  virtual int32_t ReadData(void* buffer, uint32_t capacity) = 0;
  // The length of the main data.
  virtual void GetRemainingSize(int64_t* length) = 0;
  // The next bytes of main data, at most capacity; the number read, 0 or less
  // at the end.
  virtual int32_t ReadFileData(void* buffer, uint32_t capacity) = 0;
  // The stored value of a property; empty when the file has none.
  virtual CStr GetFileProperty(const char* name) = 0;

 protected:
  ~IRestoreCallback() = default;
};
