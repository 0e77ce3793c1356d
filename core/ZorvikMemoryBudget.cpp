#include "core/ZorvikMemoryBudget.h"

bool ZorvikMemoryBudget::TryTake(int64_t bytes) {
  if (bytes < 0) return false;
  const int64_t limit = limit_.load();
  int64_t held = held_.load();
  do {
    if (limit > 0 && held + bytes > limit) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  const int64_t now = held + bytes;
  int64_t peak = peak_.load();
  while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
  }
  return true;
}
