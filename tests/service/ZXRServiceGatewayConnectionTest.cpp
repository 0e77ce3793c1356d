// The service's relay link against the relay and account stand-ins: its
// login with the configured account, the joins of the account channels and
// their retries, the handshake as a monitor goes through it (our own relay
// connection with the private key in an ECCKeyManager), and the guests'
// calls through the link's front. Clocks and sleeps are injected.
#include "service/ZXRServiceGatewayConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "config/GlobalConfig.h"
#include "core/ECCKeyManager.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikUtil.h"
#include "core/ZorvikZipUtil.h"
#include "manager/ZorvikManager.h"
#include "net/ZXRGatewayTransport.h"
#include "service/ServiceEventLog.h"
#include "service/ServiceStatusFile.h"
#include "service/ZVHelloProof.h"
#include "support/OfflineGuesser.h"
#include "service/ZVService.h"
#include "support/CStrText.h"
#include "support/CaughtException.h"
#include "support/TestTimeScale.h"
#include "support/ServiceProcess.h"
#include "support/ZorvikTempFolder.h"
#include "tests/net/MakerTestServers.h"
#include "tests/net/RelayTestServer.h"
#include "tests/service/ServiceTestSupport.h"

namespace {

const char* const kPrivateA = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
const char* const kPrivateB = "519b423d715f8b581f4fa8ee59f4771a5b44c8130b4e3eacca54a56dda72b464";
const char* const kPrivateC = "0f56db78ca460b055c500064824bed999a25aaf48ebb519ac201537b85479813";

// A zlib stream of that many MiB of zeros, made a MiB at a time.
CStr DeflatedZeros(uint32_t mebibytes) {
  z_stream stream{};
  EXPECT_EQ(deflateInit(&stream, Z_DEFAULT_COMPRESSION), Z_OK);
  std::vector<unsigned char> zeros(1u << 20, 0);
  std::vector<unsigned char> out(1u << 16);
  CStr deflated;
  for (uint32_t i = 0; i < mebibytes; ++i) {
    stream.next_in = zeros.data();
    stream.avail_in = static_cast<uInt>(zeros.size());
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, i + 1 == mebibytes ? Z_FINISH : Z_NO_FLUSH);
      deflated.Append(reinterpret_cast<const char*>(out.data()), static_cast<uint32_t>(out.size() - stream.avail_out));
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return deflated;
}

// A matchmaker struct read back.
struct Fields {
  explicit Fields(const CStr& text) {
    ZXMLDocument document;
    EXPECT_EQ(document.Parse(text.c_str(), false), 1) << text.c_str();
    if (document.GetRoot() != nullptr) members.DeserializeFrom(document.GetRoot());
  }
  bool Has(const char* name) { return members.Find(name) != nullptr; }
  std::string String(const char* name) { return Has(name) ? Str(members.LookupValue(name)->GetString()) : "(none)"; }
  bool Bool(const char* name) { return members.LookupValue(name)->GetBool(); }
  ZXRStruct members;
};

// A monitor on the relay: its own connection, the private key of one
// account key, and a transport to the service's address.
struct Monitor {
  Monitor(const char* privateKey, const ZVGatewayAddress& service, const RelayTestServer& relay = RelayTestServer::Get())
      : party("relay-monitor", relay), service(service) {
    const CStr key(privateKey);
    keys.SetKey(GetECPublicKeyText(key), &key);
    party.connection.RegisterMessageHandler(ZVGatewayProtocolMatchmaker, &handler);
    party.Connect();
  }
  // One matchmaker message and the service's answer (kind 0 when none came).
  RecordingGatewayHandler::Received Ask(uint16_t kind, const CStr& text) {
    const size_t before = handler.Messages().size();
    ZVGatewayMessage message(service, ZVGatewayProtocolMatchmaker, kind, text);
    message.messageId = ++lastId;
    party.connection.SendMessageW(message);
    if (!WaitUntil([&] { return handler.Messages().size() > before; })) return {};
    RecordingGatewayHandler::Received answer = handler.Messages().back();
    EXPECT_EQ(answer.messageId, lastId);
    EXPECT_EQ(answer.address, service);
    return answer;
  }
  CStr Challenge() {
    const auto challenge = Ask(8, CStr("hello"));
    EXPECT_EQ(challenge.kind, 9);
    Fields fields(CStr(challenge.contents.c_str()));
    EXPECT_EQ(fields.String("hostname"), "");
    EXPECT_EQ(fields.String("ip"), "");
    return CStr(fields.String("signThis").c_str());
  }
  CStr Sign(const CStr& challenge) {
    uint8_t nonce[ZVMatchmaker::kNonceBytes];
    HexDecode(challenge.c_str(), nonce, sizeof nonce);
    uint8_t digest[32];
    ZVMatchmaker::GuestDigest(nonce, digest);
    return keys.Sign(digest, sizeof digest);
  }
  // Sends a response with the signature; the verdict.
  Fields Respond(const CStr& signature) {
    ZXRStruct response;
    response.AddStringMember("signature", signature.c_str());
    CStr text;
    response.SerializeTo(text);
    const auto verdict = Ask(10, text);
    EXPECT_EQ(verdict.kind, 11);
    return Fields(CStr(verdict.contents.c_str()));
  }
  bool Verify() { return Respond(Sign(Challenge())).Bool("verified"); }
  // A ZXR call through the relay: its result text, or "fault <code>
  // <details>"; the response into reply when given.
  std::string Call(const char* method, const std::function<void(ZXRMethodCall&)>& params = nullptr,
                   ZXRMethodResponse* reply = nullptr) {
    ZXRGatewayTransport transport(&party.connection, service);
    ZXRMethodCall call(method);
    if (params) params(call);
    call.Finish();
    ZXRMethodResponse response;
    ZXRMethodResponse& into = reply != nullptr ? *reply : response;
    try {
      transport.Perform(call, into, 10);
    } catch (ZVException& e) {
      return "fault " + std::to_string(e.GetCode()) + " " + Str(e.GetErrorDetails());
    }
    return into.ContainsParam("return") ? Str(into.GetStringParam("return")) : "ok";
  }
  // "GetHelloNonce" of a monitor's exchange; its answer into reply.
  std::string Ask(ZVHelloProof::MonitorExchange& exchange, ZXRMethodResponse& reply) {
    const std::string result =
        Call("GetHelloNonce", [&](ZXRMethodCall& call) { exchange.AddRequest(call); }, &reply);
    if (result == "ok") exchange.ReadAnswer(reply);
    return result;
  }
  // "Hello" answering exchange: with password (the account's), the
  // exchange over its key, and its verifier when the service asks for it.
  std::string HelloAnswering(ZVHelloProof::MonitorExchange& exchange, const char* password, const char* userName,
                             ZXRMethodResponse& reply) {
    const ZVHelloProof::Verifier verifier = ZVHelloProof::MakeVerifier(password, userName);
    exchange.Answer(ZVHelloProof::AccountServiceKey(password, userName),
                    exchange.NeedsPassword() ? &verifier : nullptr);
    return Call(
        "Hello",
        [&](ZXRMethodCall& call) {
          call.AddParam("name", ZVServiceProxy::kProductName);
          call.AddIntParam("major", ZVServiceProxy::kProtocolMajor);
          call.AddIntParam("minor", ZVServiceProxy::kProtocolMinor);
          exchange.AddConfirmation(call);
        },
        &reply);
  }
  // "Hello" as this build's monitor says it; with a password, after the
  // exchange, "ok" only once the service confirmed itself.
  std::string Hello(const char* password = nullptr, const char* userName = "svc") {
    if (password == nullptr) {
      return Call("Hello", [&](ZXRMethodCall& call) {
        call.AddParam("name", ZVServiceProxy::kProductName);
        call.AddIntParam("major", ZVServiceProxy::kProtocolMajor);
        call.AddIntParam("minor", ZVServiceProxy::kProtocolMinor);
      });
    }
    ZVHelloProof::MonitorExchange exchange;
    ZXRMethodResponse nonceReply;
    if (const std::string asked = Ask(exchange, nonceReply); asked != "ok") return asked;
    ZXRMethodResponse reply;
    const std::string result = HelloAnswering(exchange, password, userName, reply);
    if (result != "ok") return result;
    return exchange.ServiceConfirmed(reply) ? "ok" : "not confirmed";
  }

