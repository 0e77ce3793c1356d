#include "core/ZBackgroundWorker.h"

void ZPauseLock::Enter() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> hold(lock_);
  released_.wait(hold, [&] { return depth_ == 0 || owner_ == self; });
  owner_ = self;
  ++depth_;
}

void ZPauseLock::Leave() {
  std::lock_guard<std::mutex> hold(lock_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;  // ended by ForceEnd
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    released_.notify_all();
  }
}

void ZPauseLock::ForceEnd() {
  std::lock_guard<std::mutex> hold(lock_);
  depth_ = 0;
  owner_ = std::thread::id();
  released_.notify_all();
}

bool ZPauseLock::IsHeld() const {
  std::lock_guard<std::mutex> hold(lock_);
  return depth_ > 0;
}
