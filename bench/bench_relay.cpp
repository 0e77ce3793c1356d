// ZXR calls over the two transports: the round trip of a small call and the
// throughput of a 1 MB call, over the local HTTP transport (a loopback server
// in this process wrapping the dispatcher) and over the relay: monitor and
// service connections on the relay stand-in (tests/support/
// relay_test_server.py, a Python server with TLS, started in a temporary
// folder for the run with the test CA of tests/support/net_test_servers.sh).
// The relay figures include the stand-in's own cost; the 1 MB call goes as
// text that deflates about 4:1 ("text") or as random letters ("random").
//
// BM_RelayGuestCalls runs the service's real relay link on a stand-in of its
// own that answers every post 50 ms late (a relay across the internet): an
// admitted monitor's "Ping" calls a second, without strangers and while
// strangers send 20 frames a second (hellos and calls answered "Not in the
// guest list."). The two side by side give the cost of the strangers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "config/GlobalConfig.h"
#include "core/CStr.h"
#include "core/ECCKeyManager.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikUtil.h"
#include "net/ZVGatewayConnection.h"
#include "net/ZXRGatewayTransport.h"
#include "net/ZXRHTTPTransport.h"
#include "net/ZorvikHTTP.h"
#include "service/ZVMatchmaker.h"
#include "service/ZXRServiceGatewayConnection.h"
#include "tests/support/LoopbackHTTPServer.h"

namespace {

// Answers "bench.Size" with the length of its parameter "value".
class SizeCallable : public ZXRCallable {
 public:
  void HandleMethodCall(ZXRDispatcher&, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    response.AddIntParam("return", static_cast<int32_t>(call.GetStringParam("value").Length()));
  }
};

// Answers relay requests through the dispatcher, as the service's relay link does.
class ServiceLink : public ZVGatewayMessageHandler {
 public:
  void OnGatewayMessage(ZVGatewayConnection& connection, ZVGatewayMessage& message) override {
    CStr text;
    try {
      text = dispatcher.HandleRequestXml(&target, message.contents.c_str());
    } catch (const ZVException& e) {
      ZXRMethodResponse fault;
      fault.SetFault(SerializeExceptionXml(e).c_str());
      text = fault.GetText();
    }
    ZVGatewayMessage reply(message.address, ZVGatewayProtocolText, ZVGatewayKindResponse, text);
    reply.messageId = message.messageId;
    connection.SendMessageW(reply);
  }
  ZXRDispatcher dispatcher;
  SizeCallable target;
};

// The test CA's servers and a relay stand-in (with the options given) in a
// temporary folder of their own, for the life of the object.
class RelayStandIn {
 public:
  explicit RelayStandIn(const std::string& options) {
    char pattern[] = "/tmp/zorvik-bench-relay-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    if (std::system(NetScript("start").c_str()) != 0) return;
    if (std::system(RelayScript("start", options).c_str()) != 0) return;
    std::ifstream file(folder_ + "/relay/relay.env");
    std::string line;
    std::getline(file, line);
    if (line.rfind("RELAY=", 0) != 0) return;
    ZorvikHTTP::SetExtraCAFile(CStr((folder_ + "/ca.pem").c_str()));
    host_ = CStrFormat("127.0.0.1:%s", line.c_str() + 6);
  }
  ~RelayStandIn() {
    if (folder_.empty()) return;
    std::system(RelayScript("stop", "").c_str());
    std::system(NetScript("stop").c_str());
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  // "127.0.0.1:<port>"; empty when it did not start.
  const CStr& Host() const { return host_; }
  // The answer of a test control (GET, or POST with post).
  CStr Control(const CStr& target, bool post = false) const {
    ZorvikHTTP http;
    http.verboseTrace = false;
    ZorvikHTTPResult result;
    try {
      if (post) {
        http.MakeRequestFromBuffer(result, true, host_.c_str(), target.c_str(), nullptr, CStr(), nullptr, nullptr, 10);
      } else {
        http.MakeRequest(result, true, ZorvikHTTP::kGet, host_.c_str(), target.c_str(), nullptr, 10);
      }
    } catch (const ZVException&) {
      return CStr();
    }
    return result.body;
  }
  // The relay address of the party with that ticket.
  bool AddressOf(const char* ticket, ZVGatewayAddress& address) const {
    const CStr text = Control(CStrFormat("/test/address?ticket=%s", ticket));
    return address.FromHex(text.c_str(), text.Length());
  }

 private:
  std::string NetScript(const char* action) const {
    return std::string(ZORVIK_SOURCE_DIR "/tests/support/net_test_servers.sh ") + action + " '" + folder_ +
           "' > /dev/null";
  }
  std::string RelayScript(const char* action, const std::string& options) const {
    return std::string("python3 " ZORVIK_SOURCE_DIR "/tests/support/relay_test_server.py ") + action + " '" + folder_ +
           "/relay'" + (std::string(action) == "start" ? " --certs '" + folder_ + "' " + options : "") + " > /dev/null";
  }

  std::string folder_;
  CStr host_;
};

class BenchRelay {
 public:
  static BenchRelay& Get() {
    static BenchRelay relay;
    return relay;
  }
  bool Ready() const { return ready_; }
  ZXRTransport& Transport() { return *transport_; }

