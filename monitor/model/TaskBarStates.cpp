#include "monitor/model/TaskBarStates.h"

TaskBarLook InitialTaskBarLook() { return {TaskBarPicture::Connecting, CStr(kTaskBarTooltip)}; }

std::optional<TaskBarLook> TaskBarStateMachine::SetState(int state) {
  if (state == state_ && state != kTaskBarActiveState) return std::nullopt;
  state_ = state;
  const CStr base(kTaskBarTooltip);
  switch (state) {
    case 2: return TaskBarLook{TaskBarPicture::Error, base + " (error pending)"};
    case kTaskBarActiveState:
      frame_ = 1 - frame_;
      return TaskBarLook{frame_ == 0 ? TaskBarPicture::ActiveFrame0 : TaskBarPicture::ActiveFrame1, base + " (active)"};
    case 4: return TaskBarLook{TaskBarPicture::Offline, base + " (offline)"};
    case 5: return TaskBarLook{TaskBarPicture::Connecting, base + " (connecting)"};
    default: return TaskBarLook{TaskBarPicture::Normal, base};
  }
}
