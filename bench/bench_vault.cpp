// The check for missing chunks of a backup vault on an advanced disk of the
// storage peer (tests/support/swift_peer.sh, started in a temporary folder
// for the run): 1,000 chunk ids of which 2 % have no object. The listing
// form (one call with the whole set: the vault's chunk prefix is listed once
// and compared) side by side in the same run with the HEAD-per-chunk form
// (the same ids in calls of at most the listing threshold, each answered by
// one HEAD per chunk). Counters: chunks checked per second for both and
// "vs_head", the listing form's speed over the HEAD form's (goal: 10 or
// more). Setting up stores 980 chunk objects, about 10 s on a single node.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "bench/BenchSwiftPeer.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "onlinedisk/ZorvikAdvS3.h"

namespace {

constexpr int64_t kChunks = 1000;
constexpr const char* kVault = "0123456789abcdef0123456789abcdef";

bool Missing(int64_t id) { return id % 50 == 7; }  // 20 of 1,000

// The peer, a disk over a prefix of its first bucket and the vault's chunks,
// made once per run.
class VaultBench {
 public:
  static VaultBench& Get() {
    static VaultBench bench;
    return bench;
  }
  bool Ready() const { return ready_; }
  ZorvikAdvS3& Disk() { return disk_; }

 private:
  VaultBench() : peer_("vault") {
    if (!peer_.Started()) return;
    try {
      SetUp();
    } catch (const ZVException& e) {
      std::fprintf(stderr, "bench_vault set-up failed: %s\n", ZVException::GetSummary(e).c_str());
    }
  }
  void SetUp() {
    global_.cacheDirectory.SetValue(CStr((peer_.Folder() + "/cache").c_str()));
    global_.amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("peer"), CStr(peer_.Value("S3_ACCESS_KEY").c_str()),
                                                              CStr(peer_.Value("S3_SECRET_KEY").c_str())));
    bucket_ = new BucketConfig();
    bucket_->bucketName.SetValue(CStr((peer_.Value("BUCKET") + "/vault").c_str()));
    bucket_->accessKey.SetValue(CStr(peer_.Value("S3_ACCESS_KEY").c_str()));
    global_.AddBucket(bucket_);
    disk_.SetInitialConfiguration(bucket_, nullptr, nullptr);
    const std::string body(4096, 'c');
    for (int64_t id = 1; id <= kChunks; ++id) {
      if (Missing(id)) continue;
      struct Source {
        const std::string* text;
        bool done;
      } source{&body, false};
      disk_.WriteChunkFile(
          CStr(kVault), id, static_cast<int64_t>(body.size()),
          [](char* buffer, uint32_t& length, uint32_t capacity, void* context) {
            auto& s = *static_cast<Source*>(context);
            if (s.done || capacity < s.text->size()) return false;
            std::copy(s.text->begin(), s.text->end(), buffer);
            length = static_cast<uint32_t>(s.text->size());
            s.done = true;
            return true;
          },
          &source, 0);
    }
    ready_ = true;
  }
  ~VaultBench() {
    if (peer_.Started()) disk_.Shutdown();
  }

  BenchSwiftPeer peer_;  // stopped last
  bool ready_ = false;
  GlobalConfig global_;
  BucketConfig* bucket_ = nullptr;  // owned by global_
  ZorvikAdvS3 disk_;
};

// Checks ids first..last in calls of at most batch ids; answers how many
// were reported missing.
size_t Check(ZorvikAdvS3& disk, int64_t batch) {
  size_t missing = 0;
  for (int64_t first = 1; first <= kChunks; first += batch) {
    std::set<int64_t> ids;
    for (int64_t id = first; id < first + batch && id <= kChunks; ++id) ids.insert(id);
    missing += disk.CheckStorageForChunks(CStr(kVault), ids).size();
  }
  return missing;
}

double headPerSecond = 0;

void Run(benchmark::State& state, int64_t batch, double* perSecondOut) {
  VaultBench& bench = VaultBench::Get();
  if (!bench.Ready()) return state.SkipWithError("storage peer not started");
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const size_t missing = Check(bench.Disk(), batch);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (missing != static_cast<size_t>(kChunks / 50)) return state.SkipWithError("wrong missing set");
  }
  const double perSecond = seconds > 0 ? static_cast<double>(state.iterations() * kChunks) / seconds : 0;
  state.counters["chunks/s"] = perSecond;
  if (perSecondOut != nullptr) *perSecondOut = perSecond;
  if (perSecondOut == nullptr && headPerSecond > 0) state.counters["vs_head"] = perSecond / headPerSecond;
}

void BM_CheckChunksByHead(benchmark::State& state) {
  Run(state, static_cast<int64_t>(ZorvikAdv::kChunkCheckListingThreshold), &headPerSecond);
}
void BM_CheckChunksByListing(benchmark::State& state) { Run(state, kChunks, nullptr); }

// The baseline first: the ratio needs its figure.
BENCHMARK(BM_CheckChunksByHead)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckChunksByListing)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
