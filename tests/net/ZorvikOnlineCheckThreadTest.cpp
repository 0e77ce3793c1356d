// The online check's background thread: it probes only while offline, ends
// once online, keeps the latest failure and stops within its bound; and the
// cache rules that involve the running thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "NetTestServers.h"
#include "net/ZorvikOnlineCheck.h"
#include "support/ThreadWaits.h"

namespace {

class OnlineCheckThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    // Waits take a millisecond; the clock stands still, so each wait between
    // probes is the full 5 s in 250 ms steps.
    check.SetTiming({[] { return int64_t{1700000000}; },
                     [this](uint32_t ms) {
                       steps.fetch_add(1);
                       stepMs.store(ms);
                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     }});
  }
  void TearDown() override {
    check.Stop();
    ZorvikOnlineCheck::SetOnlineCheckHost(NetTestServers::Get().Host("CHECK_OK"));
  }
  void UseCheckServer(const char* name) { ZorvikOnlineCheck::SetOnlineCheckHost(NetTestServers::Get().Host(name)); }

  ZorvikOnlineCheck check;
  std::atomic<int> steps{0};
  std::atomic<uint32_t> stepMs{0};
};

TEST_F(OnlineCheckThreadTest, TheThreadProbesWhileOfflineAndEndsOnceOnline) {
  UseCheckServer("CHECK_503");
  check.MarkOffline();
  ASSERT_TRUE(WaitFor([this] { return steps.load() >= 45; }));  // two waits of 20 steps: three probes
  EXPECT_EQ(stepMs.load(), ZorvikOnlineCheck::kWaitStepMs);
  EXPECT_TRUE(check.IsRunning());
  EXPECT_FALSE(check.GetOnlineState());
  const std::unique_ptr<ZVException> failure = check.CopyLastOnlineException();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->GetCode(), ZVCode::xInvalidOnlineCheckResult);

  UseCheckServer("CHECK_OK");
  ASSERT_TRUE(WaitFor([this] { return !check.IsRunning(); }));
  EXPECT_TRUE(check.GetOnlineState());
  EXPECT_EQ(check.GetLastOnlineTime(), 0);              // the thread does not stamp
  EXPECT_NE(check.CopyLastOnlineException(), nullptr);  // a success keeps the last failure
}

TEST_F(OnlineCheckThreadTest, AStopRequestEndsTheWaitWithinOneStep) {
  UseCheckServer("CHECK_503");
  // The stop is requested while the first step of the wait is running (the
  // step holds until it is), so no later step of that wait may begin.
  std::atomic<int> stepsBegunAfterTheRequest{0};
  check.SetTiming({nullptr, [this, &stepsBegunAfterTheRequest](uint32_t) {
                     if (check.IsExitRequested()) stepsBegunAfterTheRequest.fetch_add(1);
                     if (steps.fetch_add(1) == 0) WaitFor([this] { return check.IsExitRequested(); });
                   }});
  check.MarkOffline();
  ASSERT_TRUE(WaitFor([this] { return steps.load() >= 1; }));
  check.Stop();
  EXPECT_FALSE(check.IsRunning());
  EXPECT_EQ(steps.load(), 1);
  EXPECT_EQ(stepsBegunAfterTheRequest.load(), 0);
}

TEST_F(OnlineCheckThreadTest, WithTheThreadRunningIsOnlineWithoutTheCacheProbesWithoutStamping) {
  UseCheckServer("CHECK_503");
  check.MarkOffline();
  ASSERT_TRUE(WaitFor([this] { return steps.load() >= 1; }));
  UseCheckServer("CHECK_OK");
  // The thread may find the state online first; either way nobody stamps.
  EXPECT_TRUE(check.IsOnline(false, nullptr));
  EXPECT_EQ(check.GetLastOnlineTime(), 0);
  ASSERT_TRUE(WaitFor([this] { return !check.IsRunning(); }));
  // Online but unstamped: the cached call probes again.
  UseCheckServer("CHECK_503");
  EXPECT_FALSE(check.IsOnline(true, nullptr));
}

TEST_F(OnlineCheckThreadTest, ManyCallersAtOnceAgreeOnTheState) {
  ASSERT_TRUE(check.IsOnline(false, nullptr));
  std::atomic<int> online{0};
  std::thread callers[4];
  for (std::thread& caller : callers) {
    caller = std::thread([&] {
      for (int i = 0; i < 5; ++i) online.fetch_add(check.IsOnline(i % 2 == 0, nullptr) ? 1 : 0);
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_EQ(online.load(), 20);
  EXPECT_TRUE(check.GetOnlineState());
}

}  // namespace
