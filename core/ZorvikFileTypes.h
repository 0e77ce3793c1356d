// The file-type table: the program's built-in knowledge of file extensions.
//
// Each row names an extension with the MIME type sent as the Content-Type of
// uploads of that kind, the picture the monitor shows for it, a description
// for file lists, and the group the backup-selection dialogs offer ("All
// Videos", "All Documents", ...). The table is read-only and held in the
// order LookupFileType's binary search needs, checked when the program is
// compiled, so any thread may use it at any time.
//
// Invariants:
//   1. Rows are in strictly ascending order of extension under
//      CompareFileExtensions (checked at compile time).
//   2. Extensions are lower case, without the leading dot; exactly one row
//      has the empty extension (names without a dot).
//   3. Every row belongs to one group, 0 to kFileTypeGroupCount - 1.
#pragma once

#include <cstdint>
#include <span>

class ZorvikStringArray;

struct FileTypeEntry {
  const char* extension;
  const char* mimeType;
  int32_t iconNumber;  // picture in the monitor's image list, 0 to 18 (0: none)
  const char* description;
  int32_t group;  // FileTypeGroup
};

enum FileTypeGroup : int32_t {
  kFileTypeGroupOther = 0,
  kFileTypeGroupVideos = 1,
  kFileTypeGroupMusic = 2,
  kFileTypeGroupArchives = 3,
  kFileTypeGroupFonts = 4,
  kFileTypeGroupPictures = 5,
  kFileTypeGroupSourceCode = 6,
  kFileTypeGroupExecutables = 7,
  kFileTypeGroupVirtualMachines = 8,
  kFileTypeGroupDatabases = 9,
  kFileTypeGroupConfig = 10,
  kFileTypeGroupWeb = 11,
  kFileTypeGroupEmail = 12,
  kFileTypeGroupDocuments = 13,
};
inline constexpr int32_t kFileTypeGroupCount = 14;

// Case-insensitive byte order: ASCII letters compare as lower case, every
// other byte by its value. <0, 0 or >0 like strcmp.
constexpr int CompareFileExtensions(const char* a, const char* b) {
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (;; ++a, ++b) {
    const int ca = lower(static_cast<unsigned char>(*a));
    const int cb = lower(static_cast<unsigned char>(*b));
    if (ca != cb || ca == 0) return ca - cb;
  }
}

// The row of the file name's extension (the text after its last "."; the
// empty extension when there is none), or null.
const FileTypeEntry* LookupFileType(const char* fileName);
// A new array, owned by the caller, of "." followed by the extension of every
// row of the group, in table order (group 0 holds "." for the empty extension).
ZorvikStringArray* GetFileTypeExtensions(int32_t group);
// The group's name ("All Videos", ...), "Group: Unknown" for other numbers.
const char* GetFileTypeGroupName(int32_t group);
// All rows, in table order.
std::span<const FileTypeEntry> GetFileTypeTable();
