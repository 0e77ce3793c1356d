// Several parties on the relay stand-in at once: large ZXR calls, concurrent
// senders, replies from the wrong party, replies in pieces and a lost link.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RelayTestServer.h"
#include "core/ZXRDispatcher.h"
#include "net/ZVGatewayConnection.h"
#include "net/ZXRGatewayTransport.h"
#include "support/CaughtException.h"
#include "support/ZXRTestSupport.h"

namespace {

CStr Text(const std::string& s) { return CStr(s.data(), s.size(), 0); }

ZVGatewayAddress Nowhere(uint8_t b) {
  ZVGatewayAddress a;
  a.bytes[0] = 0x77;
  a.bytes[15] = b;
  return a;
}

// Answers ZXR calls through a dispatcher, as the service's relay link does.
struct ZXRPeer {
  ZXRPeer()
      : handler([this](const ZVGatewayMessage& m) {
          try {
            return dispatcher.HandleRequestXml(&echo, m.contents.c_str());
          } catch (const ZVException& e) {
            return FaultTextFor(e);
          }
        }) {}
  ZXRDispatcher dispatcher;
  EchoCallable echo;
  ReplyingHandler handler;
};

TEST(ZVGatewayConnectionThreads, PeersExchangeALargeCallInSeveralDeflatedFrames) {
  REQUIRE_RELAY_SERVER();
  RelayParty monitor("zxr-monitor"), service("zxr-service");
  ZXRPeer peer;
  service.connection.RegisterMessageHandler(ZVGatewayProtocolText, &peer.handler);
  monitor.Connect();
  service.Connect();

  std::mt19937 generator(9);
  std::string value(200 * 1024, ' ');
  for (char& c : value) c = static_cast<char>('A' + generator() % 58);
  ZXRGatewayTransport transport(&monitor.connection, service.address);
  ZXRMethodCall call("test.Echo");
  call.AddParam("value", value.c_str());
  call.Finish();
  ZXRMethodResponse response;
  transport.Perform(call, response, 30);
  EXPECT_EQ(Str(response.GetStringParam("return")), value);

  for (const auto& sent : {monitor.Sent(), service.Sent()}) {
    ASSERT_GE(sent.size(), 2u);
    uint32_t payload = 0;
    for (const auto& f : sent) {
      EXPECT_EQ(f.protocol, ZVGatewayProtocolDeflatedText);
      EXPECT_EQ(f.messageId, sent[0].messageId);
      EXPECT_EQ(f.composedLength, sent[0].composedLength);
      payload += static_cast<uint32_t>(f.payloadLength);
    }
    EXPECT_EQ(payload, sent[0].composedLength);
  }
  EXPECT_EQ(monitor.connection.GetPoolFreeCount(), monitor.connection.GetPoolTotalCells());
}

// Holds requests until two are there, then answers the second one first.
class ReversingHandler : public ZVGatewayMessageHandler {
 public:
  void OnGatewayMessage(ZVGatewayConnection& connection, ZVGatewayMessage& message) override {
    if (held_.empty()) {
      held_ = std::string(message.contents.View());
      heldId_ = message.messageId;
      heldFrom_ = message.address;
      return;
    }
    Reply(connection, message.address, message.messageId, std::string(message.contents.View()));
    Reply(connection, heldFrom_, heldId_, held_);
  }

