// The chunk manager's hot path and the database archivers.
//
// BM_ChunkEncode: MB/s of block records (deflate + AES-256-CTR, with a key
// text) through ChunkManager::AddBlockAsync with 0, 1, 2 and 4 encoding
// workers, chunks uploaded to a storage that keeps nothing and committed to a
// real backup database, on compressible text and on random bytes. The
// baseline is zlib's compress2 at the default level on one core over the
// same blocks, measured in the same run; "vs_zlib" is the ratio (goals: 1
// worker >= 0.95, 4 workers >= 3 on text).
//
// BM_Archive: MB/s of ZorvikArk::Archive per format on a synthetic database
// file of ZORVIK_BENCH_ARCHIVE_MB (default 200) MB, beside `gzip -6` (zip,
// gzip) and `bzip2 -9` (bzip2) on the same file; "vs_tool" is the ratio.
// The file goes to ZORVIK_BENCH_DIR (default: the temporary folder).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "backup/BackupDB.h"
#include "backup/ChunkManager.h"
#include "backup/ZBz2Archiver.h"
#include "backup/ZGzArchiver.h"
#include "backup/ZZipArchiver.h"
#include "backup/ZorvikArk.h"
#include "core/ZorvikSecurityUtil.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kDataBytes = 48u << 20;

// Keeps nothing: uploads cost only the copy out of the chunk.
class NullStorage : public IChunkStorage {
 public:
  CStr GetEncryptionKey() override { return "a master key of the usual forty-four characters"; }
  void WriteChunkFile(const CStr&, int64_t, int64_t, ZorvikGetDataCallback source, void* context, int32_t) override {
    char buffer[65536];
    uint32_t n = 0;
    while (source(buffer, n, sizeof buffer, context)) benchmark::DoNotOptimize(buffer);
  }
  void ReadChunkFile(const CStr&, int64_t, ZorvikReadDataCallback, void*, int32_t) override {}
};

// Words drawn at random: deflate gets them to about a third.
std::string Text(size_t n, std::mt19937& random) {
  static const char* words[] = {"backup", "chunk", "vault", "record", "file", "server", "folder", "the", "of",
                                "a", "database", "block", "restore", "error", "2026-12-16", "12:00:00", "OK"};
  std::string text;
  while (text.size() < n) {
    text += words[random() % (sizeof words / sizeof *words)];
    text += random() % 9 == 0 ? '\n' : ' ';
    if (random() % 5 == 0) text += std::to_string(random() % 100000);
  }
  text.resize(n);
  return text;
}

// Blocks of 30 to 130 KB, as the cutter makes them for ordinary files.
const std::vector<std::string>& Blocks(bool text) {
  static std::mutex lock;
  static std::map<bool, std::vector<std::string>> made;
  std::lock_guard<std::mutex> hold(lock);
  std::vector<std::string>& blocks = made[text];
  if (blocks.empty()) {
    std::mt19937 random(text ? 1 : 2);
    for (size_t total = 0; total < kDataBytes;) {
      const size_t size = 30000 + random() % 100000;
      std::string block;
      if (text) {
        block = Text(size, random);
      } else {
        block.resize(size);
        for (char& c : block) c = static_cast<char>(random());
      }
      total += size;
      blocks.push_back(std::move(block));
    }
  }
  return blocks;
}