  RelayParty party;
  ZVGatewayAddress service;
  ECCKeyManager keys;
  RecordingGatewayHandler handler;
  uint32_t lastId = 1000;
};

class RelayLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_RELAY_SERVER();
    REQUIRE_MAKER_SERVERS();
    ticket = UniqueTicket("relay-service");
    account = std::make_unique<MakerSession>("account", AccountJson(kPrivateA, kPrivateB));
    ZVWebServices::SetAccountServiceHost(account->Host());

    ZVRelayLinkEnvironment environment;
    environment.configuration = [this]() -> std::unique_ptr<GlobalConfig> {
      if (!configured) return nullptr;
      auto configuration = std::make_unique<GlobalConfig>();
      configuration->loginAccount.userName.SetValue(CStr("svc"));
      configuration->loginAccount.password.SetValue(CStr("pw"));
      configuration->loginAccount.domain.SetValue(CStr("example.org"));
      configuration->computerName.SetValue(CStr("backup box"));
      return configuration;
    };
    environment.relayHost = [this](const CStr&) { return relayHost.IsEmpty() ? RelayTestServer::Get().Host() : relayHost; };
    environment.sleepMs = [this](uint32_t ms) { sleeps.push_back(ms); };
    environment.clockMs = [this] { return nowMs.load(); };
    environment.retryDelays = [] { return 42; };
    environment.hostDetails = [](CStr& host, CStr& ip) {
      host = "host-1";
      ip = "192.0.2.7";
    };
    link = std::make_unique<ZXRServiceGatewayConnection>(dispatcher, environment);
    ZVGatewayTiming timing;
    timing.replyWaitStepMs = 20;
    timing.connectWaitStepMs = 20;
    link->SetTiming(timing);
  }

  // The account: the public key of the first, the private key of the second.
  std::string AccountJson(const char* first, const char* second) {
    return R"({"accounts": [{"domain": "example.org", "username": "svc", "password": "pw", "ticket": ")" + ticket +
           R"(", "accountKey": ")" + Str(GetECPublicKeyText(CStr(first))) + R"(", "subAccountKey": ")" + second +
           R"("}]})";
  }

  // The front serves manager, whose settings ask for the monitor password
  // ("pw", the account's).
  void ServeWithMonitorPassword(ZorvikManager& manager) {
    auto* configuration = new GlobalConfig();
    configuration->loginAccount.userName.SetValue(CStr("svc"));
    configuration->loginAccount.password.SetValue(CStr("pw"));
    configuration->securityFlags.SetValue(kSecurityMonitorPassword);
    manager.SetConfig(configuration);
    link->SetManager(&manager);
  }

  ZVGatewayAddress Connect(const RelayTestServer& relay = RelayTestServer::Get()) {
    int32_t delay = 0;
    EXPECT_TRUE(link->AttemptToConnect(delay));
    return relay.AddressOf(ticket.c_str());
  }

  // Connects with the manager at the front; a monitor admitted as a guest,
  // its "Ping" answered.
  std::unique_ptr<Monitor> ConnectWithGuest(ZorvikManager& manager) {
    const ZVGatewayAddress service = Connect();
    link->SetManager(&manager);
    auto monitor = std::make_unique<Monitor>(kPrivateB, service);
    EXPECT_TRUE(monitor->Verify());
    EXPECT_EQ(monitor->Call("Ping"), "pong");
    return monitor;
  }

  ZXRDispatcher dispatcher;
  std::string ticket;
  std::unique_ptr<MakerSession> account;
  std::atomic<bool> configured{true};
  std::atomic<int64_t> nowMs{1000};
  std::vector<uint32_t> sleeps;
  CStr relayHost;  // empty: the fixture's relay stand-in
  std::unique_ptr<ZXRServiceGatewayConnection> link;
};