 private:
  static void Reply(ZVGatewayConnection& connection, const ZVGatewayAddress& to, uint32_t id, const std::string& text) {
    ZVGatewayMessage reply(to, ZVGatewayProtocolText, ZVGatewayKindResponse, Text("re:" + text));
    reply.messageId = id;
    connection.SendMessageW(reply);
  }
  std::string held_;
  uint32_t heldId_ = 0;
  ZVGatewayAddress heldFrom_;
};

TEST(ZVGatewayConnectionThreads, EachOfTwoSendersGetsItsOwnReply) {
  REQUIRE_RELAY_SERVER();
  RelayParty a("two-a"), b("two-b");
  ReversingHandler reverse;
  b.connection.RegisterMessageHandler(ZVGatewayProtocolText, &reverse);
  a.Connect();
  b.Connect();
  std::string replies[2];
  std::vector<std::thread> senders;
  for (int i = 0; i < 2; ++i) {
    senders.emplace_back([&, i] { replies[i] = ReplyOrError(a.connection, b.address, i == 0 ? "one" : "two", 30); });
  }
  for (std::thread& t : senders) t.join();
  EXPECT_EQ(replies[0], "re:one");
  EXPECT_EQ(replies[1], "re:two");
  EXPECT_EQ(a.connection.GetResponseCount(), 0);
  EXPECT_EQ(a.connection.GetWaitingSenderCount(), 0);
}

// Records the request and answers it only when the test says so.
class HeldReplyHandler : public ZVGatewayMessageHandler {
 public:
  void OnGatewayMessage(ZVGatewayConnection& connection, ZVGatewayMessage& message) override {
    std::unique_lock<std::mutex> hold(lock_);
    requestId_ = message.messageId;
    received_.notify_all();
    released_.wait_for(hold, std::chrono::seconds(10), [this] { return release_; });
    ZVGatewayMessage reply(message.address, ZVGatewayProtocolText, ZVGatewayKindResponse, CStr("from the service"));
    reply.messageId = message.messageId;
    connection.SendMessageW(reply);
  }
  uint32_t WaitForRequest() {
    std::unique_lock<std::mutex> hold(lock_);
    received_.wait_for(hold, std::chrono::seconds(10), [this] { return requestId_ != 0; });
    return requestId_;
  }
  void Release() {
    std::lock_guard<std::mutex> hold(lock_);
    release_ = true;
    released_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable received_, released_;
  uint32_t requestId_ = 0;
  bool release_ = false;
};

TEST(ZVGatewayConnectionThreads, AReplyFromAThirdPartyIsIgnored) {
  REQUIRE_RELAY_SERVER();
  RelayParty monitor("third-monitor"), service("third-service"), intruder("third-intruder");
  HeldReplyHandler held;
  service.connection.RegisterMessageHandler(ZVGatewayProtocolText, &held);
  monitor.Connect();
  service.Connect();
  intruder.Connect();
  std::string answer;
  std::thread sender([&] { answer = ReplyOrError(monitor.connection, service.address, "who answers?", 30); });
  const uint32_t id = held.WaitForRequest();
  ASSERT_NE(id, 0u);
  // The intruder answers first, with the right id; the relay passes it on
  // before the service's reply.
  ZVGatewayMessage forged(monitor.address, ZVGatewayProtocolText, ZVGatewayKindResponse, CStr("forged"));
  forged.messageId = id;
  intruder.connection.SendMessageW(forged);
  held.Release();
  sender.join();
  EXPECT_EQ(answer, "from the service");
  EXPECT_EQ(monitor.connection.GetResponseCount(), 0);
}

TEST(ZVGatewayConnectionThreads, AReplyArrivingInPiecesKeepsItsSenderWaiting) {
  REQUIRE_RELAY_SERVER();
  const RelayTestServer& relay = RelayTestServer::Get();
  RelayParty a("pieces");
  SteppingClock clock;
  a.connection.SetTiming(clock.Timing());
  a.Connect();
  const ZVGatewayAddress from = Nowhere(1);
  uint8_t packet = 10;

  auto request = [&](std::string& outcome) {
    return std::thread([&] { outcome = ReplyOrError(a.connection, from, "slow?", 10); });
  };
  // A piece of the reply, then an empty message: once the connection has
  // taken that one, the piece is waiting in its partial list.
  auto piece = [&](uint32_t id, const char* text) {
    ZVGatewayFrameHeader header = MakeHeader(packet, ZVGatewayProtocolText, ZVGatewayKindResponse, id, 12);
    header.address = from;
    ZVGatewayFrameHeader marker = MakeHeader(static_cast<uint8_t>(packet + 1), ZVGatewayProtocolMatchmaker, 8, 0, 0);
    CStr bytes = FrameBytes(header, CStr(text));
    bytes.Append(FrameBytes(marker, CStr()));
    relay.Inject(a.ticket.c_str(), bytes);
    const uint8_t expected = static_cast<uint8_t>(packet + 1);
    packet = static_cast<uint8_t>(packet + 2);
    ASSERT_TRUE(WaitUntil([&] { return a.connection.GetLastReceivedPacketNumber() == expected; }));
  };
  auto requestId = [&] {
    std::vector<RelayTestServer::SentFrame> sent;
    EXPECT_TRUE(WaitUntil([&] {
      sent = a.Sent();
      return !sent.empty();
    }));
    return sent.empty() ? 0u : sent[0].messageId;
  };

  // Every piece comes after the time-out has passed; the reply still arrives.
  std::string first;
  std::thread waiting = request(first);
  const uint32_t id = requestId();
  piece(id, "abcd");
  clock.Advance(11000);
  ASSERT_TRUE(clock.WaitForLooks(2));
  piece(id, "efgh");
  clock.Advance(11000);
  ASSERT_TRUE(clock.WaitForLooks(2));
  piece(id, "ijkl");
  waiting.join();
  EXPECT_EQ(first, "abcdefghijkl");

  // Pieces that stop coming end the wait.
  std::string second;
  waiting = request(second);
  piece(requestId(), "abcd");
  clock.Tick();
  waiting.join();
  EXPECT_EQ(second, "Message send timed out.");
  EXPECT_EQ(a.connection.GetWaitingSenderCount(), 0);
}

class JoinOrderObserver : public ZVGatewayConnectionObserver {
 public:
  explicit JoinOrderObserver(const RelayParty& party) : party_(party) {}
  void OnConnectionLost() override { lost.fetch_add(1); }
  void OnConnected() override {
    joins.clear();
    for (const auto& f : party_.Sent()) joins.push_back(f.start);
  }
  std::atomic<int> lost{0};
  std::vector<std::string> joins;

