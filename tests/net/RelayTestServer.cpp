#include "RelayTestServer.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "core/ZorvikStringArray.h"
#include "net/ZorvikHTTP.h"
#include "support/RunCommand.h"
#include "support/TestTimeScale.h"

RelayTestServer::RelayTestServer() {
  const char* folder = std::getenv("ZORVIK_NET_SERVERS");
  if (folder == nullptr) return;
  std::ifstream file(std::string(folder) + "/relay/relay.env");
  std::string line;
  while (std::getline(file, line)) {
    if (line.rfind("RELAY=", 0) == 0) port_ = std::atoi(line.c_str() + 6);
  }
}

const RelayTestServer& RelayTestServer::Get() {
  static const RelayTestServer server;
  return server;
}

CStr RelayTestServer::Host() const { return CStrFormat("127.0.0.1:%d", port_); }

CStr RelayTestServer::Control(int verb, const char* path, const char* ticket, const char* extra,
                              const CStr& body) const {
  // One client for all controls, so that its connection is kept.
  static ZorvikHTTP& http = *[] {
    auto* client = new ZorvikHTTP;
    client->verboseTrace = false;
    client->marksOffline = false;
    client->reuseConnection = true;
    return client;
  }();
  ZorvikHTTPResult result;
  const CStr target = CStrFormat("%s?ticket=%s%s", path, ticket, extra);
  if (verb == ZorvikHTTP::kPost) {
    http.MakeRequestFromBuffer(result, true, Host().c_str(), target.c_str(), nullptr, body, nullptr, nullptr, 10);
  } else {
    http.MakeRequest(result, true, verb, Host().c_str(), target.c_str(), nullptr, 10);
  }
  EXPECT_EQ(result.status, 200) << path << " " << ticket;
  return result.body;
}

ZVGatewayAddress RelayTestServer::AddressOf(const char* ticket) const {
  const CStr hex = Control(ZorvikHTTP::kGet, "/test/address", ticket, "", CStr());
  ZVGatewayAddress address;
  EXPECT_TRUE(address.FromHex(hex.c_str(), hex.Length())) << hex.c_str();
  return address;
}

void RelayTestServer::Inject(const char* ticket, const CStr& bytes) const {
  Control(ZorvikHTTP::kPost, "/test/inject", ticket, "", bytes);
}

void RelayTestServer::FailSends(const char* ticket, int count, const char* mode) const {
  Control(ZorvikHTTP::kPost, "/test/fail-sends", ticket, CStrFormat("&count=%d&mode=%s", count, mode).c_str(), CStr());
}

std::vector<RelayTestServer::SentFrame> RelayTestServer::Sent(const char* ticket) const {
  std::istringstream lines(std::string(Control(ZorvikHTTP::kGet, "/test/sent", ticket, "", CStr()).View()));
  std::vector<SentFrame> frames;
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    SentFrame f;
    std::string startHex;
    fields >> f.packetNumber >> f.payloadLength >> f.composedLength >> f.protocol >> f.kind >> f.messageId >>
        f.destination >> startHex;
    for (size_t i = 0; i + 1 < startHex.size(); i += 2) {
      f.start.push_back(static_cast<char>(std::strtol(startHex.substr(i, 2).c_str(), nullptr, 16)));
    }
    frames.push_back(f);
  }
  return frames;
}

void RelayTestServer::EndPoll(const char* ticket) const {
  Control(ZorvikHTTP::kPost, "/test/end-poll", ticket, "", CStr());
}

void RelayTestServer::Kick(const char* ticket) const { Control(ZorvikHTTP::kPost, "/test/kick", ticket, "", CStr()); }

void RelayTestServer::RefuseJoins(const char* ticket, int count) const {
  Control(ZorvikHTTP::kPost, "/test/refuse-joins", ticket, CStrFormat("&count=%d", count).c_str(), CStr());
}

void RelayTestServer::StallSends(const char* ticket, int count) const {
  Control(ZorvikHTTP::kPost, "/test/stall-sends", ticket, CStrFormat("&count=%d", count).c_str(), CStr());
}

int RelayTestServer::StalledSends(const char* ticket) const {
  return std::atoi(Control(ZorvikHTTP::kGet, "/test/stalled", ticket, "", CStr()).c_str());
}

void RelayTestServer::Flood(const char* ticket, int rate, int seconds) const {
  Control(ZorvikHTTP::kPost, "/test/flood", ticket, CStrFormat("&rate=%d&seconds=%d", rate, seconds).c_str(), CStr());
}

int RelayTestServer::FloodSent(const char* ticket, bool& running) const {
  int sent = 0;
  int on = 0;
  if (std::sscanf(Control(ZorvikHTTP::kGet, "/test/flood", ticket, "", CStr()).c_str(), "%d %d", &sent, &on) != 2) on = 0;
  running = on != 0;
  return sent;
}