TEST_F(RelayLinkTest, VerifiedMonitorCallsThroughTheFrontOthersGetFault136) {
  const ZVGatewayAddress service = Connect();
  EXPECT_EQ(link->GetMatchmaker().GetKeys().size(), 2u);
  // The manager the front answers for: unconfigured, so "Hello" needs no password.
  ZorvikManager manager(&link->GetFront());
  link->SetManager(&manager);

  Monitor outsider(kPrivateC, service);
  EXPECT_EQ(outsider.Call("Ping"), "fault 136 Not in the guest list.");
  EXPECT_FALSE(outsider.Verify());
  EXPECT_EQ(outsider.Call("Ping"), "fault 136 Not in the guest list.");

  // The second of the account's keys (in the order the link joins them).
  const CStr second = link->GetMatchmaker().GetKeys().at(1);
  Monitor monitor(GetECPublicKeyText(CStr(kPrivateA)) == second ? kPrivateA : kPrivateB, service);
  Fields verdict = monitor.Respond(monitor.Sign(monitor.Challenge()));
  EXPECT_TRUE(verdict.Bool("verified"));
  EXPECT_EQ(verdict.String("name"), "backup box");
  EXPECT_EQ(verdict.String("hostname"), "host-1");
  EXPECT_EQ(verdict.String("ip"), "192.0.2.7");
  EXPECT_EQ(monitor.Call("Ping"), "pong");
  EXPECT_EQ(monitor.Hello(), "ok");
  EXPECT_EQ(monitor.Call("ManagerRetain"), "ok");
  EXPECT_EQ(outsider.Call("Ping"), "fault 136 Not in the guest list.");

  // Any other matchmaker kind, from anyone: the name only, as a response.
  ZVGatewayMessage kind5(service, ZVGatewayProtocolMatchmaker, 5, CStr("?"));
  ZVGatewayMessage other;
  ASSERT_TRUE(outsider.party.connection.SendMessageW(kind5, other, 10));
  EXPECT_EQ(other.protocol, ZVGatewayProtocolMatchmaker);
  Fields fields(other.contents);
  EXPECT_EQ(fields.String("name"), "backup box");
  EXPECT_EQ(fields.String("hostname"), "");
  EXPECT_EQ(fields.String("ip"), "");
  EXPECT_FALSE(fields.Has("signThis"));
  link->SetManager(nullptr);
}

// A party that never said hello, and the relay's zero address, send 32
// messages announced as 64 MiB, three full frames of each: the link keeps
// none of the stranger's and at most the strangers' budget of the zero
// address's, and the guest's calls, behind them in the stream, are answered.
TEST_F(RelayLinkTest, AStrangersUnfinishedMessagesStayWithinBudgetAndGuestsAreAnswered) {
  ZorvikManager manager(&link->GetFront());
  const std::unique_ptr<Monitor> guest = ConnectWithGuest(manager);
  ASSERT_FALSE(HasFailure());
  Monitor& monitor = *guest;

  const CStr payload(std::string(ZVGatewayMessage::kMaxPayloadLength, 's').c_str());
  for (const uint8_t sender : {uint8_t{0x77}, uint8_t{0}}) {
    CStr flood;
    for (uint32_t id = 1; id <= 32; ++id) {
      for (int piece = 0; piece < 3; ++piece) {
        // Packet number 255 is never behind the stream's count.
        flood.Append(FrameBytes(MakeHeader(255, ZVGatewayProtocolText, ZVGatewayKindRequest, id,
                                           ZVGatewayConnection::kMaxMessageLength, sender),
                                payload));
      }
    }
    RelayTestServer::Get().Inject(ticket.c_str(), flood);
    EXPECT_EQ(monitor.Call("Ping"), "pong");  // after the flood in the stream
    const int64_t held = link->GetPartialMessageBytes(true);
    if (sender != 0) {
      EXPECT_EQ(held, 0);
    } else {
      EXPECT_GT(held, 0);
    }
    EXPECT_LE(held, ZVGatewayConnection::kUnadmittedPartialBytes);
  }
  link->SetManager(nullptr);
}

