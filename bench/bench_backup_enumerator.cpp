// Counting a folder for the backup selection, and draining its view events,
// each beside its baseline in the same run:
//   - BM_Enumerate_AsyncBackupEnumerator: an enumeration with type counting
//     of a generated tree of 100,000 files in 2,000 folders (eight
//     extensions, some in upper case, some without a group), run on the
//     enumerator's own thread, against BM_Enumerate_BareTraverse, a bare
//     ZFileFinder::Traverse of the same tree with empty callbacks (goal: at
//     least 0.8x its files/s). files_per_cpu_s divides by the CPU time of
//     the walking thread alone: on a busy machine a new thread waits for a
//     processor longer than one that is running already.
//   - BM_Drain_SimpleEventQueue: 100 MB of queued event texts (512-byte
//     events) taken out with Drain until empty, against
//     BM_Drain_Deque, the same texts taken from the front of a
//     std::deque<std::string> into replies of the same bound (goal: at
//     least 0.5x its bytes/s). Filling is not timed.
// The tree is made under the current directory (or ZORVIK_BENCH_DIR) once
// per run and removed at exit; the first walk warms the file-system caches.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <future>
#include <string>

#include "bench/BenchTree.h"
#include "backup/AsyncBackupEnumerator.h"
#include "config/BackupDirectoryConfig.h"
#include "core/SimpleEventQueue.h"
#include "core/ZFileFinder.h"
#include "core/ZorvikStringArray.h"

namespace {

using bench_tree::CountingCallbacks;
using bench_tree::kFiles;

// The tree of this benchmark, made on first use.
struct Tree {
  static const std::string& Root() {
    static const bench_tree::Tree tree("bench-backup-enumerator", {".txt", ".JPG", ".jpg", ".tmp", ".exe", ".Doc", "", ".mp3"});
    return tree.Root();
  }
};

// CPU seconds the calling thread has used.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_Enumerate_BareTraverse(benchmark::State& state) {
  const std::string& root = Tree::Root();
  int64_t files = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    CountingCallbacks callbacks;
    ZFileFinder finder;
    ZFileFinder::Traverse(finder, callbacks, root.c_str(), true, false, false);
    files += callbacks.files;
    cpuSeconds += ThreadCpuSeconds() - start;
  }
  if (files != static_cast<int64_t>(state.iterations()) * kFiles) state.SkipWithError("walk missed files");
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
  state.counters["files_per_cpu_s"] = static_cast<double>(files) / cpuSeconds;
}
BENCHMARK(BM_Enumerate_BareTraverse)->Unit(benchmark::kMillisecond)->UseRealTime();

// Tells the benchmark when its walk has ended, so the waiting thread sleeps
// instead of polling.
class SignallingEnumerator : public AsyncBackupEnumerator {
 public:
  using AsyncBackupEnumerator::AsyncBackupEnumerator;
  ~SignallingEnumerator() override { Stop(); }
  // Waits for the walk's end; answers the CPU seconds its thread used.
  double WaitForEnd() {
    ended_.get_future().wait();
    return cpuSeconds_;
  }

 protected:
  void ExecuteAsyncThread() override {
    const double start = ThreadCpuSeconds();
    AsyncBackupEnumerator::ExecuteAsyncThread();
    cpuSeconds_ = ThreadCpuSeconds() - start;
    ended_.set_value();
  }

 private:
  std::promise<void> ended_;
  double cpuSeconds_ = 0;
};

void BM_Enumerate_AsyncBackupEnumerator(benchmark::State& state) {
  const std::string& root = Tree::Root();
  int64_t files = 0;
  int32_t types = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    auto* folder = new BackupDirectoryConfig();
    folder->directoryName.SetValue(CStr(root.c_str()));
    ZorvikStringArray typeList;
    typeList.Add("GROUP-5");
    folder->fileList.SetValues(typeList);
    folder->includeType.SetValue(allExceptFileTypes);
    SignallingEnumerator enumerator(folder, true);
    enumerator.Start(false);
    cpuSeconds += enumerator.WaitForEnd();
    files += enumerator.GetSeenCount();
    types = enumerator.GetTypeCount();
  }
  if (files != static_cast<int64_t>(state.iterations()) * kFiles) state.SkipWithError("enumeration missed files");
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
  state.counters["files_per_cpu_s"] = static_cast<double>(files) / cpuSeconds;
  state.counters["types"] = types;
}
BENCHMARK(BM_Enumerate_AsyncBackupEnumerator)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int64_t kDrainBytes = 100 * 1000 * 1000;
constexpr int kEventBytes = 512;
const std::string& EventContent() {
  static const std::string content(kEventBytes - 24, 'e');  // 24 bytes of frame with the type "t"
  return content;
}

void BM_Drain_SimpleEventQueue(benchmark::State& state) {
  int64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SimpleEventQueue queue;
    for (int64_t filled = 0; filled < kDrainBytes; filled += kEventBytes) queue.Append("t", EventContent().c_str(), false);
    state.ResumeTiming();
    for (;;) {
      const CStr reply = queue.Drain();
      if (reply.IsEmpty()) break;
      bytes += reply.Length();
      benchmark::DoNotOptimize(reply.c_str());
    }
  }
  state.counters["bytes_per_s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Drain_SimpleEventQueue)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Drain_Deque(benchmark::State& state) {
  int64_t bytes = 0;
  const std::string text = "<event type=\"t\">" + EventContent() + "</event>";
  for (auto _ : state) {
    state.PauseTiming();
    std::deque<std::string> queue;
    for (int64_t filled = 0; filled < kDrainBytes; filled += kEventBytes) queue.push_back(text);
    state.ResumeTiming();
    while (!queue.empty()) {
      std::string reply;
      reply.reserve(SimpleEventQueue::kDrainLimit + 1);
      while (!queue.empty() &&
             (reply.empty() || reply.size() + queue.front().size() <= static_cast<size_t>(SimpleEventQueue::kDrainLimit))) {
        reply += queue.front();
        queue.pop_front();
      }
      bytes += static_cast<int64_t>(reply.size());
      benchmark::DoNotOptimize(reply.data());
    }
  }
  state.counters["bytes_per_s"] = benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Drain_Deque)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
