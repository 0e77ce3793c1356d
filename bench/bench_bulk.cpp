// The bulk layer's slow copy of a 64 MiB object against the storage peer
// (tests/support/swift_peer.sh, started in a temporary folder for the run),
// side by side with its baseline in the same run: a plain ReadFile of the
// object into memory followed by a WriteFile of those bytes. The counter
// "vs_baseline" is the slow copy's speed over the baseline's (goal: 0.8 or
// more). Also the cached ReadFile of the object beside read(2) of the same
// bytes from a local file ("vs_read").
//
// The layer under test is a flat layout of this file: each path is one object
// of the peer's first bucket, and the folder entries live in memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bench/BenchSwiftPeer.h"
#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "net/S3Request.h"
#include "net/S3ZorvikServerRequest.h"
#include "onlinedisk/ZorvikBulk.h"

namespace {

constexpr int64_t kObjectSize = int64_t{64} << 20;

class FlatLayout : public ZorvikBulk {
 public:
  ~FlatLayout() override {
    GetCopyPool().StopAll();
    WaitUntilIdle();
    StopLocalState();
  }

  void CreateDirectoryW(const CStr&, int32_t) override {}
  void SetFileAttributesW(const CStr&, const CStr&, int32_t) override {}
  void RunConsistencyCheck(int32_t&, int32_t&, int32_t&, int32_t&) override {}
  void SetInitialConfiguration(BucketConfig* config, RemoteRequestSigner*, BandwidthReporter*) override {
    StartLocalState(config, GetCacheDirectory());
  }
  void NetworkWriteFile(const CStr& path, int64_t size, const CStr*, ZorvikGetDataCallback source, void* context,
                        ActiveOperation&, int64_t* bytesSent, CStr* etag, int32_t, BackupJobConfig*) override {
    RequestUse use(*this);
    GetStorageRequest()->WriteFile(path.c_str() + 1, size, source, context, false, nullptr, etag);
    if (bytesSent != nullptr) *bytesSent = size;
    std::lock_guard<std::mutex> hold(lock_);
    sizes_[std::string(path.View())] = size;
  }
  void NetworkDeleteFile(const DirectoryEntry& entry, int32_t, BackupJobConfig*) override {
    RequestUse use(*this);
    GetStorageRequest()->DeleteFileW(entry.fileName + 1);
  }
  void NetworkDeleteEmptyDirectory(const DirectoryEntry&, int32_t) override {}
  CStr GetMetadataPrefix() override { return CStr("x-amz-meta-"); }
  void SetupKeyManager() override {}
  CStr GetObjectNameForReadFile(const CStr& path, CStr*) override { return CStr(path.c_str() + 1); }
  void FastFileCopy(const DirectoryEntry&, const CStr&, ActiveOperation&, bool, bool, int32_t) override {
    ZV_THROW_PLAIN(xNotImplemented);
  }
  DirectoryList* GetNetworkDirectoryListing(const CStr& path, CStr& etag, bool&) override {
    if (!path.IsEmpty()) return nullptr;
    if (etag.IsEmpty()) etag = CStr("root");
    auto* list = new DirectoryList;
    std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [name, size] : sizes_) list->AddEntry(name.c_str(), false, size, 1, 0);
    return list;
  }
  bool CheckPathModified(const CStr&, bool, CStr&, int64_t*) override { return false; }
  void FlushDirtyDirectory(const CStr&, CStr& etag) override { etag = CStr("root"); }

 private:
  std::mutex lock_;
  std::map<std::string, int64_t> sizes_;
};

// The peer, the layer over it and the source object, made once per run.
class BulkBench {
 public:
  static BulkBench& Get() {
    static BulkBench bench;
    return bench;
  }
  bool Ready() const { return ready_; }
  FlatLayout& Layout() { return layout_; }
  const std::string& LocalCopy() const { return localCopy_; }

