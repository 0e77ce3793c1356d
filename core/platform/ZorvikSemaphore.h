// Counting semaphore: the Linux form of the semaphore handles the worker
// pools and job-queue threads wait on.
//
// It keeps the semantics those callers were designed around: a count between
// 0 and a maximum fixed at creation; Release adds to the count and fails,
// changing nothing, when the count would pass the maximum; Wait blocks until
// the count is positive and takes one.
//
// Invariants:
//   1. 0 <= count <= maximum whenever no call is inside the lock.
//   2. A Release of n makes n waits return (those blocked now or later).
//   3. A thread whose Wait returned may destroy the semaphore at once, even
//      while the releasing thread is still inside Release (a hand-off object
//      on the waiter's stack, as the handles of the original design allow).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class ZorvikSemaphore {
 public:
  static constexpr int32_t kMaximumCount = 2147483647;

  explicit ZorvikSemaphore(int32_t initialCount = 0, int32_t maximumCount = kMaximumCount);
  ZorvikSemaphore(const ZorvikSemaphore&) = delete;
  ZorvikSemaphore& operator=(const ZorvikSemaphore&) = delete;

  // Adds count (at least 1) to the semaphore. False, with nothing changed,
  // when count is not positive or the result would pass the maximum.
  bool Release(int32_t count = 1);
  // Blocks until the count is positive, then takes one.
  void Wait();
  // Waits at most ms for the count to be positive and takes one; false when
  // the time ran out.
  bool WaitFor(uint32_t ms);
  // Takes one when the count is positive; false otherwise. Never blocks.
  bool TryWait();
  // The count now; it may change as soon as the lock is released.
  int32_t GetCount() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable available_;
  int32_t count_;
  const int32_t maximum_;
};
