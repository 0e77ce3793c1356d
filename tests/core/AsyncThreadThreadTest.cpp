#include "core/AsyncThread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>

#include "core/ZVException.h"
#include "support/RecordingManagerEvents.h"
#include "support/ThreadCreationProbe.h"

namespace {

// A body that runs until asked to exit, or returns at once.
class LoopThread : public AsyncThread {
 public:
  explicit LoopThread(const char* name = "LoopThread", bool returnAtOnce = false)
      : AsyncThread(name), returnAtOnce_(returnAtOnce) {}
  ~LoopThread() override { Stop(); }

  std::atomic<int> bodies{0};
  std::atomic<bool> sawExit{false};

 protected:
  void ExecuteAsyncThread() override {
    bodies.fetch_add(1);
    if (returnAtOnce_) return;
    while (!IsExitRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sawExit = true;
  }

 private:
  bool returnAtOnce_;
};

TEST(AsyncThreadLife, StartRunsTheBodyUntilStopAskedItToExit) {
  ThreadCreationProbe probe;
  LoopThread t;
  EXPECT_FALSE(t.IsRunning());
  EXPECT_FALSE(t.IsJoinable());
  ASSERT_TRUE(t.Start());
  EXPECT_TRUE(t.IsJoinable());
  ASSERT_TRUE(WaitFor([&] { return t.bodies.load() == 1; }));
  EXPECT_TRUE(t.IsRunning());
  // A second start while running is ignored.
  EXPECT_TRUE(t.Start());
  t.Stop();
  EXPECT_TRUE(t.sawExit.load());
  EXPECT_FALSE(t.IsRunning());
  EXPECT_FALSE(t.IsJoinable());
  EXPECT_EQ(probe.Created(), 1);
  EXPECT_EQ(probe.Ended(), 1);
}

TEST(AsyncThreadLife, DestructionJoinsANeverStartedOrEndedThreadAtOnce) {
  ThreadCreationProbe probe;
  { LoopThread neverStarted; }
  EXPECT_EQ(probe.Attempts(), 0);
  {
    LoopThread returns("Returns", true);
    ASSERT_TRUE(returns.Start());
    ASSERT_TRUE(WaitFor([&] { return !returns.IsRunning(); }));
    EXPECT_TRUE(returns.IsJoinable());
  }
  EXPECT_EQ(probe.Ended(), 1);
}

TEST(AsyncThreadLife, StartAfterTheBodyEndedJoinsTheOldThreadAndRunsAgain) {
  ThreadCreationProbe probe;
  LoopThread t("Again", true);
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(WaitFor([&] { return !t.IsRunning(); }));
  ASSERT_TRUE(t.Start());
  ASSERT_TRUE(WaitFor([&] { return t.bodies.load() == 2 && !t.IsRunning(); }));
  t.Stop();
  EXPECT_EQ(probe.Created(), 2);
  EXPECT_EQ(probe.Ended(), 2);
}

TEST(AsyncThreadLife, FailedCreationLeavesNothingToJoinAndIsReported) {
  ScopedRecordingEvents sink(2);
  ThreadCreationProbe probe;
  probe.FailWith(EAGAIN);
  {
    LoopThread t("NoThread");
    EXPECT_FALSE(t.Start());
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(t.IsJoinable());
    const auto reports = sink.events().Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].severity, 2);
    EXPECT_EQ(reports[0].message, "Thread could not be started");
    EXPECT_NE(reports[0].details.find("\"NoThread\""), std::string::npos) << reports[0].details;
    // Creation works again: the same object starts normally.
    probe.FailWith(0);
    EXPECT_TRUE(t.Start());
    EXPECT_TRUE(t.IsJoinable());
  }
  EXPECT_EQ(probe.Created(), 1);
  EXPECT_EQ(probe.Ended(), 1);
}