// A guest's call of three plain frames reaches the link with 40 tiny
// unfinished messages of a stranger, and 40 of the zero address, between
// its frames: it is answered all the same.
TEST_F(RelayLinkTest, OthersUnfinishedMessagesDoNotStopAGuestsCallOfThreeFrames) {
  ZorvikManager manager(&link->GetFront());
  const std::unique_ptr<Monitor> guest = ConnectWithGuest(manager);
  ASSERT_FALSE(HasFailure());
  Monitor& monitor = *guest;

  const CStr call(("<?xml version=\"1.0\"?><methodCall><methodName>Ping</methodName><params><param><value><string>" +
                   std::string(2 * ZVGatewayMessage::kMaxPayloadLength + 100, 'p') +
                   "</string></value></param></params></methodCall>")
                      .c_str());
  constexpr uint32_t kCallId = 4242;
  const auto guestFrame = [&](int piece) {
    ZVGatewayFrameHeader header = MakeHeader(255, ZVGatewayProtocolText, ZVGatewayKindRequest, kCallId, call.Length());
    header.address = monitor.party.address;
    const uint32_t at = piece * ZVGatewayMessage::kMaxPayloadLength;
    const uint32_t length = std::min<uint32_t>(ZVGatewayMessage::kMaxPayloadLength, call.Length() - at);
    return FrameBytes(header, CStr(call.c_str() + at, length, 0));
  };
  const auto others = [](uint32_t firstId) {
    CStr bytes;
    for (uint32_t id = firstId; id < firstId + 40; ++id) {
      for (const uint8_t sender : {uint8_t{0x77}, uint8_t{0}}) {
        bytes.Append(
            FrameBytes(MakeHeader(255, ZVGatewayProtocolText, ZVGatewayKindRequest, id, 10, sender), CStr("x")));
      }
    }
    return bytes;
  };
  CStr stream = guestFrame(0);
  stream.Append(others(1));
  stream.Append(guestFrame(1));
  stream.Append(others(100));
  stream.Append(guestFrame(2));
  RelayTestServer::Get().Inject(ticket.c_str(), stream);

  const std::string to = Str(monitor.party.address.ToHex());
  std::string reply;
  EXPECT_TRUE(WaitUntil([&] {
    for (const auto& frame : RelayTestServer::Get().Sent(ticket.c_str())) {
      if (frame.kind == ZVGatewayKindResponse && frame.messageId == kCallId && frame.destination == to) {
        reply = frame.start;
      }
    }
    return !reply.empty();
  }));
  // The start of the reply: a result, not a fault.
  EXPECT_NE(reply.find("<params>"), std::string::npos) << reply;
  link->SetManager(nullptr);
}

// Parties that never said hello post messages of 60 MiB of zeros deflated
// into one frame each: the link does not inflate them (its process spends
// on all 40 of them less than half of what inflating one would cost), and
// an admitted monitor's calls between them are answered.
TEST_F(RelayLinkTest, StrangersDeflatedMessagesCostLittleAndGuestsAreAnswered) {
  ZorvikManager manager(&link->GetFront());
  const std::unique_ptr<Monitor> guest = ConnectWithGuest(manager);
  ASSERT_FALSE(HasFailure());
  Monitor& monitor = *guest;

  const CStr bomb = DeflatedZeros(60);
  ASSERT_LE(bomb.Length(), ZVGatewayMessage::kMaxPayloadLength);
  const auto cpuNs = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  // What inflating a tenth of one (6 MiB) costs this process here and now;
  // a whole one costs at least ten times that.
  const CStr tenth = DeflatedZeros(6);
  const int64_t beforeTenth = cpuNs();
  EXPECT_EQ(InflateCStr(tenth, ZVGatewayConnection::kMaxMessageLength).Length(), 6u << 20);
  const int64_t tenthCost = cpuNs() - beforeTenth;

  constexpr int kRounds = 2;
  constexpr int kPerRound = 20;
  int64_t spent = 0;
  for (int round = 0; round < kRounds; ++round) {
    CStr flood;
    for (int i = 0; i < kPerRound; ++i) {
      flood.Append(FrameBytes(MakeHeader(255, ZVGatewayProtocolDeflatedText, ZVGatewayKindRequest, 500 + i,
                                         bomb.Length(), static_cast<uint8_t>(0x40 + i)),
                              bomb));
    }
    const int64_t before = cpuNs();
    RelayTestServer::Get().Inject(ticket.c_str(), flood);
    EXPECT_EQ(monitor.Call("Ping"), "pong");  // behind the flood in the stream
    spent += cpuNs() - before;
  }
  // All of them together cost less than half of one inflation.
  EXPECT_LT(spent, 5 * tenthCost) << "a tenth of one inflation: " << tenthCost / 1000000 << " ms";
  link->SetManager(nullptr);
}

