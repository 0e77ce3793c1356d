// ZorvikLASAlloc: one block of cells of a ZorvikCellPool.
//
// A pool grows by whole blocks; each block constructs its cells with the
// element's default constructor when it is made and destroys them with it.
// The blocks of a pool are kept in a ZorvikList through the links below.
#ifndef ZORVIK_CORE_ZORVIK_LASALLOC_H
#define ZORVIK_CORE_ZORVIK_LASALLOC_H

#include <cstdint>
#include <new>

#include "core/ZVException.h"

template <class T>
class ZorvikLASAlloc {
 public:
  // A block of cellCount default-constructed cells. A block the heap refuses
  // throws ZVException 1 "xFailed".
  explicit ZorvikLASAlloc(int32_t cellCount) : cells(new (std::nothrow) T[cellCount]), cellCount(cellCount) {
    if (cells == nullptr) ZV_THROW(xFailed, "Out of memory for a block of %d cells", cellCount);
  }
  ~ZorvikLASAlloc() { delete[] cells; }
  ZorvikLASAlloc(const ZorvikLASAlloc&) = delete;
  ZorvikLASAlloc& operator=(const ZorvikLASAlloc&) = delete;

  T* cells;
  int32_t cellCount;
  ZorvikLASAlloc* prev = nullptr;
  ZorvikLASAlloc* next = nullptr;
};

#endif  // ZORVIK_CORE_ZORVIK_LASALLOC_H
