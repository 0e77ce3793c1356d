// Throughput of the transfer cipher every encrypted upload and download
// passes through: AES-256 in counter mode over blocks of 1 MiB and 4 KiB on
// one core, the cipher set up once as for one transfer. The baseline is
// `openssl speed -evp aes-256-ctr` with the same block size, run on the same
// machine in the same run; each result carries its ratio to it as the
// counter "vs_openssl" (goal: at least 0.9 on 1 MiB blocks).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "onlinedisk/types/ActiveOperation.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

// Bytes per second `openssl speed` reaches on blocks of size bytes (one
// second of measurement); 0 when it cannot be run.
double OpenSSLSpeed(int64_t size) {
  static std::mutex lock;
  static std::map<int64_t, double> measured;
  std::lock_guard<std::mutex> hold(lock);
  const auto found = measured.find(size);
  if (found != measured.end()) return found->second;

  // A fixed command line: nothing from outside reaches the shell.
  const std::string command = "openssl speed -evp aes-256-ctr -bytes " + std::to_string(size) +
                              " -seconds 1 -mr 2>/dev/null";
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
  }
  // "+F:<n>:AES-256-CTR:<bytes per second>"
  double speed = 0;
  const size_t line = output.find("+F:");
  const size_t name = line == std::string::npos ? line : output.find(':', line + 3);
  const size_t value = name == std::string::npos ? name : output.find(':', name + 1);
  if (value != std::string::npos) speed = std::strtod(output.c_str() + value + 1, nullptr);
  measured[size] = speed;
  return speed;
}

// EncryptData over a buffer of range(0) bytes, again and again, as one
// transfer does block after block.
void BM_EncryptDataAES256CTR(benchmark::State& state) {
  const int64_t size = state.range(0);
  const double baseline = OpenSSLSpeed(size);
  std::vector<char> buffer(static_cast<size_t>(size), 'x');
  ActiveOperation operation;
  operation.Start(otWrite, "/bench/file", nullptr, 0);
  operation.InitCipher("a master key of the usual forty-four characters", "0123456789abcdef0123456789abcdef",
                       kCipherAES256CTR);
  for (auto _ : state) {
    operation.EncryptData(buffer.data(), static_cast<uint32_t>(size));
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["openssl_bytes_per_second"] = baseline;
  // size / baseline per iteration, as a rate: our bytes per second over
  // OpenSSL's.
  state.counters["vs_openssl"] = benchmark::Counter(baseline > 0 ? static_cast<double>(size) / baseline : 0,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EncryptDataAES256CTR)->Arg(1 << 20)->Arg(4096)->UseRealTime();

}  // namespace
