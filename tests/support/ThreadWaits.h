// Bounded waits for the thread tests: a poll with a time limit, and a gate
// that jobs wait at until the test opens it.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include "support/TestTimeScale.h"

// Polls pred every millisecond until it holds or the limit (times the test
// time scale) passes; answers pred's last value. Bounds every wait of the
// thread tests.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + ScaledLimit(limit);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A job calls Pass and waits (bounded) until the test opens the gate; the
// test can see how many jobs have arrived.
struct Gate {
  std::atomic<bool> open{false};
  std::atomic<int> arrived{0};
  void Pass() {
    arrived.fetch_add(1);
    WaitFor([this] { return open.load(); });
  }
};
