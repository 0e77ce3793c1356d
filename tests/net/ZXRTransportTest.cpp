// The process-wide ZXR transport, the local HTTP transport against a real
// socket (a loopback server wrapping the dispatcher) and the relay transport
// against the relay stand-in.
#include "core/ZXRTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "NetTestServers.h"
#include "RelayTestServer.h"
#include "core/ZVActivityID.h"
#include "net/ZXRGatewayTransport.h"
#include "net/ZXRHTTPTransport.h"
#include "support/CaughtException.h"
#include "support/LoopbackHTTPServer.h"
#include "support/ThreadWaits.h"
#include "support/ZXRTestSupport.h"

namespace {

// Leaves the process-wide transport state as it found it.
class ProcessTransportScope {
 public:
  ProcessTransportScope() { Reset(); }
  ~ProcessTransportScope() { Reset(); }

 private:
  static void Reset() {
    SetTransport(nullptr);
    SetServiceAddress("", 0);
    SetLocalTransportFactory(nullptr);
  }
};

ZVGatewayAddress SomeService() {
  ZVGatewayAddress a;
  a.bytes[3] = 0x42;
  return a;
}

TEST(ZXRTransport, GetTransportAnswersTheInstalledOneOrTheLocalOne) {
  ProcessTransportScope scope;
  const ZVException empty = CaughtFrom([] { GetTransport(); });
  EXPECT_EQ(empty.GetCode(), ZVCode::xServiceTransport);
  EXPECT_EQ(Str(empty.GetErrorDetails()), "Internal error: service address is empty.");
  EXPECT_EQ(Str(empty.GetOrigin().function), "GetTransport");

  SetLocalTransportFactory(&ZXRHTTPTransport::Create);
  SetServiceAddress("127.0.0.1", 10909);
  ZXRTransport* local = GetTransport().get();
  auto* http = dynamic_cast<ZXRHTTPTransport*>(local);
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(Str(http->GetServer()), "127.0.0.1:10909");
  EXPECT_EQ(Str(http->GetPath()), "/xmlrpc");
  EXPECT_EQ(GetTransport().get(), local);

  auto* relay = new ZXRGatewayTransport(nullptr, SomeService());
  SetTransport(relay);
  EXPECT_EQ(GetTransport().get(), relay);
  SetTransport(nullptr);
  EXPECT_NE(dynamic_cast<ZXRHTTPTransport*>(GetTransport().get()), nullptr);
}

ZXRMethodCall* NewEchoCall(const std::string& value, const char* method = "test.Echo") {
  auto* call = new ZXRMethodCall(method);
  call->AddParam("value", value.c_str());
  call->Finish();
  return call;
}

TEST(ZXRTransport, TheHTTPTransportCarriesCallsAndFaults) {
  ZXRDispatcher dispatcher;
  EchoCallable echo;
  echo.failure = ZVException(ZVCode::xFileNotFound, "svc.cpp", 12, "Service::Open", "xFileNotFound", nullptr,
                             CStr("No such file"));
  LoopbackHTTPServer server(LoopbackXmlRpcHandler(dispatcher, &echo));
  ZXRHTTPTransport transport("127.0.0.1", server.Port());
  for (const std::string& value : {std::string("small"), std::string(300000, 'v')}) {
    std::unique_ptr<ZXRMethodCall> call(NewEchoCall(value));
    ZXRMethodResponse response;
    transport.Perform(*call, response, 10);
    EXPECT_EQ(Str(response.GetStringParam("return")), value);
  }
  std::unique_ptr<ZXRMethodCall> failing(NewEchoCall("x", "test.Fail"));
  ZXRMethodResponse response;
  try {
    transport.Perform(*failing, response, 10);
    ADD_FAILURE() << "no fault";
  } catch (const ZXRException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xFileNotFound);
    EXPECT_EQ(Str(e.GetErrorDetails()), "No such file");
  }
  EXPECT_EQ(server.RequestCount(), 3);
}

