// FileTypeCounts: one entry of a file-type set, the extensions a backup
// folder's type list names ("GROUP-n" placeholders expanded). The folder
// search looks extensions up in the set; the selection views also count
// files and bytes per type in it.
//
// A FileTypeSet owns its entries: whoever fills one empties it with
// RemoveAll before it goes. Adding does not look for an entry of the same
// name; names compare and hash without regard to ASCII case. Names longer
// than 19 bytes are cut to 19 bytes or fewer, never inside a UTF-8
// character, so one long extension always gives the same name.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/ZorvikHash.h"
#include "core/ZorvikStringArray.h"

struct FileTypeCounts {
  // Room of name, terminator included: longer names are cut to 19 bytes.
  static constexpr size_t kNameSize = 20;

  // An entry without name (the cells of the selection views' pools).
  FileTypeCounts() = default;
  explicit FileTypeCounts(const char* typeName) { SetName(typeName); }
  FileTypeCounts(const FileTypeCounts&) = delete;
  FileTypeCounts& operator=(const FileTypeCounts&) = delete;

  const char* GetHashKey() const { return name; }

  // The name as an entry keeps it: at most 19 bytes, cut before a UTF-8
  // character that would not fit whole. out has room for kNameSize bytes.
  static void CutName(const char* typeName, char* out) {
    if (typeName == nullptr) typeName = "";
    size_t length = std::strlen(typeName);
    if (length > kNameSize - 1) {
      length = kNameSize - 1;
      // Back off continuation bytes so a character is never split.
      while (length > 0 && (static_cast<unsigned char>(typeName[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(out, typeName, length);
    out[length] = '\0';
  }
  void SetName(const char* typeName) { CutName(typeName, name); }

  char name[kNameSize] = {};
  int32_t count = 0;
  int64_t totalSize = 0;
  int32_t checkState = 1;
  // Member extensions of a group entry (filled by the selection views).
  ZorvikStringArray extensions;

  FileTypeCounts* prev = nullptr;
  FileTypeCounts* next = nullptr;
};

class FileTypeSet : public ZorvikHash<FileTypeCounts, const char*, 20> {
 public:
  FileTypeSet() : ZorvikHash(&HashStringNoCase, &CompareStringNoCase) {}
  ~FileTypeSet() { RemoveAll(); }
  FileTypeSet(const FileTypeSet&) = delete;
  FileTypeSet& operator=(const FileTypeSet&) = delete;

  void AddType(const char* name) { Add(new FileTypeCounts(name)); }
};
