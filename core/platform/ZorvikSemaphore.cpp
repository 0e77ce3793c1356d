#include "core/platform/ZorvikSemaphore.h"

#include <chrono>

ZorvikSemaphore::ZorvikSemaphore(int32_t initialCount, int32_t maximumCount)
    : count_(initialCount < 0 ? 0 : initialCount), maximum_(maximumCount < 1 ? 1 : maximumCount) {
  if (count_ > maximum_) count_ = maximum_;
}

bool ZorvikSemaphore::Release(int32_t count) {
  if (count <= 0) return false;
  // Notified under the lock: a waiter can only return after the lock is let
  // go, and nothing here touches the semaphore after that (invariant 3).
  std::lock_guard<std::mutex> guard(lock_);
  if (count > maximum_ - count_) return false;
  count_ += count;
  if (count == 1) {
    available_.notify_one();
  } else {
    available_.notify_all();
  }
  return true;
}

void ZorvikSemaphore::Wait() {
  std::unique_lock<std::mutex> guard(lock_);
  available_.wait(guard, [this] { return count_ > 0; });
  --count_;
}

bool ZorvikSemaphore::WaitFor(uint32_t ms) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!available_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return count_ > 0; })) return false;
  --count_;
  return true;
}

bool ZorvikSemaphore::TryWait() {
  std::lock_guard<std::mutex> guard(lock_);
  if (count_ == 0) return false;
  --count_;
  return true;
}

int32_t ZorvikSemaphore::GetCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return count_;
}
