// Repacking of a backup vault's chunks by the client-side repacker
// (GarbageCollectionHelper) on an advanced disk of the storage peer
// (tests/support/swift_peer.sh, started in a temporary folder for the run),
// side by side in the same run with a plain download and upload of the same
// chunks through the same disk layer.
//
// The vault holds 16 old chunks of 1 MiB of random bytes (ZORVIK_BENCH_GC_CHUNKS
// changes the number). A repack session downloads each old chunk and copies
// its live three quarters, in eight ranges for eight expiry groups, into the
// group's open new chunk; a new chunk is stored once the next range would
// take it past 1 MiB, the rest at the end, as the planner orders it. The
// plain copy downloads each old chunk and stores it whole under a new id.
// Counters: old chunk MB per second of both ("repack_MBps", "plain_MBps"),
// their ratio "vs_plain" (goal: at least 0.8), the most new chunks the
// repacker held at once ("peak_open_chunks") and the process's peak resident
// memory ("peak_rss_MB"; new chunks stay in memory until stored, so this is
// bounded by about the open chunks, at most some 55 in a real plan).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "backup/GarbageCollectionHelper.h"
#include "bench/BenchSwiftPeer.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "onlinedisk/ZorvikAdvS3.h"

namespace {

constexpr const char* kVault = "fedcba9876543210fedcba9876543210";
constexpr int64_t kChunkBytes = 1 << 20;
constexpr int32_t kGroups = 8;
constexpr int64_t kRange = kChunkBytes * 3 / 4 / kGroups;  // live bytes per group and old chunk

int32_t OldChunks() {
  const char* value = std::getenv("ZORVIK_BENCH_GC_CHUNKS");
  const int32_t n = value != nullptr ? std::atoi(value) : 0;
  return n > 0 ? n : 16;
}

struct TextSource {
  const std::string* text;
  size_t offset;
};
bool GetText(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
  auto& s = *static_cast<TextSource*>(context);
  const size_t n = std::min<size_t>(capacity, s.text->size() - s.offset);
  if (n == 0) return false;
  std::copy(s.text->data() + s.offset, s.text->data() + s.offset + n, buffer);
  s.offset += n;
  length = static_cast<uint32_t>(n);
  return true;
}
void CollectText(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  static_cast<std::string*>(progress.context)->append(data, length);
}

// The peer, a disk with the client-side repacker over a prefix of its first
// bucket, and the old chunks, made once per run.
class GCBench {
 public:
  static GCBench& Get() {
    static GCBench bench;
    return bench;
  }
  bool Ready() const { return ready_; }
  ZorvikAdvS3& Disk() { return disk_; }
  GarbageCollectionHelper& Helper() { return *helper_; }
  int64_t NextID() { return nextID_++; }

 private:
  GCBench() : peer_("gc") {
    if (!peer_.Started()) return;
    try {
      SetUp();
    } catch (const ZVException& e) {
      std::fprintf(stderr, "bench_gc set-up failed: %s\n", ZVException::GetSummary(e).c_str());
    }
  }
  void SetUp() {
    global_.cacheDirectory.SetValue(CStr((peer_.Folder() + "/cache").c_str()));
    global_.amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("peer"), CStr(peer_.Value("S3_ACCESS_KEY").c_str()),
                                                              CStr(peer_.Value("S3_SECRET_KEY").c_str())));
    bucket_ = new BucketConfig();
    bucket_->bucketName.SetValue(CStr((peer_.Value("BUCKET") + "/gc").c_str()));
    bucket_->accessKey.SetValue(CStr(peer_.Value("S3_ACCESS_KEY").c_str()));
    global_.AddBucket(bucket_);
    disk_.SetServerSettingSource([](const char* name, const char* defaultValue) {
      return std::string(name) == "serversidegc" ? CStr("0") : CStr(defaultValue);
    });
    auto helper = std::make_unique<GarbageCollectionHelper>();
    helper_ = helper.get();
    disk_.SetGarbageCollectionHelper(std::move(helper));
    disk_.SetInitialConfiguration(bucket_, nullptr, nullptr);
    std::mt19937_64 random(7);
    std::string body(kChunkBytes, '\0');
    for (int64_t id = 1; id <= OldChunks(); ++id) {
      for (char& c : body) c = static_cast<char>(random());
      TextSource source{&body, 0};
      disk_.WriteChunkFile(CStr(kVault), id, kChunkBytes, GetText, &source, 0);
    }
    ready_ = true;
  }

  BenchSwiftPeer peer_;
  GlobalConfig global_;
  BucketConfig* bucket_ = nullptr;  // owned by global_
  ZorvikAdvS3 disk_;
  GarbageCollectionHelper* helper_ = nullptr;  // owned by the disk
  int64_t nextID_ = 1000;
  bool ready_ = false;
};

