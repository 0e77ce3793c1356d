// The relay connection against the relay stand-in (tests/support/
// relay_test_server.py) on 127.0.0.1.
#include "net/ZVGatewayConnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "NetTestServers.h"
#include "RelayTestServer.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "support/CStrText.h"

namespace {

CStr Text(const std::string& s) { return CStr(s.data(), s.size(), 0); }

ZVGatewayAddress SomeAddress(uint8_t b) {
  ZVGatewayAddress a;
  a.bytes[0] = 0x5a;
  a.bytes[15] = b;
  return a;
}

class CountingObserver : public ZVGatewayConnectionObserver {
 public:
  void OnConnectionLost() override { lost.fetch_add(1); }
  void OnConnected() override { connected.fetch_add(1); }
  std::atomic<int> lost{0};
  std::atomic<int> connected{0};
};

class ClearRecordingSink : public RecordingEventSink {
 public:
  void OnClearException(uint32_t id) override { cleared.push_back(id); }
  std::vector<uint32_t> cleared;
};

TEST(ZVGatewayConnection, JoinedChannelsFollowThePresenceOfOthers) {
  REQUIRE_RELAY_SERVER();
  RelayParty a("join-a"), b("join-b");
  a.Connect();
  b.Connect();
  const CStr name = ZVGatewayConnection::MakeAccountChannelName(CStr(a.ticket.c_str()));
  EXPECT_EQ(Str(name), "acct:" + a.ticket);
  const ZVGatewayAddress channel = a.connection.JoinChannel(name);
  EXPECT_FALSE(channel.IsZero());
  ZVGatewayChannel* mine = a.connection.FindChannel(name);
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(mine->address, channel);
  EXPECT_EQ(mine->state, ZVGatewayChannel::kStateAlone);
  EXPECT_EQ(a.connection.FindChannel(CStr(("ACCT:" + a.ticket).c_str())), nullptr);

  EXPECT_EQ(b.connection.JoinChannel(name), channel);
  EXPECT_EQ(b.connection.FindChannel(name)->state, ZVGatewayChannel::kStateOthersPresent);
  EXPECT_TRUE(WaitUntil([&] { return mine->state == ZVGatewayChannel::kStateOthersPresent; }));

  // A presence text not beginning with ">" means alone again.
  ZVGatewayFrameHeader presence = MakeHeader(255, ZVGatewayProtocolControl, ZVGatewayKindRequest, 0, 7);
  presence.address = channel;
  RelayTestServer::Get().Inject(a.ticket.c_str(), FrameBytes(presence, Text("<no one")));
  EXPECT_TRUE(WaitUntil([&] { return mine->state == ZVGatewayChannel::kStateAlone; }));
}

// A relay may write its own address on its replies: a join takes the first
// reply to its message id; the second one is dropped.
TEST(ZVGatewayConnection, AJoinReplyFromTheRelaysOwnAddressIsTakenOnce) {
  REQUIRE_RELAY_SERVER();
  RelayParty a("stamp-a"), b("stamp-b");
  a.Connect();
  b.Connect();
  RelayTestServer::Get().StampJoins(a.ticket.c_str());
  const CStr name(("stamped-" + a.ticket).c_str());
  const ZVGatewayAddress channel = a.connection.JoinChannel(name);
  EXPECT_EQ(b.connection.JoinChannel(name), channel);  // the true address, not the second reply's
  EXPECT_EQ(a.connection.FindChannel(name)->address, channel);
  EXPECT_TRUE(WaitUntil([&] { return a.connection.GetPoolFreeCount() == a.connection.GetPoolTotalCells(); }));
  EXPECT_EQ(a.connection.GetResponseCount(), 0);
  EXPECT_EQ(a.connection.GetWaitingSenderCount(), 0);
}

TEST(ZVGatewayConnection, ARequestGetsItsReplyAndTheLongPollIsRenewed) {
  REQUIRE_RELAY_SERVER();
  RelayParty a("reply-a"), b("reply-b");
  ReplyingHandler echo([](const ZVGatewayMessage& m) { return CStrFormat("echo:%!", m.contents); });
  b.connection.RegisterMessageHandler(ZVGatewayProtocolText, &echo);
  // One party reaches the relay through a proxy.
  const NetTestServers& servers = NetTestServers::Get();
  const CStr proxy = CStrFormat("http://%s:%s@127.0.0.1:%d", servers.Value("PROXY_USER").c_str(),
                                servers.Value("PROXY_PASSWORD").c_str(), servers.Port("PROXY"));
  a.connection.SetProxy(proxy.c_str());
  a.Connect();
  b.Connect();
  for (int round = 0; round < 2; ++round) {
    ZVGatewayMessage request(b.address, ZVGatewayProtocolText, ZVGatewayKindRequest, CStr("ping"));
    ZVGatewayMessage reply;
    EXPECT_TRUE(a.connection.SendMessageW(request, reply, 10));
    EXPECT_EQ(Str(reply.contents), "echo:ping");
    EXPECT_EQ(reply.kind, ZVGatewayKindResponse);
    EXPECT_EQ(reply.messageId, request.messageId);
    EXPECT_EQ(reply.address, b.address);
    // The relay ends both long polls; the next ones carry on.
    RelayTestServer::Get().EndPoll(a.ticket.c_str());
    RelayTestServer::Get().EndPoll(b.ticket.c_str());
  }
  EXPECT_TRUE(a.connection.IsConnected());
  EXPECT_EQ(a.connection.GetWaitingSenderCount(), 0);
}

TEST(ZVGatewayConnection, MessagesAreCutIntoFramesOfAtMost65535Bytes) {
  REQUIRE_RELAY_SERVER();
  RelayParty a("frames");
  a.Connect();
  const ZVGatewayAddress nowhere = SomeAddress(1);
  ZVGatewayMessage empty(nowhere, ZVGatewayProtocolMatchmaker, 8, CStr());
  a.connection.SendMessageW(empty);
  EXPECT_TRUE(a.Sent().empty()) << "an empty message sends no frame";

  ZVGatewayMessage one(nowhere, ZVGatewayProtocolMatchmaker, 8, Text(std::string(65535, 'a')));
  one.messageId = 41;
  a.connection.SendMessageW(one);
  const auto first = a.Sent();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].payloadLength, 65535);
  EXPECT_EQ(first[0].composedLength, 65535u);
  EXPECT_EQ(first[0].destination, Str(nowhere.ToHex()));

  ZVGatewayMessage two(nowhere, ZVGatewayProtocolMatchmaker, 8, Text(std::string(65535, 'b') + "c"));
  two.messageId = 42;
  a.connection.SendMessageW(two);
  const auto second = a.Sent();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].payloadLength, 65535);
  EXPECT_EQ(second[1].payloadLength, 1);
  EXPECT_EQ(second[1].start, "c");
  for (const auto& f : second) {
    EXPECT_EQ(f.composedLength, 65536u);
    EXPECT_EQ(f.messageId, 42u);
    EXPECT_EQ(f.protocol, ZVGatewayProtocolMatchmaker);
  }
  EXPECT_EQ(second[0].packetNumber, (first[0].packetNumber + 1) % 256);
  EXPECT_EQ(second[1].packetNumber, (first[0].packetNumber + 2) % 256);

  // A message whose contents do not match its length is not sent.
  ZVGatewayMessage bad(nowhere, ZVGatewayProtocolMatchmaker, 8, CStr("abc"));
  bad.composedLength = 4;
  const ZVException e = CaughtFrom([&] { a.connection.SendMessageW(bad); });
  EXPECT_EQ(e.GetCode(), ZVCode::xAssertFailed);
  EXPECT_EQ(Str(e.GetErrorDetails()), "msg->composedLength == msg->contents.Len()");
}

