#include "core/ZBackgroundWorker.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/ZVException.h"
#include "support/RecordingManagerEvents.h"
#include "support/ThreadCreationProbe.h"

namespace {

struct TestJob {
  enum class Kind { Record, WaitAtGate, Throw };
  TestJob(int i, std::atomic<int>* deletedCount, Kind k = Kind::Record)
      : index(i), kind(k), deleted(deletedCount) {}
  ~TestJob() { deleted->fetch_add(1); }
  int index;
  Kind kind;
  std::atomic<int>* deleted;
  TestJob* prev = nullptr;
  TestJob* next = nullptr;
};

class TestWorker : public ZBackgroundWorker<TestJob> {
 public:
  TestWorker() : ZBackgroundWorker<TestJob>("TestWorker") {}
  ~TestWorker() override { Stop(); }

  TestJob* Make(int index, TestJob::Kind kind = TestJob::Kind::Record) {
    return new TestJob(index, &deleted, kind);
  }
  // Read by the test only after WaitIdle or Stop, which order the worker's
  // writes before the read.
  std::vector<int> ran;
  std::atomic<int> deleted{0};
  Gate gate;

 protected:
  void DoWork(TestJob* job) override {
    if (job->kind == TestJob::Kind::WaitAtGate) gate.Pass();
    if (job->kind == TestJob::Kind::Throw) ZV_THROW(xDriveMapFailed, "job %d", job->index);
    ran.push_back(job->index);
  }
};

TEST(ZBackgroundWorker, RunsJobsInQueueOrderAndWaitIdleReturnsWhenTheQueueDrains) {
  TestWorker worker;
  ASSERT_TRUE(worker.Start());
  for (int i = 0; i < 20; ++i) worker.QueueJob(worker.Make(i));
  EXPECT_TRUE(worker.WaitIdle());
  EXPECT_TRUE(worker.IsPaused());
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  EXPECT_EQ(worker.ran, expected);
  EXPECT_EQ(worker.deleted.load(), 20);
  EXPECT_EQ(worker.GetQueuedJobCount(), 0);
  worker.EndPause();
  EXPECT_FALSE(worker.IsPaused());
}

TEST(ZBackgroundWorker, WaitIdleWaitsForTheRunningJobAndEveryJobBeforeTheCall) {
  TestWorker worker;
  ASSERT_TRUE(worker.Start());
  worker.QueueJob(worker.Make(1, TestJob::Kind::WaitAtGate));
  worker.QueueJob(worker.Make(2));
  worker.QueueJob(worker.Make(3));
  ASSERT_TRUE(WaitFor([&] { return worker.gate.arrived.load() == 1; }));
  EXPECT_TRUE(worker.IsBusy());
  std::atomic<bool> returned{false};
  std::atomic<int> ranWhenReturned{-1};
  std::thread waiter([&] {
    const bool idle = worker.WaitIdle();
    ranWhenReturned = static_cast<int>(worker.ran.size());
    returned = idle;
    worker.EndPause();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load());
  worker.gate.open = true;
  waiter.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(ranWhenReturned.load(), 3);
}

TEST(ZBackgroundWorker, WaitIdleGivesUpAfterItsLimitAndKeepsThePause) {
  TestWorker worker;
  worker.SetIdleWaitLimit(std::chrono::milliseconds(30));
  ASSERT_TRUE(worker.Start());
  worker.QueueJob(worker.Make(1, TestJob::Kind::WaitAtGate));
  ASSERT_TRUE(WaitFor([&] { return worker.gate.arrived.load() == 1; }));
  EXPECT_FALSE(worker.WaitIdle());
  EXPECT_TRUE(worker.IsPaused());
  worker.EndPause();
  // The second wait returns as soon as the job ends; its limit only has to
  // outlast a loaded machine's scheduling.
  worker.SetIdleWaitLimit(std::chrono::seconds(20));
  worker.gate.open = true;
  EXPECT_TRUE(worker.WaitIdle());
  worker.EndPause();
  EXPECT_EQ(worker.ran, std::vector<int>{1});
}

TEST(ZBackgroundWorker, ThePauseHoldsOffOtherThreadsButNotItsHolder) {
  TestWorker worker;
  ASSERT_TRUE(worker.Start());
  ASSERT_TRUE(worker.WaitIdle());
  worker.QueueJob(worker.Make(1));  // the holder may queue
  std::atomic<bool> queued{false};
  std::thread other([&] {
    worker.QueueJob(worker.Make(2));
    queued = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(queued.load());
  worker.EndPause();
  other.join();
  EXPECT_TRUE(worker.WaitIdle());
  worker.EndPause();
  EXPECT_EQ(worker.ran, (std::vector<int>{1, 2}));
}

TEST(ZBackgroundWorker, WaitIdleOnAStoppedWorkerAnswersAtOnce) {
  TestWorker worker;
  worker.QueueJob(worker.Make(1));
  EXPECT_TRUE(worker.WaitIdle());
  worker.EndPause();
  EXPECT_TRUE(worker.ran.empty());
}

TEST(ZBackgroundWorker, ExitEndsAPauseAndQueuedJobsAreDeletedUnrun) {
  std::atomic<int> queuedDeleted{0};
  auto worker = std::make_unique<TestWorker>();
  ASSERT_TRUE(worker->Start());
  worker->QueueJob(worker->Make(1, TestJob::Kind::WaitAtGate));
  worker->QueueJob(new TestJob(2, &queuedDeleted));
  worker->QueueJob(new TestJob(3, &queuedDeleted));
  ASSERT_TRUE(WaitFor([&] { return worker->gate.arrived.load() == 1; }));
  worker->SetIdleWaitLimit(std::chrono::milliseconds(1));
  EXPECT_FALSE(worker->WaitIdle());  // paused, and this caller never ends it
  worker->RequestExit();
  EXPECT_FALSE(worker->IsPaused());
  worker->gate.open = true;
  worker->Stop();
  EXPECT_EQ(worker->ran, std::vector<int>{1});
  EXPECT_EQ(worker->deleted.load(), 1);
  worker->EndPause();  // ending a pause that exit already ended does nothing
  EXPECT_EQ(queuedDeleted.load(), 0);
  worker.reset();
  EXPECT_EQ(queuedDeleted.load(), 2);
}

TEST(ZBackgroundWorker, AFailingJobIsReportedAndTheNextOneStillRuns) {
  ScopedRecordingEvents sink(2);
  TestWorker worker;
  ASSERT_TRUE(worker.Start());
  worker.QueueJob(worker.Make(1, TestJob::Kind::Throw));
  worker.QueueJob(worker.Make(2));
  EXPECT_TRUE(worker.WaitIdle());
  worker.EndPause();
  EXPECT_EQ(worker.ran, std::vector<int>{2});
  EXPECT_EQ(worker.deleted.load(), 2);
  const auto reports = sink.events().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "Error");
  EXPECT_EQ(reports[0].code, 53);
  EXPECT_TRUE(worker.IsRunning());
}

}  // namespace
