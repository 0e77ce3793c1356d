#include "service/ZVProofThrottle.h"

#include <algorithm>
#include <chrono>

#include "service/ServiceEventLog.h"

namespace {

// base doubled once per step past the free ones, at most max.
int64_t Doubling(int64_t base, int64_t max, int64_t steps) {
  if (steps <= 0) return 0;
  int64_t wait = base;
  for (int64_t i = 1; i < steps && wait < max; ++i) wait *= 2;
  return std::min(wait, max);
}

int64_t SteadyMs() {
  return static_cast<int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

ZVProofThrottle::ZVProofThrottle() {
  SetClock(nullptr);
  SetReport(nullptr);
}

void ZVProofThrottle::SetClock(Clock clock) {
  std::lock_guard<std::mutex> hold(lock_);
  clock_ = clock ? std::move(clock) : Clock(&SteadyMs);
  buckets_[0] = Bucket();
  buckets_[1] = Bucket();
}

void ZVProofThrottle::SetReport(Report report) {
  std::lock_guard<std::mutex> hold(lock_);
  report_ = report ? std::move(report) : Report([](const CStr& line) { ReportServiceEvent(kServiceEventWarning, line); });
}

void ZVProofThrottle::RefillLocked(Bucket& bucket, int64_t now) {
  if (bucket.refilledAt >= 0 && now > bucket.refilledAt) {
    bucket.credit = std::min(kBurst * kRefillMs, bucket.credit + (now - bucket.refilledAt));
  }
  if (bucket.refilledAt < 0 || now > bucket.refilledAt) bucket.refilledAt = now;
}

CStr ZVProofThrottle::DueLineLocked(int64_t now) {
  if (reportStart_ < 0 || now - reportStart_ < kReportMs) return CStr();
  const Counts& local = counts_[static_cast<int>(Link::Local)];
  const Counts& relay = counts_[static_cast<int>(Link::Relay)];
  const CStr line = CStrFormat(
      "Monitor password guessing: %lld wrong passwords and %lld attempts turned away unchecked in the last %lld "
      "seconds (local endpoint: %lld, relay: %lld); passwords are checked at about one every two seconds on each "
      "link while this goes on",
      static_cast<long long>(local.failed + relay.failed), static_cast<long long>(local.refused + relay.refused),
      static_cast<long long>((now - reportStart_) / 1000), static_cast<long long>(local.failed + local.refused),
      static_cast<long long>(relay.failed + relay.refused));
  counts_[0] = Counts();
  counts_[1] = Counts();
  reportStart_ = -1;
  return line;
}

CStr ZVProofThrottle::CountLocked(int64_t now, Link link, bool failed) {
  // Invariant 4: the line of the minute that ended (when no tick wrote it
  // yet), then this one counts towards the next.
  const CStr line = DueLineLocked(now);
  if (reportStart_ < 0) reportStart_ = now;
  Counts& counts = counts_[static_cast<int>(link)];
  ++(failed ? counts.failed : counts.refused);
  return line;
}

void ZVProofThrottle::ReportDue() {
  CStr line;
  Report report;
  {
    std::lock_guard<std::mutex> hold(lock_);
    line = DueLineLocked(clock_());
    report = report_;
  }
  if (!line.IsEmpty()) report(line);
}

bool ZVProofThrottle::TryTurn(const void* caller, Link link, int64_t& retryMs) {
  CStr line;
  Report report;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const int64_t now = clock_();
    Bucket& bucket = buckets_[static_cast<int>(link)];
    RefillLocked(bucket, now);
    int64_t wait = bucket.credit >= kRefillMs ? 0 : kRefillMs - bucket.credit;
    if (auto found = callers_.find(caller); found != callers_.end()) {
      const CallerState& state = found->second;
      const int64_t own =
          state.lastFailure + Doubling(kCallerBaseMs, kCallerMaxMs, state.failures - kFreeCallerFailures) - now;
      wait = std::max(wait, own);
    }
    if (wait <= 0) {
      bucket.credit -= kRefillMs;
      retryMs = 0;
      return true;
    }
    // Invariant 2: nothing drawn, no turn moved.
    retryMs = wait;
    line = CountLocked(now, link, false);
    report = report_;
  }
  if (!line.IsEmpty()) report(line);
  return false;
}

void ZVProofThrottle::Failed(const void* caller, Link link) {
  CStr line;
  Report report;
  {
    std::lock_guard<std::mutex> hold(lock_);
    const int64_t now = clock_();
    auto found = callers_.find(caller);
    if (found == callers_.end()) {
      // Invariant 3: room for one more by the oldest failure.
      if (callers_.size() >= kMaxCallers) {
        auto oldest = callers_.begin();
        for (auto it = callers_.begin(); it != callers_.end(); ++it) {
          if (it->second.lastFailure < oldest->second.lastFailure) oldest = it;
        }
        callers_.erase(oldest);
      }
      found = callers_.emplace(caller, CallerState()).first;
    }
    ++found->second.failures;
    found->second.lastFailure = now;
    line = CountLocked(now, link, true);
    report = report_;
  }
  if (!line.IsEmpty()) report(line);
}

void ZVProofThrottle::Succeeded(const void* caller, Link link) {
  std::lock_guard<std::mutex> hold(lock_);
  // A passed check gives its draw back: only guesses use up the bucket.
  Bucket& bucket = buckets_[static_cast<int>(link)];
  bucket.credit = std::min(kBurst * kRefillMs, bucket.credit + kRefillMs);
  callers_.erase(caller);
}

void ZVProofThrottle::GiveBack(Link link) {
  std::lock_guard<std::mutex> hold(lock_);
  Bucket& bucket = buckets_[static_cast<int>(link)];
  bucket.credit = std::min(kBurst * kRefillMs, bucket.credit + kRefillMs);
}

void ZVProofThrottle::Forget(const void* caller) {
  std::lock_guard<std::mutex> hold(lock_);
  callers_.erase(caller);
}
