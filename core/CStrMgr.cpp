#include "core/CStrMgr.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/CStr.h"

#if defined(ZORVIK_ASAN)
#include <sanitizer/asan_interface.h>
#define ZORVIK_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZORVIK_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZORVIK_POISON(p, n) ((void)(p), (void)(n))
#define ZORVIK_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Both are constant-initialised, so they exist before any static constructor
// builds a string.
constinit std::mutex poolLock;
constinit void* freeLists[CStrMgr::kFreeListCount] = {};

char emptyText[1] = {0};
// The count starts far from 0 and the release path skips the rep by identity.
constinit CStrRep sharedEmptyRep{0x40000000, emptyText, 0, 1};

constexpr uint32_t kRepBlock = (sizeof(CStrRep) + 3u) & ~3u;
static_assert(kRepBlock >= sizeof(void*) && kRepBlock < CStrMgr::kPooledBlockLimit);

// Takes a block of blockSize bytes from its free list or the heap. Pool lock held.
void* TakeBlock(uint32_t blockSize) {
  if (blockSize < CStrMgr::kPooledBlockLimit) {
    void*& head = freeLists[blockSize / 4];
    if (head != nullptr) {
      void* block = head;
      ZORVIK_UNPOISON(block, blockSize);
      std::memcpy(&head, block, sizeof(void*));
      return block;
    }
  }
  void* block = std::malloc(blockSize);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// Gives a block back to its free list, or to the heap. Pool lock held.
void GiveBlock(void* block, uint32_t blockSize) noexcept {
  if (blockSize >= CStrMgr::kPooledBlockLimit) {
    std::free(block);
    return;
  }
  void*& head = freeLists[blockSize / 4];
  std::memcpy(block, &head, sizeof(void*));
  head = block;
  // The link stays readable so the leak checker can follow the list.
  ZORVIK_POISON(static_cast<char*>(block) + sizeof(void*), blockSize - sizeof(void*));
}

// The block after p in its free list. Pool lock held.
void* NextFree(void* p) noexcept {
  void* next;
  std::memcpy(&next, p, sizeof(void*));
  return next;
}

size_t CountLocked(uint32_t index) noexcept {
  size_t count = 0;
  for (void* p = freeLists[index]; p != nullptr; p = NextFree(p)) ++count;
  return count;
}

CStrRep* AllocateLocked(const char* text, uint32_t len, uint32_t reserve) {
  const uint32_t m = len > reserve ? len : reserve;
  const uint32_t capacity = CStrMgr::RoundCapacity(m);
  char* buffer = static_cast<char*>(TakeBlock(capacity + 1));
  void* repBlock;
  try {
    repBlock = TakeBlock(kRepBlock);
  } catch (...) {
    GiveBlock(buffer, capacity + 1);
    throw;
  }
  CStrRep* rep = new (repBlock) CStrRep{1, buffer, len, capacity};
  if (text != nullptr && len > 0) {
    std::memcpy(buffer, text, len);
  }
  buffer[len] = 0;
  return rep;
}

}  // namespace

CStrRep* CStrMgr::SharedEmpty() noexcept { return &sharedEmptyRep; }

CStrRep* CStrMgr::Allocate(const char* text, uint32_t len, uint32_t reserve) {
  if (len == 0 && reserve == 0) {
    sharedEmptyRep.refcount.fetch_add(1, std::memory_order_relaxed);
    return &sharedEmptyRep;
  }
  return AllocateOwn(text, len, reserve);
}

CStrRep* CStrMgr::AllocateOwn(const char* text, uint32_t len, uint32_t reserve) {
  std::lock_guard<std::mutex> guard(poolLock);
  return AllocateLocked(text, len, reserve);
}

void CStrMgr::GrowBuffer(CStrRep* rep, uint32_t capacity) {
  const uint32_t rounded = RoundCapacity(capacity);
  std::lock_guard<std::mutex> guard(poolLock);
  char* buffer = static_cast<char*>(TakeBlock(rounded + 1));
  std::memcpy(buffer, rep->buffer, rep->length + 1);
  GiveBlock(rep->buffer, rep->capacity + 1);
  rep->buffer = buffer;
  rep->capacity = rounded;
}

void CStrMgr::Release(CStrRep* rep) noexcept {
  if (rep == &sharedEmptyRep) {
    return;
  }
  // The last holder alone can see the count reach 0, so the decrement needs
  // no lock; only giving the blocks back does.
  if (rep->refcount.fetch_sub(1, std::memory_order_acq_rel) != 1) {
    return;
  }
  std::lock_guard<std::mutex> guard(poolLock);
  GiveBlock(rep->buffer, rep->capacity + 1);
  rep->~CStrRep();
  GiveBlock(rep, kRepBlock);
}

void CStrMgr::TrimFreeLists() {
  for (uint32_t i = 0; i < kFreeListCount; ++i) {
    std::lock_guard<std::mutex> guard(poolLock);
    size_t count = CountLocked(i);
    // The excess is taken from the head of the list.
    while (count > kTrimKeep) {
      void* block = freeLists[i];
      ZORVIK_UNPOISON(block, i * 4);
      std::memcpy(&freeLists[i], block, sizeof(void*));
      std::free(block);
      --count;
    }
  }
}

size_t CStrMgr::CachedBlocks(uint32_t blockSize) {
  if (blockSize >= kPooledBlockLimit || blockSize % 4 != 0) return 0;
  std::lock_guard<std::mutex> guard(poolLock);
  return CountLocked(blockSize / 4);
}
