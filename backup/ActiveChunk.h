// ActiveChunk and ActiveBlock: a chunk as the chunk manager records it.
//
// A chunk is the records of its blocks one after another (its stored bytes);
// each block knows its MD5 digest, its id and where its record lies. Once the
// chunk's object is stored in the vault, BackupDB::CommitChunk records the
// chunk and its blocks.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZorvikArray.h"

struct ActiveBlock {
  unsigned char digest[16] = {};  // MD5 of the block's data
  int64_t blockid = 0;
  int32_t size = 0;    // length of the record (header and payload)
  int32_t offset = 0;  // where the record starts in the chunk
};

class ActiveChunk {
 public:
  ActiveChunk() = default;
  ActiveChunk(const ActiveChunk&) = delete;
  ActiveChunk& operator=(const ActiveChunk&) = delete;

  int64_t chunkid = 0;
  CStr data;                                     // the stored bytes
  ZorvikArray<ActiveBlock> blocks{true};         // owned, in record order
};
