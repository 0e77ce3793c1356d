// Object names of the two simple online-disk layouts (legacy and compat).
//
// Legacy: every file and directory is one object whose name is the depth of
// the path (its number of "/"), then the path with "/" written as ".", "." as
// "_-", "_" as "__" and other unsafe bytes as "_" and two lower-case hex
// digits, then ".dir" or ".file"; an entry's attribute list is an empty
// object named after its owner's object, ".", the escaped attribute text and
// ".attr". The prefix "<depth+1>.<escaped path>." lists exactly a
// directory's direct children. The decoding is ZorvikLegacy's
// GetPathFromObjectNameStatic (LegacyObjectName.cpp); the file cache also
// meets these names in cache folders of the older format.
//
// Compat: names are the path without its leading "/" ("a/b.txt"),
// directories end in "/", the root is "0.dir".
//
// Names read from a bucket are outside input: IsSafeSimplePath tells whether
// a decoded path may become an entry at all. Every function here is
// stateless.
#pragma once

#include <cstdint>
#include <string>

#include "core/CStr.h"

// Object kinds of the simple layouts (compat knows only the first two).
enum LegacyObjectKind : int32_t {
  kLegacyDirectory = 0,
  kLegacyFile = 1,
  kLegacyFileAttributes = 2,
  kLegacyDirectoryAttributes = 3
};

// The legacy object of path: kinds 0 and 3 give the ".dir" name, 1 and 2
// the ".file" name, anything else ".unknown".
CStr GetLegacyObjectName(const CStr& path, int32_t kind);
// The prefix of the objects of directory path's direct children ("1." for
// the root).
CStr GetLegacyDirectoryPrefix(const CStr& path);
// The attribute object of path's owner of kind ownerKind (1 or 0) holding
// attributes (NUL-terminated names and values).
CStr GetLegacyAttributeObjectName(const CStr& path, int32_t ownerKind, const CStr& attributes);
// Throws 13 "xInvalidFilename" ("Invalid escape sequence", "Invalid hex
// digits") unless every "_" of name is followed by "_", "-" or two
// lower-case hex digits.
void CheckLegacyHexEscapes(const char* name);

CStr GetCompatObjectName(const CStr& path, int32_t kind);
CStr GetCompatDirectoryPrefix(const CStr& path);
// The path of a compat object; *kind receives 0 or 1.
CStr GetCompatPathFromObjectName(const char* name, int32_t* kind);

// Whether a decoded path may name an entry: the root, or "/"-separated
// components none of which is empty, "." or "..", with no NUL or control
// character anywhere.
bool IsSafeSimplePath(const CStr& path);

// A 70-byte AppleDouble header with one entry (the Finder information)
// rewritten in place as the 82-byte form with a second, empty resource-fork
// entry. False (data unchanged) when data is not 70 bytes long.
bool RepairAppleDoubleHeader(std::string& data);
