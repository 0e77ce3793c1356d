// The error list with real threads (also under ThreadSanitizer): reports
// from many threads while the GUI side takes the changes, none lost.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/ZVException.h"
#include "monitor/model/ZVMExceptionList.h"

TEST(ErrorListThreads, EightThreadsAddingAThousandEachEndWithEveryEntry) {
  ZVMExceptionList list;
  std::atomic<int> posts{0};
  std::atomic<bool> adding{true};
  constexpr int kThreads = 8;
  constexpr int kEach = 1000;
  constexpr int kCleared = 50;
  std::vector<std::thread> reporters;
  for (int t = 0; t < kThreads; ++t) {
    reporters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        ZVException e(2, "Test", 1, "Test", "xTest");
        // The first few with activity ids of their own (nothing replaces
        // them; they are cleared below), the rest without.
        if (i < kCleared) e.SetActivityID(t * kEach + i + 1);
        if (list.Add(std::make_unique<ZVMExceptionData>(1, e, "report"))) ++posts;
      }
    });
  }
  // The GUI side takes each posted change as it comes (bounded rounds).
  std::thread gui([&] {
    for (int round = 0; round < 1000000 && adding.load(); ++round) {
      if (posts.load() > 0) {
        --posts;
        list.TakeChange();
      }
      std::this_thread::yield();
    }
  });
  for (auto& reporter : reporters) reporter.join();
  adding = false;
  gui.join();

  EXPECT_EQ(static_cast<size_t>(kThreads * kEach), list.TakeChange());
  // Clearing from many threads: each activity goes once.
  std::vector<std::thread> clearers;
  std::atomic<int> cleared{0};
  for (int t = 0; t < kThreads; ++t) {
    clearers.emplace_back([&, t] {
      for (int i = 0; i < kCleared; ++i) {
        list.Clear(t * kEach + i + 1);
        if (!list.Clear(t * kEach + i + 1)) ++cleared;  // gone already
      }
    });
  }
  for (auto& clearer : clearers) clearer.join();
  EXPECT_EQ(kThreads * kCleared, cleared.load());
  EXPECT_EQ(static_cast<size_t>(kThreads * (kEach - kCleared)), list.Count());
}
