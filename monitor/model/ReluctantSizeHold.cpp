#include "monitor/model/ReluctantSizeHold.h"

#include <algorithm>

ReluctantSizeHold::ReluctantSizeHold(IMonitorTimerSource& timers, std::function<void(int32_t, int32_t)> applyMinimum)
    : applyMinimum_(std::move(applyMinimum)), timer_(timers.CreateTimer([this] { OnTimer(); })) {}

void ReluctantSizeHold::OnRemove(int32_t currentWidth, int32_t currentHeight) {
  // Grows the held size to the current one, unless the sizer is smaller in
  // both directions (it shrank meanwhile: what is held stays).
  if (currentWidth >= heldWidth_ || currentHeight >= heldHeight_) {
    heldWidth_ = std::max(heldWidth_, currentWidth);
    heldHeight_ = std::max(heldHeight_, currentHeight);
  }
  applyMinimum_(heldWidth_, heldHeight_);
  timer_->Start(kHoldDelayMs, true);
}

void ReluctantSizeHold::OnTimer() {
  heldWidth_ = static_cast<int32_t>(heldWidth_ * 0.7);
  heldHeight_ = static_cast<int32_t>(heldHeight_ * 0.7);
  if (timer_->GetInterval() == kHoldDelayMs) {
    timer_->Start(kShrinkStepMs, false);
  } else if (heldWidth_ <= 1 && heldHeight_ <= 1) {
    timer_->Stop();
  }
  applyMinimum_(heldWidth_, heldHeight_);
}
