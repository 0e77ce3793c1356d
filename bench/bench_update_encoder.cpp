// Speed and memory of the block-level update encoder on a large file: MB/s
// of file data encoded, the encoder's own peak buffer bytes (both buffers
// and the block table) and the process's peak resident size. The file is
// generated on the fly, so it occupies no memory of its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/MD5Digest.h"
#include "core/ZXMLDocument.h"
#include "net/UpdateFileInfo.h"
#include "net/UpdateInfo.h"

namespace {

constexpr int64_t kFileSize = 256ll << 20;
constexpr int32_t kBlockSize = 8192;
constexpr int32_t kHashSize = 8;

uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// The file: pseudo-random bytes; every changeEvery-th block (0: none) and,
// when all is set, every block comes from another stream.
struct GeneratedFile {
  int64_t size;
  int64_t changeEvery;
  int64_t at = 0;
};

void Generate(const GeneratedFile& file, int64_t position, char* out, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const int64_t p = position + i;
    const bool changed = file.changeEvery > 0 && (p / kBlockSize) % file.changeEvery == 0;
    const uint64_t word = Mix(static_cast<uint64_t>(p / 8) ^ (changed ? 0xabcdef1234ull : 0));
    out[i] = static_cast<char>(word >> (8 * (p % 8)));
  }
}

bool ReadGenerated(char* buffer, uint32_t& count, uint32_t maximum, void* context) {
  auto& file = *static_cast<GeneratedFile*>(context);
  count = static_cast<uint32_t>(std::min<int64_t>(maximum, file.size - file.at));
  Generate(file, file.at, buffer, count);
  file.at += count;
  return count > 0;
}

// The server's description of the unchanged file.
void DescribeStored(UpdateInfo& info) {
  std::string table;
  std::vector<char> block(kBlockSize);
  GeneratedFile old{kFileSize, 0};
  int32_t blocks = 0;
  for (int64_t at = 0; at < kFileSize; at += kBlockSize, ++blocks) {
    const auto length = static_cast<uint32_t>(std::min<int64_t>(kBlockSize, kFileSize - at));
    Generate(old, at, block.data(), length);
    const uint32_t weak = ComputeWeakChecksum(block.data(), length);
    const char big[4] = {static_cast<char>(weak >> 24), static_cast<char>(weak >> 16), static_cast<char>(weak >> 8),
                         static_cast<char>(weak)};
    table.append(big, 4);
    uint8_t strong[16];
    info.ComputeStrongHash(block.data(), length, strong);
    table.append(reinterpret_cast<char*>(strong), kHashSize);
  }
  const std::string xml = "<updateinfo><filesize>" + std::to_string(kFileSize) + "</filesize><blocksize>" +
                          std::to_string(kBlockSize) + "</blocksize><numblocks>" + std::to_string(blocks) +
                          "</numblocks><hashsize>" + std::to_string(kHashSize) +
                          "</hashsize><hashseed>0</hashseed></updateinfo>";
  ZXMLDocument document;
  document.Parse(xml.c_str(), false);
  if (!ParseUpdateInfo(info, document, CStr(table))) std::abort();
}

// range(0): every n-th block changed; 1 means every block (nothing matches).
void BM_UpdateEncoder(benchmark::State& state) {
  UpdateInfo info;
  DescribeStored(info);
  std::vector<char> piece(65536);
  uint64_t peak = 0;
  int64_t bodyBytes = 0;
  for (auto _ : state) {
    GeneratedFile file{kFileSize, state.range(0)};
    UpdateFileInfo encoder(nullptr, info, kFileSize, ReadGenerated, &file);
    encoder.WriteDescriptorRecord(CStr("descriptor"));
    bool flushed = false;
    encoder.Encode(true, flushed);
    bodyBytes = 0;
    for (;;) {
      peak = std::max<uint64_t>(peak, encoder.incomingBuffer.Capacity() + encoder.outgoingBuffer.Capacity());
      uint32_t count = 0;
      GetUpdateFileData(piece.data(), count, static_cast<uint32_t>(piece.size()), &encoder);
      if (count == 0) break;
      bodyBytes += count;
    }
    CStr hex;
    benchmark::DoNotOptimize(encoder.fileDigest.Finish(hex).c_str());
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileSize);
  state.counters["encoder_peak_KiB"] = static_cast<double>(peak + info.blockTable.Capacity()) / 1024.0;
  state.counters["process_maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
  state.counters["body_percent"] = 100.0 * static_cast<double>(bodyBytes) / static_cast<double>(kFileSize);
}
BENCHMARK(BM_UpdateEncoder)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
