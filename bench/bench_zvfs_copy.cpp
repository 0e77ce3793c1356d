// cp -a of a tree of 2,000 small files (1 to 8 KiB, in 20 folders) into the
// network drive's FUSE mount of an advanced disk on the storage peer
// (tests/support/swift_peer.sh, started for the run), beside its baseline in
// the same run: swift upload (python-swiftclient, one object thread) of the
// same tree into the peer's second bucket. Counters: "baseline_seconds",
// "vs_baseline" (the copy's time over the baseline's; goal 2 or less) and
// "requests_per_file" (the storage requests of the copy, each signed and so
// counted by this program, per file; goal 4 or less). bench_zvfs_copy.sh
// runs it and prints the figures. Skips (exit 0, a line on stderr) where
// /dev/fuse or the right to mount is missing, or without the swift client.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "bench/BenchSwiftPeer.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "net/RemoteRequestSigner.h"
#include "net/S3Request.h"
#include "onlinedisk/ZVFS.h"
#include "onlinedisk/ZorvikAdvS3.h"

namespace {

constexpr int kFolders = 20;
constexpr int kFilesPerFolder = 100;
constexpr const char* kBucket = "zv2-0123456789abcdef0123456789abcdef-us";

// Signs every request of the disk with the peer's keys and counts them.
class CountingSigner : public RemoteRequestSigner {
 public:
  explicit CountingSigner(const BenchSwiftPeer& peer) {
    local_.SetCredentials(peer.Value("S3_ACCESS_KEY").c_str(), peer.Value("S3_SECRET_KEY").c_str());
  }
  void SignRequest(int32_t bucketID, const char* accessKey, const char* stringToSign, const char* requestText,
                   char output[kSignatureSize]) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++count_;
    }
    local_.SignRequest(bucketID, accessKey, stringToSign, requestText, output);
  }
  int64_t Count() {
    std::lock_guard<std::mutex> hold(lock_);
    return count_;
  }

 private:
  S3Request local_;
  std::mutex lock_;
  int64_t count_ = 0;
};

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Seconds(const std::function<int()>& step, int* status) {
  const auto start = std::chrono::steady_clock::now();
  *status = step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CopySmallFilesIntoTheMount(benchmark::State& state) {
  if (!ZVFS::IsDriverInstalled() || Run("command -v swift > /dev/null") != 0) {
    std::fprintf(stderr, "bench_zvfs_copy: skipped: no FUSE or no swift client\n");
    for (auto _ : state) {
    }
    return;
  }
  BenchSwiftPeer peer("zvfs-copy");
  if (!peer.Started()) {
    state.SkipWithError("the storage peer did not start");
    return;
  }
  const std::string folder = peer.Folder();
  const std::string tree = folder + "/tree";
  for (int d = 0; d < kFolders; ++d) {
    const std::string sub = tree + "/folder " + std::to_string(d);
    std::filesystem::create_directories(sub);
    for (int f = 0; f < kFilesPerFolder; ++f) {
      const size_t size = 1024 + static_cast<size_t>((d * kFilesPerFolder + f) * 2654435761u % 7168);
      std::ofstream(sub + "/file " + std::to_string(f) + ".txt", std::ios::binary) << std::string(size, 'a' + f % 26);
    }
  }

  S3Request maker;
  maker.SetCredentials(peer.Value("S3_ACCESS_KEY").c_str(), peer.Value("S3_SECRET_KEY").c_str());
  try {
    maker.CreateAndSetBucket(kBucket, nullptr);
  } catch (const ZVException&) {
  }
  GlobalConfig global;
  global.cacheDirectory.SetValue(CStr((folder + "/cache").c_str()));
  global.amazonAccounts.Append(
      ConfigAmazonAccount::Create(CStr("peer"), CStr(peer.Value("S3_ACCESS_KEY").c_str()), CStr()));
  auto* bucket = new BucketConfig();
  bucket->bucketName.SetValue(CStr((std::string(kBucket) + "/copybench").c_str()));
  bucket->accessKey.SetValue(CStr(peer.Value("S3_ACCESS_KEY").c_str()));
  bucket->accountType.SetValue(atAmazonShared);
  global.AddBucket(bucket);
  CountingSigner signer(peer);
  auto disk = std::make_unique<ZorvikAdvS3>();
  disk->SetInitialConfiguration(bucket, &signer, nullptr);
  const std::string mount = folder + "/mnt";
  auto drive =
      std::make_unique<ZVFS>(CStr("Bench"), 1, 2, CStr((folder + "/drive").c_str()), CStr(folder.c_str()), disk.get());
  try {
    drive->Mount(CStr(mount.c_str()));
  } catch (const ZVException& e) {
    std::fprintf(stderr, "bench_zvfs_copy: skipped: %s\n", ZVException::GetSummary(e).c_str());
    for (auto _ : state) {
    }
    return;
  }
  const std::string swift = "swift -q -A https://127.0.0.1:" + peer.Value("PROXY") +
                            "/auth/v1.0 -U test:tester -K testing --os-cacert " + folder + "/peer/ca.pem";
  int copyStatus = 0;
  int baselineStatus = 0;
  double copy = 0;
  double baseline = 0;
  int64_t requests = 0;
  for (auto _ : state) {
    const int64_t before = signer.Count();
    copy = Seconds([&] { return Run("cp -a '" + tree + "' '" + mount + "/tree'"); }, &copyStatus);
    requests = signer.Count() - before;
    baseline = Seconds(
        [&] {
          return Run("cd '" + folder + "' && " + swift + " upload --object-threads 1 --segment-threads 1 " +
                     peer.Value("BUCKET2") + " tree");
        },
        &baselineStatus);
    state.SetIterationTime(copy);
  }
  drive->Unmount();
  drive.reset();
  disk.reset();
  if (copyStatus != 0 || baselineStatus != 0) {
    state.SkipWithError("cp -a or swift upload failed");
    return;
  }
  const double files = kFolders * kFilesPerFolder;
  state.counters["baseline_seconds"] = baseline;
  state.counters["vs_baseline"] = copy / baseline;
  state.counters["requests_per_file"] = static_cast<double>(requests) / files;
}
BENCHMARK(BM_CopySmallFilesIntoTheMount)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
