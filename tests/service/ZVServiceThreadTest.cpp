// The service loop against stops from other threads: a stop while the
// manager's start-up hangs, a stop before the service object exists, a
// second instance, and the service on its own thread (standalone). Also run
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "service/ServiceEventLog.h"
#include "service/ServiceHost.h"
#include "service/ServiceInstanceLock.h"
#include "service/ServiceStatusFile.h"
#include "support/ZorvikTempFolder.h"
#include "tests/service/ServiceTestSupport.h"
#include "support/TestTimeScale.h"

namespace {

template <typename Check>
bool WaitUntil(Check check) {
  const auto deadline = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(10));
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class ServiceHostThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    previousLog_ = SetServiceEventLog(&log_);
    options_.mode = kModeService;
    options_.console = true;
  }
  void TearDown() override { SetServiceEventLog(previousLog_); }

  ZVServiceEnvironment Environment() {
    ZVServiceEnvironment environment = world_.Environment(temp_.Path());
    // A pass every 2 ms instead of every second.
    environment.wait = [](ZorvikSemaphore& semaphore, uint32_t) { return semaphore.WaitFor(2); };
    return environment;
  }
  CStr StatusPath() const { return ServiceStatusFilePath(temp_.Path()); }

  ZorvikTempFolder temp_;
  ScriptedServiceWorld world_;
  RecordingServiceEventLog log_;
  IServiceEventLog* previousLog_ = nullptr;
  ProgramOptions options_;
  ServiceStopControl control_;
};

TEST_F(ServiceHostThreads, AStopWhileTheStartUpHangsEndsTheLoopOnceItReturns) {
  world_.script.blockStartup = true;
  auto run = std::async(std::launch::async,
                        [&] { return RunServiceInThisThread(options_, {}, Environment(), control_); });
  ScriptedManager* manager = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (manager = world_.manager.load()) != nullptr; }));
  manager->WaitForStartup();
  control_.RequestStop();
  EXPECT_EQ(std::future_status::timeout, run.wait_for(std::chrono::milliseconds(20)));
  manager->ReleaseStartup();
  EXPECT_EQ(kServiceExitDone, run.get());
  EXPECT_FALSE(PathExists(StatusPath()));
  EXPECT_EQ(nullptr, GetCurrentService());
}

TEST_F(ServiceHostThreads, AStopBeforeTheServiceExistsIsKept) {
  control_.RequestStop();
  int started = 0;
  EXPECT_EQ(kServiceExitDone, RunServiceInThisThread(options_, [&] { ++started; }, Environment(), control_));
  EXPECT_EQ(1, started);
  EXPECT_EQ(0, world_.manager.load() == nullptr ? 1 : 0);
  EXPECT_FALSE(PathExists(StatusPath()));
}

TEST_F(ServiceHostThreads, ASecondInstanceIsRefusedWithoutTouchingTheFolder) {
  ServiceInstanceLock running;
  ASSERT_TRUE(running.Acquire(temp_.Path()));
  ASSERT_TRUE(WriteServiceStatusFile(StatusPath(), 1, "running", 10909));
  int started = 0;
  EXPECT_EQ(kServiceExitRefused, RunServiceInThisThread(options_, [&] { ++started; }, Environment(), control_));
  EXPECT_EQ(0, started);
  EXPECT_EQ(nullptr, world_.manager.load());
  EXPECT_TRUE(log_.Contains(kServiceEventWarning, "Another service instance is already running."));
  EXPECT_NE(std::string::npos, ReadWholeFile(StatusPath()).find("running"));
  EXPECT_FALSE(StartServiceThread(options_, Environment(), control_));
}

TEST_F(ServiceHostThreads, StandaloneServiceRunsOnItsOwnThreadUntilStopped) {
  ASSERT_TRUE(StartServiceThread(options_, Environment(), control_));
  ASSERT_NE(nullptr, GetCurrentService());
  ASSERT_TRUE(WaitUntil([&] {
    ScriptedManager* manager = world_.manager.load();
    return manager != nullptr && manager->ThinkTimes().size() >= 3;
  }));
  StopServiceThread(control_);
  EXPECT_EQ(nullptr, GetCurrentService());
  EXPECT_FALSE(PathExists(StatusPath()));
  // The folder is free again.
  ServiceInstanceLock next;
  EXPECT_TRUE(next.Acquire(temp_.Path()));
}

}  // namespace
