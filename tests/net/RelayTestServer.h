// The relay-gateway stand-in of the network tests
// (tests/support/relay_test_server.py, started by the fixture net_servers in
// the "relay" folder of $ZORVIK_NET_SERVERS) and its test controls, plus the
// helpers the relay tests share: frames as bytes, a recording message
// handler, a connection set up for the stand-in.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/CStr.h"
#include "net/ZVGatewayAddress.h"
#include "net/ZVGatewayConnection.h"
#include "net/ZVGatewayMessage.h"
#include "net/ZVGatewayMessageHandler.h"

class RelayTestServer {
 public:
  // A frame the stand-in received from a party.
  struct SentFrame {
    int packetNumber = 0;
    int payloadLength = 0;
    uint32_t composedLength = 0;
    int protocol = 0;
    int kind = 0;
    uint32_t messageId = 0;
    std::string destination;  // 32 hex digits
    std::string start;        // the first payload bytes
  };

  static const RelayTestServer& Get();
  // The controls of a stand-in of the test's own on that port.
  explicit RelayTestServer(int port) : port_(port) {}
  bool Available() const { return port_ != 0; }
  // "127.0.0.1:<port>".
  CStr Host() const;

  // The relay address of the party with that ticket.
  ZVGatewayAddress AddressOf(const char* ticket) const;
  // Puts bytes into the party's stream as they are.
  void Inject(const char* ticket, const CStr& bytes) const;
  // The party's next count posts fail: mode "hangup" or "status" (503).
  void FailSends(const char* ticket, int count, const char* mode) const;
  // The frames the party posted since the last call.
  std::vector<SentFrame> Sent(const char* ticket) const;
  // Ends the party's long poll normally.
  void EndPoll(const char* ticket) const;
  // Ends the party's long poll and refuses its token from now on.
  void Kick(const char* ticket) const;
  // The next count joins of parties with this ticket, made already or
  // later, are refused (the reply names no channel).
  void RefuseJoins(const char* ticket, int count) const;
  // The next count posts of parties with this ticket, made already or
  // later, are read whole and never answered (held until the client goes).
  void StallSends(const char* ticket, int count) const;
  // How many such posts the relay holds now.
  int StalledSends(const char* ticket) const;
  // Strangers (a new relay address for each frame) send the newest party
  // with this ticket rate frames a second for that many seconds, by turns a
  // hello and a one-frame call "GetHelloNonce"; returns at once.
  void Flood(const char* ticket, int rate, int seconds) const;
  // The frames that flood has sent so far; running: whether it goes on.
  int FloodSent(const char* ticket, bool& running) const;
  // Join replies to parties with this ticket are malformed from now on.
  void BreakJoins(const char* ticket) const;
  // Join replies to parties with this ticket come from the relay's own
  // (non-zero) address from now on, each followed by a second reply to the
  // same message that names another channel address.
  void StampJoins(const char* ticket) const;

 private:
  RelayTestServer();
  CStr Control(int verb, const char* path, const char* ticket, const char* extra, const CStr& body) const;
  int port_ = 0;
};

#define REQUIRE_RELAY_SERVER()                                                                     \
  do {                                                                                             \
    if (!RelayTestServer::Get().Available()) {                                                     \
      GTEST_SKIP() << "needs the relay stand-in of the ctest fixture net_servers (run via ctest)"; \
    }                                                                                              \
  } while (0)

// A relay stand-in of the test's own, in folder, that the test stops and
// starts again on the same port (the fixture's stand-in is shared).
class OwnRelayServer {
 public:
  // script: relay_test_server.py; certs: the folder of the server's
  // certificate (the fixture's); options: more of the script's options,
  // given to every start. Started at once.
  OwnRelayServer(std::string script, std::string folder, std::string certs, std::vector<std::string> options = {});
  ~OwnRelayServer() { Stop(); }
  // Starts it, on the port of the first start after that; true once it
  // listens.
  bool Start();
  // Ends it; returns when its port is free.
  void Stop();
  const RelayTestServer& Controls() const { return controls_; }
  CStr Host() const { return controls_.Host(); }

