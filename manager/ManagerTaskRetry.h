// The rules the manager's long storage tasks share: how often a failed
// storage call is tried again, how long they wait between tries, and how
// they wait for the network to come back.
//
// A call is tried at most 11 times; after the n-th failure (n = 1 to 10) the
// task sleeps n seconds and tries again; the 11th failure is final. A
// cancelled call (37 "xOperationAborted") is never tried again, and a task
// asked to exit makes no further try.
#pragma once

#include <cstdint>
#include <functional>

#include "core/AsyncThread.h"
#include "core/ZVException.h"

// Clocks, sleeps and the online check of a manager task; tests replace them.
struct ManagerTaskTiming {
  // Sleeps that many seconds; null: a real sleep, cut short when the task is
  // asked to exit.
  std::function<void(int32_t seconds)> sleep;
  // The online check (useCache as ZorvikOnlineCheck::IsOnline); null: the
  // process's.
  std::function<bool(bool useCache)> isOnline;
  // Unix seconds; null: the system clock.
  std::function<int64_t()> now;
};

namespace ManagerTaskRetry {

inline constexpr int32_t kMaxAttempts = 11;

// The task's sleep (the timing's, else a real one that polls the exit
// request every 100 ms).
void Sleep(const ManagerTaskTiming& timing, const AsyncThread& thread, int32_t seconds);
int64_t Now(const ManagerTaskTiming& timing);
bool IsOnline(const ManagerTaskTiming& timing, bool useCache);

// Runs attempt under the retry rule. afterSleep (may be null) runs after
// each sleep; its false ends the retries with 37. A task asked to exit ends
// them with 37 too. The final failure is rethrown.
void Run(const ManagerTaskTiming& timing, const AsyncThread& thread, const std::function<void()>& attempt,
         const std::function<bool()>& afterSleep = nullptr);

// Waits until the machine is online (fresh: the first question probes
// again): true when online, false when the task was asked to exit first.
// While offline it asks once a second.
bool WaitForOnline(const ManagerTaskTiming& timing, const AsyncThread& thread, bool fresh);

}  // namespace ManagerTaskRetry
