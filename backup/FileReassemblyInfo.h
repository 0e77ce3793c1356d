// FileReassemblyInfo: where one block of a file version lies (chunk, offset
// of its record in the chunk, record size); a restore reads a version's
// blocks in this order to put its stream back together.
#pragma once

#include <cstdint>

#include "core/ZorvikList.h"

struct FileReassemblyInfo {
  int64_t chunkid = 0;
  int32_t chunkoffset = 0;
  int32_t size = 0;

  FileReassemblyInfo* prev = nullptr;
  FileReassemblyInfo* next = nullptr;
};

// A list that owns its entries.
class FileReassemblyInfoList : public ZorvikList<FileReassemblyInfo> {
 public:
  ~FileReassemblyInfoList() override { RemoveAll(); }
};