// Bytes per second of compress2 at the default level on one core, measured
// again by each benchmark just before it runs, so that both sides see the
// same load of the machine.
double ZlibSpeed(bool text) {
  const std::vector<std::string>& blocks = Blocks(text);
  std::vector<unsigned char> out(compressBound(1 << 20));
  size_t bytes = 0;
  const auto start = Clock::now();
  for (const std::string& block : blocks) {
    uLongf n = out.size();
    compress2(out.data(), &n, reinterpret_cast<const Bytef*>(block.data()), block.size(), Z_DEFAULT_COMPRESSION);
    bytes += block.size();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(bytes) / seconds;
}

std::filesystem::path BenchFolder() {
  const char* dir = std::getenv("ZORVIK_BENCH_DIR");
  std::filesystem::path folder = dir != nullptr ? dir : std::filesystem::temp_directory_path();
  folder /= "zorvik-bench-chunks";
  std::filesystem::create_directories(folder);
  return folder;
}

void BM_ChunkEncode(benchmark::State& state) {
  const bool text = state.range(0) == 1;
  const int32_t workers = static_cast<int32_t>(state.range(1));
  const std::vector<std::string>& blocks = Blocks(text);
  const double baseline = ZlibSpeed(text);
  std::vector<std::string> digests;
  size_t bytes = 0;
  for (const std::string& block : blocks) {
    uint8_t digest[16];
    MD5OfBytes(block.data(), block.size(), digest);
    digests.emplace_back(reinterpret_cast<const char*>(digest), 16);
    bytes += block.size();
  }
  const std::filesystem::path folder = BenchFolder();
  std::filesystem::remove(folder / "encode.db");
  BackupDB db;
  db.Open(CStr((folder / "encode.db").c_str()));
  NullStorage storage;
  int64_t nextBlockID = 1;
  for (auto _ : state) {
    ChunkManager manager;
    manager.SetVault(&db, &storage, "bench", CStr(folder.c_str()));
    manager.SetEncodingWorkers(workers);
    manager.StartUploadThreads(2);
    manager.ResetState();
    for (size_t i = 0; i < blocks.size(); ++i) {
      manager.AddBlockAsync(nextBlockID++, blocks[i].data(), static_cast<int32_t>(blocks[i].size()),
                            reinterpret_cast<const unsigned char*>(digests[i].data()));
    }
    manager.WaitForUploadCompletion();
    manager.StopUploadThreads();
  }
  db.Close();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["zlib_bytes_per_second"] = baseline;
  state.counters["vs_zlib"] = benchmark::Counter(static_cast<double>(bytes) / baseline,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ChunkEncode)
    ->ArgNames({"text", "workers"})
    ->ArgsProduct({{1, 0}, {0, 1, 2, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

// The record codec alone on one core (deflate, cipher, copies): what one
// encoding worker can reach at most.
void BM_RecordEncode(benchmark::State& state) {
  const bool text = state.range(0) == 1;
  const std::vector<std::string>& blocks = Blocks(text);
  const double baseline = ZlibSpeed(text);
  ChunkRecordCodec codec;
  const CStr key = NullStorage().GetEncryptionKey();
  unsigned char random[16] = {};
  CStr record;
  size_t bytes = 0;
  for (const std::string& block : blocks) bytes += block.size();
  for (auto _ : state) {
    for (const std::string& block : blocks) {
      codec.Encode(block.data(), static_cast<uint32_t>(block.size()), key, random, record);
      benchmark::DoNotOptimize(record.c_str());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["vs_zlib"] = benchmark::Counter(static_cast<double>(bytes) / baseline,
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RecordEncode)->ArgName("text")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- archivers ---------------------------------------------------------------------------

int64_t ArchiveBytes() {
  const char* mb = std::getenv("ZORVIK_BENCH_ARCHIVE_MB");
  return (mb != nullptr ? std::atoll(mb) : 200) << 20;
}

// A file shaped like a database: 4 KB pages of rows with paths, numbers and
// digests, some pages left empty.
const std::filesystem::path& DatabaseFile() {
  static std::mutex lock;
  static std::filesystem::path path;
  std::lock_guard<std::mutex> hold(lock);
  if (!path.empty()) return path;
  path = BenchFolder() / "database.db";
  const int64_t size = ArchiveBytes();
  if (std::filesystem::exists(path) && static_cast<int64_t>(std::filesystem::file_size(path)) == size) return path;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::mt19937 random(3);
  std::string page;
  for (int64_t written = 0; written < size; written += 4096) {
    page.clear();
    if (random() % 7 != 0) {
      while (page.size() < 4096) {
        page += "/srv/data/project" + std::to_string(random() % 50) + "/file" + std::to_string(random() % 100000) +
                ".dat";
        for (int i = 0; i < 4; ++i) page += static_cast<char>(random());
        page += std::to_string(random());
      }
    }
    page.resize(4096);
    out.write(page.data(), 4096);
  }
  return path;
}

// Seconds the command line takes (its output discarded); 0 when it fails.
double ToolSeconds(const std::string& command) {
  const auto start = Clock::now();
  // A fixed command over the benchmark's own file: nothing from outside.
  if (std::system(command.c_str()) != 0) return 0;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class Archiver>
void BM_Archive(benchmark::State& state, const char* tool) {
  const std::filesystem::path& source = DatabaseFile();
  const std::filesystem::path archive = BenchFolder() / "archive";
  const double bytes = static_cast<double>(ArchiveBytes());
  const double toolSeconds = ToolSeconds(std::string(tool) + " -c '" + source.string() + "' > /dev/null");
  for (auto _ : state) {
    int64_t progress = 0;
    ZorvikArk::Archive<Archiver>(CStr(source.c_str()), CStr(archive.c_str()), progress);
  }
  state.counters["archive_bytes"] = static_cast<double>(std::filesystem::file_size(archive));
  std::filesystem::remove(archive);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["tool_bytes_per_second"] = toolSeconds > 0 ? bytes / toolSeconds : 0;
  state.counters["vs_tool"] =
      benchmark::Counter(toolSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
void BM_ArchiveZipVsGzip6(benchmark::State& state) { BM_Archive<ZZipArchiver>(state, "gzip -6"); }
void BM_ArchiveGzipVsGzip6(benchmark::State& state) { BM_Archive<ZGzArchiver>(state, "gzip -6"); }
void BM_ArchiveBzip2VsBzip2_9(benchmark::State& state) { BM_Archive<ZBz2Archiver>(state, "bzip2 -9"); }
BENCHMARK(BM_ArchiveZipVsGzip6)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ArchiveGzipVsGzip6)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_ArchiveBzip2VsBzip2_9)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