// Key holders without the monitor password guess it through the relay from
// four parties at once, each from a new relay address every three guesses.
// Every guess is answered at once (those whose turn has not come unchecked,
// with the seconds to wait), so the calls of an admitted monitor, behind
// them on the link's one receive thread, are answered within a second all
// along.
TEST_F(RelayLinkTest, GuessesThroughTheRelayNeverHoldAGuestsCalls) {
  const ZVGatewayAddress service = Connect();
  ZorvikManager manager(&link->GetFront());
  ServeWithMonitorPassword(manager);
  Monitor owner(kPrivateB, service);
  ASSERT_TRUE(owner.Verify());
  ASSERT_EQ(owner.Hello("pw"), "ok");

  constexpr int kGuessers = 4, kAddresses = 4, kGuessesEach = 3;
  std::atomic<int> guessing{kGuessers}, refused{0}, wrongAnswers{0};
  auto guesser = [&] {
    for (int address = 0; address < kAddresses; ++address) {
      Monitor party(kPrivateA, service);
      if (!party.Verify()) {
        wrongAnswers.fetch_add(1);
        continue;
      }
      for (int i = 0; i < kGuessesEach; ++i) {
        const std::string answer = party.Hello("guess");
        (answer.rfind("fault 75 ", 0) == 0 ? refused : wrongAnswers).fetch_add(1);
      }
    }
    guessing.fetch_sub(1);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kGuessers; ++t) threads.emplace_back(guesser);
  int calls = 0;
  std::chrono::steady_clock::duration slowest{};
  for (int i = 0; i < 100000 && (guessing.load() > 0 || calls < 5); ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(owner.Call("GetEvents"), "ok");
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    ++calls;
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), kGuessers * kAddresses * kGuessesEach);
  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_LT(slowest, ScaledLimit(std::chrono::seconds(1)))
      << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms over " << calls << " calls";
  link->SetManager(nullptr);
}

// The relay answers every post 100 ms late, as one across the internet
// does, and strangers send the service 20 frames a second for ten seconds
// (new relay addresses, by turns a hello and a call answered "Not in the
// guest list."). Were each answer posted by the receive thread, every frame
// would hold it a round trip and the guest's calls would come a second
// later with every second of the flood. The guest's calls stay within two
// seconds throughout; strangers are still answered, as far as the relay
// carries it after the guest's replies, and the rest is dropped.
TEST_F(RelayLinkTest, StrangersFloodingALinkOneRoundTripAwayDoNotHoldAGuestsCalls) {
  const char* servers = std::getenv("ZORVIK_NET_SERVERS");
  ASSERT_NE(servers, nullptr);
  ZorvikTempFolder temp;
  OwnRelayServer relay(ZORVIK_SOURCE_DIR "/tests/support/relay_test_server.py",
                       std::string(temp.Path().c_str()) + "/relay", servers, {"--send-delay", "0.1"});
  ASSERT_TRUE(relay.Controls().Available());
  relayHost = relay.Host();
  const ZVGatewayAddress service = Connect(relay.Controls());
  ZorvikManager manager(&link->GetFront());
  link->SetManager(&manager);
  Monitor monitor(kPrivateB, service, relay.Controls());
  ASSERT_TRUE(monitor.Verify());
  ASSERT_EQ(monitor.Call("Ping"), "pong");
  relay.Controls().Sent(ticket.c_str());  // from here on

  constexpr int kRate = 20, kSeconds = 10;
  relay.Controls().Flood(ticket.c_str(), kRate, kSeconds);
  bool flooding = true;
  int calls = 0;
  std::chrono::steady_clock::duration slowest{};
  while (calls < 1000 && (flooding || calls < 3)) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(monitor.Call("Ping"), "pong") << "call " << calls;
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    ++calls;
    relay.Controls().FloodSent(ticket.c_str(), flooding);
  }
  EXPECT_EQ(relay.Controls().FloodSent(ticket.c_str(), flooding), kRate * kSeconds);
  RecordProperty("slowest_call_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
  RecordProperty("calls", calls);
  EXPECT_LT(slowest, ScaledLimit(std::chrono::seconds(2)))
      << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms over " << calls << " calls";
  // The strangers' answers the link posted ("STRANGER..." addresses).
  int answered = 0;
  for (const RelayTestServer::SentFrame& frame : relay.Controls().Sent(ticket.c_str())) {
    answered += frame.destination.rfind("535452414e474552", 0) == 0 ? 1 : 0;
  }
  EXPECT_GT(answered, 0);
  EXPECT_GT(link->GetReplies().GetDroppedCount(), 0u);
  EXPECT_LE(link->GetReplies().GetWaitingCount(), ZVGatewayReplyQueue::kMaxOtherReplies);
  link->SetManager(nullptr);
}

