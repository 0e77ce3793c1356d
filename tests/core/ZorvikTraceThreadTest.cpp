#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/ZorvikTrace.h"
#include "support/RecordingEventSink.h"

namespace {

TEST(TraceThreads, LinesFromManyThreadsArriveWholeAndOnce) {
  RecordingEventSink sink;
  TraceLevelScope level(3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) ZTRACE(3, "thread %d line %d", t, i);
    });
  }
  threads.emplace_back([] {
    for (int i = 0; i < 200; ++i) zorvikDebugLevel.store(3);  // a level change racing the statements
  });
  for (auto& th : threads) th.join();
  const auto lines = sink.lines();
  EXPECT_EQ(lines.size(), 1200u);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), 1200u);
}

}  // namespace
