// ZorvikMemoryBudget: a number of bytes that several owners draw on at once.
//
// The service bounds the memory that outside input can make it hold across
// all calls in progress (request bodies and their parsed documents): each
// call takes what it holds from one budget and gives it back when it ends; a
// call whose next piece would pass the limit is refused instead of growing.
//
// Invariants:
//   1. held is the sum of what was taken and not yet given back; with a
//      limit set, TryTake never makes it pass the limit.
//   2. peak is the largest value held has had since construction or
//      ResetPeak.
//
// Threads: every operation is atomic; owners on any thread share a budget.
#pragma once

#include <atomic>
#include <cstdint>

class ZorvikMemoryBudget {
 public:
  // limit: the most bytes held at once; 0 for no limit.
  explicit ZorvikMemoryBudget(int64_t limit = 0) : limit_(limit) {}
  ZorvikMemoryBudget(const ZorvikMemoryBudget&) = delete;
  ZorvikMemoryBudget& operator=(const ZorvikMemoryBudget&) = delete;

  void SetLimit(int64_t limit) { limit_.store(limit); }
  int64_t GetLimit() const { return limit_.load(); }

  // Takes bytes (not negative); false, and nothing taken, when that would
  // pass the limit.
  bool TryTake(int64_t bytes);
  // Gives back bytes taken before.
  void Give(int64_t bytes) { held_.fetch_sub(bytes); }

  int64_t GetHeld() const { return held_.load(); }
  int64_t GetPeak() const { return peak_.load(); }
  void ResetPeak() { peak_.store(held_.load()); }

 private:
  std::atomic<int64_t> limit_;
  std::atomic<int64_t> held_{0};
  std::atomic<int64_t> peak_{0};
};
