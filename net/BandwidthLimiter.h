// Bandwidth limiter: one per direction, shared by every transfer of the
// process in that direction.
//
// The manager owns the pair (upload first, download second), sets it from the
// "uploadLimit" and "downloadLimit" settings, and hands it to every HTTP
// client that moves storage data. The clients' data callbacks call Throttle
// with the bytes they are about to move; Throttle sleeps until the budget
// allows them and charges them. The limiter only delays; it counts nothing
// for reports.
//
// The budget: a ring of 20 slots of 500 ms (a 10 s window). A slot normally
// takes half a second's worth of the rate (slotBudget); a request that fits
// whole may fill a slot up to slotCap (1.37 times that). The whole window
// never takes more than rate x 10 bytes (windowBudget).
//
// Invariants (while the limit is active):
//   1. windowTotal is the sum of the 20 slots.
//   2. Every charge leaves windowTotal <= windowBudget, unless the limit was
//      lowered while bytes were in the ring (they stay and count against the
//      new budget); so the bytes charged to any 20 consecutive slots never
//      exceed windowBudget.
//   3. A partial grant never fills a slot beyond slotBudget; a whole grant
//      never fills it beyond slotCap.
//   4. A slot's count is cleared before the slot is reused: when the ring
//      moves past it, or when 10 s or more passed without a call.
//
// Threads: one lock per limiter, held across Throttle's sleeps, so transfers
// of one direction take turns. IsLimitActive reads the settings without the
// lock (they are atomics).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/ZFastMutex.h"

// What the "uploadLimit" and "downloadLimit" settings hold; the settings tree
// fills it from its rate-limit group.
struct RateLimitSettings {
  bool enableLimit = false;
  int32_t rateLimit = 200;  // kilobits (of 1024 bits) per second
  bool limitTimeRange = false;
  int32_t startTime = 0;  // minutes after local midnight
  int32_t endTime = 0;
};

// The limiter's view of time; tests replace it.
struct BandwidthLimiterClock {
  std::function<uint32_t()> tickMs;          // a 32-bit millisecond tick count (it wraps)
  std::function<void(uint32_t ms)> sleepMs;  // waits about ms
  std::function<int32_t()> minuteOfDay;      // local hour x 60 + minute
};

class BandwidthLimiter {
 public:
  static constexpr int32_t kSlotCount = 20;
  static constexpr uint32_t kSlotMs = 500;
  static constexpr uint32_t kIdleResetMs = 10000;

  BandwidthLimiter();
  BandwidthLimiter(const BandwidthLimiter&) = delete;
  BandwidthLimiter& operator=(const BandwidthLimiter&) = delete;

  // From the setting: rateLimit x 128 bytes per second when enabled, else no
  // limit.
  void SetLimits(const RateLimitSettings& setting);
  // Stores the rate (bytes per second, 0 = no limit) and the window and
  // computes the budgets. Bytes already in the ring stay.
  void SetParameters(int32_t rate, bool scheduled, int32_t startMinute, int32_t endMinute);
  // False without a rate; otherwise true unless scheduled and the local
  // minute of the day lies outside [startMinute, endMinute] (both included;
  // a window whose start is after its end wraps midnight).
  bool IsLimitActive() const;

  // Waits until n bytes fit the budget and charges them. Without
  // allowPartial the whole count is charged (spread over slots when it is
  // larger than a slot allows) and n is returned. With allowPartial the call
  // returns as soon as any part can be granted, charging and returning only
  // that part (1 to n); the caller moves only that many bytes.
  int32_t Throttle(int32_t n, bool allowPartial);

  // Replaces the clock, the sleep and the minute of the day (null members
  // keep the current ones). Call while no transfer runs.
  void SetClock(const BandwidthLimiterClock& clock);

  // Readers for reports and tests.
  int32_t GetRate() const { return rate_.load(); }
  int32_t GetWindowBudget() const;
  int32_t GetSlotBudget() const;
  int32_t GetSlotCap() const;
  int32_t GetWindowTotal() const;
  int32_t GetSlot(int32_t index) const;
  int32_t GetCurrentSlot() const;

 private:
  // Moves the ring to the current tick; wait gets the milliseconds to the
  // next slot boundary (1 to 500). Called with the lock held.
  void AdvanceSlots(uint32_t& wait);
  void Charge(int32_t n);

  mutable ZFastMutex lock_;
  std::atomic<int32_t> rate_{0};
  int32_t windowBudget_ = 0;
  int32_t slotBudget_ = 0;
  int32_t slotCap_ = 0;
  int32_t slots_[kSlotCount] = {};
  int32_t currentSlot_ = 0;
  int32_t windowTotal_ = 0;
  uint32_t lastTick_ = 0;
  uint32_t ringBase_ = 0;
  std::atomic<bool> scheduled_{false};
  std::atomic<int32_t> startMinute_{0};
  std::atomic<int32_t> endMinute_{0};
  BandwidthLimiterClock clock_;
};

// The process's two limiters, as the HTTP clients receive them.
struct BandwidthLimiterPair {
  BandwidthLimiter upload;
  BandwidthLimiter download;
};
