// Decoding of object names of the legacy online-disk layout.
//
// In that layout every file and directory is one object whose name is the
// depth of the path, then the path with "/" written as ".", "." as "_-",
// "_" as "__" and other unsafe bytes as "_" and two hex digits, then ".dir"
// or ".file"; an entry's attribute list is an empty object named after its
// owner's object, ".", the escaped attribute text and ".attr". The file
// cache also meets these names in cache folders of the older format.
#pragma once

#include <cstdint>

#include "core/CStr.h"

// Object kinds of the legacy layout.
enum LegacyObjectKind : int32_t {
  kLegacyDirectory = 0,
  kLegacyFile = 1,
  kLegacyFileAttributes = 2,
  kLegacyDirectoryAttributes = 3
};

// The disk path of the object name (the root is ""), its kind in *kind and,
// for attribute objects when attributes is given, the attribute list (NUL
// separated pairs). entryType is the listing entry's type: only 0 (an
// object) is accepted. Every failure is 13 "xInvalidFilename" naming the
// object: "Wrong object type (%d): %s", "Invalid PathFromName: %s",
// "Invalid AttributePathFromName: %s", "Invalid attribute string: %s".
CStr GetPathFromLegacyObjectName(int32_t entryType, const char* name, int32_t* kind, CStr* attributes);
