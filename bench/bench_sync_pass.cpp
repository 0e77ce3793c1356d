// Sync passes of a generated tree (ZORVIK_BENCH_SYNC_FILES files of 1-8 KiB,
// default 100,000, in folders of 100) against the tests' in-memory layout
// under the real base and bulk layers: a first two-way pass (everything
// uploaded) and a pass with nothing to do, beside `rsync -a` of the same tree
// into an empty folder and again unchanged. Each reports files/s; the ratios
// are printed by bench/bench_sync_pass.sh. The tree is made under
// ZORVIK_BENCH_DIR (or the current folder) and removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/BackupDirectoryConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "onlinedisk/InMemoryLayout.h"
#include "sync/ISyncOwner.h"
#include "sync/QueuedSyncOperation.h"
#include "sync/SyncJob.h"
#include "sync/SyncManager.h"

namespace {

constexpr int kFilesPerFolder = 100;

int FileCount() {
  const char* text = std::getenv("ZORVIK_BENCH_SYNC_FILES");
  const int count = text != nullptr ? std::atoi(text) : 100000;
  return count > 0 ? count : 100000;
}

// The working folder: the tree, the sync folders, the caches.
class BenchFolder {
 public:
  BenchFolder() {
    const char* base = std::getenv("ZORVIK_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : ".") + "/syncpass-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    root_ = std::filesystem::absolute(pattern).string();
    tree_ = root_ + "/tree";
    std::vector<char> data(8192);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
    const int files = FileCount();
    for (int n = 0; n < files; ++n) {
      const std::string folder = tree_ + "/d" + std::to_string(n / kFilesPerFolder);
      if (n % kFilesPerFolder == 0) std::filesystem::create_directories(folder);
      const std::string path = folder + "/f" + std::to_string(n) + ".dat";
      const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
      if (fd < 0) std::abort();
      const size_t size = 1024 + static_cast<size_t>(n * 7919) % 7169;  // 1-8 KiB
      if (::write(fd, data.data(), size) != static_cast<ssize_t>(size)) std::abort();
      ::close(fd);
    }
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::string& Root() const { return root_; }
  const std::string& Tree() const { return tree_; }

 private:
  std::string root_;
  std::string tree_;
};

BenchFolder& Folder() {
  static BenchFolder folder;
  return folder;
}

class NullOwner : public ISyncOwner {
 public:
  void AddObserver(IObserver<FileChangeEvent>*, int32_t) override {}
  void RemoveObserver(IObserver<FileChangeEvent>*) override {}
  void NotifyExternalFileChange(const CStr&, const CStr&, int32_t) override {}
  void OnFileSync(const CStr&, int32_t, int32_t) override {}
  void OnMoveToTrashOrDelete(const CStr&) override {}
  BucketConfig* GetBucketConfig() override { return bucket; }
  BucketConfig* bucket = nullptr;
};

// One disk in memory and a sync folder holding a copy of the tree.
class SyncSetup {
 public:
  explicit SyncSetup(const std::string& name) {
    const std::string base = Folder().Root() + "/" + name;
    local_ = base + "/local";
    std::filesystem::create_directories(base + "/cache");
    std::filesystem::copy(Folder().Tree(), local_, std::filesystem::copy_options::recursive);
    global_.cacheDirectory.SetValue(CStr((base + "/cache/").c_str()));
    bucket_ = new BucketConfig();
    bucket_->bucketName.SetValue(CStr("zv2-bench"));
    bucket_->archiveFlag.SetValue(0);
    global_.AddBucket(bucket_);
    owner_.bucket = bucket_;
    layout_.SetCacheDirectory(CStr((base + "/cache/").c_str()));
    layout_.SetInitialConfiguration(bucket_, nullptr, nullptr);
    SyncManager::Environment environment;
    environment.isOnline = [] { return true; };
    environment.sleepMs = [](uint32_t) {};
    environment.nowSeconds = [] { return static_cast<int64_t>(time(nullptr)) + 3600; };
    environment.isMonitorRunning = [] { return false; };
    manager_ = std::make_unique<SyncManager>(&owner_, &layout_, environment);
  }
  ~SyncSetup() {
    manager_.reset();
    layout_.Shutdown();
  }
  void Pass() {
    BackupDirectoryConfig folder;
    folder.directoryName.SetValue(CStr(local_.c_str()));
    folder.basePath.SetValue(CStr("/sync"));
    QueuedSyncOperation operation(folder, &layout_, nullptr, false, 0);
    SyncJob job(&operation, manager_.get());
    job.Run();
  }

 private:
  std::string local_;
  GlobalConfig global_;
  BucketConfig* bucket_;
  NullOwner owner_;
  InMemoryLayout layout_;
  std::unique_ptr<SyncManager> manager_;
};

void Report(benchmark::State& state) {
  state.counters["files_per_s"] =
      benchmark::Counter(static_cast<double>(FileCount()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_SyncFirstPass(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto setup = std::make_unique<SyncSetup>("first" + std::to_string(round++));
    state.ResumeTiming();
    setup->Pass();
    state.PauseTiming();
    setup.reset();
    state.ResumeTiming();
  }
  Report(state);
}
BENCHMARK(BM_SyncFirstPass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncNoChangePass(benchmark::State& state) {
  SyncSetup setup("nochange");
  setup.Pass();
  for (auto _ : state) setup.Pass();
  Report(state);
}
BENCHMARK(BM_SyncNoChangePass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int Rsync(const std::string& target) {
  const std::string command = "rsync -a '" + Folder().Tree() + "/' '" + target + "/'";
  return std::system(command.c_str());
}

void BM_RsyncFirstCopy(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    const std::string target = Folder().Root() + "/rsync-first" + std::to_string(round++);
    if (Rsync(target) != 0) state.SkipWithError("rsync failed");
  }
  Report(state);
}
BENCHMARK(BM_RsyncFirstCopy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RsyncNoChange(benchmark::State& state) {
  const std::string target = Folder().Root() + "/rsync-again";
  if (Rsync(target) != 0) state.SkipWithError("rsync failed");
  for (auto _ : state) {
    if (Rsync(target) != 0) state.SkipWithError("rsync failed");
  }
  Report(state);
}
BENCHMARK(BM_RsyncNoChange)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
