// What a directory search of this system yields per entry, before it becomes
// a ZFoundFile: the entry's name and the fields the search can fill. The
// POSIX finder (core/platform/ZFileFinderPosix.cpp) fills it from readdir and
// an lstat-like statx of the entry; ZFoundFile::FromFindData copies it.
#pragma once

#include <dirent.h>

#include <cstdint>

// The open search of a ZFileFinder: a directory stream, or null.
using ZFindHandle = DIR*;
inline constexpr ZFindHandle kInvalidFindHandle = nullptr;

struct ZFindData {
  // The entry's name as the directory holds it (not null).
  const char* name = "";
  // Attribute bits of the entry itself (core/ZorvikPort.h): a symbolic link
  // is a reparse point, and a directory too when it leads to one.
  uint32_t attributes = 0;
  // Size in bytes of a regular file; 0 for anything else (a folder, a
  // symbolic link, a device).
  int64_t size = 0;
  // Unix seconds. The creation time is the birth time where the file system
  // records one, else the status-change time.
  int64_t modifiedTime = 0;
  int64_t createTime = 0;
  int64_t lastAccessTime = 0;
};
