#include <gtest/gtest.h>

#include <vector>

#include "monitor/model/SelectionThinkPacer.h"

namespace {

// A wait that never blocks: released when the semaphore has a count, and it
// records each wait's limit.
struct RecordingWait {
  std::vector<int> limits;
  std::vector<bool> released;
  SelectionThinkPacer::WaitFunction Function() {
    return [this](SelectionThinkPacer::Semaphore& semaphore, std::chrono::milliseconds limit) {
      limits.push_back(static_cast<int>(limit.count()));
      released.push_back(semaphore.try_acquire());
      return released.back();
    };
  }
};

}  // namespace

TEST(SelectionThinkPacer, FastForFivePassesAfterARequestThenSlow) {
  RecordingWait wait;
  SelectionThinkPacer pacer(wait.Function());
  EXPECT_EQ(1000, pacer.thinkInterval.load());

  // A request before the thread's first wait is kept for it.
  pacer.RequestFastThink();
  pacer.RequestFastThink();
  for (int pass = 0; pass < 6; ++pass) pacer.PassMade(pacer.WaitForPass());
  EXPECT_EQ((std::vector<int>{200, 200, 200, 200, 200, 1000}), wait.limits);
  EXPECT_EQ((std::vector<bool>{true, true, false, false, false, false}), wait.released);
  EXPECT_EQ(0, pacer.fastThinkRounds.load());

  // A request in the middle of the fast passes releases once more, and the
  // count of five goes on from where it was.
  pacer.RequestFastThink();
  pacer.PassMade(pacer.WaitForPass());
  pacer.PassMade(pacer.WaitForPass());
  EXPECT_EQ(2, pacer.fastThinkRounds.load());
  pacer.RequestFastThink();
  for (int pass = 0; pass < 3; ++pass) pacer.PassMade(pacer.WaitForPass());
  EXPECT_EQ(1000, pacer.thinkInterval.load());
}
