#include "net/BandwidthLimiter.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <thread>

#include "net/SystemTiming.h"

namespace {

constexpr int32_t kWindowSeconds = 10;
constexpr int32_t kBytesPerKilobit = 128;  // 1024 bits
// The slot cap is 1.37 slot budgets, computed exactly in hundredths.
constexpr int64_t kSlotCapPercent = 137;
// How far back the reference ticks move when the tick count went backwards.
constexpr uint32_t kWrapBackoffMs = 1000;

int32_t ClampToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

uint32_t SystemTickMs() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

int32_t LocalMinuteOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_hour * 60 + local.tm_min;
}

}  // namespace

BandwidthLimiter::BandwidthLimiter() : clock_{SystemTickMs, SystemSleepMs, LocalMinuteOfDay} {}

void BandwidthLimiter::SetLimits(const RateLimitSettings& setting) {
  if (setting.enableLimit) {
    SetParameters(ClampToInt32(int64_t{setting.rateLimit} * kBytesPerKilobit), setting.limitTimeRange,
                  setting.startTime, setting.endTime);
  } else {
    SetParameters(0, false, 0, 0);
  }
}

void BandwidthLimiter::SetParameters(int32_t rate, bool scheduled, int32_t startMinute, int32_t endMinute) {
  ZFastMutexLock hold(lock_);
  rate = std::max(rate, 0);
  windowBudget_ = ClampToInt32(int64_t{rate} * kWindowSeconds);
  slotBudget_ = windowBudget_ / kSlotCount;
  slotCap_ = ClampToInt32(int64_t{slotBudget_} * kSlotCapPercent / 100);
  scheduled_.store(scheduled);
  startMinute_.store(startMinute);
  endMinute_.store(endMinute);
  rate_.store(rate);
}

bool BandwidthLimiter::IsLimitActive() const {
  if (rate_.load() == 0) return false;
  if (!scheduled_.load()) return true;
  const int32_t m = clock_.minuteOfDay();
  const int32_t start = startMinute_.load();
  const int32_t end = endMinute_.load();
  if (start <= end) return start <= m && m <= end;
  return m >= start || m <= end;
}

void BandwidthLimiter::SetClock(const BandwidthLimiterClock& clock) {
  ZFastMutexLock hold(lock_);
  if (clock.tickMs) clock_.tickMs = clock.tickMs;
  if (clock.sleepMs) clock_.sleepMs = clock.sleepMs;
  if (clock.minuteOfDay) clock_.minuteOfDay = clock.minuteOfDay;
}

void BandwidthLimiter::AdvanceSlots(uint32_t& wait) {
  const uint32_t now = clock_.tickMs();
  if (now < ringBase_) ringBase_ = now - kWrapBackoffMs;
  if (now < lastTick_) lastTick_ = now - kWrapBackoffMs;
  const uint32_t elapsed = now - ringBase_;
  const uint32_t k = elapsed / kSlotMs;
  const int32_t s = static_cast<int32_t>(k % kSlotCount);
  wait = (k + 1) * kSlotMs - elapsed;
  // A whole lap of the ring since the last call empties it as well, even
  // when that took a little less than the idle limit.
  const bool lastInRing = lastTick_ >= ringBase_;
  const uint32_t lastK = lastInRing ? (lastTick_ - ringBase_) / kSlotMs : 0;
  if (now - lastTick_ >= kIdleResetMs || !lastInRing || k - lastK >= static_cast<uint32_t>(kSlotCount)) {
    std::fill(std::begin(slots_), std::end(slots_), 0);
    windowTotal_ = 0;
  } else if (s != currentSlot_) {
    int32_t i = currentSlot_;
    do {
      i = (i + 1) % kSlotCount;
      windowTotal_ -= slots_[i];
      slots_[i] = 0;
    } while (i != s);
  }
  currentSlot_ = s;
  lastTick_ = now;
}

void BandwidthLimiter::Charge(int32_t n) {
  slots_[currentSlot_] += n;
  windowTotal_ += n;
}

int32_t BandwidthLimiter::Throttle(int32_t n, bool allowPartial) {
  if (n <= 0 || !IsLimitActive()) return n;
  ZFastMutexLock hold(lock_);
  int32_t remaining = n;
  for (;;) {
    uint32_t wait = 0;
    AdvanceSlots(wait);
    const int32_t c = slots_[currentSlot_];
    if (c + remaining <= slotCap_ && windowTotal_ + remaining <= windowBudget_) break;
    const int32_t g = std::min({remaining, slotBudget_ - c, windowBudget_ - windowTotal_});
    if (g > 0) {
      Charge(g);
      remaining -= g;
      if (allowPartial) return g;
    }
    clock_.sleepMs(wait);
    if (!IsLimitActive()) break;
  }
  Charge(remaining);
  return n;
}

int32_t BandwidthLimiter::GetWindowBudget() const {
  ZFastMutexLock hold(lock_);
  return windowBudget_;
}

int32_t BandwidthLimiter::GetSlotBudget() const {
  ZFastMutexLock hold(lock_);
  return slotBudget_;
}

int32_t BandwidthLimiter::GetSlotCap() const {
  ZFastMutexLock hold(lock_);
  return slotCap_;
}

int32_t BandwidthLimiter::GetWindowTotal() const {
  ZFastMutexLock hold(lock_);
  return windowTotal_;
}

int32_t BandwidthLimiter::GetSlot(int32_t index) const {
  ZFastMutexLock hold(lock_);
  return (index >= 0 && index < kSlotCount) ? slots_[index] : 0;
}

int32_t BandwidthLimiter::GetCurrentSlot() const {
  ZFastMutexLock hold(lock_);
  return currentSlot_;
}
