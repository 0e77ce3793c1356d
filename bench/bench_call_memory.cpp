// Resident memory of the service's local endpoint after rounds of large
// calls: 10 rounds of 50 calls at once, each a "Ping" that inflates to 60 MiB
// (about 60 KiB on the wire), against the dispatcher's default limits, as a
// token holder could send them.
//
// Counters: the resident memory when idle (the endpoint started and one
// small call answered, "idle_MiB"), after the last round ("after_MiB"), its
// peak during the rounds ("peak_MiB"), the ratio after/idle, and how many
// calls were answered and refused. Goal: after_MiB under 512. The service's
// start-up settings are applied first (ApplyServiceEndpoints over an empty
// data folder: the default limits), as the program applies them.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMemory.h"
#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "service/ServiceEndpoints.h"
#include "service/ZVServiceRequestHandler.h"
#include "service/ZVServiceServer.h"

namespace {

constexpr const char* kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
constexpr int kRounds = 10;
constexpr int kCallsAtOnce = 50;
constexpr size_t kInflatedBytes = size_t{60} << 20;

class PongTarget : public ZXRCallable {
 public:
  void HandleMethodCall(ZXRDispatcher&, ZXRMethodCall&, ZXRMethodResponse& response) override {
    response.AddParam("return", "pong");
  }
};

std::string Request(const std::string& body, bool deflated) {
  std::string r = "POST /xmlrpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nX-Zorvik-Token: ";
  r += kToken;
  r += "\r\n";
  if (deflated) r += "Content-Encoding: deflate\r\n";
  r += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return r;
}

// A Ping whose attribute makes the call kInflatedBytes long, deflated.
std::string LargeRequest() {
  ZXRMethodCall call("Ping");
  call.Finish();
  std::string text(call.GetText().c_str(), call.GetText().Length());
  text.insert(text.find("<params") + 7, " a=\"" + std::string(kInflatedBytes, 'a') + "\"");
  uLongf size = compressBound(text.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), text.size(),
            Z_BEST_COMPRESSION);
  out.resize(size);
  return Request(out, true);
}

std::string SmallRequest() {
  ZXRMethodCall call("Ping");
  call.Finish();
  return Request(std::string(call.GetText().c_str(), call.GetText().Length()), false);
}

// Sends request on a new connection and reads until the server closes it:
// 1 for an answer holding "pong", 0 for any other answer, -1 for none.
int Call(int port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int result = -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    std::string in;
    char piece[8192];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 120000) <= 0) break;
      const ssize_t n = recv(fd, piece, sizeof piece, 0);
      if (n <= 0) break;
      in.append(piece, static_cast<size_t>(n));
    }
    if (in.compare(0, 12, "HTTP/1.1 200") == 0) result = in.find("pong") != std::string::npos ? 1 : 0;
  }
  close(fd);
  return result;
}

double MiB(long kib) { return static_cast<double>(kib) / 1024.0; }

void BM_LargeCallRounds(benchmark::State& state) {
  char folder[] = "/tmp/bench_call_memory.XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  ApplyServiceEndpoints(CStr(folder));
  rmdir(folder);
  for (auto _ : state) {
    ZXRDispatcher dispatcher;
    PongTarget target;
    ZVDispatcherRequestHandler handler(dispatcher, &target);
    ZVServiceServer server(&handler, CStr(kToken));
    server.Open(0);
    const int port = server.GetListeningPort(0);
    const std::string small = SmallRequest();
    const std::string large = LargeRequest();
    if (Call(port, small) != 1) state.SkipWithError("the endpoint does not answer");
    const long idle = bench::StatusKiB("VmRSS:");
    std::atomic<int> answered{0};
    std::atomic<int> refused{0};
    std::atomic<int> unanswered{0};
    for (int round = 0; round < kRounds; ++round) {
      std::vector<std::thread> callers;
      for (int i = 0; i < kCallsAtOnce; ++i) {
        callers.emplace_back([&] {
          const int r = Call(port, large);
          (r == 1 ? answered : r == 0 ? refused : unanswered).fetch_add(1);
        });
      }
      for (std::thread& t : callers) t.join();
    }
    const long after = bench::StatusKiB("VmRSS:");
    const long peak = bench::StatusKiB("VmHWM:");
    server.Stop();
    state.counters["idle_MiB"] = MiB(idle);
    state.counters["after_MiB"] = MiB(after);
    state.counters["peak_MiB"] = MiB(peak);
    state.counters["after_vs_idle"] = idle > 0 ? static_cast<double>(after) / static_cast<double>(idle) : 0;
    state.counters["answered"] = answered.load();
    state.counters["refused"] = refused.load();
    state.counters["unanswered"] = unanswered.load();
    const ZorvikMemoryBudget& budget = dispatcher.GetMemoryBudget();
    state.counters["budget_peak_MiB"] = static_cast<double>(budget.GetPeak()) / (1 << 20);
    state.counters["waits"] = static_cast<double>(budget.GetWaits());
    state.counters["gave_up"] = static_cast<double>(budget.GetGiveUps());
  }
}
BENCHMARK(BM_LargeCallRounds)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