TEST(ZVGatewayConnection, AFailedFramePostIsRepeatedWithItsPacketNumber) {
  REQUIRE_RELAY_SERVER();
  const RelayTestServer& relay = RelayTestServer::Get();
  RelayParty a("retry");
  a.Connect();
  const ZVGatewayAddress nowhere = SomeAddress(2);
  auto send = [&](const char* text) {
    ZVGatewayMessage m(nowhere, ZVGatewayProtocolText, ZVGatewayKindRequest, CStr(text));
    a.connection.SendMessageW(m);
  };
  send("first");
  const int firstPacket = a.Sent().at(0).packetNumber;

  relay.FailSends(a.ticket.c_str(), 2, "hangup");
  send("second");  // fails twice, goes through on the third try
  const auto sent = a.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].packetNumber, (firstPacket + 1) % 256);
  EXPECT_EQ(sent[0].start, "second");

  // libcurl itself may try a dropped kept connection once more: enough
  // failures that every try fails.
  relay.FailSends(a.ticket.c_str(), 100, "hangup");
  const ZVException thrice = CaughtFrom([&] { send("third"); });
  relay.FailSends(a.ticket.c_str(), 0, "hangup");
  EXPECT_NE(thrice.GetCode(), ZVCode::xGatewayTransport);
  const ZVException::StackFrame* frame = thrice.GetOrigin().next.get();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Str(frame->function), "ZVGatewayConnection::SendMessageW");

  // A refusal by status is not repeated.
  relay.FailSends(a.ticket.c_str(), 1, "status");
  const ZVException refused = CaughtFrom([&] { send("fourth"); });
  EXPECT_EQ(refused.GetCode(), ZVCode::xGatewayTransport);
  EXPECT_EQ(refused.GetResultCode(), 503);
  EXPECT_TRUE(a.Sent().empty());
  send("fifth");
  EXPECT_EQ(a.Sent().size(), 1u);
}

