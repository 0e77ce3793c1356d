// Reading a restored file's blocks back from local chunk files.
//
// BM_RestoreRead: MB/s of ChunkManager::ReadBlockData over a 200 MiB file
// of 64 KiB blocks kept in 40 chunks (ZORVIK_BENCH_RESTORE_MB changes the
// size). "chunk_order" reads the blocks chunk after chunk (each chunk file
// is loaded once: the baseline); "alternating" reads them as a deduplicated
// file holds them, alternating between two chunks at a time as it moves
// through the 40. Both are measured in the same run; "vs_chunk_order" is
// the alternating speed over the baseline's (goal: >= 0.9).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "backup/BackupDB.h"
#include "backup/ChunkManager.h"
#include "backup/ChunkRecord.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kChunks = 40;
constexpr size_t kBlockSize = 64 * 1024;

// Serves chunk bodies from memory.
class MemoryStorage : public IChunkStorage {
 public:
  CStr GetEncryptionKey() override { return CStr(); }
  void WriteChunkFile(const CStr&, int64_t, int64_t, ZorvikGetDataCallback, void*, int32_t) override {}
  void ReadChunkFile(const CStr&, int64_t chunkID, ZorvikReadDataCallback consumer, void* context,
                     int32_t) override {
    const std::string& body = bodies[chunkID];
    ZorvikReadProgress progress;
    progress.context = context;
    progress.totalSize = static_cast<int64_t>(body.size());
    for (size_t at = 0; at < body.size(); at += 1 << 20) {
      consumer(body.data() + at, static_cast<uint32_t>(std::min<size_t>(1 << 20, body.size() - at)), progress);
    }
  }
  std::map<int64_t, std::string> bodies;
};

struct Location {
  int64_t chunk;
  int64_t offset;
  int32_t length;
};

struct Vault {
  MemoryStorage storage;
  std::vector<std::vector<Location>> byChunk;  // the blocks of each chunk in order
  size_t bytes = 0;
};

Vault& MakeVault() {
  static Vault vault;
  if (!vault.byChunk.empty()) return vault;
  const char* mb = std::getenv("ZORVIK_BENCH_RESTORE_MB");
  const size_t total = static_cast<size_t>(mb != nullptr ? std::atoi(mb) : 200) << 20;
  const size_t blocksPerChunk = total / kBlockSize / kChunks;
  std::mt19937 random(7);
  ChunkRecordCodec codec;
  vault.byChunk.resize(kChunks);
  for (int64_t chunk = 0; chunk < kChunks; ++chunk) {
    std::string& body = vault.storage.bodies[chunk + 1];
    for (size_t i = 0; i < blocksPerChunk; ++i) {
      std::string block(kBlockSize, '\0');
      for (char& c : block) c = static_cast<char>(random());
      CStr record;
      codec.Encode(block.data(), static_cast<uint32_t>(block.size()), CStr(), nullptr, record);
      vault.byChunk[chunk].push_back(
          {chunk + 1, static_cast<int64_t>(body.size()), static_cast<int32_t>(record.Length())});
      body.append(record.c_str(), record.Length());
      vault.bytes += kBlockSize;
    }
  }
  return vault;
}

std::vector<Location> ChunkOrder(const Vault& vault) {
  std::vector<Location> order;
  for (const auto& blocks : vault.byChunk) order.insert(order.end(), blocks.begin(), blocks.end());
  return order;
}

// Chunks taken two at a time, their blocks interleaved.
std::vector<Location> Alternating(const Vault& vault) {
  std::vector<Location> order;
  for (size_t pair = 0; pair + 1 < vault.byChunk.size(); pair += 2) {
    const auto& a = vault.byChunk[pair];
    const auto& b = vault.byChunk[pair + 1];
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      if (i < a.size()) order.push_back(a[i]);
      if (i < b.size()) order.push_back(b[i]);
    }
  }
  return order;
}

double ReadSeconds(ChunkManager& manager, const std::vector<Location>& order) {
  const auto start = Clock::now();
  for (const Location& block : order) {
    const CStr data = manager.ReadBlockData(block.chunk, block.offset, block.length);
    benchmark::DoNotOptimize(data.c_str());
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RestoreRead(benchmark::State& state) {
  Vault& vault = MakeVault();
  const char* dir = std::getenv("ZORVIK_BENCH_DIR");
  std::filesystem::path folder = dir != nullptr ? dir : std::filesystem::temp_directory_path();
  folder /= "zorvik-bench-restore";
  std::filesystem::create_directories(folder);
  BackupDB db;
  db.Open(CStr((folder / "restore.db").c_str()));
  ChunkManager manager;
  manager.SetVault(&db, &vault.storage, "bench", CStr(folder.c_str()));
  for (int64_t chunk = 1; chunk <= kChunks; ++chunk) manager.EnsureDownloadedChunk(chunk);
  const std::vector<Location> inOrder = ChunkOrder(vault);
  const std::vector<Location> alternating = Alternating(vault);
  double baselineSeconds = 0;
  double seconds = 0;
  for (auto _ : state) {
    baselineSeconds += ReadSeconds(manager, inOrder);
    const double s = ReadSeconds(manager, alternating);
    seconds += s;
    state.SetIterationTime(s);
  }
  manager.FinishRestoration();
  db.Close();
  std::filesystem::remove_all(folder);
  const double mb = static_cast<double>(vault.bytes) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["alternating_MBps"] = mb / seconds;
  state.counters["chunk_order_MBps"] = mb / baselineSeconds;
  state.counters["vs_chunk_order"] = baselineSeconds / seconds;
}
BENCHMARK(BM_RestoreRead)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
