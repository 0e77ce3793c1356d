// Throughput of the digests every backed-up byte passes through: MD5 of
// uploads and files, and the rolling fingerprint of the block cutter. Bytes
// per second per thread are reported by SetBytesProcessed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/MD5Digest.h"
#include "core/RabinPolynomial.h"

namespace {

std::vector<uint8_t> RandomBuffer(size_t size) {
  std::mt19937_64 rng(42);
  std::vector<uint8_t> buffer(size);
  for (uint8_t& b : buffer) b = static_cast<uint8_t>(rng());
  return buffer;
}

// MD5 of a stream fed in pieces of range(0) bytes, finished every 1 MiB.
void BM_MD5Update(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  const std::vector<uint8_t> buffer = RandomBuffer(1 << 20);
  MD5Digest digest;
  CStr hex;
  for (auto _ : state) {
    for (size_t at = 0; at < buffer.size(); at += piece) digest.Update(buffer.data() + at, piece);
    benchmark::DoNotOptimize(digest.Finish(hex).c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_MD5Update)->Arg(1024)->Arg(16384)->Arg(65536)->ThreadRange(1, 8)->UseRealTime();

// The fingerprint of every byte of a 1 MiB buffer, as the block cutter
// computes it.
void BM_RabinSlide8(benchmark::State& state) {
  const std::vector<uint8_t> buffer = RandomBuffer(1 << 20);
  // On the heap, as a member of the cutter would be.
  const auto rabin = std::make_unique<RabinPolynomial>();
  for (auto _ : state) {
    uint64_t mix = 0;
    for (uint8_t b : buffer) mix ^= rabin->Slide8(b);
    benchmark::DoNotOptimize(mix);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_RabinSlide8)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
