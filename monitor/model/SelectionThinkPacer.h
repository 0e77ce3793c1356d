// The pace of the backup selection dialog's think thread: how long the thread
// waits before it next fetches the service controller's answers, and the
// wake-up a user action sends so the answer comes at once.
//
// A request (RequestFastThink, GUI thread) sets the interval to 200 ms and
// releases the semaphore once; each release lets the thread make one pass
// without waiting, so no request is lost, even one made before the thread
// started. After five passes at 200 ms the thread puts the interval back to
// 1000 ms.
//
// Invariants:
//   1. thinkInterval is 1000 or 200; only the GUI thread sets 200 and only
//      the think thread sets 1000.
//   2. fastThinkRounds counts the passes made at 200 ms since it was last
//      reset and stays below 5 between passes.
// RequestFastThink may be called from any thread; WaitForPass and PassMade
// only from the think thread.
#ifndef ZORVIK_MONITOR_MODEL_SELECTIONTHINKPACER_H
#define ZORVIK_MONITOR_MODEL_SELECTIONTHINKPACER_H

#include <atomic>
#include <chrono>
#include <functional>
#include <semaphore>

class SelectionThinkPacer {
 public:
  static constexpr int kSlowIntervalMs = 1000;
  static constexpr int kFastIntervalMs = 200;
  static constexpr int kFastRounds = 5;
  using Semaphore = std::counting_semaphore<2147483647>;
  // Waits on the semaphore for at most the time given; true when released.
  using WaitFunction = std::function<bool(Semaphore&, std::chrono::milliseconds)>;

  // The default wait blocks on the semaphore with its own timeout.
  SelectionThinkPacer();
  // An empty wait is the default one.
  explicit SelectionThinkPacer(WaitFunction wait);

  void RequestFastThink();
  // Waits for the next pass (a release or thinkInterval); answers the
  // interval the wait used, to hand to PassMade.
  int WaitForPass();
  // Counts a pass made after a wait of intervalUsed; the fifth fast one
  // puts the interval back to 1000.
  void PassMade(int intervalUsed);

  std::atomic<int> thinkInterval{kSlowIntervalMs};
  std::atomic<int> fastThinkRounds{0};
  Semaphore thinkSemaphore{0};

 private:
  WaitFunction wait_;
};

#endif  // ZORVIK_MONITOR_MODEL_SELECTIONTHINKPACER_H
