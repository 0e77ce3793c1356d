#include "core/ZorvikMemoryBudget.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using WaitClock = std::chrono::steady_clock;

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(WaitClock::now().time_since_epoch()).count();
}

template <class T>
void EraseOne(std::vector<T>& items, const T& item) {
  auto at = std::find(items.begin(), items.end(), item);
  if (at != items.end()) items.erase(at);
}

}  // namespace

ZorvikMemoryBudget::ZorvikMemoryBudget(int64_t limit, Clock clock) : limit_(limit), clock_(std::move(clock)) {}

void ZorvikMemoryBudget::SetLimit(int64_t limit) {
  limit_.store(limit);
  WakeWaiters();
}

int64_t ZorvikMemoryBudget::Now() const { return clock_ ? clock_() : SteadyNowMs(); }

bool ZorvikMemoryBudget::TryTake(int64_t bytes) { return TryTakeWithin(bytes, limit_.load()); }

bool ZorvikMemoryBudget::TryTakeWithin(int64_t bytes, int64_t cap) {
  if (bytes < 0) return false;
  int64_t held = held_.load();
  do {
    if (cap > 0 && held + bytes > cap) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  const int64_t now = held + bytes;
  int64_t peak = peak_.load();
  while (now > peak && !peak_.compare_exchange_weak(peak, now)) {
  }
  return true;
}

void ZorvikMemoryBudget::Give(int64_t bytes) {
  held_.fetch_sub(bytes);
  if (waiterCount_.load() > 0) WakeWaiters();
}

void ZorvikMemoryBudget::WakeWaiters() {
  // Under the lock: a waiter between its look and its wait is not woken too
  // early to see this.
  std::lock_guard<std::mutex> hold(waitLock_);
  roomMade_.notify_all();
}

int64_t ZorvikMemoryBudget::ExpectedLocked() const {
  if (expected_ <= 0) return 0;
  const double halvings = static_cast<double>(std::max<int64_t>(Now() - expectedAt_, 0)) / kExpectedHalfLifeMs;
  return static_cast<int64_t>(static_cast<double>(expected_) * std::exp2(-halvings));
}

void ZorvikMemoryBudget::NoteNeedLocked(int64_t need) {
  // A need past the limit was refused; it counts as the whole budget.
  const int64_t limit = limit_.load();
  if (limit > 0) need = std::min(need, limit);
  expected_ = std::max(ExpectedLocked(), need);
  expectedAt_ = Now();
}

bool ZorvikMemoryBudget::MayEnterLocked(uint64_t ticket) const {
  if (entryQueue_.empty() || entryQueue_.front() != ticket) return false;
  return RoomForOneMoreLocked();
}

bool ZorvikMemoryBudget::RoomForOneMoreLocked() const {
  const int64_t limit = limit_.load();
  if (limit <= 0 || entered_.empty()) return true;
  // Each share in progress may still grow to what recent ones needed.
  const int64_t expected = ExpectedLocked();
  int64_t committed = expected;
  for (const ZorvikMemoryShare* share : entered_) committed += std::max(share->GetHeld(), expected);
  return waiting_.empty() && committed <= limit;
}

uint64_t ZorvikMemoryBudget::GiverLocked() const {
  const int64_t limit = limit_.load();
  const int64_t part = entered_.empty() ? 0 : limit / static_cast<int64_t>(entered_.size());
  uint64_t newest = 0;
  uint64_t newestLarge = 0;
  for (const ZorvikMemoryShare* share : waiting_) {
    newest = std::max(newest, share->GetTicket());
    if (share->GetHeld() > part) newestLarge = std::max(newestLarge, share->GetTicket());
  }
  return newestLarge != 0 ? newestLarge : newest;
}

ZorvikMemoryShare::ZorvikMemoryShare(ZorvikMemoryBudget& budget, int32_t waitMs)
    : budget_(budget), waitLeftMs_(waitMs) {
  std::lock_guard<std::mutex> hold(budget_.waitLock_);
  ticket_ = ++budget_.nextTicket_;
}

ZorvikMemoryShare::~ZorvikMemoryShare() {
  const int64_t held = held_.load();
  if (held > 0) budget_.held_.fetch_sub(held);
  std::lock_guard<std::mutex> hold(budget_.waitLock_);
  if (entered_) {
    EraseOne(budget_.entered_, this);
    budget_.NoteNeedLocked(std::max(peak_, need_));
  }
  // Room came back, or the waiters may now be all that is left.
  budget_.roomMade_.notify_all();
}

bool ZorvikMemoryShare::Enter() {
  if (entered_) return true;
  const WaitClock::time_point start = WaitClock::now();
  const WaitClock::time_point end = start + std::chrono::milliseconds(std::max<int64_t>(waitLeftMs_, 0));
  std::unique_lock<std::mutex> hold(budget_.waitLock_);
  budget_.entryQueue_.push_back(ticket_);
  bool waited = false;
  while (!budget_.MayEnterLocked(ticket_)) {
    if (!waited) budget_.waits_.fetch_add(1);
    waited = true;
    budget_.waiterCount_.fetch_add(1);
    const bool timedOut = budget_.roomMade_.wait_until(hold, end) == std::cv_status::timeout;
    budget_.waiterCount_.fetch_sub(1);
    if (timedOut && !budget_.MayEnterLocked(ticket_)) {
      budget_.entryQueue_.erase(std::find(budget_.entryQueue_.begin(), budget_.entryQueue_.end(), ticket_));
      budget_.giveUps_.fetch_add(1);
      budget_.roomMade_.notify_all();
      return false;
    }
  }
  budget_.entryQueue_.pop_front();
  budget_.entered_.push_back(this);
  entered_ = true;
  // The next in the queue may enter too.
  budget_.roomMade_.notify_all();
  hold.unlock();
  waitLeftMs_ -= std::chrono::duration_cast<std::chrono::milliseconds>(WaitClock::now() - start).count();
  return true;
}

bool ZorvikMemoryShare::TryEnter() {
  std::lock_guard<std::mutex> hold(budget_.waitLock_);
  if (!budget_.entryQueue_.empty() || !budget_.RoomForOneMoreLocked()) return false;
  budget_.entered_.push_back(this);
  entered_ = true;
  return true;
}

bool ZorvikMemoryShare::IsSmallPart(int64_t bytes) const {
  return held_.load() + bytes <= budget_.SmallShareBytes();
}

bool ZorvikMemoryShare::TakeNow(int64_t bytes) {
  const int64_t limit = budget_.GetLimit();
  const int64_t cap = limit > 0 && IsSmallPart(bytes) ? budget_.GetCeiling() : limit;
  if (!budget_.TryTakeWithin(bytes, cap)) return false;
  const int64_t held = held_.fetch_add(bytes) + bytes;
  peak_ = std::max(peak_, held);
  return true;
}

bool ZorvikMemoryShare::TryTake(int64_t bytes) {
  if (bytes < 0) return false;
  if (!entered_ && budget_.GetLimit() > 0 && !IsSmallPart(bytes) && !TryEnter()) return false;
  return TakeNow(bytes);
}

void ZorvikMemoryShare::Give(int64_t bytes) {
  held_.fetch_sub(bytes);
  budget_.Give(bytes);
}

bool ZorvikMemoryShare::Take(int64_t bytes) {
  if (TryTake(bytes)) return true;
  need_ = std::max(need_, held_.load() + bytes);
  const int64_t limit = budget_.GetLimit();
  // A share that could never fit is refused at once; so is a small part
  // without room (only other small parts fill it: nothing to wait for).
  if (bytes < 0 || limit <= 0 || held_.load() + bytes > limit || IsSmallPart(bytes)) return false;
  if (!entered_) {
    if (!Enter()) return false;
    if (TakeNow(bytes)) return true;
  }
  if (waitLeftMs_ <= 0) return false;
  const WaitClock::time_point start = WaitClock::now();
  const WaitClock::time_point end = start + std::chrono::milliseconds(waitLeftMs_);
  std::unique_lock<std::mutex> hold(budget_.waitLock_);
  budget_.waiting_.push_back(this);
  budget_.waiterCount_.fetch_add(1);
  budget_.waits_.fetch_add(1);
  // The others may now all be waiting: they look again.
  budget_.roomMade_.notify_all();
  bool taken = false;
  for (;;) {
    if (TakeNow(bytes)) {
      taken = true;
      break;
    }
    // Nobody left who could give room back: one gives up.
    if (budget_.waiting_.size() >= budget_.entered_.size() && budget_.GiverLocked() == ticket_) break;
    if (budget_.roomMade_.wait_until(hold, end) == std::cv_status::timeout) {
      taken = TakeNow(bytes);
      break;
    }
  }
  EraseOne(budget_.waiting_, this);
  budget_.waiterCount_.fetch_sub(1);
  if (!taken) budget_.giveUps_.fetch_add(1);
  // Who gives up may be another one now, and entries may go on.
  budget_.roomMade_.notify_all();
  hold.unlock();
  waitLeftMs_ -= std::chrono::duration_cast<std::chrono::milliseconds>(WaitClock::now() - start).count();
  return taken;
}