 private:
  const RelayParty& party_;
};

TEST(ZVGatewayConnectionThreads, ALostLinkWakesTheSenderAndAReconnectJoinsTheChannelsAgain) {
  REQUIRE_RELAY_SERVER();
  RelayParty a("lost");
  JoinOrderObserver observer(a);
  a.connection.AddObserver(&observer);
  a.Connect();
  const std::string c1 = "first-" + a.ticket, c2 = "second-" + a.ticket;
  a.connection.JoinChannel(Text(c1));
  a.connection.JoinChannel(Text(c2));

  std::string outcome;
  std::thread sender([&] { outcome = ReplyOrError(a.connection, Nowhere(2), "hello?", 600); });
  ASSERT_TRUE(WaitUntil([&] { return a.connection.GetWaitingSenderCount() == 1; }));
  RelayTestServer::Get().Kick(a.ticket.c_str());
  sender.join();
  EXPECT_EQ(outcome, "Connection to gateway lost.");
  // The link counts as ended, and its senders are woken, before the
  // observers hear of the loss.
  ASSERT_TRUE(WaitUntil([&] { return observer.lost.load() >= 1; }));
  EXPECT_EQ(observer.lost.load(), 1);
  EXPECT_FALSE(a.connection.IsConnected());

  // The sender was told the link is gone, so a Connect now really tries
  // again (it must not take the ending receive thread for a running link);
  // the relay refuses the old token. The next Connect makes a new token and
  // joins both channels again, in order, before telling the observers.
  const ZVException refused = CaughtFrom([&] { a.connection.Connect(); });
  EXPECT_EQ(std::string(refused.GetErrorDetails().View()), "Connection to gateway failed.");
  a.Connect();
  EXPECT_EQ(observer.joins, (std::vector<std::string>{"join\n" + c1, "join\n" + c2}));
  EXPECT_EQ(a.connection.FindChannel(Text(c1))->state, ZVGatewayChannel::kStateAlone);
  a.connection.RemoveObserver(&observer);
}

}  // namespace