// A guest that holds the account's relay key but not the password (the
// party the monitor password keeps out), with the password in its word
// list: nothing the service answers to its unfinished handshakes confirms
// a word offline (neither any proof formula over the nonces nor the
// exchange finished on its side for each word), each confirmation it sends
// is one checked guess (a bucket's worth, then it waits), and the owner
// gets in.
TEST_F(RelayLinkTest, AGuestWithTheKeyButNotThePasswordTestsNoGuessOffline) {
  const ZVGatewayAddress service = Connect();
  ZorvikManager manager(&link->GetFront());
  ServeWithMonitorPassword(manager);
  std::atomic<int64_t> ms{5000000};
  link->GetFront().GetProofThrottle().SetClock([&] { return ms.load(); });

  Monitor guest(kPrivateA, service);
  ASSERT_TRUE(guest.Verify());
  const std::vector<std::string> words = {"letmein", "svc", "password", "pw", "hunter2"};
  OfflineGuesser guesser;
  std::vector<std::pair<std::shared_ptr<ZVHelloProof::MonitorExchange>, std::shared_ptr<ZXRMethodResponse>>> runs;
  std::vector<std::string> refusals;
  for (int i = 0; i <= ZVProofThrottle::kBurst; ++i) {
    auto exchange = std::make_shared<ZVHelloProof::MonitorExchange>();
    auto answer = std::make_shared<ZXRMethodResponse>();
    ASSERT_EQ(guest.Ask(*exchange, *answer), "ok");
    for (const char* name : {"nonce", "account", "serviceProof", ZVHelloProof::kServiceShare,
                             ZVHelloProof::kServiceConfirmation}) {
      if (answer->ContainsParam(name)) guesser.Saw(Str(answer->GetStringParam(name)));
    }
    guesser.Nonce(Str(exchange->GetNonce()));
    guesser.ClientNonce(Str(exchange->GetClientNonce()));
    runs.emplace_back(exchange, answer);
    ZXRMethodResponse refused;
    refusals.push_back(guest.HelloAnswering(*exchange, "guess", "svc", refused));
    guesser.Saw(refusals.back());
  }
  const std::string checked = "fault 75 Password required to connect monitor";
  EXPECT_EQ(refusals, (std::vector<std::string>{checked, checked, checked,
                                                "fault 75 The password was not checked (other password attempts go "
                                                "first); try again in 2 seconds"}))
      << "each failed confirmation is one checked guess";
  EXPECT_EQ(guesser.Found(words, "svc"), std::vector<std::string>{});
  for (const std::string& word : words) {
    const ZVHelloProof::Verifier verifier = ZVHelloProof::MakeVerifier(word.c_str(), "svc");
    for (auto& [exchange, answer] : runs) {
      exchange->Answer(ZVHelloProof::AccountServiceKey(word.c_str(), "svc"), &verifier);
      EXPECT_FALSE(exchange->ServiceConfirmed(*answer)) << word;
    }
  }

  ms += ZVProofThrottle::kRefillMs;
  Monitor owner(kPrivateB, service);
  ASSERT_TRUE(owner.Verify());
  EXPECT_EQ(owner.Hello("pw"), "ok");
  EXPECT_EQ(owner.Call("GetEvents"), "ok");
  EXPECT_EQ(guest.Call("GetEvents").rfind("fault ", 0), 0u) << "the guest was not admitted";
  link->SetManager(nullptr);
}

TEST_F(RelayLinkTest, AReconnectOrANewKeySetEndsEveryGuest) {
  const ZVGatewayAddress first = Connect();
  Monitor monitor(kPrivateB, first);
  ASSERT_TRUE(monitor.Verify());
  ASSERT_EQ(monitor.Call("Ping"), "pong");

  // The relay throws the link out: the old token is refused (134), which
  // drops the ticket; the next attempt logs in again, now with keys A and C.
  account = std::make_unique<MakerSession>("account", AccountJson(kPrivateA, kPrivateC));
  ZVWebServices::SetAccountServiceHost(account->Host());
  RelayTestServer::Get().Kick(ticket.c_str());
  ASSERT_TRUE(WaitUntil([&] { return !link->IsConnected(); }));
  int32_t delay = 0;
  const ZVException refused = CaughtFrom([&] { link->AttemptToConnect(delay); });
  EXPECT_EQ(refused.GetCode(), ZVCode::xGatewayTransport);
  EXPECT_EQ(Str(link->GetTicket()), "");
  EXPECT_EQ(link->GetMatchmaker().GetGuestCount(), 0u);

  const ZVGatewayAddress second = Connect();
  monitor.service = second;
  EXPECT_EQ(monitor.Call("Ping"), "fault 136 Not in the guest list.");
  EXPECT_FALSE(monitor.Verify());  // key B left the account
  Monitor newcomer(kPrivateC, second);
  EXPECT_TRUE(newcomer.Verify());
  EXPECT_EQ(newcomer.Call("Ping"), "pong");
}

// The scripted manager with a configured account.
class AccountManager : public ScriptedManager {
 public:
  using ScriptedManager::ScriptedManager;
  bool IsConfigured() override { return true; }
  GlobalConfig* GetActiveConfiguration() override {
    auto* configuration = new GlobalConfig();
    configuration->loginAccount.userName.SetValue(CStr("svc"));
    configuration->loginAccount.password.SetValue(CStr("pw"));
    configuration->loginAccount.domain.SetValue(CStr("example.org"));
    configuration->computerName.SetValue(CStr("service box"));
    return configuration;
  }
};

// A relay stand-in of the test's own (with the options given) and the
// environment of a service whose link logs in with the account and uses
// that relay; the service event log is recorded meanwhile.
struct OwnRelayWorld {
  OwnRelayWorld(const char* servers, std::vector<std::string> options, std::vector<uint32_t>& sleeps)
      : relay(ZORVIK_SOURCE_DIR "/tests/support/relay_test_server.py", std::string(temp.Path().c_str()) + "/relay",
              servers, std::move(options)),
        previous(SetServiceEventLog(&log)),
        environment(world.Environment(temp.Path())) {
    environment.createManager = [this](ZorvikManagerEvents* events, ZorvikManagerDelegate* delegate) {
      return new AccountManager(events, delegate, world.script);
    };
    environment.useRelayLink = true;
    const CStr relayHost = relay.Host();
    environment.relayLink.relayHost = [relayHost](const CStr&) { return relayHost; };
    environment.relayLink.sleepMs = [&sleeps](uint32_t ms) { sleeps.push_back(ms); };
  }
  ~OwnRelayWorld() { SetServiceEventLog(previous); }

