// FileReassemblyInfo: where one block of a file version lies (chunk, offset
// of its record in the chunk, record size) and the MD5 of its bytes as the
// database keeps it (two big-endian halves); a restore reads a version's
// blocks in this order to put its stream back together and checks each
// block against its digest.
#pragma once

#include <cstdint>

#include "core/ZorvikList.h"

struct FileReassemblyInfo {
  int64_t chunkid = 0;
  int32_t chunkoffset = 0;
  int32_t size = 0;
  int64_t hash1 = 0;  // first 8 bytes of the block's MD5
  int64_t hash2 = 0;  // last 8 bytes

  FileReassemblyInfo* prev = nullptr;
  FileReassemblyInfo* next = nullptr;
};

// A list that owns its entries.
class FileReassemblyInfoList : public ZorvikList<FileReassemblyInfo> {
 public:
  ~FileReassemblyInfoList() override { RemoveAll(); }
};
