// ZorvikCellPool: a free-list allocator of fixed-size cells, grown in blocks.
//
// Serves the high-volume element types (search entries, tree nodes, cache
// entries, relay messages, active blocks) without a heap allocation per
// element. Cells are made once, by the element's default constructor when
// their block is made, and recycled without destruction: a cell handed out
// again keeps the state its last user left, so users reset the fields they
// use. A free cell's own `next` field (the element type must have one, of its
// own pointer type) holds the next free cell.
//
// A pool grows by growthPercent (25) of the cells it already has, at least
// one: a pool that started with 50 cells grows by 12, then 15, then 19.
//
// Invariants (hold whenever the pool's lock is free):
//   1. totalCells is the sum of the cellCount of the blocks.
//   2. The free list holds freeCount distinct cells, all inside the blocks.
//   3. Every block lives until the pool is destroyed.
//
// Lock policy: ZNullMutex for a pool owned by one object; a pool that several
// threads share is built with ZFastMutex, which guards the free list.
#ifndef ZORVIK_CORE_ZORVIK_CELL_POOL_H
#define ZORVIK_CORE_ZORVIK_CELL_POOL_H

#include <atomic>
#include <cstdint>

#include "core/ZFastMutex.h"
#include "core/ZVException.h"
#include "core/ZorvikLASAlloc.h"
#include "core/ZorvikList.h"

template <class T, class LockPolicy = ZNullMutex>
class ZorvikCellPool {
 public:
  static constexpr int32_t kDefaultGrowthPercent = 25;

  // A pool without cells; the first Alloc grows it by one cell.
  ZorvikCellPool() = default;
  // A pool with a first block of firstBlockCells cells.
  explicit ZorvikCellPool(int32_t firstBlockCells) { Grow(firstBlockCells); }
  // Deletes every block, destroying its cells.
  ~ZorvikCellPool() { blocks_.RemoveAll(); }
  ZorvikCellPool(const ZorvikCellPool&) = delete;
  ZorvikCellPool& operator=(const ZorvikCellPool&) = delete;

  // Adds a block of n default-constructed cells and puts them all on the free
  // list. Throws ZVException 1 "xFailed" when the heap refuses (the pool is
  // left as it was) and 89 "xAssertFailed" for n below 1.
  void Grow(int32_t n) {
    ZScopedLock<LockPolicy> hold(lock_);
    ZV_ASSERT(n > 0);
    auto* block = new ZorvikLASAlloc<T>(n);
    for (int32_t i = n - 1; i >= 0; --i) Push(&block->cells[i]);
    totalCells_.store(totalCells_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    freeCount_.store(freeCount_.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    blocks_.Append(block);
  }

  // A free cell, as its last user left it; grows the pool when none is free.
  T* Alloc() {
    ZScopedLock<LockPolicy> hold(lock_);
    if (freeHead_ == nullptr) {
      const int64_t more = static_cast<int64_t>(growthPercent_) * totalCells_.load(std::memory_order_relaxed) / 100;
      Grow(more < 1 ? 1 : static_cast<int32_t>(more));
    }
    T* cell = freeHead_;
    freeHead_ = cell->next;
    freeCount_.store(freeCount_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    return cell;
  }

  // Puts a cell taken from this pool back on the free list.
  void Free(T* cell) {
    ZScopedLock<LockPolicy> hold(lock_);
    Push(cell);
    freeCount_.store(freeCount_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }

  // Puts every cell of every block back on the free list, whether or not it
  // was freed; cells still in use by a caller must not be used afterwards.
  void FreeAll() {
    ZScopedLock<LockPolicy> hold(lock_);
    freeHead_ = nullptr;
    freeCount_.store(0, std::memory_order_relaxed);
    for (ZorvikLASAlloc<T>* block = blocks_.GetTail(); block != nullptr; block = block->prev) {
      for (int32_t i = block->cellCount - 1; i >= 0; --i) Push(&block->cells[i]);
    }
    freeCount_.store(totalCells_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }

  int32_t GetTotalCells() const { return totalCells_.load(std::memory_order_relaxed); }
  int32_t GetFreeCount() const { return freeCount_.load(std::memory_order_relaxed); }
  int32_t GetBlockCount() const { return blocks_.GetCount(); }
  int32_t GetGrowthPercent() const { return growthPercent_; }
  void SetGrowthPercent(int32_t percent) { growthPercent_ = percent; }
  LockPolicy& GetLock() { return lock_; }

 private:
  void Push(T* cell) {
    cell->next = freeHead_;
    freeHead_ = cell;
  }

  T* freeHead_ = nullptr;
  std::atomic<int32_t> totalCells_{0};
  std::atomic<int32_t> freeCount_{0};
  int32_t growthPercent_ = kDefaultGrowthPercent;
  ZorvikList<ZorvikLASAlloc<T>> blocks_;
  LockPolicy lock_;
};

#endif  // ZORVIK_CORE_ZORVIK_CELL_POOL_H
