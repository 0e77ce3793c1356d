// What the monitor's notification-area icon shows for the application's
// task-bar state: the picture and the tooltip, and the two-frame animation
// of the active state.
//
// States: 1 normal (and any value not listed), 2 error pending, 3 active,
// 4 offline, 5 connecting. The main window's refresh sets the state once a
// second; setting the active state again shows its other frame, so the icon
// animates at one frame per second.
//
// Invariants:
//   1. The state last set is remembered whether or not a look is applied.
//   2. Setting the state held again changes nothing, except for state 3,
//      which advances the frame (0, 1, 0, 1, ...) every time.
#ifndef ZORVIK_MONITOR_MODEL_TASKBARSTATES_H
#define ZORVIK_MONITOR_MODEL_TASKBARSTATES_H

#include <optional>

#include "core/CStr.h"

// The six pictures. The normal picture is the same image as active frame 1.
enum class TaskBarPicture { Normal, Error, ActiveFrame0, ActiveFrame1, Offline, Connecting };

struct TaskBarLook {
  TaskBarPicture picture;
  CStr tooltip;
};

inline constexpr int kTaskBarActiveState = 3;
inline constexpr const char* kTaskBarTooltip = "Zorvik Server Dazived Monitor";

// The look of the icon before any state is set.
TaskBarLook InitialTaskBarLook();

class TaskBarStateMachine {
 public:
  // The look to show for state; none when nothing changes (invariant 2).
  std::optional<TaskBarLook> SetState(int state);

  // 0 before the first SetState.
  int GetState() const { return state_; }
  int GetFrame() const { return frame_; }

 private:
  int state_ = 0;
  // The frame shown last; advanced before each active look, so the first
  // one shows frame 0.
  int frame_ = 1;
};

#endif  // ZORVIK_MONITOR_MODEL_TASKBARSTATES_H