 private:
  BulkBench() : peer_("bulk") {
    if (!peer_.Started()) return;
    folder_ = peer_.Folder();
    try {
      SetUp();
    } catch (const ZVException& e) {
      std::fprintf(stderr, "bench_bulk set-up failed: %s\n", ZVException::GetSummary(e).c_str());
    }
  }
  void SetUp() {
    request_.SetCredentials(peer_.Value("S3_ACCESS_KEY").c_str(), peer_.Value("S3_SECRET_KEY").c_str());
    request_.SetBucket(peer_.Value("BUCKET").c_str(), true);
    server_.SetStorageRequest(&request_);
    layout_.SetStorageRequests(&request_, &server_);
    DirectoryCacheTiming timing;
    timing.isOnline = [] { return true; };
    layout_.GetDirectoryCache().SetTiming(timing);
    layout_.SetCacheDirectory(CStr((folder_ + "/cache").c_str()));
    config_.maxCacheSize.SetValue(1000);
    config_.archiveFlag.SetValue(0);
    layout_.SetInitialConfiguration(&config_, nullptr, nullptr);

    std::string content(static_cast<size_t>(kObjectSize), '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 24);
    Write("/source", content);
    localCopy_ = folder_ + "/local.bin";
    std::ofstream(localCopy_, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    ready_ = true;
  }
  ~BulkBench() {
    if (peer_.Started()) layout_.Shutdown();
  }

 public:
  void Write(const char* path, const std::string& content) {
    struct Source {
      const std::string* text;
      size_t at;
    } source{&content, 0};
    layout_.WriteFile(
        CStr(path), static_cast<int64_t>(content.size()),
        [](char* buffer, uint32_t& length, uint32_t capacity, void* context) {
          auto& s = *static_cast<Source*>(context);
          if (s.at >= s.text->size()) return false;
          length = static_cast<uint32_t>(std::min<size_t>(capacity, s.text->size() - s.at));
          std::memcpy(buffer, s.text->data() + s.at, length);
          s.at += length;
          return true;
        },
        &source, true, true, nullptr, nullptr, nullptr, 0, nullptr);
  }

 private:
  BenchSwiftPeer peer_;  // stopped last
  bool ready_ = false;
  std::string folder_;
  std::string localCopy_;
  BucketConfig config_;
  S3Request request_;
  S3ZorvikServerRequest server_;
  FlatLayout layout_;
};

void Append(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  static_cast<std::string*>(progress.context)->append(data, length);
}
void Discard(const char*, uint32_t, const ZorvikReadProgress&) {}

double baselineMBs = 0;
double readMBs = 0;

double MBs(benchmark::State& state, int64_t bytes, double seconds) {
  (void)state;
  return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0;
}

void BM_ReadThenWrite(benchmark::State& state) {
  BulkBench& bench = BulkBench::Get();
  if (!bench.Ready()) return state.SkipWithError("storage peer not started");
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::string content;
    content.reserve(static_cast<size_t>(kObjectSize));
    bench.Layout().ReadFile(CStr("/source"), Append, &content, true, true, 0);
    bench.Write("/copy-baseline", content);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(state.iterations() * kObjectSize);
  baselineMBs = MBs(state, state.iterations() * kObjectSize, seconds);
  state.counters["MB/s"] = baselineMBs;
}

void BM_SlowFileCopy(benchmark::State& state) {
  BulkBench& bench = BulkBench::Get();
  if (!bench.Ready()) return state.SkipWithError("storage peer not started");
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DirectoryEntry source("/source", false, kObjectSize, 1, 0);
    ActiveOperation operation;
    bench.Layout().SlowFileCopy(source, CStr("/copy-slow"), operation, true, 0);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(state.iterations() * kObjectSize);
  const double mbs = MBs(state, state.iterations() * kObjectSize, seconds);
  state.counters["MB/s"] = mbs;
  if (baselineMBs > 0) state.counters["vs_baseline"] = mbs / baselineMBs;
}

void BM_LocalRead(benchmark::State& state) {
  BulkBench& bench = BulkBench::Get();
  if (!bench.Ready()) return state.SkipWithError("storage peer not started");
  std::vector<char> block(1 << 20);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = ::open(bench.LocalCopy().c_str(), O_RDONLY);
    while (::read(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(state.iterations() * kObjectSize);
  readMBs = MBs(state, state.iterations() * kObjectSize, seconds);
  state.counters["MB/s"] = readMBs;
}

void BM_CachedReadFile(benchmark::State& state) {
  BulkBench& bench = BulkBench::Get();
  if (!bench.Ready()) return state.SkipWithError("storage peer not started");
  bench.Layout().ReadFile(CStr("/source"), Discard, nullptr, true, false, 0);  // fills the cache
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    bench.Layout().ReadFile(CStr("/source"), Discard, nullptr, true, false, 0);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(state.iterations() * kObjectSize);
  const double mbs = MBs(state, state.iterations() * kObjectSize, seconds);
  state.counters["MB/s"] = mbs;
  if (readMBs > 0) state.counters["vs_read"] = mbs / readMBs;
}

// Baselines first: the ratios need their figures.
BENCHMARK(BM_ReadThenWrite)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SlowFileCopy)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LocalRead)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CachedReadFile)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