  ZorvikTempFolder temp;
  OwnRelayServer relay;
  ScriptedServiceWorld world;
  RecordingServiceEventLog log;
  IServiceEventLog* previous;
  ZVServiceEnvironment environment;
};

TEST_F(RelayLinkTest, TheServiceAnswersItsGuestsThroughItsLinkAndReportsALostLink) {
  ZorvikTempFolder temp;
  ScriptedServiceWorld world;
  RecordingServiceEventLog log;
  IServiceEventLog* previous = SetServiceEventLog(&log);
  ZVServiceEnvironment environment = world.Environment(temp.Path());
  environment.createManager = [&](ZorvikManagerEvents* events, ZorvikManagerDelegate* delegate) {
    return new AccountManager(events, delegate, world.script);
  };
  environment.useRelayLink = true;
  environment.relayLink.relayHost = [](const CStr&) { return RelayTestServer::Get().Host(); };
  environment.relayLink.sleepMs = [this](uint32_t ms) { sleeps.push_back(ms); };
  {
    ZVService service(1, nullptr, 0, environment);
    ZVGatewayTiming timing;
    timing.replyWaitStepMs = 20;
    timing.connectWaitStepMs = 20;
    service.GetRelayLink().SetTiming(timing);
    EXPECT_EQ(service.GetFrontProxy(), &service.GetRelayLink().GetFront());
    service.Think();  // connects, joins, starts the manager
    ASSERT_TRUE(service.GetRelayLink().IsConnected());
    auto code = [&] {
      int64_t modified = 0;
      int32_t status = 0;
      int32_t port = 0;
      CStr text;
      ReadServiceStatusFileAt(ServiceStatusFilePath(temp.Path()), modified, status, text, port);
      return std::to_string(status) + " " + Str(text);
    };
    EXPECT_EQ(code(), "1 running");

    Monitor monitor(kPrivateB, RelayTestServer::Get().AddressOf(ticket.c_str()));
    EXPECT_EQ(monitor.Call("Ping"), "fault 136 Not in the guest list.");
    Fields verdict = monitor.Respond(monitor.Sign(monitor.Challenge()));
    EXPECT_TRUE(verdict.Bool("verified"));
    EXPECT_EQ(verdict.String("name"), "service box");
    EXPECT_EQ(monitor.Hello(), "ok");
    EXPECT_EQ(monitor.Call("ManagerRetain"), "ok");
    EXPECT_EQ(monitor.Call("GetEvents"), "ok");

    // The relay drops the link: the next attempt fails (status 5), the one
    // after it logs in again and the service runs again.
    RelayTestServer::Get().Kick(ticket.c_str());
    ASSERT_TRUE(WaitUntil([&] { return !service.GetRelayLink().IsConnected(); }));
    EXPECT_FALSE(service.ConnectGateway());
    EXPECT_EQ(code().substr(0, 2), "5 ");
    EXPECT_TRUE(service.ConnectGateway());
    EXPECT_EQ(code(), "1 running");
    monitor.service = RelayTestServer::Get().AddressOf(ticket.c_str());
    EXPECT_EQ(monitor.Call("Ping"), "fault 136 Not in the guest list.");
    service.Shutdown();
  }
  SetServiceEventLog(previous);
}

// The relay goes away and comes back on the same address, twice: the
// service's think passes notice the ended link, try again with their
// back-off (no attempt is due before it; the injected clock, not real time,
// moves) and are back within its longest delay; the monitor admitted before
// is a stranger until its handshake on the new link. Meanwhile the relay
// answers joins late and a party says hello every 30 ms, and the settings
// changed before each drop, so hellos that need the service name arrive
// while the pass re-joins the channels.
TEST_F(RelayLinkTest, AfterTheRelayComesBackTheServiceReconnectsAndAdmitsOnlyAfterAFreshHandshake) {
  const char* servers = std::getenv("ZORVIK_NET_SERVERS");
  ASSERT_NE(servers, nullptr);
  OwnRelayWorld own(servers, {"--join-delay", "0.3", "--hello-ticket", ticket, "--hello-every", "0.03"}, sleeps);
  OwnRelayServer& relay = own.relay;
  ScriptedServiceWorld& world = own.world;
  ASSERT_TRUE(relay.Controls().Available());
  {
    ZVService service(1, nullptr, 0, own.environment);
    ZVGatewayTiming timing;
    timing.replyWaitStepMs = 20;
    timing.connectWaitStepMs = 20;
    service.GetRelayLink().SetTiming(timing);
    service.Think();
    ASSERT_TRUE(service.GetRelayLink().IsConnected());
    Monitor monitor(kPrivateB, relay.Controls().AddressOf(ticket.c_str()), relay.Controls());
    ASSERT_TRUE(monitor.Verify());
    ASSERT_EQ(monitor.Hello(), "ok");
    ASSERT_EQ(monitor.Call("Ping"), "pong");

    for (int drop = 1; drop <= 2; ++drop) {
      SCOPED_TRACE("drop " + std::to_string(drop));
      relay.Stop();
      ASSERT_TRUE(WaitUntil([&] { return !service.GetRelayLink().IsConnected(); }));
      // The next hello looks the name up again (no hello comes before the
      // link is back).
      service.GetRelayLink().OnConfigurationChanged();
      EXPECT_EQ(service.GetRelayLink().GetMatchmaker().GetGuestCount(), 0u);
      // Passes while the relay is away: an attempt when the delay since the
      // last one has passed, which fails; then none before the next delay.
      world.now += ZVService::kMaxRelayRetrySeconds + 1;
      service.Think();
      EXPECT_FALSE(service.GetRelayLink().IsConnected());

      ASSERT_TRUE(relay.Start());
      const int64_t back = world.now.load();
      while (!service.GetRelayLink().IsConnected() && world.now.load() - back <= ZVService::kMaxRelayRetrySeconds) {
        world.now += 1;
        service.Think();
      }
      ASSERT_TRUE(service.GetRelayLink().IsConnected());
      EXPECT_LE(world.now.load() - back, ZVService::kMaxRelayRetrySeconds + 1);
      EXPECT_GT(world.now.load() - back, 30);  // not before the shortest delay after the failed attempt

      // The monitor comes back too: what it proved on the old link counts
      // for nothing.
      monitor.party.Connect();
      monitor.service = relay.Controls().AddressOf(ticket.c_str());
      EXPECT_EQ(monitor.Call("Ping"), "fault 136 Not in the guest list.");
      ASSERT_TRUE(monitor.Verify());
      EXPECT_EQ(monitor.Hello(), "ok");
      EXPECT_EQ(monitor.Call("Ping"), "pong");
    }
    service.Shutdown();
  }
}

