// The sort of the monitor's virtual lists: rows already in order are left as
// they are (no pivot drawn, no row moved); otherwise the core quicksort with
// the list's own random source orders them. Not stable.
#ifndef ZORVIK_MONITOR_MODEL_SORTUNLESSORDERED_H
#define ZORVIK_MONITOR_MODEL_SORTUNLESSORDERED_H

#include <cstdint>

#include "core/ZorvikArray.h"

// Answers whether the rows were sorted.
template <class T, class Lock, class Random>
bool SortUnlessOrdered(ZorvikArray<T, Lock>& rows, typename ZorvikArray<T, Lock>::CompareFunction compare,
                       void* context, Random& random) {
  const int32_t count = rows.GetCount();
  for (int32_t i = 0; i + 1 < count; ++i) {
    if (compare(rows.GetAt(i), rows.GetAt(i + 1), context) > 0) {
      rows.QuickSort(0, count - 1, compare, context, random);
      return true;
    }
  }
  return false;
}

#endif  // ZORVIK_MONITOR_MODEL_SORTUNLESSORDERED_H
