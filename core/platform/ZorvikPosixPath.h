// Small helpers shared by the POSIX side of the platform layer: the test for
// a path the layer accepts, the split of a path into its folder and last
// component as the system calls need them, the attribute bits of an entry,
// and a complete write.
#pragma once

#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/CStr.h"
#include "core/platform/ZorvikPathChars.h"

// A path the layer hands to the system: not null, shorter than PATH_MAX.
inline bool IsConvertiblePath(const char* path) { return path != nullptr && strnlen(path, PATH_MAX) < PATH_MAX; }

// The folder part and the last component of a path, trailing separators
// ignored: "a/b/" gives "a" and "b", "b" gives "." and "b", "/b" gives "/"
// and "b", "/" gives "/" and "".
struct PosixPathParts {
  CStr folder;
  CStr leaf;
};
PosixPathParts SplitPosixPath(const char* path);

// The attribute bits (core/ZorvikPort.h) of an entry from its own mode (a
// link not followed), whether it is a link that leads to a folder, and its
// last path component (not null).
uint32_t FileAttributesFromMode(mode_t mode, bool linkToFolder, const char* leaf);

// Writes all bytes to the descriptor, retrying after interruptions; false on
// failure (errno set).
bool WriteAll(int fd, const void* data, size_t size);
