// The owner's calls through the local endpoint, with the program's waits,
// while other local callers hold connections: silent ones that come back
// whenever they are closed, kept-alive ones that went idle, bodies that
// trickle, and callers slow to send their head.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "manager/ZorvikManager.h"
#include "net/ZXRHTTPTransport.h"
#include "service/DAVServer.h"
#include "service/ZVFrontRequestHandler.h"
#include "service/ZVServiceProxy.h"
#include "service/ZVServiceServer.h"
#include "support/ScopedTempFolder.h"
#include "support/TestTimeScale.h"
#include "support/ThreadWaits.h"
#include "tests/service/DAVTestSupport.h"

namespace {

using OwnerClock = std::chrono::steady_clock;

// A tokened "Ping" on a fresh connection: whether it was answered "pong"
// within limit (stretched by the time scale).
bool FreshPingWithin(int port, std::chrono::milliseconds limit) {
  const auto start = OwnerClock::now();
  RawConnection caller(port);
  caller.Send(PostRequest("/xmlrpc", CallText("Ping")));
  const RawResponse r = caller.Read(static_cast<int>(limit.count()));
  return IsPong(r) && OwnerClock::now() - start < ScaledLimit(limit);
}

constexpr std::chrono::milliseconds kPingBound{1000};

// Silent connections any local user can hold without the token, each opened
// again when it is closed: 60 (under the guest limit, as many as the
// workers and more) and 500 (just under the limit).
TEST(LocalEndpointOwner, FreshPingIsAnsweredWithinASecondWhileTokenlessConnectionsAreHeld) {
  for (const int held : {60, 500}) {
    SCOPED_TRACE(held);
    const DescriptorAllowance descriptors(static_cast<rlim_t>(2 * held + 1024));
    if (!descriptors.Granted()) GTEST_SKIP() << "the descriptor limit does not allow " << held << " connections";
    ServiceEndpoint endpoint(DAVServer::Waits{});
    ReconnectingSilentGuests silent(endpoint.port, held);
    ASSERT_TRUE(WaitFor([&] { return endpoint.server.GetGuestCount() >= held; }, std::chrono::seconds(20)))
        << endpoint.server.GetGuestCount();
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(FreshPingWithin(endpoint.port, kPingBound)) << i;
  }
}

// Fifty-five token holders that sent one "Ping" each and keep their
// connections open: none holds a worker while it is idle.
TEST(LocalEndpointOwner, FreshPingIsAnsweredWithinASecondWhileKeptConnectionsStayIdle) {
  ServiceEndpoint endpoint(DAVServer::Waits{});
  constexpr int kKept = 55;
  std::vector<std::unique_ptr<RawConnection>> kept;
  for (int i = 0; i < kKept; ++i) {
    kept.push_back(std::make_unique<RawConnection>(endpoint.port));
    kept.back()->Send(PostRequest("/xmlrpc", CallText("Ping")));
  }
  int answered = 0;
  for (auto& k : kept) answered += IsPong(k->Read(ScaledMs(2000))) ? 1 : 0;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(FreshPingWithin(endpoint.port, kPingBound)) << i;
  EXPECT_EQ(answered, kKept);
}

// A manager whose online state needs no network.
class OwnerTestManager : public ZorvikManager {
 public:
  using ZorvikManager::ZorvikManager;
  bool IsOnline(bool, ZVException*&) override { return true; }
};

// The service's protocol front and a manager behind the endpoint, as a
// monitor reaches them.
struct OwnerFrontEndpoint {
  OwnerFrontEndpoint() : front(dispatcher), handler(front), server(&handler, CStr(TestToken())) {
    manager = std::make_unique<OwnerTestManager>(&front);
    manager->SetSettingsFileName((folder.Path() / "settings.xml").string().c_str());
    front.SetManager(manager.get());
    server.Open(0);
    port = server.GetListeningPort(0);
  }
  ~OwnerFrontEndpoint() {
    server.Stop();
    front.SetManager(nullptr);
  }
  // A monitor's start on fresh connections: nonce, "Hello", the manager's
  // handle.
  bool MonitorStartWithin(std::chrono::milliseconds limit) const {
    const auto start = OwnerClock::now();
    ZXRHTTPTransport monitor("127.0.0.1", port);
    monitor.SetAccessToken(CStr(TestToken()));
    const int32_t timeout = static_cast<int32_t>(ScaledLimit(std::chrono::seconds(10)).count() / 1000 + 1);
    try {
      ZXRMethodCall nonce("GetHelloNonce");
      nonce.Finish();
      ZXRMethodResponse nonceReply;
      monitor.Perform(nonce, nonceReply, timeout);
      ZXRMethodCall hello("Hello");
      hello.AddParam("name", ZVServiceProxy::kProductName);
      hello.AddIntParam("major", ZVServiceProxy::kProtocolMajor);
      hello.AddIntParam("minor", ZVServiceProxy::kProtocolMinor);
      hello.Finish();
      ZXRMethodResponse helloReply;
      monitor.Perform(hello, helloReply, timeout);
      ZXRMethodCall retain("ManagerRetain");
      retain.Finish();
      ZXRMethodResponse retainReply;
      monitor.Perform(retain, retainReply, timeout);
    } catch (const ZVException& e) {
      ADD_FAILURE() << ZVException::GetSummary(e).c_str();
      return false;
    }
    return OwnerClock::now() - start < ScaledLimit(limit);
  }