 private:
  BenchRelay() {
    if (standIn_.Host().IsEmpty()) return;
    ZVGatewayTiming timing;
    timing.replyWaitStepMs = 50;
    timing.connectWaitStepMs = 20;
    for (auto* party : {&monitor_, &service_}) {
      party->SetRelayHost(standIn_.Host());
      party->SetTiming(timing);
    }
    monitor_.SetTicket(CStr("bench-monitor"));
    service_.SetTicket(CStr("bench-service"));
    service_.RegisterMessageHandler(ZVGatewayProtocolText, &link_);
    try {
      monitor_.Connect();
      service_.Connect();
      // The service learns nothing of its own address: the stand-in tells.
      ZVGatewayAddress address;
      if (!standIn_.AddressOf("bench-service", address)) return;
      transport_ = std::make_unique<ZXRGatewayTransport>(&monitor_, address);
      ready_ = true;
    } catch (const ZVException&) {
    }
  }
  ~BenchRelay() {
    transport_.reset();
    monitor_.Stop();
    service_.Stop();
  }

  RelayStandIn standIn_{""};
  bool ready_ = false;
  ZVGatewayConnection monitor_;
  ZVGatewayConnection service_;
  ServiceLink link_;
  std::unique_ptr<ZXRGatewayTransport> transport_;
};

// The service's relay link on a stand-in that answers posts 50 ms late, and
// a monitor it admitted.
class SlowRelay {
 public:
  static constexpr const char* kPrivateKey = "519b423d715f8b581f4fa8ee59f4771a5b44c8130b4e3eacca54a56dda72b464";

  static SlowRelay& Get() {
    static SlowRelay relay;
    return relay;
  }
  bool Ready() const { return ready_; }
  ZXRTransport& Transport() { return *transport_; }
  // Strangers send the service rate frames a second for that many seconds.
  void Flood(int rate, int seconds) {
    standIn_.Control(CStrFormat("/test/flood?ticket=bench-slow-service&rate=%d&seconds=%d", rate, seconds), true);
  }

 private:
  SlowRelay() {
    if (standIn_.Host().IsEmpty()) return;
    ZVRelayLinkEnvironment environment;
    environment.configuration = [] { return std::make_unique<GlobalConfig>(); };
    environment.login = [](const GlobalConfig&, ZVRelayLogin& out) {
      out.ticket = "bench-slow-service";
      out.keys = {GetECPublicKeyText(CStr(kPrivateKey))};
      return true;
    };
    const CStr host = standIn_.Host();
    environment.relayHost = [host](const CStr&) { return host; };
    environment.hostDetails = [](CStr& name, CStr& ip) {
      name = "bench";
      ip = "192.0.2.1";
    };
    link_ = std::make_unique<ZXRServiceGatewayConnection>(dispatcher_, environment);
    ZVGatewayTiming timing;
    timing.replyWaitStepMs = 20;
    timing.connectWaitStepMs = 20;
    link_->SetTiming(timing);
    monitor_.SetRelayHost(host);
    monitor_.SetTiming(timing);
    monitor_.SetTicket(CStr("bench-slow-monitor"));
    monitor_.RegisterMessageHandler(ZVGatewayProtocolMatchmaker, &answers_);
    try {
      int32_t delay = 0;
      if (!link_->AttemptToConnect(delay)) return;
      monitor_.Connect();
      ZVGatewayAddress service;
      if (!standIn_.AddressOf("bench-slow-service", service) || !Admit(service)) return;
      transport_ = std::make_unique<ZXRGatewayTransport>(&monitor_, service);
      ready_ = true;
    } catch (const ZVException&) {
    }
  }
  ~SlowRelay() {
    transport_.reset();
    monitor_.Stop();
    if (link_) link_->Shutdown();
  }
  // The handshake: hello, then the challenge signed with the account's key;
  // true when the link lists the monitor as its guest.
  bool Admit(const ZVGatewayAddress& service) {
    ZVGatewayMessage hello(service, ZVGatewayProtocolMatchmaker, 8, CStr("hello"));
    monitor_.SendMessageW(hello);
    const CStr challenge = answers_.Next();
    ZXMLDocument document;
    if (document.Parse(challenge.c_str(), false) != 1 || document.GetRoot() == nullptr) return false;
    ZXRStruct members;
    members.DeserializeFrom(document.GetRoot());
    if (members.Find("signThis") == nullptr) return false;
    uint8_t nonce[ZVMatchmaker::kNonceBytes];
    HexDecode(members.LookupValue("signThis")->GetString().c_str(), nonce, sizeof nonce);
    uint8_t digest[32];
    ZVMatchmaker::GuestDigest(nonce, digest);
    ECCKeyManager keys;
    const CStr key(kPrivateKey);
    keys.SetKey(GetECPublicKeyText(key), &key);
    ZXRStruct response;
    response.AddStringMember("signature", keys.Sign(digest, sizeof digest).c_str());
    CStr text;
    response.SerializeTo(text);
    ZVGatewayMessage signedResponse(service, ZVGatewayProtocolMatchmaker, 10, text);
    monitor_.SendMessageW(signedResponse);
    answers_.Next();  // the verdict
    ZVGatewayAddress self;
    return standIn_.AddressOf("bench-slow-monitor", self) && link_->GetMatchmaker().IsGuest(self);
  }

