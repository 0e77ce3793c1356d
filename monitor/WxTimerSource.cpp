#include "monitor/WxTimerSource.h"

#include <wx/timer.h>

#include <chrono>

namespace {

class WxMonitorTimer : public IMonitorTimer {
 public:
  explicit WxMonitorTimer(std::function<void()> onFire) : timer_(std::move(onFire)) {}
  ~WxMonitorTimer() override { timer_.Stop(); }

  void Start(int32_t milliseconds, bool oneShot) override {
    interval_ = milliseconds;
    timer_.Start(milliseconds, oneShot ? wxTIMER_ONE_SHOT : wxTIMER_CONTINUOUS);
  }
  void Stop() override { timer_.Stop(); }
  bool IsRunning() const override { return timer_.IsRunning(); }
  int32_t GetInterval() const override { return interval_; }

 private:
  class Timer : public wxTimer {
   public:
    explicit Timer(std::function<void()> onFire) : onFire_(std::move(onFire)) {}
    void Notify() override { onFire_(); }

   private:
    std::function<void()> onFire_;
  };
  Timer timer_;
  int32_t interval_ = 0;
};

}  // namespace

int64_t WxTimerSource::NowMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<IMonitorTimer> WxTimerSource::CreateTimer(std::function<void()> onFire) {
  return std::make_unique<WxMonitorTimer>(std::move(onFire));
}

WxTimerSource& WxTimerSource::Instance() {
  static WxTimerSource source;
  return source;
}