 private:
  std::string script_;
  std::string folder_;
  std::string certs_;
  std::vector<std::string> options_;
  int port_ = 0;  // 0 until the first start
  RelayTestServer controls_{0};
};

// One frame as it goes over the wire: the header in network order, then the
// payload. The header's payload length is taken from payload unless given.
CStr FrameBytes(ZVGatewayFrameHeader header, const CStr& payload, int payloadLength = -1);
// A header with the magic, length 36 and the fields given.
ZVGatewayFrameHeader MakeHeader(uint8_t packetNumber, uint8_t protocol, uint16_t kind, uint32_t messageId,
                                uint32_t composedLength, uint8_t addressByte = 0);

// Records the messages a connection hands to it.
class RecordingGatewayHandler : public ZVGatewayMessageHandler {
 public:
  struct Received {
    int protocol = 0;
    int kind = 0;
    uint32_t messageId = 0;
    ZVGatewayAddress address;
    std::string contents;
    bool operator==(const Received&) const = default;
  };
  void OnGatewayMessage(ZVGatewayConnection& connection, ZVGatewayMessage& message) override;
  std::vector<Received> Messages() const;

 private:
  mutable std::mutex lock_;
  std::vector<Received> messages_;
};

// A connection to the stand-in with the ticket given (a distinct ticket per
// connection names it in the controls); waits are shortened.
void SetUpRelayConnection(ZVGatewayConnection& connection, const char* ticket,
                          const RelayTestServer& relay = RelayTestServer::Get());

// A unique ticket for a test ("<prefix>-<n>").
std::string UniqueTicket(const char* prefix);

// A party on the stand-in: a connection with a ticket of its own.
struct RelayParty {
  explicit RelayParty(const char* prefix, const RelayTestServer& relay = RelayTestServer::Get())
      : ticket(UniqueTicket(prefix)), relay(relay) {
    SetUpRelayConnection(connection, ticket.c_str(), relay);
  }
  // Connects and learns the party's relay address.
  void Connect();
  std::vector<RelayTestServer::SentFrame> Sent() const { return relay.Sent(ticket.c_str()); }

  std::string ticket;
  const RelayTestServer& relay;
  ZVGatewayConnection connection;
  ZVGatewayAddress address;
};

// Answers every request of its protocol with the text answer gives, as a
// response (kind 3, protocol 2, the request's message id) to the sender.
class ReplyingHandler : public ZVGatewayMessageHandler {
 public:
  using Answer = std::function<CStr(const ZVGatewayMessage& request)>;
  explicit ReplyingHandler(Answer answer) : answer_(std::move(answer)) {}
  void OnGatewayMessage(ZVGatewayConnection& connection, ZVGatewayMessage& message) override;

 private:
  Answer answer_;
};

// Waits (in steps of 5 ms, at most 10 s) until condition holds; answers it.
bool WaitUntil(const std::function<bool()>& condition);

// Sends text as a request to and waits up to timeout seconds: the reply's
// contents, or the details of the failure.
std::string ReplyOrError(ZVGatewayConnection& connection, const ZVGatewayAddress& to, const char* text,
                         int32_t timeout);

// A clock for ZVGatewayTiming that stands still until Tick starts it; then
// every look at it costs a second. Waits are a few milliseconds.
class SteppingClock {
 public:
  ZVGatewayTiming Timing();
  void Advance(int64_t ms) { now_.fetch_add(ms); }
  void Tick() { ticking_.store(true); }
  // Waits until the clock was looked at n more times. A waiting sender looks
  // once per round, so after two looks it has acted on what it saw first.
  bool WaitForLooks(int n);

 private:
  std::atomic<int64_t> now_{0};
  std::atomic<bool> ticking_{false};
  std::atomic<int> looks_{0};
};