TEST(ZVGatewayConnection, AReplyThatNeverComesTimesOut) {
  REQUIRE_RELAY_SERVER();
  RelayParty a("timeout");
  SteppingClock clock;
  a.connection.SetTiming(clock.Timing());
  a.Connect();
  const ZVGatewayAddress nowhere = SomeAddress(3);
  ZVGatewayMessage request(nowhere, ZVGatewayProtocolText, ZVGatewayKindRequest, CStr("anyone?"));
  ZVGatewayMessage reply;
  clock.Tick();
  const ZVException e = CaughtFrom([&] { a.connection.SendMessageW(request, reply, 5); });
  EXPECT_EQ(e.GetCode(), ZVCode::xGatewayTransport);
  EXPECT_EQ(Str(e.GetErrorDetails()), "Message send timed out.");
  EXPECT_EQ(Str(e.GetOrigin().function), "ZVGatewayConnection::SendMessageW");
  EXPECT_EQ(a.connection.GetWaitingSenderCount(), 0);

  // The reply that comes after the sender gave up is not kept.
  ZVGatewayFrameHeader late = MakeHeader(255, ZVGatewayProtocolText, ZVGatewayKindResponse, request.messageId, 4);
  late.address = nowhere;
  RelayTestServer::Get().Inject(a.ticket.c_str(), FrameBytes(late, CStr("late")));
  EXPECT_TRUE(WaitUntil([&] { return a.connection.GetLastReceivedPacketNumber() == 255; }));
  EXPECT_TRUE(WaitUntil([&] { return a.connection.GetPoolFreeCount() == a.connection.GetPoolTotalCells(); }));
  EXPECT_EQ(a.connection.GetResponseCount(), 0);
}

