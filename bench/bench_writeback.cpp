// The latency of a write answered by the write-back layer, beside its
// baseline in the same run: ZorvikAsync::WriteFile of a 4 KiB and a 16 MiB
// file (data file and folder synced, queue row committed with a full sync;
// the lower layer in memory, its worker held) against writing the same bytes
// to a new file in the same folder with write(2), fsync of the file and
// fsync of the folder. Goals: at most 3x the baseline for 4 KiB, at most
// 1.3x for 16 MiB. The folder is made under the current directory (a real
// disk, not tmpfs); ZORVIK_BENCH_DIR picks another.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "config/BucketConfig.h"
#include "onlinedisk/InMemoryLayout.h"
#include "onlinedisk/ZorvikAsync.h"

namespace {

std::string MakeFolder() {
  const char* base = std::getenv("ZORVIK_BENCH_DIR");
  std::string pattern = std::string(base != nullptr ? base : ".") + "/bench-writeback-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return std::filesystem::absolute(pattern).string() + "/";
}

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + i / 7);
  return s;
}

struct Source {
  const std::string* data;
  size_t at = 0;
  static bool Get(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
    auto& s = *static_cast<Source*>(context);
    if (s.at >= s.data->size()) return false;
    length = static_cast<uint32_t>(std::min<size_t>(capacity, s.data->size() - s.at));
    std::memcpy(buffer, s.data->data() + s.at, length);
    s.at += length;
    return true;
  }
};

void BM_WriteFile_ZorvikAsync(benchmark::State& state) {
  const std::string folder = MakeFolder();
  const std::string data = Bytes(static_cast<size_t>(state.range(0)));
  BucketConfig config;
  config.bucketName.SetValue(CStr("zv2-bench"));
  config.archiveFlag.SetValue(0);
  {
    InMemoryLayout layout;
    layout.SetCacheDirectory(CStr(folder.c_str()));
    layout.SetInitialConfiguration(&config, nullptr, nullptr);
    ZorvikAsync async(&layout);
    ZorvikAsyncTiming timing;
    timing.isOnline = [](bool) { return true; };
    timing.sleepMs = [](uint32_t) {};
    async.SetTiming(timing);
    async.LoadQueuedOperations();
    for (auto _ : state) {
      Source source{&data};
      async.WriteFile(CStr("/bench.dat"), static_cast<int64_t>(data.size()), Source::Get, &source, false, false,
                      nullptr, nullptr, nullptr, 0, nullptr);
      // Dropped unsent, with its data, outside the measurement.
      state.PauseTiming();
      async.RequestClear();
      async.RunNextQueuedOperation();
      state.ResumeTiming();
    }
    layout.Shutdown();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteFile_ZorvikAsync)->Arg(4096)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

void BM_WriteFile_FsyncedFile(benchmark::State& state) {
  const std::string folder = MakeFolder();
  const std::string data = Bytes(static_cast<size_t>(state.range(0)));
  const std::string path = folder + "baseline.dat";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    size_t at = 0;
    while (at < data.size()) {
      const size_t block = std::min<size_t>(1048576, data.size() - at);
      if (::write(fd, data.data() + at, block) != static_cast<ssize_t>(block)) state.SkipWithError("write");
      at += block;
    }
    ::fsync(fd);
    ::close(fd);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::fsync(dir);
    ::close(dir);
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WriteFile_FsyncedFile)->Arg(4096)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
