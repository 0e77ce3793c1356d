// BackupDirectory: one directory row (id and path) of a vault, as the
// restore browser walks the tree, and the owning list of them.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZorvikList.h"

struct BackupDirectory {
  int64_t directoryid = 0;
  CStr path;

  BackupDirectory* prev = nullptr;
  BackupDirectory* next = nullptr;
};

// A list that owns its entries.
class BackupDirectoryInfoList : public ZorvikList<BackupDirectory> {
 public:
  ~BackupDirectoryInfoList() override { RemoveAll(); }
};
