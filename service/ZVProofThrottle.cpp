#include "service/ZVProofThrottle.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// base doubled once per step past the free ones, at most max.
int64_t Doubling(int64_t base, int64_t max, int64_t steps) {
  if (steps <= 0) return 0;
  int64_t wait = base;
  for (int64_t i = 1; i < steps && wait < max; ++i) wait *= 2;
  return std::min(wait, max);
}

}  // namespace

ZVProofThrottle::ZVProofThrottle() { SetSeams(nullptr, nullptr); }

void ZVProofThrottle::SetSeams(Clock clock, Sleep sleep) {
  std::lock_guard<std::mutex> hold(lock_);
  clock_ = clock ? std::move(clock) : Clock([] {
    return static_cast<int64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  });
  sleep_ = sleep ? std::move(sleep)
                 : Sleep([](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
}

int64_t ZVProofThrottle::NowLocked() { return clock_(); }

int64_t ZVProofThrottle::SpacingLocked(int64_t now) {
  while (!failureTimes_.empty() && now - failureTimes_.front() > kWindowMs) failureTimes_.pop_front();
  const int64_t counted = static_cast<int64_t>(failureTimes_.size()) - kFreeFailures + 1;
  return Doubling(kSpacingBaseMs, kSpacingMaxMs, counted);
}

bool ZVProofThrottle::Wait(const void* caller, int64_t& retryMs) {
  int64_t wait = 0;
  Sleep sleep;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const int64_t now = NowLocked();
    int64_t turn = std::max(now, nextTurn_);
    if (auto found = callers_.find(caller); found != callers_.end()) {
      const CallerState& state = found->second;
      turn = std::max(turn, state.lastFailure + Doubling(kCallerBaseMs, kCallerMaxMs,
                                                         state.failures - kFreeCallerFailures));
    }
    wait = turn - now;
    if (wait > kMaxWaitMs) {
      retryMs = wait - kMaxWaitMs;
      return false;
    }
    // Invariant 1: the next check starts after this one's spacing.
    nextTurn_ = turn + SpacingLocked(now);
    sleep = sleep_;
  }
  retryMs = 0;
  if (wait > 0) sleep(wait);
  return true;
}

void ZVProofThrottle::Failed(const void* caller) {
  std::lock_guard<std::mutex> hold(lock_);
  const int64_t now = NowLocked();
  CallerState& state = callers_[caller];
  ++state.failures;
  state.lastFailure = now;
  failureTimes_.push_back(now);
  if (failureTimes_.size() > kMaxFailureTimes) failureTimes_.pop_front();
}

void ZVProofThrottle::Succeeded(const void* caller) { Forget(caller); }

void ZVProofThrottle::Forget(const void* caller) {
  std::lock_guard<std::mutex> hold(lock_);
  callers_.erase(caller);
}