TEST(ZXRTransport, AnErrorPageIsNotAResponse) {
  LoopbackHTTPServer server([](const LoopbackHTTPRequest&, LoopbackHTTPAnswer& answer) {
    answer.status = 500;
    answer.contentType = "text/html";
    answer.body = "<html><head><title>Internal Server Error</title></head><body><h1>500</h1></body></html>";
  });
  ZXRHTTPTransport transport("127.0.0.1", server.Port());
  std::unique_ptr<ZXRMethodCall> call(NewEchoCall("x"));
  ZXRMethodResponse response;
  const ZVException e = CaughtFrom([&] { transport.Perform(*call, response, 10); });
  EXPECT_EQ(e.GetCode(), ZVCode::xXMLParseFailed);
}

// The endpoint answers 503 to a connection it closed unread: the call never
// ran, so the transport sends it again after a short wait; one that stays
// busy for the whole time-out is an error naming the 503.
TEST(ZXRTransport, TheHTTPTransportSendsACallAgainAfterA503) {
  ZXRDispatcher dispatcher;
  EchoCallable echo;
  const auto serve = LoopbackXmlRpcHandler(dispatcher, &echo);
  std::atomic<int> busyLeft{2};
  LoopbackHTTPServer server([&](const LoopbackHTTPRequest& request, LoopbackHTTPAnswer& answer) {
    if (busyLeft.fetch_sub(1) > 0) {
      answer.status = 503;
      return;
    }
    serve(request, answer);
  });
  ZXRHTTPTransport transport("127.0.0.1", server.Port());
  std::unique_ptr<ZXRMethodCall> call(NewEchoCall("again"));
  ZXRMethodResponse response;
  transport.Perform(*call, response, 10);
  EXPECT_EQ(Str(response.GetStringParam("return")), "again");
  EXPECT_EQ(server.RequestCount(), 3);

  busyLeft.store(1000);
  ZXRMethodResponse refused;
  const ZVException e = CaughtFrom([&] { transport.Perform(*call, refused, 1); });
  // An answer, not a transport failure: something serves the port.
  EXPECT_EQ(e.GetCode(), ZVCode::xHTTPBadResult);
  EXPECT_NE(Str(e.GetErrorDetails()).find("503"), std::string::npos) << Str(e.GetErrorDetails());
}

TEST(ZXRTransport, ARefusedConnectionIsATransportError) {
  SetMonitorActivityID(4711);
  ZXRHTTPTransport transport("127.0.0.1", ClosedLocalPort());
  std::unique_ptr<ZXRMethodCall> call(NewEchoCall("x"));
  ZXRMethodResponse response;
  const ZVException e = CaughtFrom([&] { transport.Perform(*call, response, 10); });
  SetMonitorActivityID(0);
  EXPECT_EQ(e.GetCode(), ZVCode::xServiceTransport);
  EXPECT_EQ(Str(e.GetErrorDetails()), "Transport error during test.Echo");
  EXPECT_EQ(Str(e.GetOrigin().function), "ZXRHTTPTransport::Perform");
  EXPECT_EQ(e.GetActivityID(), 4711);
  ASSERT_NE(e.GetNestedException(), nullptr);
  EXPECT_EQ(e.GetNestedException()->GetCode(), ZVCode::xConnectFailed);
}

TEST(ZXRTransport, TheRelayTransportNeedsARemoteAddress) {
  ZXRGatewayTransport transport(nullptr, ZVGatewayAddress());
  std::unique_ptr<ZXRMethodCall> call(NewEchoCall("x"));
  ZXRMethodResponse response;
  const ZVException e = CaughtFrom([&] { transport.Perform(*call, response, 10); });
  EXPECT_EQ(e.GetCode(), ZVCode::xServiceTransport);
  EXPECT_EQ(Str(e.GetErrorDetails()), "Remote service ID has not been set.");
  EXPECT_EQ(Str(e.GetOrigin().function), "ZXRGatewayTransport::Perform");
}

