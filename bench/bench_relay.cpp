// ZXR calls over the two transports: the round trip of a small call and the
// throughput of a 1 MB call, over the local HTTP transport (a loopback server
// in this process wrapping the dispatcher) and over the relay: monitor and
// service connections on the relay stand-in (tests/support/
// relay_test_server.py, a Python server with TLS, started in a temporary
// folder for the run with the test CA of tests/support/net_test_servers.sh).
// The relay figures include the stand-in's own cost; the 1 MB call goes as
// text that deflates about 4:1 ("text") or as random letters ("random").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "core/CStr.h"
#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "net/ZVGatewayConnection.h"
#include "net/ZXRGatewayTransport.h"
#include "net/ZXRHTTPTransport.h"
#include "net/ZorvikHTTP.h"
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
    char pattern[] = "/tmp/zorvik-bench-relay-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    if (std::system(NetScript("start").c_str()) != 0) return;
    if (std::system(RelayScript("start").c_str()) != 0) return;
    std::ifstream file(folder_ + "/relay/relay.env");
    std::string line;
    std::getline(file, line);
    if (line.rfind("RELAY=", 0) != 0) return;
    ZorvikHTTP::SetExtraCAFile(CStr((folder_ + "/ca.pem").c_str()));
    const CStr host = CStrFormat("127.0.0.1:%s", line.c_str() + 6);
    ZVGatewayTiming timing;
    timing.replyWaitStepMs = 50;
    timing.connectWaitStepMs = 20;
    for (auto* party : {&monitor_, &service_}) {
      party->SetRelayHost(host);
      party->SetTiming(timing);
    }
    monitor_.SetTicket(CStr("bench-monitor"));
    service_.SetTicket(CStr("bench-service"));
    service_.RegisterMessageHandler(ZVGatewayProtocolText, &link_);
    try {
      monitor_.Connect();
      service_.Connect();
      // The service learns nothing of its own address: the stand-in tells.
      ZorvikHTTP http;
      http.verboseTrace = false;
      ZorvikHTTPResult result;
      http.MakeRequest(result, true, ZorvikHTTP::kGet, host.c_str(), "/test/address?ticket=bench-service", nullptr, 10);
      ZVGatewayAddress address;
      if (!address.FromHex(result.body.c_str(), result.body.Length())) return;
      transport_ = std::make_unique<ZXRGatewayTransport>(&monitor_, address);
      ready_ = true;
    } catch (const ZVException&) {
    }
  }
  ~BenchRelay() {
    transport_.reset();
    monitor_.Stop();
    service_.Stop();
    if (folder_.empty()) return;
    std::system(RelayScript("stop").c_str());
    std::system(NetScript("stop").c_str());
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  std::string NetScript(const char* action) const {
    return std::string(ZORVIK_SOURCE_DIR "/tests/support/net_test_servers.sh ") + action + " '" + folder_ +
           "' > /dev/null";
  }
  std::string RelayScript(const char* action) const {
    return std::string("python3 " ZORVIK_SOURCE_DIR "/tests/support/relay_test_server.py ") + action + " '" + folder_ +
           "/relay'" + (std::string(action) == "start" ? " --certs '" + folder_ + "'" : "") + " > /dev/null";
  }

  std::string folder_;
  bool ready_ = false;
  ZVGatewayConnection monitor_;
  ZVGatewayConnection service_;
  ServiceLink link_;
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

BENCHMARK(BM_HTTPTransportSmallCall)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_HTTPTransport1MB)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RelaySmallCall)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Relay1MB)->ArgName("random")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