// One repack session over every old chunk.
void RepackAll(GCBench& bench) {
  ZorvikAdvS3& disk = bench.Disk();
  const CStr vault(kVault);
  const CStr session = disk.GCStart(vault, 0);
  struct Open {
    int64_t id;
    int64_t planned;
  };
  std::vector<Open> open;
  for (int32_t g = 0; g < kGroups; ++g) {
    open.push_back({bench.NextID(), 0});
    disk.GCCreateChunk(session, open.back().id, 0);
  }
  for (int64_t old = 1; old <= OldChunks(); ++old) {
    std::vector<int64_t> full;
    CStr sortMap;
    for (int32_t g = 0; g < kGroups; ++g) {
      if (open[g].planned + kRange > kChunkBytes) {
        full.push_back(open[g].id);
        open[g] = {bench.NextID(), 0};
        disk.GCCreateChunk(session, open[g].id, 0);
      }
      // Each eighth of the old chunk starts with its group's live range.
      sortMap.AppendFormat("%d\t%d\t%lld\n", static_cast<int>(g * (kChunkBytes / kGroups)),
                           static_cast<int>(kRange), static_cast<long long>(open[g].id));
      open[g].planned += kRange;
    }
    if (!disk.GCDownloadAndRepackChunk(vault, session, old, sortMap, 0)) ZV_THROW(xFailed, "%s", "repack answered false");
    for (int64_t id : full) disk.GCUploadChunk(vault, session, id, 0);
  }
  for (const Open& o : open) disk.GCUploadChunk(vault, session, o.id, 0);
  disk.GCComplete(session, 0);
}

// The same chunks downloaded and stored again whole.
void CopyAll(GCBench& bench) {
  ZorvikAdvS3& disk = bench.Disk();
  const CStr vault(kVault);
  std::string body;
  for (int64_t old = 1; old <= OldChunks(); ++old) {
    body.clear();
    disk.ReadChunkFile(vault, old, CollectText, &body, 0);
    TextSource source{&body, 0};
    disk.WriteChunkFile(vault, bench.NextID(), static_cast<int64_t>(body.size()), GetText, &source, 0);
  }
}

double Seconds(void (*run)(GCBench&), GCBench& bench) {
  const auto start = std::chrono::steady_clock::now();
  run(bench);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RepackVsPlainCopy(benchmark::State& state) {
  GCBench& bench = GCBench::Get();
  if (!bench.Ready()) {
    state.SkipWithError("the storage peer did not start");
    return;
  }
  double repack = 0;
  double plain = 0;
  try {
    for (auto _ : state) {
      const double r = Seconds(RepackAll, bench);
      const double p = Seconds(CopyAll, bench);
      state.SetIterationTime(r);
      repack += r;
      plain += p;
    }
  } catch (const ZVException& e) {
    state.SkipWithError(ZVException::GetSummary(e).c_str());
    return;
  }
  const double mb = static_cast<double>(OldChunks()) * static_cast<double>(kChunkBytes) / 1e6 *
                    static_cast<double>(state.iterations());
  state.counters["repack_MBps"] = repack > 0 ? mb / repack : 0;
  state.counters["plain_MBps"] = plain > 0 ? mb / plain : 0;
  state.counters["vs_plain"] = repack > 0 ? plain / repack : 0;
  state.counters["peak_open_chunks"] = bench.Helper().PeakOpenChunkCount();
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

BENCHMARK(BM_RepackVsPlainCopy)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
