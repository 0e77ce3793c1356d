// Loopback throughput of the HTTP client, up and down, plain and TLS, with
// and without deflate, with a limiter pair attached but off. The servers are
// the test servers (tests/support/net_test_servers.sh), started in a
// temporary folder for the run and stopped at its end. The peer is a Python
// server, so these figures bound the client from below; compare them with
// the curl command line against the same server.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "core/CStr.h"
#include "net/ZorvikHTTP.h"

namespace {

class BenchServers {
 public:
  static BenchServers& Get() {
    static BenchServers servers;
    return servers;
  }
  bool Ready() const { return !ports_.empty(); }
  CStr Host(const char* name) const { return CStrFormat("127.0.0.1:%s", ports_.at(name).c_str()); }

 private:
  BenchServers() {
    char pattern[] = "/tmp/zorvik-bench-http-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    if (std::system(Script("start").c_str()) != 0) return;
    std::ifstream file(folder_ + "/ports.env");
    std::string line;
    while (std::getline(file, line)) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos) ports_[line.substr(0, equals)] = line.substr(equals + 1);
    }
    ZorvikHTTP::SetExtraCAFile(CStr((folder_ + "/ca.pem").c_str()));
  }
  ~BenchServers() {
    if (folder_.empty()) return;
    std::system(Script("stop").c_str());
    std::system(("rm -rf '" + folder_ + "'").c_str());
  }
  std::string Script(const char* action) const {
    return std::string(ZORVIK_SOURCE_DIR "/tests/support/net_test_servers.sh ") + action + " '" + folder_ +
           "' > /dev/null";
  }

  std::string folder_;
  std::map<std::string, std::string> ports_;
};

void Discard(const char*, uint32_t, const TransferInfo&) {}

// A body source of n bytes of text that deflates about 4:1, copied from one
// prepared block so that making the body costs next to nothing.
struct GeneratedSource {
  int64_t remaining;
  int64_t offset = 0;

  static const CStr& Block() {
    static const CStr block = [] {
      CStr text;
      for (uint32_t i = 0; text.Length() < (1u << 20); ++i) {
        text.AppendFormat("%08x file chunk %u of the backup set, offset %u\n", i * 2654435761u, i % 4093, i * 97);
      }
      return text;
    }();
    return block;
  }
  static bool Read(char* buffer, uint32_t& count, uint32_t maximum, void* self) {
    auto& source = *static_cast<GeneratedSource*>(self);
    const CStr& block = Block();
    const int64_t at = source.offset % block.Length();
    count = static_cast<uint32_t>(std::min<int64_t>({maximum, source.remaining, block.Length() - at}));
    std::memcpy(buffer, block.c_str() + at, count);
    source.remaining -= count;
    source.offset += count;
    return true;
  }
};

constexpr int64_t kBytes = 64 << 20;

// A client as the storage stack sets it up: the connection kept between
// requests and a limiter pair attached but off.
struct BenchClient {
  BenchClient() {
    http.bandwidthLimiters = &limitersOff;
    http.reuseConnection = true;
  }
  ZorvikHTTP http;
  BandwidthLimiterPair limitersOff;
};

// The host of the plain or the TLS server; empty (and the benchmark skipped)
// when the servers did not start.
CStr ServerHost(benchmark::State& state, bool useSSL) {
  BenchServers& servers = BenchServers::Get();
  if (servers.Ready()) return servers.Host(useSSL ? "TLS" : "PLAIN");
  state.SkipWithError("test servers did not start");
  return CStr();
}

void Download(benchmark::State& state, bool useSSL) {
  const CStr host = ServerHost(state, useSSL);
  if (host.IsEmpty()) return;
  BenchClient client;
  const CStr path = CStrFormat("/bytes?n=%lld", static_cast<long long>(kBytes));
  for (auto _ : state) {
    ZorvikHTTPResult result;
    client.http.MakeRequest(result, useSSL, ZorvikHTTP::kGet, host.c_str(), path.c_str(), nullptr, 20, nullptr, nullptr,
                            Discard);
    if (result.bytesReceived != kBytes) state.SkipWithError("short download");
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void Upload(benchmark::State& state, bool useSSL, bool compress) {
  const CStr host = ServerHost(state, useSSL);
  if (host.IsEmpty()) return;
  BenchClient client;
  const int64_t bytes = compress ? kBytes / 8 : kBytes;
  for (auto _ : state) {
    ZorvikHTTPResult result;
    GeneratedSource source{bytes};
    client.http.MakeRequest(result, useSSL, ZorvikHTTP::kPut, host.c_str(), "/sink", nullptr, 20, &source, nullptr,
                            nullptr, GeneratedSource::Read, bytes, nullptr, compress);
    if (result.status != 200 || result.bytesSent != bytes) state.SkipWithError("upload failed");
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_DownloadPlain(benchmark::State& state) { Download(state, false); }
void BM_DownloadTLS(benchmark::State& state) { Download(state, true); }
void BM_UploadPlain(benchmark::State& state) { Upload(state, false, false); }
void BM_UploadTLS(benchmark::State& state) { Upload(state, true, false); }
void BM_UploadPlainDeflated(benchmark::State& state) { Upload(state, false, true); }
void BM_UploadTLSDeflated(benchmark::State& state) { Upload(state, true, true); }

BENCHMARK(BM_DownloadPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadTLS)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadTLS)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadPlainDeflated)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadTLSDeflated)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
