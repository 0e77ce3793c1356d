#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/ZVException.h"
#include "monitor/model/LongCallRunner.h"
#include "tests/support/ThreadWaits.h"

namespace {

// The GUI thread's queue: workers post into it, the test thread runs it.
class LongCallQueue {
 public:
  LongCallRunner::Post Poster() {
    return [this](std::function<void()> then) {
      std::lock_guard<std::mutex> hold(lock_);
      queued_.push_back(std::move(then));
    };
  }
  size_t Size() {
    std::lock_guard<std::mutex> hold(lock_);
    return queued_.size();
  }
  // Runs what is queued now, on the calling (GUI) thread.
  void Run() {
    std::deque<std::function<void()>> taken;
    {
      std::lock_guard<std::mutex> hold(lock_);
      taken.swap(queued_);
    }
    for (auto& then : taken) then();
  }
  // Waits (bounded) for a worker's message and runs it.
  bool RunNext() {
    if (!WaitFor([this] { return Size() > 0; })) return false;
    Run();
    return true;
  }

 private:
  std::mutex lock_;
  std::deque<std::function<void()>> queued_;
};

struct LongCallRecord {
  int doneCalls = 0;
  bool failed = false;
  std::string failure;
  LongCallRunner::Done Done() {
    return [this](const ZVException* e) {
      ++doneCalls;
      failed = e != nullptr;
      if (e != nullptr) failure = e->GetErrorDetails().c_str();
    };
  }
};

}  // namespace

// A finished call reports on the GUI thread and its worker is joined there;
// a failure arrives as the exception the call raised.
TEST(LongCallRunner, DoneAndFailureReachTheGuiThreadAndTheWorkerIsJoined) {
  LongCallQueue queue;
  LongCallRunner runner(queue.Poster());
  LongCallRecord ok;
  int result = 0;
  ASSERT_TRUE(runner.Start([&] { result = 42; }, ok.Done()));
  EXPECT_TRUE(runner.IsBusy());
  EXPECT_FALSE(runner.Start([] {}, nullptr));  // one at a time
  EXPECT_EQ(0, ok.doneCalls);                   // never inside the worker
  ASSERT_TRUE(queue.RunNext());
  EXPECT_EQ(1, ok.doneCalls);
  EXPECT_FALSE(ok.failed);
  EXPECT_EQ(42, result);
  EXPECT_FALSE(runner.IsBusy());
  EXPECT_EQ(0u, runner.WorkerCount());

  LongCallRecord bad;
  ASSERT_TRUE(runner.Start([] { ZV_THROW(xServiceTransport, "%s", "Transport error during mgr.FlushLogs"); },
                           bad.Done()));
  ASSERT_TRUE(queue.RunNext());
  EXPECT_EQ(1, bad.doneCalls);
  EXPECT_TRUE(bad.failed);
  EXPECT_NE(std::string::npos, bad.failure.find("mgr.FlushLogs")) << bad.failure;
  EXPECT_EQ(0u, runner.WorkerCount());
}

// Cancel frees the GUI at once; the call's late end is dropped (done never
// runs, what it filled is released by the worker) and only then is the
// worker joined. A new call may start while the abandoned one still runs.
TEST(LongCallRunner, CancelDropsTheLateResult) {
  LongCallQueue queue;
  LongCallRunner runner(queue.Poster());
  Gate gate;
  LongCallRecord abandoned;
  auto filled = std::make_shared<std::string>();
  ASSERT_TRUE(runner.Start(
      [&gate, filled] {
        gate.Pass();
        *filled = "late listing";
      },
      abandoned.Done()));
  ASSERT_TRUE(WaitFor([&] { return gate.arrived.load() == 1; }));
  runner.Cancel();
  EXPECT_FALSE(runner.IsBusy());
  EXPECT_EQ(1u, runner.WorkerCount());

  LongCallRecord next;
  ASSERT_TRUE(runner.Start([] {}, next.Done()));
  ASSERT_TRUE(queue.RunNext());
  EXPECT_EQ(1, next.doneCalls);
  EXPECT_EQ(1u, runner.WorkerCount());  // the abandoned one still runs

  gate.open = true;
  ASSERT_TRUE(queue.RunNext());
  EXPECT_EQ(0, abandoned.doneCalls);
  EXPECT_EQ(0u, runner.WorkerCount());
}

// Shutting down while a call runs waits for it and joins the worker; its
// message, run afterwards, does nothing, also once the runner is gone.
TEST(LongCallRunner, ShutdownWhileRunningJoinsAndIgnoresTheLateMessage) {
  LongCallQueue queue;
  LongCallRecord record;
  Gate gate;
  {
    LongCallRunner runner(queue.Poster());
    ASSERT_TRUE(runner.Start([&gate] { gate.Pass(); }, record.Done()));
    ASSERT_TRUE(WaitFor([&] { return gate.arrived.load() == 1; }));
    std::thread opener([&gate] { gate.open = true; });
    runner.Shutdown();
    opener.join();
    EXPECT_EQ(0u, runner.WorkerCount());
    EXPECT_FALSE(runner.IsBusy());
    EXPECT_FALSE(runner.Start([] {}, record.Done()));
    queue.Run();
    EXPECT_EQ(0, record.doneCalls);
  }
  LongCallQueue later;
  Gate second;
  {
    LongCallRunner runner(later.Poster());
    ASSERT_TRUE(runner.Start([&second] { second.Pass(); }, record.Done()));
    ASSERT_TRUE(WaitFor([&] { return second.arrived.load() == 1; }));
    second.open = true;
  }  // the destructor joins
  ASSERT_EQ(1u, later.Size());
  later.Run();
  EXPECT_EQ(0, record.doneCalls);
}
