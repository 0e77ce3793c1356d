// The timing of a sizer that does not collapse at once when a child goes
// (ReluctantBoxSizer in monitor/dialogs/): at each removal it keeps its size
// as its minimum for a hold delay of 1500 ms, then shrinks that minimum to
// 70 % every 30 ms, so the space closes smoothly as far as the remaining
// children allow.
//
// States:
//   idle      no timer running; the held size is what the last step left
//   holding   one-shot timer of the hold delay running
//   shrinking repeating timer of 30 ms running
// A removal moves any state to holding (restarting the delay); the hold's
// firing moves to shrinking; shrinking ends in idle once both held
// dimensions are at most 1.
// GUI thread only; the timer comes from the window's timer source.
#ifndef ZORVIK_MONITOR_MODEL_RELUCTANTSIZEHOLD_H
#define ZORVIK_MONITOR_MODEL_RELUCTANTSIZEHOLD_H

#include <functional>
#include <memory>

#include "monitor/model/IMonitorTimerSource.h"

class ReluctantSizeHold {
 public:
  static constexpr int32_t kHoldDelayMs = 1500;
  static constexpr int32_t kShrinkStepMs = 30;

  // applyMinimum(width, height) sets the sizer's minimum size and lays it
  // out; called at each removal and each shrink step.
  ReluctantSizeHold(IMonitorTimerSource& timers, std::function<void(int32_t, int32_t)> applyMinimum);

  // The hold step, given the sizer's current size before the child goes.
  void OnRemove(int32_t currentWidth, int32_t currentHeight);

  int32_t HeldWidth() const { return heldWidth_; }
  int32_t HeldHeight() const { return heldHeight_; }
  bool IsTimerRunning() const { return timer_->IsRunning(); }

 private:
  void OnTimer();

  int32_t heldWidth_ = 0;
  int32_t heldHeight_ = 0;
  std::function<void(int32_t, int32_t)> applyMinimum_;
  std::unique_ptr<IMonitorTimer> timer_;
};

#endif  // ZORVIK_MONITOR_MODEL_RELUCTANTSIZEHOLD_H