TEST(ZVGatewayConnection, ConnectFailsWhenTheRelayCannotBeReachedAndAnErrorIsClearedLater) {
  REQUIRE_RELAY_SERVER();
  ClearRecordingSink sink;
  CountingObserver observer;
  RelayParty a("unreachable");
  a.connection.AddObserver(&observer);
  a.connection.SetRelayHost(CStrFormat("127.0.0.1:%d", ClosedLocalPort()));
  const ZVException unreachable = CaughtFrom([&] { a.connection.Connect(); });
  EXPECT_EQ(unreachable.GetCode(), ZVCode::xGatewayTransport);
  EXPECT_EQ(Str(unreachable.GetErrorDetails()), "Connection to gateway failed.");
  EXPECT_EQ(Str(unreachable.GetOrigin().function), "ZVGatewayConnection::Connect");
  EXPECT_NE(unreachable.GetActivityID(), 0);

  // A relay that refuses the ticket does not count as connected either.
  a.connection.SetRelayHost(RelayTestServer::Get().Host());
  a.connection.SetTicket(CStr(("refused-" + a.ticket).c_str()));
  const ZVException refused = CaughtFrom([&] { a.connection.Connect(); });
  EXPECT_EQ(Str(refused.GetErrorDetails()), "Connection to gateway failed.");
  EXPECT_EQ(refused.GetActivityID(), unreachable.GetActivityID());
  EXPECT_TRUE(sink.cleared.empty());
  EXPECT_FALSE(a.connection.IsConnected());
  // The link's thread tells its observers after Connect has seen it end.
  EXPECT_TRUE(WaitUntil([&] { return observer.lost.load() == 2; })) << observer.lost.load();
  int logged = 0;
  for (const std::string& line : sink.lines()) logged += line.find("Error connecting to gateway.") != std::string::npos;
  EXPECT_EQ(logged, 1) << "a link that never came up logs its failure once";

  a.connection.SetTicket(CStr(a.ticket.c_str()));
  a.connection.Connect();
  EXPECT_TRUE(a.connection.IsConnected());
  EXPECT_EQ(sink.cleared, std::vector<uint32_t>{static_cast<uint32_t>(unreachable.GetActivityID())});
  EXPECT_EQ(observer.connected.load(), 1);
  a.connection.Connect();  // already running: returns at once
  EXPECT_EQ(observer.connected.load(), 1);

  // Stopping the link ends it without telling the observers.
  a.connection.Stop();
  EXPECT_FALSE(a.connection.IsConnected());
  EXPECT_EQ(observer.lost.load(), 2);
  a.connection.RemoveObserver(&observer);
}

TEST(ZVGatewayConnection, AFailedRejoinIsReportedAndStopsTheLink) {
  REQUIRE_RELAY_SERVER();
  const RelayTestServer& relay = RelayTestServer::Get();
  ScopedRecordingEvents events(3);
  CountingObserver observer;
  RelayParty a("rejoin");
  a.connection.AddObserver(&observer);
  a.Connect();
  const CStr channel(("channel-" + a.ticket).c_str());
  a.connection.JoinChannel(channel);
  relay.Kick(a.ticket.c_str());
  ASSERT_TRUE(WaitUntil([&] { return observer.lost.load() == 1; }));
  EXPECT_THROW(a.connection.Connect(), ZVException);  // the old token is refused
  relay.BreakJoins(a.ticket.c_str());
  a.connection.Connect();  // comes up, but cannot join again: no exception
  EXPECT_FALSE(a.connection.IsConnected());
  EXPECT_EQ(observer.connected.load(), 1);
  bool reported = false;
  for (const auto& report : events.events().Reports()) {
    if (report.message != "Error re-joining channel " + std::string(channel.View())) continue;
    reported = true;
    EXPECT_EQ(report.code, ZVCode::xAssertFailed);
    EXPECT_EQ(report.details, "parts->GetAt(0)->Len() == 32");
  }
  EXPECT_TRUE(reported);
  a.connection.RemoveObserver(&observer);
}

}  // namespace
