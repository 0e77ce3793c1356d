// The block cutter over 256 MiB of random data, beside its baseline in the
// same run:
//   - BM_Cutter/small and BM_Cutter/media: RabinBoundaryFunction with the
//     small (14,843/17,432/90,406) and the media (231,936/272,384/1,412,608)
//     block sizes, fed in pieces of 1 MiB as a backup feeds it, every block
//     taken;
//   - BM_CutterMD5: the small block sizes with the MD5 of every block, as
//     the backup's deduplication step takes it (one reused digest context;
//     goal: >= 400 MB/s on one core);
//   - BM_Slide8: core's RabinPolynomial::Slide8 alone over every byte of the
//     same buffer.
// Goal: the cutter at least as fast as Slide8 alone (ratio >= 1.0), because
// the first minSize - 128 bytes of each block are copied without hashing.
// blocks_per_run counts the blocks one pass cuts. Run with repetitions and
// interleaving and compare the "min" rows:
//   bench_cutter --benchmark_repetitions=7
//                --benchmark_enable_random_interleaving=true
//                --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "backup/BlockBackupConstants.h"
#include "backup/RabinBoundaryFunction.h"
#include "core/RabinPolynomial.h"
#include "core/MD5Digest.h"

namespace {

// The fastest repetition: on a shared machine the others mostly measure the
// neighbours.
double Fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

constexpr size_t kBufferSize = size_t{256} << 20;
constexpr uint32_t kPieceSize = 1 << 20;

const std::vector<uint8_t>& Buffer() {
  static const std::vector<uint8_t> buffer = [] {
    std::vector<uint8_t> v(kBufferSize);
    std::mt19937_64 rng(42);
    for (size_t i = 0; i + 8 <= v.size(); i += 8) {
      const uint64_t r = rng();
      for (int k = 0; k < 8; ++k) v[i + static_cast<size_t>(k)] = static_cast<uint8_t>(r >> (8 * k));
    }
    return v;
  }();
  return buffer;
}

void BM_Cutter(benchmark::State& state) {
  const std::vector<uint8_t>& buffer = Buffer();
  const BlockParameters p = state.range(0) != 0 ? BlockBackupConstantsV1::kMediaBlocks : BlockBackupConstantsV1::kOtherBlocks;
  const auto cutter = std::make_unique<RabinBoundaryFunction>();
  int64_t blocks = 0;
  for (auto _ : state) {
    cutter->SetParameters(p.minimum, p.average, p.maximum);
    cutter->Reset();
    blocks = 0;
    uint64_t mix = 0;
    for (size_t at = 0; at < buffer.size(); at += kPieceSize) {
      const uint8_t* data = buffer.data() + at;
      uint32_t length = kPieceSize;
      while (cutter->Feed(data, length)) {
        int32_t taken = 0;
        mix ^= *cutter->TakeBlock(taken);
        mix += static_cast<uint64_t>(taken);
        ++blocks;
      }
    }
    int32_t taken = 0;
    cutter->TakeBlock(taken);
    if (taken > 0) ++blocks;
    benchmark::DoNotOptimize(mix);
  }
  state.counters["blocks_per_run"] = static_cast<double>(blocks);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_Cutter)
    ->ArgName("media")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);

void BM_CutterMD5(benchmark::State& state) {
  const std::vector<uint8_t>& buffer = Buffer();
  const BlockParameters p = BlockBackupConstantsV1::kOtherBlocks;
  const auto cutter = std::make_unique<RabinBoundaryFunction>();
  MD5Digest digester;
  for (auto _ : state) {
    cutter->SetParameters(p.minimum, p.average, p.maximum);
    cutter->Reset();
    uint8_t digest[16] = {};
    uint64_t mix = 0;
    auto take = [&] {
      int32_t taken = 0;
      const uint8_t* block = cutter->TakeBlock(taken);
      if (taken == 0) return;
      digester.DigestOf(block, static_cast<size_t>(taken), digest);
      mix ^= digest[0];
    };
    for (size_t at = 0; at < buffer.size(); at += kPieceSize) {
      const uint8_t* data = buffer.data() + at;
      uint32_t length = kPieceSize;
      while (length > 0) {
        if (cutter->Feed(data, length)) take();
      }
    }
    take();
    benchmark::DoNotOptimize(mix);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_CutterMD5)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);

void BM_Slide8(benchmark::State& state) {
  const std::vector<uint8_t>& buffer = Buffer();
  // On the heap, as a member of the cutter is.
  const auto rabin = std::make_unique<RabinPolynomial>();
  for (auto _ : state) {
    uint64_t mix = 0;
    for (uint8_t b : buffer) mix ^= rabin->Slide8(b);
    benchmark::DoNotOptimize(mix);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_Slide8)->Unit(benchmark::kMillisecond)->UseRealTime()->ComputeStatistics("min", Fastest);

}  // namespace
