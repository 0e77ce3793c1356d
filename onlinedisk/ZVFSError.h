// ZVFSError: how the network drive's file layer reports a failure to the
// drive above it. The codes are the drive's error numbers (those of the file
// systems its clients know); the FUSE layer turns them into errno values.
#pragma once

#include <cstdint>
#include <utility>

#include "core/CStr.h"

// The drive's error numbers.
inline constexpr uint32_t kZVFSErrorFileNotFound = 2;
inline constexpr uint32_t kZVFSErrorAccessDenied = 5;
inline constexpr uint32_t kZVFSErrorNotSupported = 50;
inline constexpr uint32_t kZVFSErrorFileExists = 80;
inline constexpr uint32_t kZVFSErrorCannotMake = 82;
inline constexpr uint32_t kZVFSErrorNetWriteFault = 88;
inline constexpr uint32_t kZVFSErrorInvalidName = 123;
inline constexpr uint32_t kZVFSErrorMediumNotAccessible = 4323;
inline constexpr uint32_t kZVFSErrorFileOffline = 4350;
// A local file failure travels through the handlers as this bit with its
// errno in the low bits, so that it is never mistaken for a drive number.
inline constexpr uint32_t kZVFSErrorLocalFlag = 0x20000000;

class ZVFSError {
 public:
  ZVFSError(uint32_t code, CStr message, CStr keptCopy = CStr(), int systemError = 0)
      : code_(code), message_(std::move(message)), keptCopy_(std::move(keptCopy)), systemError_(systemError) {}

  uint32_t GetCode() const { return code_; }
  // The errno of a local file failure (0 for failures of the disk); the
  // FUSE layer passes it on as it is.
  int GetSystemError() const { return systemError_; }
  const CStr& GetMessage() const { return message_; }
  // Where the data of a file that could not be uploaded was kept (empty
  // when nothing was kept).
  const CStr& GetKeptCopy() const { return keptCopy_; }

 private:
  uint32_t code_;
  CStr message_;
  CStr keptCopy_;
  int systemError_;
};
