// Time for the monitor's windows: the clock and the timers every wait of a
// window goes through (a sizer's hold delay, a blink, a poll interval).
//
// Production uses the toolkit's timers (WxTimerSource in monitor/); tests
// use a manual source whose time moves only when the test says, so no test
// waits real time for a timer. Timers fire on the GUI thread.
#ifndef ZORVIK_MONITOR_MODEL_IMONITORTIMERSOURCE_H
#define ZORVIK_MONITOR_MODEL_IMONITORTIMERSOURCE_H

#include <cstdint>
#include <functional>
#include <memory>

class IMonitorTimer {
 public:
  virtual ~IMonitorTimer() = default;
  // Starts (or restarts, when running) the timer: it fires after
  // milliseconds, and again every milliseconds unless oneShot.
  virtual void Start(int32_t milliseconds, bool oneShot) = 0;
  virtual void Stop() = 0;
  virtual bool IsRunning() const = 0;
  // The interval of the last Start, 0 before any.
  virtual int32_t GetInterval() const = 0;
};

class IMonitorTimerSource {
 public:
  virtual ~IMonitorTimerSource() = default;
  // Milliseconds of a monotonic clock.
  virtual int64_t NowMilliseconds() = 0;
  // A stopped timer that calls onFire each time it fires. Destroying the
  // timer stops it; onFire is never called afterwards.
  virtual std::unique_ptr<IMonitorTimer> CreateTimer(std::function<void()> onFire) = 0;
};

#endif  // ZORVIK_MONITOR_MODEL_IMONITORTIMERSOURCE_H