  // The handshake's answers, which come as messages of their own kinds.
  class Answers : public ZVGatewayMessageHandler {
   public:
    void OnGatewayMessage(ZVGatewayConnection&, ZVGatewayMessage& message) override {
      std::lock_guard<std::mutex> hold(lock_);
      texts_.push_back(message.contents);
      arrived_.notify_all();
    }
    // The next answer; empty after 30 s without one.
    CStr Next() {
      std::unique_lock<std::mutex> hold(lock_);
      if (!arrived_.wait_for(hold, std::chrono::seconds(30), [this] { return !texts_.empty(); })) return CStr();
      const CStr text = texts_.front();
      texts_.pop_front();
      return text;
    }

   private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::deque<CStr> texts_;
  };

  RelayStandIn standIn_{"--send-delay 0.05"};
  Answers answers_;
  bool ready_ = false;
  ZXRDispatcher dispatcher_;
  std::unique_ptr<ZXRServiceGatewayConnection> link_;
  ZVGatewayConnection monitor_;
  std::unique_ptr<ZXRGatewayTransport> transport_;
};

struct LocalService {
  static LocalService& Get() {
    static LocalService service;
    return service;
  }
  ZXRDispatcher dispatcher;
  SizeCallable target;
  LoopbackHTTPServer server{LoopbackXmlRpcHandler(dispatcher, &target)};
  ZXRHTTPTransport transport{"127.0.0.1", server.Port()};
};

const std::string& Value(bool random, size_t length) {
  static std::string text, letters;
  std::string& value = random ? letters : text;
  if (value.size() == length) return value;
  value.clear();
  std::mt19937 generator(5);
  for (uint32_t i = 0; value.size() < length; ++i) {
    if (random) {
      value.push_back(static_cast<char>('a' + generator() % 26));
    } else {
      value += "file " + std::to_string(i * 2654435761u % 100000) + " of the backup set, offset " +
               std::to_string(i * 97) + "\n";
    }
  }
  value.resize(length);
  return value;
}

void Call(benchmark::State& state, ZXRTransport& transport, const std::string& value) {
  for (auto _ : state) {
    ZXRMethodCall call("bench.Size");
    call.AddParam("value", value.c_str());
    call.Finish();
    ZXRMethodResponse response;
    try {
      transport.Perform(call, response, 60);
    } catch (const ZVException& e) {
      state.SkipWithError(e.GetErrorDetails().c_str());
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(value.size()));
}

void BM_HTTPTransportSmallCall(benchmark::State& state) { Call(state, LocalService::Get().transport, "ping"); }
void BM_HTTPTransport1MB(benchmark::State& state) {
  Call(state, LocalService::Get().transport, Value(state.range(0) != 0, 1 << 20));
}
void BM_RelaySmallCall(benchmark::State& state) {
  if (!BenchRelay::Get().Ready()) return state.SkipWithError("relay stand-in did not start");
  Call(state, BenchRelay::Get().Transport(), "ping");
}
void BM_Relay1MB(benchmark::State& state) {
  if (!BenchRelay::Get().Ready()) return state.SkipWithError("relay stand-in did not start");
  Call(state, BenchRelay::Get().Transport(), Value(state.range(0) != 0, 1 << 20));
}

// Guest calls a second over the slow relay; strangers:1 while strangers
// flood the service (20 frames a second, for longer than the case runs).
void BM_RelayGuestCalls(benchmark::State& state) {
  SlowRelay& relay = SlowRelay::Get();
  if (!relay.Ready()) return state.SkipWithError("slow relay stand-in or handshake failed");
  if (state.range(0) != 0) relay.Flood(20, 120);
  for (auto _ : state) {
    ZXRMethodCall call("Ping");
    call.Finish();
    ZXRMethodResponse response;
    try {
      relay.Transport().Perform(call, response, 60);
    } catch (const ZVException& e) {
      state.SkipWithError(e.GetErrorDetails().c_str());
      return;
    }
  }
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_HTTPTransportSmallCall)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HTTPTransport1MB)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RelaySmallCall)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Relay1MB)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Without strangers first: the flood of the second case outlives it.
BENCHMARK(BM_RelayGuestCalls)->ArgName("strangers")->Arg(0)->Arg(1)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
