// The production clock and timers of the monitor's windows: wxTimer on the
// GUI thread and a monotonic clock (see monitor/model/IMonitorTimerSource.h).
#ifndef ZORVIK_MONITOR_WXTIMERSOURCE_H
#define ZORVIK_MONITOR_WXTIMERSOURCE_H

#include "monitor/model/IMonitorTimerSource.h"

class WxTimerSource : public IMonitorTimerSource {
 public:
  int64_t NowMilliseconds() override;
  std::unique_ptr<IMonitorTimer> CreateTimer(std::function<void()> onFire) override;

  // The one source of the process, for windows built without another.
  static WxTimerSource& Instance();
};

#endif  // ZORVIK_MONITOR_WXTIMERSOURCE_H