// The relay takes a minute to answer joins: a Shutdown while the pass
// waits for the first one ends the attempt at once (the pass returns long
// before the join's 15 s), and no later attempt starts.
TEST_F(RelayLinkTest, ShutdownEndsAnAttemptThatWaitsForTheRelay) {
  const char* servers = std::getenv("ZORVIK_NET_SERVERS");
  ASSERT_NE(servers, nullptr);
  OwnRelayWorld own(servers, {"--join-delay", "60"}, sleeps);
  OwnRelayServer& relay = own.relay;
  ASSERT_TRUE(relay.Controls().Available());
  {
    ZVService service(1, nullptr, 0, own.environment);
    std::atomic<bool> passEnded{false};
    std::thread pass([&] {
      service.Think();
      passEnded.store(true);
    });
    // The pass waits for the reply to its first join.
    EXPECT_TRUE(ServiceProcess::WaitUntil(std::chrono::seconds(30), [&] {
      return service.GetRelayLink().IsConnected() && service.GetRelayLink().GetWaitingSenderCount() > 0;
    }));
    service.Shutdown();
    // Far below the join's 15 s even on a loaded machine.
    EXPECT_TRUE(ServiceProcess::WaitUntil(std::chrono::seconds(3), [&] { return passEnded.load(); }));
    pass.join();
    EXPECT_TRUE(sleeps.empty());  // no join was tried again
    int32_t delay = 0;
    EXPECT_FALSE(service.GetRelayLink().AttemptToConnect(delay));
    EXPECT_FALSE(service.GetRelayLink().IsConnected());
  }
}

TEST(RelayLinkJoins, SixFailuresWithinOneAttemptRethrowTheLast) {
  REQUIRE_RELAY_SERVER();
  REQUIRE_MAKER_SERVERS();
  const std::string ticket = UniqueTicket("relay-broken");
  std::vector<uint32_t> sleeps;
  ZVRelayLinkEnvironment environment;
  environment.configuration = [] { return std::make_unique<GlobalConfig>(); };
  environment.login = [&](const GlobalConfig&, ZVRelayLogin& out) {
    out.ticket = ticket.c_str();
    out.keys = {GetECPublicKeyText(CStr(kPrivateA)), GetECPublicKeyText(CStr(kPrivateB))};
    return true;
  };
  environment.relayHost = [](const CStr&) { return RelayTestServer::Get().Host(); };
  environment.sleepMs = [&](uint32_t ms) { sleeps.push_back(ms); };
  ZXRDispatcher dispatcher;
  ZXRServiceGatewayConnection link(dispatcher, environment);
  ZVGatewayTiming timing;
  timing.replyWaitStepMs = 20;
  timing.connectWaitStepMs = 20;
  link.SetTiming(timing);
  // Joins are broken for the ticket (the stand-in needs a party of it first).
  ZVGatewayConnection helper;
  SetUpRelayConnection(helper, ticket.c_str());
  helper.Connect();
  RelayTestServer::Get().BreakJoins(ticket.c_str());
  int32_t delay = 0;
  const ZVException e = CaughtOrNone([&] { link.AttemptToConnect(delay); });
  EXPECT_NE(e.GetCode(), 0);
  EXPECT_EQ(sleeps, std::vector<uint32_t>(5, 500u));
  const ZVException::StackFrame* last = &e.GetOrigin();
  while (last->next) last = last->next.get();
  EXPECT_EQ(Str(last->function), "ZXRServiceGatewayConnection::AttemptToConnect");
}

TEST(RelayLinkLogin, WithoutAConfigurationTheAttemptWaits) {
  ZVRelayLinkEnvironment environment;
  bool asked = false;
  environment.login = [&](const GlobalConfig&, ZVRelayLogin&) { return asked = true; };
  ZXRDispatcher dispatcher;
  ZXRServiceGatewayConnection link(dispatcher, environment);
  int32_t delay = 77;
  EXPECT_FALSE(link.AttemptToConnect(delay));
  EXPECT_EQ(delay, ZVServiceGatewayConnection::kNoTicketRetrySeconds);  // as without a ticket
  EXPECT_FALSE(asked);
  EXPECT_FALSE(link.IsConnected());
}
}  // namespace
