// A clock and timers that move only when a test says: Advance(ms) moves the
// clock and fires every timer that falls due on the way, in time order, a
// repeating timer as often as its interval fits. No test waits real time.
//
// Invariants:
//   1. A timer fires only inside Advance, at a time not later than the clock.
//   2. A stopped or destroyed timer never fires; one restarted from its own
//      callback keeps the new start.
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_MANUALTIMERSOURCE_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_MANUALTIMERSOURCE_H

#include <vector>

#include "monitor/model/IMonitorTimerSource.h"

class ManualTimerSource : public IMonitorTimerSource {
 public:
  ManualTimerSource() = default;
  ManualTimerSource(const ManualTimerSource&) = delete;
  ManualTimerSource& operator=(const ManualTimerSource&) = delete;
  ~ManualTimerSource() override;

  int64_t NowMilliseconds() override { return now_; }
  std::unique_ptr<IMonitorTimer> CreateTimer(std::function<void()> onFire) override;

  // Moves the clock forward, firing what falls due. Returns the number of
  // firings.
  int Advance(int64_t milliseconds);
  // Timers running now.
  int RunningTimers() const;

 private:
  class Timer;
  friend class Timer;
  int64_t now_ = 0;
  std::vector<Timer*> timers_;
};

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_MANUALTIMERSOURCE_H