TEST(ZXRTransport, TheRelayTransportDeflatesCallsAbove512BytesAndReportsFailures) {
  REQUIRE_RELAY_SERVER();
  RelayParty monitor("transport-monitor"), service("transport-service");
  SteppingClock clock;
  monitor.connection.SetTiming(clock.Timing());
  ZXRDispatcher dispatcher;
  EchoCallable echo;
  echo.failure = ZVException(ZVCode::xBucketNotFound);
  std::atomic<bool> garbled{false};
  ReplyingHandler answer([&](const ZVGatewayMessage& m) {
    if (garbled.load()) return CStr("<html>not a response</html>");
    try {
      return dispatcher.HandleRequestXml(&echo, m.contents.c_str());
    } catch (const ZVException& e) {
      return FaultTextFor(e);
    }
  });
  service.connection.RegisterMessageHandler(ZVGatewayProtocolText, &answer);
  monitor.Connect();
  service.Connect();
  ZXRGatewayTransport transport(&monitor.connection, service.address);

  const uint32_t bare = std::unique_ptr<ZXRMethodCall>(NewEchoCall(""))->GetText().Length();
  for (uint32_t length : {512u, 513u}) {
    std::unique_ptr<ZXRMethodCall> call(NewEchoCall(std::string(length - bare, 'p')));
    ASSERT_EQ(call->GetText().Length(), length);
    ZXRMethodResponse response;
    transport.Perform(*call, response, 30);
    const auto sent = monitor.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].protocol, length == 512 ? ZVGatewayProtocolText : ZVGatewayProtocolDeflatedText);
    EXPECT_EQ(sent[0].kind, ZVGatewayKindRequest);
  }

  std::unique_ptr<ZXRMethodCall> failing(NewEchoCall("x", "test.Fail"));
  ZXRMethodResponse faultResponse;
  try {
    transport.Perform(*failing, faultResponse, 30);
    ADD_FAILURE() << "no fault";
  } catch (const ZXRException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xBucketNotFound);
  }

  garbled.store(true);
  std::unique_ptr<ZXRMethodCall> call(NewEchoCall("x"));
  ZXRMethodResponse response;
  const ZVException malformed = CaughtFrom([&] { transport.Perform(*call, response, 30); });
  EXPECT_EQ(malformed.GetCode(), ZVCode::xServiceTransport);
  ASSERT_NE(malformed.GetNestedException(), nullptr);
  EXPECT_EQ(malformed.GetNestedException()->GetCode(), ZVCode::xXMLParseFailed);

  ZXRGatewayTransport lost(&monitor.connection, SomeService());
  ZXRMethodResponse none;
  // Ended from another thread while it waits for a reply that never comes:
  // it gives up at once (the clock stands; should the end be missed, the
  // ticking clock lets the wait time out and the test fails).
  std::atomic<bool> returned{false};
  ZVException endedCall(0);
  std::thread waiting([&] {
    endedCall = CaughtFrom([&] { lost.Perform(*call, none, 1200); });
    returned.store(true);
  });
  EXPECT_TRUE(WaitFor([&] { return monitor.connection.GetWaitingSenderCount() == 1; }));
  lost.EndCalls();
  if (!WaitFor([&] { return returned.load(); })) clock.Tick();
  waiting.join();
  EXPECT_EQ(endedCall.GetCode(), ZVCode::xServiceTransport);
  ASSERT_NE(endedCall.GetNestedException(), nullptr);
  EXPECT_EQ(endedCall.GetNestedException()->GetCode(), ZVCode::xOperationAborted);
  EXPECT_EQ(monitor.connection.GetWaitingSenderCount(), 0);

  clock.Tick();
  const ZVException timedOut = CaughtFrom([&] { lost.Perform(*call, none, 5); });
  EXPECT_EQ(timedOut.GetCode(), ZVCode::xServiceTransport);
  EXPECT_EQ(Str(timedOut.GetErrorDetails()), "Transport error during test.Echo");
  ASSERT_NE(timedOut.GetNestedException(), nullptr);
  EXPECT_EQ(timedOut.GetNestedException()->GetCode(), ZVCode::xGatewayTransport);
  EXPECT_EQ(Str(timedOut.GetNestedException()->GetErrorDetails()), "Message send timed out.");
}

}  // namespace