  ScopedTempFolder folder;
  ZXRDispatcher dispatcher;
  ZVServiceProxy front;
  ZVFrontRequestHandler handler;
  ZVServiceServer server;
  std::unique_ptr<OwnerTestManager> manager;
  int port = 0;
};

// Sixty token holders whose call bodies come at 20 KiB/s each (far from
// their end, and fast enough to be allowed to go on for two minutes).
TEST(LocalEndpointOwner, MonitorStartsWithinTwoSecondsWhileSixtySlowBodiesRun) {
  OwnerFrontEndpoint endpoint;
  constexpr int kSlow = 60;
  const std::string head = "POST /xmlrpc HTTP/1.1\r\nContent-Type: text/xml\r\nX-Zorvik-Token: " +
                           std::string(TestToken()) + "\r\nContent-Length: 10000000\r\n\r\n<";
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawConnection>(endpoint.port));
    slow.back()->Send(head);
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    const std::string piece(205, 'a');  // each 10 ms: about 20 KiB/s
    for (int round = 0; round < 6000 && !stop.load(); ++round) {
      for (auto& c : slow) c->Send(piece);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // Every slow body has begun.
  EXPECT_TRUE(WaitFor([&] { return endpoint.server.GetGuestCount() == 0; }, std::chrono::seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(endpoint.MonitorStartWithin(std::chrono::milliseconds(2000))) << i;
  stop.store(true);
  trickle.join();
}

// A caller with the token whose thread loses the processor between its
// connect and its head (300 ms), while silent connections churn through the
// guest limit: answered, not dropped with a 503.
TEST(LocalEndpointOwner, ACallerSlowToSendItsHeadIsNotDroppedWhileSilentConnectionsChurn) {
  ServiceEndpoint endpoint(DAVServer::Waits{});
  DAVServer& server = endpoint.server;
  server.SetMaxGuests(16);
  ReconnectingSilentGuests silent(endpoint.port, 200);
  ASSERT_TRUE(WaitFor([&] { return server.GetDroppedGuests() > 200; }, std::chrono::seconds(20)));
  for (int i = 0; i < 3; ++i) {
    RawConnection caller(endpoint.port);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    caller.Send(PostRequest("/xmlrpc", CallText("Ping")));
    const RawResponse r = caller.Read(ScaledMs(2000));
    EXPECT_TRUE(IsPong(r)) << i << ": status " << r.status;
  }
  EXPECT_GT(silent.Reconnects(), 200);
}

}  // namespace
