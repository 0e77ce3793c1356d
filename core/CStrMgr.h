// CStrMgr: the process-wide pool behind every CStr.
//
// Text buffers and reps are recycled through 256 free lists indexed by block
// size / 4 (blocks of 4 to 1020 bytes); blocks of 1024 bytes or more come from
// the heap and go straight back to it. The pool is never torn down; only
// TrimFreeLists (called by the monitor) returns cached blocks to the heap.
//
// Invariants:
//   1. Every block in free list i is exactly 4 * i bytes and its first 8 bytes
//      hold the next block of the list.
//   2. The free lists are touched only with the pool lock held.
//   3. A rep goes back to the pool only when its last holder released it.
//   4. Capacities handed out are of the form 4k + 3 and at least 7, so a block
//      (capacity + 1) is a multiple of 4.
//
// Under AddressSanitizer the cached blocks (but for their link) are poisoned,
// so a use after release is reported as if the pool were the heap.
#pragma once

#include <cstddef>
#include <cstdint>

struct CStrRep;

class CStrMgr {
 public:
  static constexpr uint32_t kFreeListCount = 256;
  static constexpr uint32_t kPooledBlockLimit = 1024;  // blocks this big or bigger are not pooled
  static constexpr uint32_t kTrimKeep = 200;

  // The capacity the pool gives for a wanted capacity m: m | 3, at least 7.
  static uint32_t RoundCapacity(uint32_t m) {
    const uint32_t c = m | 3u;
    return c < 7 ? 7 : c;
  }

  // A rep with refcount 1 holding len bytes of text (when text is not null;
  // text must carry a NUL at len) and room for max(len, reserve) bytes. With
  // len and reserve both 0 the shared empty rep is returned, its count raised.
  static CStrRep* Allocate(const char* text, uint32_t len, uint32_t reserve);
  // Same, but never the shared empty rep (capacity at least 7).
  static CStrRep* AllocateOwn(const char* text, uint32_t len, uint32_t reserve);
  // Moves an unshared rep's text into a new buffer of the rounded capacity and
  // gives the old buffer back, under one pool lock.
  static void GrowBuffer(CStrRep* rep, uint32_t capacity);
  // Drops one reference; the last one returns the buffer and the rep.
  static void Release(CStrRep* rep) noexcept;
  static CStrRep* SharedEmpty() noexcept;

  // Leaves at most kTrimKeep blocks in each free list.
  static void TrimFreeLists();
  // Blocks now cached in the free list for blocks of blockSize bytes (tests).
  static size_t CachedBlocks(uint32_t blockSize);
};
