// FileTypeCounts: one entry of a file-type set, the extensions a backup
// folder's type list names ("GROUP-n" placeholders expanded). The folder
// search looks extensions up in the set; the selection views also count
// files and bytes per type in it.
//
// A FileTypeSet owns its entries: whoever fills one empties it with
// RemoveAll before it goes. Adding does not look for an entry of the same
// name; names compare and hash without regard to ASCII case.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/ZorvikHash.h"
#include "core/ZorvikStringArray.h"

struct FileTypeCounts {
  // Room of name, terminator included: longer names are cut to 19 bytes.
  static constexpr size_t kNameSize = 20;

  explicit FileTypeCounts(const char* typeName) {
    std::strncpy(name, typeName != nullptr ? typeName : "", kNameSize - 1);
    name[kNameSize - 1] = '\0';
  }
  FileTypeCounts(const FileTypeCounts&) = delete;
  FileTypeCounts& operator=(const FileTypeCounts&) = delete;

  const char* GetHashKey() const { return name; }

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
