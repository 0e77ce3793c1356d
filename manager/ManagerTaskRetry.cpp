#include "manager/ManagerTaskRetry.h"

#include <ctime>
#include <memory>
#include <thread>

#include "net/ZorvikOnlineCheck.h"

namespace ManagerTaskRetry {

void Sleep(const ManagerTaskTiming& timing, const AsyncThread& thread, int32_t seconds) {
  if (timing.sleep) {
    timing.sleep(seconds);
    return;
  }
  for (int32_t step = 0; step < seconds * 10 && !thread.IsExitRequested(); ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int64_t Now(const ManagerTaskTiming& timing) {
  return timing.now ? timing.now() : static_cast<int64_t>(time(nullptr));
}

bool IsOnline(const ManagerTaskTiming& timing, bool useCache) {
  if (timing.isOnline) return timing.isOnline(useCache);
  return ZorvikOnlineCheck::GetShared().IsOnline(useCache, nullptr);
}

void Run(const ManagerTaskTiming& timing, const AsyncThread& thread, const std::function<void()>& attempt,
         const std::function<bool()>& afterSleep) {
  for (int32_t failures = 0;;) {
    if (thread.IsExitRequested()) ZV_THROW(xOperationAborted, "%s", "The task was asked to stop");
    try {
      attempt();
      return;
    } catch (ZVException& e) {
      ++failures;
      if (e.GetCode() == ZVCode::xOperationAborted || failures >= kMaxAttempts) throw;
      Sleep(timing, thread, failures);
      if (afterSleep && !afterSleep()) ZV_THROW(xOperationAborted, "%s", "The task was asked to stop");
    }
  }
}

bool WaitForOnline(const ManagerTaskTiming& timing, const AsyncThread& thread, bool fresh) {
  if (IsOnline(timing, !fresh)) return true;
  while (!thread.IsExitRequested()) {
    Sleep(timing, thread, 1);
    if (thread.IsExitRequested()) return false;
    if (IsOnline(timing, true)) return !thread.IsExitRequested();
  }
  return false;
}

}  // namespace ManagerTaskRetry
