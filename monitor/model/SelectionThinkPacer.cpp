#include "monitor/model/SelectionThinkPacer.h"

#include <utility>

SelectionThinkPacer::SelectionThinkPacer() : SelectionThinkPacer(WaitFunction()) {}

SelectionThinkPacer::SelectionThinkPacer(WaitFunction wait) : wait_(std::move(wait)) {
  if (!wait_) {
    wait_ = [](Semaphore& semaphore, std::chrono::milliseconds limit) { return semaphore.try_acquire_for(limit); };
  }
}

void SelectionThinkPacer::RequestFastThink() {
  thinkInterval.store(kFastIntervalMs);
  thinkSemaphore.release();
}

int SelectionThinkPacer::WaitForPass() {
  const int interval = thinkInterval.load();
  wait_(thinkSemaphore, std::chrono::milliseconds(interval));
  return interval;
}

void SelectionThinkPacer::PassMade(int intervalUsed) {
  if (intervalUsed != kFastIntervalMs) return;
  if (fastThinkRounds.fetch_add(1) + 1 >= kFastRounds) {
    fastThinkRounds.store(0);
    thinkInterval.store(kSlowIntervalMs);
  }
}
