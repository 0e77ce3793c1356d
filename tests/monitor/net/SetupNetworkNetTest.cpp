// The setup wizard's network test against the online-check stand-in of the
// maker's services: a real probe on the tester's thread decides whether
// the wizard goes on or shows the proxy page.
#include <gtest/gtest.h>

#include "net/ZorvikOnlineCheck.h"
#include "tests/monitor/SetupPagesFixture.h"
#include "tests/net/MakerTestServers.h"
#include "tests/net/NetTestServers.h"
#include "tests/support/monitor/WxTestApp.h"

TEST(SetupNetworkTest, TheOnlineCheckDecidesBetweenGoingOnAndTheProxyPage) {
  REQUIRE_NET_SERVERS();
  REQUIRE_MAKER_SERVERS();
  ZORVIK_REQUIRE_WX_APP();
  MakerSession options("options", "{}");
  const CStr checkHost = ZorvikOnlineCheck::GetOnlineCheckHost();
  ZorvikOnlineCheck::SetOnlineCheckHost(options.Host());
  SetupPagesFixture f;
  // The real probe; the tester's clock stands still, so a slow answer on a
  // busy machine never brings up the progress dialog (the thread suite
  // shows it on an injected clock). The screen is the fixture's.
  const NetworkTestTiming stillClock{[] { return int64_t{0}; }, {}};
  f.start->GetNetworkTest().SetEnvironment({&f.network, {}, stillClock});
  f.proxy->GetNetworkTest().SetEnvironment({&f.network, {}, stillClock});

  // "OK" at once: passed, no progress dialog, on past the proxy page.
  f.flow.ShowPage(f.start);
  f.flow.BackOrNext(true);
  EXPECT_TRUE(f.flow.networkTestPassed);
  EXPECT_EQ(0, f.network.progressShown);
  EXPECT_NE(ProxyConfigurePage::kPageId, f.Shown());

  // 500: the failure is kept for its details and the proxy page stays.
  options.AddFaults(R"([{"status": 500, "body": "down"}, {"status": 500, "body": "down"}])");
  f.flow.ShowPage(f.start);
  f.flow.BackOrNext(true);
  EXPECT_FALSE(f.flow.networkTestPassed);
  EXPECT_EQ(ProxyConfigurePage::kPageId, f.Shown());
  EXPECT_NE(std::string::npos, std::string(f.flow.networkTestError.c_str()).find("Connection Test Failed"));
  f.flow.BackOrNext(true);
  EXPECT_EQ(ProxyConfigurePage::kPageId, f.Shown());
  f.flow.BackOrNext(true);  // the stand-in answers again
  EXPECT_TRUE(f.flow.networkTestPassed);
  EXPECT_EQ(4u, options.Requests().size()) << "one probe per test";
  ZorvikOnlineCheck::SetOnlineCheckHost(checkHost);
}
