// The network drive's hot paths, each beside its baseline in the same run:
//   - reads and writes of a 256 MiB local copy through ZVFSFile in 128 KiB
//     pieces at increasing offsets, against plain pread/pwrite on a file in
//     the same folder (goal: at least 0.9x the plain rate both ways);
//   - opens of a reused unchanged file (open, reuse of the closed copy, close;
//     no download) against plain open/close of a file in the same folder.
// The disk is a small in-process fake. The folder is made under the current
// directory (a real disk, not tmpfs); ZORVIK_BENCH_DIR picks another.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchDisk.h"
#include "core/ZVException.h"
#include "onlinedisk/DirectoryEntry.h"
#include "onlinedisk/ZVFSCache.h"
#include "onlinedisk/ZorvikAPI.h"

namespace {

constexpr int64_t kFileSize = 256LL << 20;
constexpr uint32_t kPiece = 128 << 10;

// Every file exists with kSmallSize bytes and an old time; uploads are
// drained and dropped.
class FakeDisk : public BenchDisk {
 public:
  static constexpr int64_t kSmallSize = 4096;
  void ReadFile(const CStr&, ZorvikReadDataCallback callback, void* context, bool, bool, int32_t) override {
    const std::string data(kSmallSize, 'r');
    ZorvikReadProgress progress;
    progress.context = context;
    callback(data.data(), static_cast<uint32_t>(data.size()), progress);
  }
  DirectoryEntry* GetDirectoryEntry(const CStr& path) override {
    return new DirectoryEntry(path.c_str(), false, kSmallSize, 1, 0);
  }
  DirectoryList* GetDirectoryListing(const CStr&, bool* exists) override {
    if (exists != nullptr) *exists = false;
    return new DirectoryList;
  }
};

// One cache folder, one 256 MiB copy and one plain 256 MiB file for the run.
struct Setup {
  Setup() {
    const char* base = std::getenv("ZORVIK_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : ".") + "/bench-zvfs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = std::filesystem::absolute(pattern).string();
    cache = std::make_unique<ZVFSCache>(CStr(folder.c_str()), CStr(folder.c_str()), &disk);
    file = cache->OpenFile(CStr("/big.bin"), 0);
    cache->CacheFileIfNeeded(file, true, nullptr);
    plain = ::open((folder + "/plain.bin").c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    std::vector<char> piece(kPiece, 'p');
    for (int64_t at = 0; at < kFileSize; at += kPiece) {
      uint32_t put = 0;
      if (!file->Write(piece.data(), kPiece, &put, at) || ::pwrite(plain, piece.data(), kPiece, at) != kPiece) {
        std::abort();
      }
    }
    // The small file whose closed copy the open benchmark reuses.
    ZVFSFile* small = cache->OpenFile(CStr("/small.txt"), 0);
    cache->CacheFileIfNeeded(small, false, nullptr);
    cache->CloseFile(small);
    const std::string smallPlain = folder + "/plain-small.txt";
    const int fd = ::open(smallPlain.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ::close(fd);
  }
  ~Setup() {
    cache->CloseFile(file);
    cache.reset();
    ::close(plain);
    std::filesystem::remove_all(folder);
  }

  std::string folder;
  FakeDisk disk;
  std::unique_ptr<ZVFSCache> cache;
  ZVFSFile* file = nullptr;
  int plain = -1;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_ZVFSFileRead(benchmark::State& state) {
  Setup& s = Shared();
  std::vector<char> buffer(kPiece);
  int64_t at = 0;
  for (auto _ : state) {
    uint32_t got = 0;
    if (!s.file->Read(buffer.data(), kPiece, &got, at)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buffer.data());
    at = (at + kPiece) % kFileSize;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPiece);
}
BENCHMARK(BM_ZVFSFileRead);

void BM_PlainPread(benchmark::State& state) {
  Setup& s = Shared();
  std::vector<char> buffer(kPiece);
  int64_t at = 0;
  for (auto _ : state) {
    if (::pread(s.plain, buffer.data(), kPiece, at) != kPiece) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(buffer.data());
    at = (at + kPiece) % kFileSize;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPiece);
}
BENCHMARK(BM_PlainPread);

void BM_ZVFSFileWrite(benchmark::State& state) {
  Setup& s = Shared();
  std::vector<char> buffer(kPiece, 'w');
  int64_t at = 0;
  for (auto _ : state) {
    uint32_t put = 0;
    if (!s.file->Write(buffer.data(), kPiece, &put, at)) state.SkipWithError("write failed");
    at = (at + kPiece) % kFileSize;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPiece);
}
BENCHMARK(BM_ZVFSFileWrite);

void BM_PlainPwrite(benchmark::State& state) {
  Setup& s = Shared();
  std::vector<char> buffer(kPiece, 'w');
  int64_t at = 0;
  for (auto _ : state) {
    if (::pwrite(s.plain, buffer.data(), kPiece, at) != kPiece) state.SkipWithError("write failed");
    at = (at + kPiece) % kFileSize;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPiece);
}
BENCHMARK(BM_PlainPwrite);

void BM_ZVFSReusedOpen(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    ZVFSFile* file = s.cache->OpenFile(CStr("/small.txt"), 0);
    bool downloaded = false;
    s.cache->CacheFileIfNeeded(file, false, &downloaded);
    if (downloaded) state.SkipWithError("downloaded");
    s.cache->CloseFile(file);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ZVFSReusedOpen);

void BM_PlainOpenClose(benchmark::State& state) {
  Setup& s = Shared();
  const std::string path = s.folder + "/plain-small.txt";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) state.SkipWithError("open failed");
    ::close(fd);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PlainOpenClose);

}  // namespace
