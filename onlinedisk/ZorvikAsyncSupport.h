// Small helpers the files of the write-back layer share.
#pragma once

#include <sys/stat.h>

#include "core/CStr.h"
#include "onlinedisk/types/OperationTypes.h"

namespace zorvik_async {

// The tag name of an operation type ("Unknown" outside the table).
inline const char* TagName(int32_t type) {
  const OperationTypeInfo* info = GetOperationTypeInfo(type);
  return info != nullptr ? info->tagName : "Unknown";
}

inline const char* DisplayText(int32_t type) {
  const OperationTypeInfo* info = GetOperationTypeInfo(type);
  return info != nullptr ? info->displayText : "Unknown";
}

// Something (not followed when a link) has that local path.
inline bool LocalPathExists(const CStr& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace zorvik_async
