// ActiveChunk: block cells, the digest hash and Reset.
#include "backup/ActiveChunk.h"

#include <cstring>

namespace {

constexpr int32_t kFirstBlockCells = 64;

}  // namespace

ZorvikCellPool<ActiveBlock, ZFastMutex>& ActiveBlockPool() {
  static ZorvikCellPool<ActiveBlock, ZFastMutex> pool(kFirstBlockCells);
  return pool;
}

uint32_t HashBlockDigest(const unsigned char* digest, uint32_t n) {
  const uint32_t value = static_cast<uint32_t>(digest[0]) | static_cast<uint32_t>(digest[1]) << 8 |
                         static_cast<uint32_t>(digest[2]) << 16 | static_cast<uint32_t>(digest[3]) << 24;
  return n == 0 ? value : value % n;
}

int CompareBlockDigest(const unsigned char* a, const unsigned char* b) { return std::memcmp(a, b, 16) == 0 ? 0 : 1; }

ActiveBlock* ActiveChunk::AddBlock(const unsigned char digest[16], int64_t blockID, int32_t size, int32_t offset) {
  ActiveBlock* block = ActiveBlockPool().Alloc();
  std::memcpy(block->digest, digest, sizeof block->digest);
  block->blockid = blockID;
  block->size = size;
  block->offset = offset;
  block->prev = block->next = block->prev2 = block->next2 = nullptr;
  pendingBlocks.Add(block);
  blocks.Append(block);
  return block;
}

void ActiveChunk::Reset() {
  pendingBlocks.RemoveAll([](ActiveBlock*) {});
  while (ActiveBlock* block = blocks.RemoveHead()) ActiveBlockPool().Free(block);
  data.Empty();
  id = -1;
}
