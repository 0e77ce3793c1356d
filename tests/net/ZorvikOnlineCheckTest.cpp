// The online check against the test check servers: replies, the cache rules
// of IsOnline and one-off probes through a proxy.
#include "net/ZorvikOnlineCheck.h"

#include <gtest/gtest.h>

#include "NetTestServers.h"

namespace {

class OnlineCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    check.SetTiming({[this] { return now; }, [this](uint32_t ms) { slept += ms; }});
    UseCheckServer("CHECK_OK");
  }
  void TearDown() override {
    check.Stop();
    ZorvikOnlineCheck::SetOnlineCheckHost(NetTestServers::Get().Host("CHECK_OK"));
  }
  void UseCheckServer(const char* name) { ZorvikOnlineCheck::SetOnlineCheckHost(NetTestServers::Get().Host(name)); }

  ZorvikOnlineCheck check;
  int64_t now = 1700000000;
  uint64_t slept = 0;
};

TEST_F(OnlineCheckTest, OnlyAReplyBeginningWithOKIsOnline) {
  struct Case {
    const char* server;
    bool online;
    const char* details;
  };
  const Case cases[] = {
      {"CHECK_OK", true, nullptr},
      {"CHECK_OK_MORE", true, nullptr},
      {"CHECK_LOWER", false, "Online check returned [200]: ok"},
      {"CHECK_EMPTY", false, "Online check returned [200]: "},
      {"CHECK_503", false, "Online check returned [503]: down"},
  };
  for (const Case& c : cases) {
    UseCheckServer(c.server);
    std::unique_ptr<ZVException> error;
    EXPECT_EQ(check.CheckOnlineStatus(nullptr, &error), c.online) << c.server;
    if (c.online) {
      EXPECT_EQ(error, nullptr);
      continue;
    }
    ASSERT_NE(error, nullptr) << c.server;
    EXPECT_EQ(error->GetCode(), ZVCode::xInvalidOnlineCheckResult);
    EXPECT_EQ(error->GetCodeString(), "xInvalidOnlineCheckResult");
    EXPECT_EQ(error->GetErrorDetails(), c.details);
    EXPECT_EQ(error->GetOrigin().function, "ZorvikOnlineCheck::CheckOnlineStatus");
  }
}

TEST_F(OnlineCheckTest, AFailureReplacesTheCallersErrorAndASuccessLeavesIt) {
  auto previous = std::make_unique<ZVException>(ZVCode::xFailed);
  std::unique_ptr<ZVException> error(previous->Clone());
  ASSERT_TRUE(check.CheckOnlineStatus(nullptr, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetCode(), ZVCode::xFailed);

  ZorvikOnlineCheck::SetOnlineCheckHost(CStrFormat("127.0.0.1:%d", ClosedLocalPort()));
  EXPECT_FALSE(check.CheckOnlineStatus(nullptr, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetCode(), ZVCode::xConnectFailed);
  EXPECT_FALSE(check.CheckOnlineStatus(nullptr, nullptr));  // no out-parameter: nothing to fill
}

TEST_F(OnlineCheckTest, ASuccessIsTrustedFor1800Seconds) {
  EXPECT_FALSE(check.IsOnline(true, nullptr));  // the state starts offline: no probe
  check.Stop();
  ASSERT_TRUE(check.IsOnline(false, nullptr));  // a probe of its own stamps
  EXPECT_EQ(check.GetLastOnlineTime(), now);
  UseCheckServer("CHECK_503");  // a probe from now on would fail
  now += 1800;
  EXPECT_TRUE(check.IsOnline(true, nullptr));
  now += 1;
  EXPECT_FALSE(check.IsOnline(true, nullptr));
  EXPECT_FALSE(check.GetOnlineState());
}

TEST_F(OnlineCheckTest, OfflineAnswersAtOnceWithTheCacheAndTheThreadRuns) {
  check.MarkOffline();
  EXPECT_TRUE(check.IsRunning() || check.GetOnlineState());
  check.Stop();
  check.MarkOffline();  // once more, without letting the thread run
  check.Stop();
  UseCheckServer("CHECK_503");
  EXPECT_FALSE(check.IsOnline(true, nullptr));  // no probe was needed for this
}

TEST_F(OnlineCheckTest, WithoutTheCacheAProbeDecides) {
  UseCheckServer("CHECK_503");
  std::unique_ptr<ZVException> error;
  EXPECT_FALSE(check.IsOnline(false, &error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetCode(), ZVCode::xInvalidOnlineCheckResult);
  check.Stop();
  UseCheckServer("CHECK_OK");
  EXPECT_TRUE(check.IsOnline(false, nullptr));
  EXPECT_EQ(check.GetLastOnlineTime(), now);
}

TEST_F(OnlineCheckTest, CheckNowTestsAProxyWithoutTouchingTheSharedState) {
  ZorvikOnlineCheck& shared = ZorvikOnlineCheck::GetShared();
  shared.Stop();
  const bool sharedOnline = shared.GetOnlineState();
  const int64_t sharedTime = shared.GetLastOnlineTime();

  const CStr socks = CStrFormat("socks5://127.0.0.1:%d", NetTestServers::Get().Port("SOCKS"));
  EXPECT_TRUE(ZorvikOnlineCheck::CheckNow(socks.c_str(), nullptr));
  std::unique_ptr<ZVException> error;
  const CStr dead = CStrFormat("socks5://127.0.0.1:%d", ClosedLocalPort());
  EXPECT_FALSE(ZorvikOnlineCheck::CheckNow(dead.c_str(), &error));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->IsNetworkError());

  EXPECT_EQ(shared.GetOnlineState(), sharedOnline);
  EXPECT_EQ(shared.GetLastOnlineTime(), sharedTime);
  EXPECT_FALSE(shared.IsRunning());
}

}  // namespace
