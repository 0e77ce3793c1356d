// The service's local endpoint under load: "Ping" calls over kept
// connections from 1, 8 and 50 clients at once, through ZVServiceServer and,
// in the same run, through the loopback test server around the same
// dispatcher (tests/support/LoopbackHTTPServer.h, one thread per connection).
//
// Counters per client count: calls per second of each ("dav_calls_per_s",
// "loopback_calls_per_s") and their ratio ("vs_loopback"; goal at least 0.8
// at 8 clients), the p50 and p99 latency of one call in microseconds, and
// the failed calls of ours ("dav_failed"; goal 0 at 50 clients).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "service/ZVServiceRequestHandler.h"
#include "service/ZVServiceServer.h"
#include "tests/support/LoopbackHTTPServer.h"

namespace {

constexpr int kCallsPerClient = 200;
constexpr const char* kToken = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

class PingTarget : public ZXRCallable {
 public:
  void HandleMethodCall(ZXRDispatcher&, ZXRMethodCall&, ZXRMethodResponse& response) override {
    response.AddParam("return", "pong");
  }
};

// One kept connection that posts the call and reads each answer whole.
class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<uint16_t>(port));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }

  // True when a 200 answer holding "pong" came back.
  bool Call(const std::string& request) {
    if (fd_ < 0) return false;
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
    std::string in;
    size_t headEnd = std::string::npos;
    size_t total = 0;
    char piece[8192];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10000) <= 0) return false;
      const ssize_t n = recv(fd_, piece, sizeof piece, 0);
      if (n <= 0) return false;
      in.append(piece, static_cast<size_t>(n));
      if (headEnd == std::string::npos && (headEnd = in.find("\r\n\r\n")) != std::string::npos) {
        const size_t at = in.find("Content-Length: ");
        if (at == std::string::npos || at > headEnd) return false;
        total = headEnd + 4 + std::strtoul(in.c_str() + at + 16, nullptr, 10);
      }
      if (headEnd != std::string::npos && in.size() >= total) {
        return in.compare(0, 12, "HTTP/1.1 200") == 0 && in.find("pong", headEnd) != std::string::npos;
      }
    }
  }

 private:
  int fd_ = -1;
};

struct Round {
  double seconds = 0;
  std::vector<double> latenciesUs;
  int failed = 0;
};

// clients threads, each with its own kept connection, make kCallsPerClient
// calls.
Round RunRound(int port, int clients, const std::string& request) {
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::atomic<int> failed{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      Client client(port);
      std::vector<double>& mine = latencies[static_cast<size_t>(c)];
      mine.reserve(kCallsPerClient);
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kCallsPerClient; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!client.Call(request)) failed.fetch_add(1);
        mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
      }
    });
  }
  while (ready.load() < clients) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  go.store(true);
  for (std::thread& t : threads) t.join();
  Round round;
  round.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (auto& l : latencies) round.latenciesUs.insert(round.latenciesUs.end(), l.begin(), l.end());
  round.failed = failed.load();
  return round;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1))];
}

void BM_PingCalls(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  ZXRDispatcher dispatcher;
  PingTarget target;
  ZVDispatcherRequestHandler handler(dispatcher, &target);
  ZVServiceServer ours(&handler, CStr(kToken));
  ours.Open(0);
  LoopbackHTTPServer baseline(LoopbackXmlRpcHandler(dispatcher, &target));

  ZXRMethodCall call("Ping");
  call.Finish();
  const std::string body(call.GetText().c_str(), call.GetText().Length());
  const std::string request = std::string("POST /xmlrpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\n") +
                              "X-Zorvik-Token: " + kToken + "\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;

  Round dav, loopback;
  for (auto _ : state) {
    // Alternating which server goes first spreads the machine's noise.
    const bool oursFirst = (state.iterations() % 2) == 0;
    const Round first = RunRound(oursFirst ? ours.GetListeningPort(0) : baseline.Port(), clients, request);
    const Round second = RunRound(oursFirst ? baseline.Port() : ours.GetListeningPort(0), clients, request);
    const Round& a = oursFirst ? first : second;
    const Round& b = oursFirst ? second : first;
    dav.seconds += a.seconds;
    dav.failed += a.failed;
    dav.latenciesUs.insert(dav.latenciesUs.end(), a.latenciesUs.begin(), a.latenciesUs.end());
    loopback.seconds += b.seconds;
    loopback.failed += b.failed;
    loopback.latenciesUs.insert(loopback.latenciesUs.end(), b.latenciesUs.begin(), b.latenciesUs.end());
  }
  const double davRate = static_cast<double>(dav.latenciesUs.size()) / dav.seconds;
  const double loopbackRate = static_cast<double>(loopback.latenciesUs.size()) / loopback.seconds;
  state.counters["dav_calls_per_s"] = davRate;
  state.counters["loopback_calls_per_s"] = loopbackRate;
  state.counters["vs_loopback"] = davRate / loopbackRate;
  state.counters["dav_p50_us"] = Percentile(dav.latenciesUs, 0.5);
  state.counters["dav_p99_us"] = Percentile(dav.latenciesUs, 0.99);
  state.counters["loopback_p50_us"] = Percentile(loopback.latenciesUs, 0.5);
  state.counters["loopback_p99_us"] = Percentile(loopback.latenciesUs, 0.99);
  state.counters["dav_failed"] = dav.failed;
  state.counters["loopback_failed"] = loopback.failed;
  ours.Stop();
}

}  // namespace

BENCHMARK(BM_PingCalls)->Arg(1)->Arg(8)->Arg(50)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
