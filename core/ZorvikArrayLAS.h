// ZorvikArrayLAS: a pointer array whose elements are cells of its own pool.
//
// For arrays that are filled with many small elements and emptied in one go
// (search entries, listing rows): AddNew takes a cell from the embedded
// ZorvikCellPool instead of the heap, and RemoveAll hands every cell back to
// the pool at once, ready for the next fill. Cells are not re-constructed:
// a cell handed out again keeps what its last user left, so callers set every
// field they use. The element type needs a `next` field of its own pointer
// type (the pool's free link).
//
// Invariants (besides those of ZorvikBasicArray):
//   1. Every element is a cell of the embedded pool; the array never deletes
//      one, whatever RemoveAll is asked (the cells die with the pool).
//   2. After RemoveAll every cell of the pool is free.
#pragma once

#include <cstdint>

#include "core/ZorvikArray.h"
#include "core/ZorvikCellPool.h"

template <class T, class LockPolicy = ZNullMutex>
class ZorvikArrayLAS : public ZorvikArray<T, LockPolicy> {
  using Base = ZorvikArray<T, LockPolicy>;

 public:
  // A first block of firstBlockCells cells; an array of capacity slots.
  explicit ZorvikArrayLAS(int32_t firstBlockCells = 50, int32_t capacity = 50)
      : Base(false, capacity), pool_(firstBlockCells) {}
  // The pool (a member) frees its blocks and their cells, then the array goes.
  ~ZorvikArrayLAS() override = default;

  // A cell from the pool, stored at the end of the array.
  T* AddNew() {
    ZScopedLock<LockPolicy> hold(this->lock_);
    T* cell = pool_.Alloc();
    try {
      this->SetAt(this->GetCount(), cell);
    } catch (...) {
      pool_.Free(cell);
      throw;
    }
    return cell;
  }

  // Empties the array and puts every cell back on the pool's free list.
  void RemoveAll() override {
    ZScopedLock<LockPolicy> hold(this->lock_);
    ZorvikBasicArray<T*, LockPolicy>::RemoveAll();
    pool_.FreeAll();
  }
  // The cells belong to the pool: the flag is ignored and nothing is deleted.
  void RemoveAll(bool) override { RemoveAll(); }

  // An array of pool cells never owns them.
  void SetOwnsElements(bool) = delete;

  const ZorvikCellPool<T>& GetPool() const { return pool_; }

 private:
  ZorvikCellPool<T> pool_;
};
