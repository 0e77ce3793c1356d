// Watches every thread the program creates while it is installed: counts
// attempts, creations and threads that have ended, and can make creation
// fail. One probe at a time.
#pragma once

#include <chrono>

#include "support/ThreadWaits.h"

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
