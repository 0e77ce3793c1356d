#include "core/WorkerThreadPool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "core/ZVException.h"
#include "support/RecordingManagerEvents.h"
#include "support/ThreadCreationProbe.h"

namespace {

// An owner as the program's owners are: a job queue of its own, handed to
// the pool one job at a time.
class Owner {
 public:
  explicit Owner(int32_t maxWorkers)
      : pool(std::make_unique<WorkerThreadPool>(&Owner::RunOneJob, this, maxWorkers, CStr("TestWorkers"))) {}

  void Queue(std::function<void()> job) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      jobs_.push_back(std::move(job));
    }
    pool->HandOverJob();
  }

  std::atomic<int> ran{0};
  std::unique_ptr<WorkerThreadPool> pool;

 private:
  static void RunOneJob(void* context) {
    auto* self = static_cast<Owner*>(context);
    std::function<void()> job;
    {
      std::lock_guard<std::mutex> guard(self->lock_);
      if (self->jobs_.empty()) return;
      job = std::move(self->jobs_.front());
      self->jobs_.pop_front();
    }
    job();
    self->ran.fetch_add(1);
  }

  std::mutex lock_;
  std::deque<std::function<void()>> jobs_;
};

// Fake time for StopAll: every poll advances it by the poll interval and
// yields a millisecond of real time, so workers get to run.
struct FakeStopClock {
  std::atomic<uint64_t> now{1000};
  WorkerThreadPool::StopTiming Timing(uint32_t limitMs) {
    WorkerThreadPool::StopTiming t;
    t.limitMs = limitMs;
    t.nowMs = [this] { return now.load(); };
    t.sleepMs = [this](uint32_t ms) {
      now.fetch_add(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    return t;
  }
};

TEST(WorkerThreadPool, OneWorkerTakesTenJobsOnOneThread) {
  ThreadCreationProbe probe;
  Gate gate;
  {
    Owner owner(1);
    owner.Queue([&] { gate.Pass(); });
    ASSERT_TRUE(WaitFor([&] { return gate.arrived.load() == 1; }));
    for (int i = 0; i < 9; ++i) owner.Queue([] {});
    EXPECT_EQ(probe.Created(), 1);
    EXPECT_EQ(owner.pool->GetRunningWorkers(), 1);
    EXPECT_EQ(owner.pool->GetPendingWakeUps(), 9);  // the semaphore carries the rest
    gate.open = true;
    ASSERT_TRUE(WaitFor([&] { return owner.ran.load() == 10; }));
    EXPECT_EQ(probe.Created(), 1);
    EXPECT_EQ(owner.pool->StopAll(), 0);
  }
  EXPECT_TRUE(probe.WaitForEnded(1));
}

TEST(WorkerThreadPool, HandOverNeverStartsMoreThanMaxWorkers) {
  ThreadCreationProbe probe;
  Gate gate;
  {
    Owner owner(3);
    // Each job is handed over while every worker is busy, so each starts a
    // worker until three run; the rest wait on the semaphore.
    for (int i = 1; i <= 3; ++i) {
      owner.Queue([&] { gate.Pass(); });
      ASSERT_TRUE(WaitFor([&] { return gate.arrived.load() == i; }));
    }
    for (int i = 0; i < 9; ++i) owner.Queue([&] { gate.Pass(); });
    EXPECT_EQ(probe.Created(), 3);
    EXPECT_EQ(owner.pool->GetRunningWorkers(), 3);
    gate.open = true;
    ASSERT_TRUE(WaitFor([&] { return owner.ran.load() == 12; }));
    owner.pool->StopAll();
  }
  EXPECT_TRUE(probe.WaitForEnded(3));
}

// Two jobs handed over at once while one worker is idle: the idle worker
// serves the first, and the second starts a worker of its own instead of
// waiting behind the first (which here would never end).
TEST(WorkerThreadPool, AnIdleWorkerServesOnlyOneOfTwoQuickHandOvers) {
  ThreadCreationProbe probe;
  Gate gate;
  {
    Owner owner(4);
    owner.Queue([] {});
    ASSERT_TRUE(WaitFor([&] { return owner.ran.load() == 1 && owner.pool->GetIdleWorkers() == 1; }));
    owner.Queue([&] { gate.Pass(); });
    owner.Queue([&] { gate.Pass(); });
    EXPECT_TRUE(WaitFor([&] { return gate.arrived.load() == 2; }));
    EXPECT_EQ(probe.Created(), 2);
    gate.open = true;
    ASSERT_TRUE(WaitFor([&] { return owner.ran.load() == 3; }));
    owner.pool->StopAll();
  }
  EXPECT_TRUE(probe.WaitForEnded(2));
}

TEST(WorkerThreadPoolStop, IdleWorkersEndBeforeTheLimit) {
  ThreadCreationProbe probe;
  FakeStopClock clock;
  Owner owner(3);
  owner.pool->SetStopTiming(clock.Timing(29999));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(owner.pool->AddWorker());
  ASSERT_TRUE(WaitFor([&] { return owner.pool->GetIdleWorkers() == 3; }));
  EXPECT_EQ(owner.pool->StopAll(), 0);
  // It returned because the running count reached 0, long before the limit.
  EXPECT_LT(clock.now.load() - 1000, 29999u);
  EXPECT_EQ(owner.pool->GetRunningWorkers(), 0);
  EXPECT_EQ(owner.pool->GetIdleWorkers(), 0);
  EXPECT_TRUE(probe.WaitForEnded(3));
}

TEST(WorkerThreadPoolStop, AStuckWorkerIsLeftBehindAfterTheLimitAndEndsSafelyLater) {
  ThreadCreationProbe probe;
  FakeStopClock clock;
  Gate gate;
  Owner owner(2);
  owner.pool->SetStopTiming(clock.Timing(200));
  owner.Queue([&] { gate.Pass(); });
  ASSERT_TRUE(WaitFor([&] { return gate.arrived.load() == 1; }));
  ASSERT_TRUE(owner.pool->AddWorker());
  ASSERT_TRUE(WaitFor([&] { return owner.pool->GetIdleWorkers() == 1; }));

  EXPECT_EQ(owner.pool->StopAll(), 0);
  EXPECT_GT(clock.now.load() - 1000, 200u);
  EXPECT_EQ(owner.pool->GetRunningWorkers(), 0);
  EXPECT_EQ(owner.pool->GetIdleWorkers(), 0);
  EXPECT_TRUE(probe.WaitForEnded(1));  // the idle one ended

  // A job queued after the stop never runs, and the stuck worker outlives
  // the pool without touching it.
  std::atomic<bool> lateJobRan{false};
  owner.Queue([&] { lateJobRan = true; });
  owner.pool.reset();
  gate.open = true;
  EXPECT_TRUE(probe.WaitForEnded(probe.Created()));
  EXPECT_FALSE(lateJobRan.load());
}

TEST(WorkerThreadPoolStop, DestroyingThePoolEndsItsIdleWorkers) {
  ThreadCreationProbe probe;
  {
    Owner owner(4);
    for (int i = 0; i < 4; ++i) owner.Queue([] {});
    ASSERT_TRUE(WaitFor([&] { return owner.ran.load() == 4; }));
  }
  EXPECT_TRUE(probe.WaitForEnded(probe.Created()));
}

TEST(WorkerThreadPoolErrors, ThreadCreationFailureChangesNoCount) {
  ScopedRecordingEvents sink(2);
  ThreadCreationProbe probe;
  probe.FailWith(EAGAIN);
  Owner owner(2);
  EXPECT_FALSE(owner.pool->AddWorker());
  owner.Queue([] {});
  EXPECT_EQ(owner.pool->GetRunningWorkers(), 0);
  EXPECT_EQ(owner.pool->GetPendingWakeUps(), 1);
  EXPECT_EQ(probe.Attempts(), 2);
  EXPECT_EQ(sink.events().Lines().size(), 2u);
  // The next hand-over, with creation working again, starts a worker that
  // also takes the job left waiting.
  probe.FailWith(0);
  owner.Queue([] {});
  EXPECT_TRUE(WaitFor([&] { return owner.ran.load() == 2; }));
  EXPECT_EQ(probe.Created(), 1);
  owner.pool->StopAll();
}

TEST(WorkerThreadPoolErrors, AJobThatThrowsIsReportedAndItsWorkerCountedOut) {
  ScopedRecordingEvents sink(2);
  ThreadCreationProbe probe;
  Owner owner(1);
  owner.Queue([] { ZV_THROW(xFileOpenFailed, "job %d", 1); });
  ASSERT_TRUE(probe.WaitForEnded(1));
  EXPECT_EQ(owner.pool->GetRunningWorkers(), 0);
  const auto reports = sink.events().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "Error");
  EXPECT_EQ(reports[0].code, 15);
  // A new worker takes the next job.
  owner.Queue([] {});
  EXPECT_TRUE(WaitFor([&] { return owner.ran.load() == 1; }));
  owner.pool->StopAll();
}

}  // namespace
