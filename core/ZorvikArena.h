// ZorvikArena: a bump allocator over chained blocks.
//
// The XML parser, directory listings, operation reports and search data take
// many small pieces of memory that all die together: the arena hands them out
// from large blocks, with no alignment added and no per-piece release, and
// FreeAll gives everything back at once. A request larger than the default
// block size gets a block three times its size, so that a few more large
// items fit. The owner sets blockSize (the XML document uses 16340) before
// the first allocation, and may set a limit on the bytes of all blocks, which
// bounds what outside input can make it hold, and a budget shared with other
// owners that every block is drawn from.
//
// Invariants:
//   1. head is null exactly when current is null; every block is reachable
//      from head, and current is the last block of the chain.
//   2. bytesLeft is the number of unused bytes at the end of current (0 when
//      there is no block).
//   3. last is the most recent allocation, or null.
//   4. totalBytes is the size of every block with its header; with a limit
//      set it never passes the limit; with a budget set, exactly totalBytes
//      are taken from it.
//
// Memory the heap or the limit refuses makes Alloc, AddString and CopyString answer null
// and leaves the arena as it was. Not thread-safe: an arena belongs to one
// owner at a time.
#ifndef ZORVIK_CORE_ZORVIK_ARENA_H
#define ZORVIK_CORE_ZORVIK_ARENA_H

#include <cstdint>

#include "core/CStr.h"

class ZorvikMemoryBudget;
class ZorvikMemoryShare;

class ZorvikArena {
 public:
  ZorvikArena() = default;
  explicit ZorvikArena(int32_t blockSize) : blockSize_(blockSize) {}
  ~ZorvikArena() { FreeAll(); }
  ZorvikArena(const ZorvikArena&) = delete;
  ZorvikArena& operator=(const ZorvikArena&) = delete;

  // The next n bytes, starting a new block when fewer are left in this one;
  // null when the heap refuses or n is negative.
  void* Alloc(int32_t n);
  // Alloc for records: the piece starts at a multiple of alignment (a power
  // of two up to 8), padding skipped in the current block. A new block is
  // chosen as Alloc would choose it for n + alignment - 1 bytes. Null when the
  // heap refuses or the arguments are out of range.
  void* AllocAligned(int32_t n, int32_t alignment);
  // A copy of text with its NUL; a null text gives a static empty string
  // without allocating. Null when the heap refuses.
  const char* AddString(const char* text);
  // A copy of the bytes of s with a NUL after them; null when the heap refuses.
  const char* CopyString(const CStr& s);
  // Alloc for memory that will not grow in place: a request larger than
  // what the current block has left gets a block of just its size when it
  // is larger than the block size.
  void* AllocExact(int32_t n);
  // Moves to a new block of n data bytes chained after the current one;
  // false when the heap or the limit refuses (nothing changes then).
  // mayWait: a share may wait for room (not for a block larger than the
  // request needs).
  bool AddBlock(int32_t n, bool mayWait = true);
  // Frees every block; clears every field but blockSize and the limit.
  void FreeAll();

  int32_t GetBlockSize() const { return blockSize_; }
  void SetBlockSize(int32_t blockSize) { blockSize_ = blockSize; }
  // The most bytes all blocks together may take, headers included; 0 for no
  // limit (the default). A block that would pass it is refused; a large
  // request then still gets a block of just its own size when that fits.
  void SetLimit(int64_t bytes) { limit_ = bytes; }
  int64_t GetLimit() const { return limit_; }
  // Every block is also taken from budget (not owned; null for none) and
  // given back by FreeAll; a block the budget refuses is refused. Set while
  // the arena holds no block.
  void SetBudget(ZorvikMemoryBudget* budget);
  // The same through a share (not owned; null for none), which may wait for
  // room (ZorvikMemoryShare::Take): set instead of a budget, while the arena
  // holds no block.
  void SetShare(ZorvikMemoryShare* share);
  // Bytes of all blocks, headers included.
  int64_t GetTotalBytes() const { return totalBytes_; }
  int32_t GetBytesLeft() const { return bytesLeft_; }
  void* GetLast() const { return last_; }
  // Data bytes of the block being filled (0 without a block) and the number
  // of blocks, for the owner's accounting.
  int32_t GetCurrentBlockSize() const;
  int32_t GetBlockCount() const;

 private:
  struct Block {
    Block* next;
    char* fill;    // first unused byte
    int32_t size;  // data bytes after the header
    char* Data() { return reinterpret_cast<char*>(this + 1); }
  };

  Block* head_ = nullptr;
  Block* current_ = nullptr;
  void* last_ = nullptr;
  int32_t bytesLeft_ = 0;
  int32_t blockSize_ = 0;
  int64_t limit_ = 0;
  int64_t totalBytes_ = 0;
  ZorvikMemoryBudget* budget_ = nullptr;
  ZorvikMemoryShare* share_ = nullptr;

  bool WithinLimit(int64_t blockBytes) const {
    return limit_ <= 0 || totalBytes_ + static_cast<int64_t>(sizeof(Block)) + blockBytes <= limit_;
  }
};

#endif  // ZORVIK_CORE_ZORVIK_ARENA_H
