// The think thread's pace with a real thread: requests from the GUI side
// reach it through the semaphore, none lost, whenever they are made; and the
// dialog's think thread itself.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "monitor/model/SelectionThinkPacer.h"
#include "monitor/model/SelectionThinkThread.h"
#include "tests/support/ThreadWaits.h"
#include "tests/support/monitor/FakeSelectionController.h"

TEST(SelectionThinkThread, EveryRequestGivesOnePassAndFiveFastPassesEndTheFastPace) {
  std::vector<int> limits;
  std::vector<bool> released;
  // Waits only for releases (bounded, so a lost request fails instead of
  // hanging); the limit the pacer asked for is recorded.
  SelectionThinkPacer pacer([&](SelectionThinkPacer::Semaphore& semaphore, std::chrono::milliseconds limit) {
    limits.push_back(static_cast<int>(limit.count()));
    released.push_back(semaphore.try_acquire_for(std::chrono::seconds(10)));
    return released.back();
  });

  // Two requests before the thread starts: its first two waits end at once.
  pacer.RequestFastThink();
  pacer.RequestFastThink();
  std::thread think([&] {
    for (int pass = 0; pass < 5; ++pass) pacer.PassMade(pacer.WaitForPass());
  });
  for (int request = 0; request < 3; ++request) pacer.RequestFastThink();
  think.join();

  EXPECT_EQ((std::vector<int>{200, 200, 200, 200, 200}), limits);
  EXPECT_EQ((std::vector<bool>{true, true, true, true, true}), released);
  EXPECT_EQ(1000, pacer.thinkInterval.load());
  EXPECT_EQ(0, pacer.fastThinkRounds.load());
  EXPECT_FALSE(pacer.thinkSemaphore.try_acquire()) << "one pass per release";
}

// The dialog's think thread: each release is one fetch, a stop wakes a
// waiting pass without fetching, and a failed fetch ends only the thread.
TEST(SelectionThinkThread, OneFetchPerReleaseAndAStopNeverFetches) {
  auto log = std::make_shared<FakeSelectionController::Log>();
  FakeSelectionController controller(log);
  SelectionThinkPacer pacer([](SelectionThinkPacer::Semaphore& semaphore, std::chrono::milliseconds) {
    return semaphore.try_acquire_for(std::chrono::seconds(10));
  });
  {
    SelectionThinkThread thread(pacer, controller);
    pacer.RequestFastThink();  // before the start: not lost
    ASSERT_TRUE(thread.Start());
    pacer.RequestFastThink();
    ASSERT_TRUE(WaitFor([&] { return log->thinkPasses.load() == 2; }));
  }  // joins at once: the stop releases the waiting pass
  EXPECT_EQ(2, log->thinkPasses.load());

  class Failing : public FakeSelectionController {
   public:
    using FakeSelectionController::FakeSelectionController;
    void ThinkBackground() override { ZV_THROW(xServiceTransport, "%s", "gone"); }
  } failing(log);
  SelectionThinkThread thread(pacer, failing);
  pacer.RequestFastThink();
  ASSERT_TRUE(thread.Start());
  EXPECT_TRUE(WaitFor([&] { return !thread.IsRunning(); }));
}
