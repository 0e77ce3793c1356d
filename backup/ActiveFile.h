// ActiveFile: one version of a backed-up file in memory.
//
// The backup engine fills one per file it stores (ids, identity on the
// volume, the attribute list, the inline stream or the block list) and hands
// it to BackupDB::CommitFile; browsing and restore read versions back into
// the same form.
//
// The block list holds block ids in stream order. An entry with bit 63 set
// stands for the block whose id is the entry without that bit, found in the
// database with a cleanup index other than "current": committing the file
// makes that block current again.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZorvikBasicArray.h"
#include "core/ZorvikList.h"

class ActiveFile {
 public:
  // Bit 63 of a block-list entry: the block must be made current again.
  static constexpr uint64_t kReviveBlockBit = uint64_t{1} << 63;

  ActiveFile() = default;
  ActiveFile(const ActiveFile&) = delete;
  ActiveFile& operator=(const ActiveFile&) = delete;

  int64_t fileid = 0;
  int64_t directoryid = 0;
  int64_t deviceid = 0;
  int64_t devicefileid = 0;
  CStr metadata;   // NUL-separated attribute list; its length counts
  CStr filename;
  CStr blockdata;  // the whole stream when it is shorter than 100 bytes
  int64_t size = 0;
  int64_t dataoffset = 0;
  int32_t type = 0;          // bit 0 directory, bit 1 reparse point
  int64_t lastmodified = 0;  // Unix seconds
  int32_t addedinbackupid = 0;
  int32_t backupjobid = 0;

  ActiveFile* prev = nullptr;
  ActiveFile* next = nullptr;

  ZorvikBasicArray<int64_t> blocks;
};

// A list that owns its versions (the versions of a directory read back).
class ActiveFileList : public ZorvikList<ActiveFile> {
 public:
  ~ActiveFileList() override { RemoveAll(); }
};