class ThrowingThread : public AsyncThread {
 public:
  enum class What { ZV, Std };
  explicit ThrowingThread(What what) : AsyncThread("Throwing"), what_(what) {}
  ~ThrowingThread() override { Stop(); }

 protected:
  void ExecuteAsyncThread() override {
    if (what_ == What::ZV) ZV_THROW(xFileNotFound, "missing %d", 7);
    throw std::runtime_error("boom");
  }

 private:
  What what_;
};

TEST(AsyncThreadErrors, AnEscapingExceptionIsReportedAtLevelTwoAndClearsRunning) {
  const struct {
    ThrowingThread::What what;
    int32_t level;
    size_t reports;
    int32_t code;
    const char* details;
  } cases[] = {
      {ThrowingThread::What::ZV, 2, 1, 19, "missing 7"},
      {ThrowingThread::What::ZV, 1, 0, 0, ""},
      {ThrowingThread::What::Std, 2, 1, 1, "boom"},
      {ThrowingThread::What::Std, 1, 0, 0, ""},
  };
  for (const auto& c : cases) {
    ScopedRecordingEvents sink(c.level);
    ThrowingThread t(c.what);
    ASSERT_TRUE(t.Start());
    ASSERT_TRUE(WaitFor([&] { return !t.IsRunning(); }));
    t.Stop();
    const auto reports = sink.events().Reports();
    ASSERT_EQ(reports.size(), c.reports) << c.level;
    if (c.reports == 0) continue;
    EXPECT_EQ(reports[0].severity, 2);
    EXPECT_EQ(reports[0].message, "Background operation failed");
    EXPECT_EQ(reports[0].code, c.code);
    EXPECT_EQ(reports[0].details, c.details);
  }
}

uint32_t ThrowFromPlainThread(void*) { ZV_THROW(xOperationAborted, "stopped %d", 1); }
uint32_t ReturnFortyTwo(void*) { return 42; }

TEST(AsyncThreadErrors, PlainThreadsReportWithTheStubsFrameAndKeepTheirResult) {
  ScopedRecordingEvents sink(2);
  pthread_t thread;
  ASSERT_EQ(StartNamedThread(CStr("Plain"), &thread, nullptr, ThrowFromPlainThread, nullptr), 0);
  void* result = reinterpret_cast<void*>(1);
  pthread_join(thread, &result);
  EXPECT_EQ(result, nullptr);
  const auto reports = sink.events().Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "Error");
  EXPECT_EQ(reports[0].code, 37);
  ASSERT_EQ(reports[0].frames.size(), 2u);
  EXPECT_EQ(reports[0].frames[1], "StartThreadHelperStub");

  ASSERT_EQ(StartNamedThread(CStr("Plain"), &thread, nullptr, ReturnFortyTwo, nullptr), 0);
  pthread_join(thread, &result);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(result), 42u);
}

// Reads the name and nice value the body runs with.
class ProbeThread : public AsyncThread {
 public:
  explicit ProbeThread(const char* name) : AsyncThread(name) {}
  ~ProbeThread() override { Stop(); }
  std::string name;
  int nice = 0;

 protected:
  void ExecuteAsyncThread() override {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
    nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  }
};

TEST(AsyncThreadPlatform, ThreadsAreNamedAndLoweredOneStepOnRequest) {
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  const struct {
    const char* name;
    bool lower;
    const char* seen;
    int nice;
  } cases[] = {
      {"ZVService", false, "ZVService", base},
      {"AsyncDriveMapper", true, "AsyncDriveMappe", std::min(base + kLowerPriorityNiceSteps, 19)},
  };
  for (const auto& c : cases) {
    ProbeThread t(c.name);
    ASSERT_TRUE(t.Start(c.lower));
    t.Stop();  // the join orders the body's writes before these reads
    EXPECT_EQ(t.name, c.seen);
    EXPECT_EQ(t.nice, c.nice) << c.name;
  }
}

}  // namespace