void RelayTestServer::BreakJoins(const char* ticket) const {
  Control(ZorvikHTTP::kPost, "/test/break-joins", ticket, "", CStr());
}

void RelayTestServer::StampJoins(const char* ticket) const {
  Control(ZorvikHTTP::kPost, "/test/stamp-joins", ticket, "", CStr());
}

OwnRelayServer::OwnRelayServer(std::string script, std::string folder, std::string certs,
                               std::vector<std::string> options)
    : script_(std::move(script)), folder_(std::move(folder)), certs_(std::move(certs)), options_(std::move(options)) {
  Start();
}

bool OwnRelayServer::Start() {
  std::vector<std::string> command = {"/usr/bin/python3", script_, "start",  folder_,
                                      "--certs",          certs_,  "--port", std::to_string(port_)};
  command.insert(command.end(), options_.begin(), options_.end());
  const std::string out = RunCommand(command);
  if (out.rfind("RELAY=", 0) != 0) return false;
  port_ = std::atoi(out.c_str() + 6);
  controls_ = RelayTestServer(port_);
  return port_ != 0;
}

void OwnRelayServer::Stop() { RunCommand({"/usr/bin/python3", script_, "stop", folder_}); }

CStr FrameBytes(ZVGatewayFrameHeader header, const CStr& payload, int payloadLength) {
  header.payloadLength = static_cast<uint16_t>(payloadLength < 0 ? static_cast<int>(payload.Length()) : payloadLength);
  header.SwapByteOrder();
  CStr bytes(reinterpret_cast<const char*>(&header), sizeof header, 0);
  bytes.Append(payload);
  return bytes;
}

ZVGatewayFrameHeader MakeHeader(uint8_t packetNumber, uint8_t protocol, uint16_t kind, uint32_t messageId,
                                uint32_t composedLength, uint8_t addressByte) {
  ZVGatewayFrameHeader header;
  header.magic = ZVGatewayMessage::kMagic;
  header.headerLength = ZVGatewayMessage::kHeaderLength;
  header.composedLength = composedLength;
  header.address.bytes[15] = addressByte;
  header.packetNumber = packetNumber;
  header.protocol = protocol;
  header.kind = kind;
  header.messageId = messageId;
  return header;
}

void RecordingGatewayHandler::OnGatewayMessage(ZVGatewayConnection&, ZVGatewayMessage& message) {
  Received r;
  r.protocol = message.protocol;
  r.kind = message.kind;
  r.messageId = message.messageId;
  r.address = message.address;
  r.contents.assign(message.contents.c_str(), message.contents.Length());
  std::lock_guard<std::mutex> hold(lock_);
  messages_.push_back(r);
}

std::vector<RecordingGatewayHandler::Received> RecordingGatewayHandler::Messages() const {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

void SetUpRelayConnection(ZVGatewayConnection& connection, const char* ticket, const RelayTestServer& relay) {
  connection.SetRelayHost(relay.Host());
  connection.SetTicket(CStr(ticket));
  ZVGatewayTiming timing;
  timing.replyWaitStepMs = 20;
  timing.connectWaitStepMs = 20;
  connection.SetTiming(timing);
}

std::string UniqueTicket(const char* prefix) {
  static std::atomic<int> counter{0};
  return std::string(prefix) + "-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

void RelayParty::Connect() {
  connection.Connect();
  address = relay.AddressOf(ticket.c_str());
}

void ReplyingHandler::OnGatewayMessage(ZVGatewayConnection& connection, ZVGatewayMessage& message) {
  if (message.kind != ZVGatewayKindRequest) return;
  ZVGatewayMessage reply(message.address, ZVGatewayProtocolText, ZVGatewayKindResponse, answer_(message));
  reply.messageId = message.messageId;
  connection.SendMessageW(reply);
}

bool WaitUntil(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(10));
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

std::string ReplyOrError(ZVGatewayConnection& connection, const ZVGatewayAddress& to, const char* text,
                         int32_t timeout) {
  ZVGatewayMessage request(to, ZVGatewayProtocolText, ZVGatewayKindRequest, CStr(text));
  ZVGatewayMessage reply;
  try {
    connection.SendMessageW(request, reply, timeout);
    return std::string(reply.contents.View());
  } catch (const ZVException& e) {
    return std::string(e.GetErrorDetails().View());
  }
}

ZVGatewayTiming SteppingClock::Timing() {
  ZVGatewayTiming timing;
  timing.replyWaitStepMs = 2;
  timing.connectWaitStepMs = 20;
  timing.nowMs = [this] {
    looks_.fetch_add(1);
    return ticking_.load() ? now_.fetch_add(1000) : now_.load();
  };
  return timing;
}

bool SteppingClock::WaitForLooks(int n) {
  const int target = looks_.load() + n;
  return WaitUntil([&] { return looks_.load() >= target; });
}
