// ActiveChunk and ActiveBlock: a chunk as the chunk manager builds it.
//
// A chunk is the records of its blocks one after another (its stored bytes);
// each block knows its MD5 digest, its id and where its record lies. The
// chunk manager fills a chunk, queues it, uploads it and then records it and
// its blocks with BackupDB::CommitChunk; while that runs the chunk answers
// "is a block with this digest packed here" for deduplication.
//
// Cells are pooled: ActiveChunk cells come from the chunk manager's pool,
// ActiveBlock cells from one process-wide pool (ActiveBlockPool). A cell is
// recycled without destruction, so Reset clears everything a user set.
//
// Invariants:
//   1. Every block of the chunk is both in pendingBlocks (keyed by its
//      digest) and in blocks (record order), or in neither.
//   2. After Reset: data is empty, id is -1 and every block cell is back in
//      ActiveBlockPool.
//
// Threads: a chunk is changed by one thread at a time; the chunk manager's
// locks say which (ChunkManager.h).
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikCellPool.h"
#include "core/ZorvikHash.h"
#include "core/ZorvikList.h"

struct ActiveBlock {
  const unsigned char* GetHashKey() const { return digest; }

  unsigned char digest[16] = {};  // MD5 of the block's data
  int64_t blockid = 0;
  int32_t size = 0;    // length of the record (header and payload)
  int32_t offset = 0;  // where the record starts in the chunk

  // Bucket links of the chunk's hash (next is also the pool's free link).
  ActiveBlock* prev = nullptr;
  ActiveBlock* next = nullptr;
  // Links of the chunk's record-order list.
  ActiveBlock* prev2 = nullptr;
  ActiveBlock* next2 = nullptr;
};

// The process-wide pool of block cells (64 first, then 25 percent more).
ZorvikCellPool<ActiveBlock, ZFastMutex>& ActiveBlockPool();

// Bucket of a digest: its first four bytes as a little-endian number, modulo n.
uint32_t HashBlockDigest(const unsigned char* digest, uint32_t n);
// 0 when all 16 bytes are equal.
int CompareBlockDigest(const unsigned char* a, const unsigned char* b);

class ActiveChunk {
 public:
  static constexpr uint32_t kHashBuckets = 30;
  using BlockHash = ZorvikHash<ActiveBlock, const unsigned char*, kHashBuckets>;
  using BlockList = ZorvikList<ActiveBlock, ZNullMutex, true>;

  ActiveChunk() = default;
  // Returns the block cells to their pool.
  ~ActiveChunk() { Reset(); }
  ActiveChunk(const ActiveChunk&) = delete;
  ActiveChunk& operator=(const ActiveChunk&) = delete;

  // Takes a block cell, fills it and links it into both containers.
  ActiveBlock* AddBlock(const unsigned char digest[16], int64_t blockID, int32_t size, int32_t offset);
  // The block with that digest, or null.
  ActiveBlock* FindBlock(const unsigned char digest[16]) { return pendingBlocks.Find(digest); }
  // Invariant 2. The capacity of data is kept for the next user of the cell.
  void Reset();

  int64_t id = -1;
  CStr data;                                                      // the stored bytes
  BlockHash pendingBlocks{HashBlockDigest, CompareBlockDigest};  // by digest
  BlockList blocks;                                               // in record order

  // Links of the chunk manager's list of active chunks (next is also the
  // pool's free link), and of the upload queue or the uploading list.
  ActiveChunk* prev = nullptr;
  ActiveChunk* next = nullptr;
  ActiveChunk* prev2 = nullptr;
  ActiveChunk* next2 = nullptr;
};
