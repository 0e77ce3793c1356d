#include "tests/support/monitor/ManualTimerSource.h"

#include <algorithm>

class ManualTimerSource::Timer : public IMonitorTimer {
 public:
  Timer(ManualTimerSource* source, std::function<void()> onFire) : source_(source), onFire_(std::move(onFire)) {}
  ~Timer() override {
    if (source_ != nullptr) {
      auto& timers = source_->timers_;
      timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
    }
  }

  void Start(int32_t milliseconds, bool oneShot) override {
    interval_ = milliseconds;
    oneShot_ = oneShot;
    running_ = true;
    due_ = (source_ != nullptr ? source_->now_ : 0) + std::max<int32_t>(milliseconds, 1);
  }
  void Stop() override { running_ = false; }
  bool IsRunning() const override { return running_; }
  int32_t GetInterval() const override { return interval_; }

  ManualTimerSource* source_;
  std::function<void()> onFire_;
  int32_t interval_ = 0;
  bool oneShot_ = true;
  bool running_ = false;
  int64_t due_ = 0;
};

ManualTimerSource::~ManualTimerSource() {
  for (Timer* timer : timers_) timer->source_ = nullptr;
}

std::unique_ptr<IMonitorTimer> ManualTimerSource::CreateTimer(std::function<void()> onFire) {
  auto timer = std::make_unique<Timer>(this, std::move(onFire));
  timers_.push_back(timer.get());
  return timer;
}

int ManualTimerSource::Advance(int64_t milliseconds) {
  const int64_t target = now_ + milliseconds;
  int fired = 0;
  for (;;) {
    Timer* next = nullptr;
    for (Timer* timer : timers_) {
      if (timer->running_ && timer->due_ <= target && (next == nullptr || timer->due_ < next->due_)) next = timer;
    }
    if (next == nullptr) break;
    now_ = next->due_;
    if (next->oneShot_) {
      next->running_ = false;
    } else {
      next->due_ += std::max<int32_t>(next->interval_, 1);
    }
    ++fired;
    next->onFire_();  // may stop, restart or destroy any timer
  }
  now_ = target;
  return fired;
}

int ManualTimerSource::RunningTimers() const {
  return static_cast<int>(std::count_if(timers_.begin(), timers_.end(), [](const Timer* t) { return t->running_; }));
}
