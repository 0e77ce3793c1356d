// Watches every thread the program creates while it is installed: counts
// attempts, creations and threads that have ended, and can make creation
// fail. One probe at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

class ThreadCreationProbe {
 public:
  ThreadCreationProbe();
  ~ThreadCreationProbe();
  ThreadCreationProbe(const ThreadCreationProbe&) = delete;
  ThreadCreationProbe& operator=(const ThreadCreationProbe&) = delete;

  // 0: create threads; otherwise refuse with this error number.
  void FailWith(int error);
  int Attempts() const;
  int Created() const;
  // Threads whose entry function has returned.
  int Ended() const;
  // Waits (bounded) until at least n created threads have ended.
  bool WaitForEnded(int n, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
};

// Polls pred every millisecond until it holds or the limit passes; answers
// pred's last value. Bounds every wait of the thread tests.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
