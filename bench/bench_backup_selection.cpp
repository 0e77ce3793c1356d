// Listing one large folder to the monitor through the backup selection
// controller, beside its baseline in the same run:
//   - BM_List_BareReaddir: readdir and lstat of every entry of a folder of
//     250,000 empty files (files/s).
//   - BM_List_RefreshFileList: the controller selects that folder (its file
//     list refreshed: mirror, "AddFiles" events in batches of 100,000) and
//     every event is drained as "backupsel.Think" drains them. vs_bare is its
//     files/s over the bare listing's (goal: at least 0.25).
//     peak_over_events is the peak resident memory of one such listing, in
//     a fresh child process, over the size of the drained event text (goal:
//     at most 2).
// The folder is made under the current directory (or ZORVIK_BENCH_DIR) once
// per run and removed at exit.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/BackupSelectionController.h"
#include "bench/BenchMemory.h"
#include "config/BackupJobConfig.h"

namespace {

constexpr int kFiles = 250000;

class Folder {
 public:
  static const std::string& Path() {
    static Folder folder;
    return folder.path_;
  }

 private:
  Folder() {
    const char* base = std::getenv("ZORVIK_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : ".") + "/bench-backup-selection-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = std::filesystem::canonical(pattern).string();
    const int dir = ::open(path_.c_str(), O_DIRECTORY | O_RDONLY);
    if (dir < 0) std::abort();
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "file-" + std::to_string(i) + ".dat";
      const int fd = ::openat(dir, name.c_str(), O_CREAT | O_WRONLY, 0600);
      if (fd < 0) std::abort();
      ::close(fd);
    }
    ::close(dir);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string path_;
};

double bareFilesPerSecond = 0;

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_List_BareReaddir(benchmark::State& state) {
  const std::string& path = Folder::Path();
  int64_t files = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    DIR* dir = opendir(path.c_str());
    struct stat status;
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) ++files;
    }
    closedir(dir);
  }
  if (files != static_cast<int64_t>(state.iterations()) * kFiles) state.SkipWithError("listing missed files");
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
  bareFilesPerSecond = static_cast<double>(files) / Seconds(start);
}
BENCHMARK(BM_List_BareReaddir)->Unit(benchmark::kMillisecond);

// A controller whose tree has been walked to the folder; the folder's node.
struct Session {
  BackupSelectionController controller;
  int32_t folderNode = -1;

  Session() {
    controller.Init(&controller.GetRemoteView(), new BackupJobConfig(), {}, CStr());
    const CStr path(Folder::Path().c_str());
    controller.ExpandPath(path);
    folderNode = Find(&controller.GetMirror().GetRoot(), path);
    while (!controller.GetRemoteView().Drain().IsEmpty()) {
    }
  }
  static int32_t Find(SelectionTreeNode* node, const CStr& path) {
    if (node->path == path) return node->nodeID;
    for (SelectionTreeNode* c = node->children.GetHead(); c != nullptr; c = node->children.Next(c)) {
      const int32_t found = Find(c, path);
      if (found >= 0) return found;
    }
    return -1;
  }
  // Lists the folder and drains the events; their bytes.
  int64_t ListAndDrain() {
    controller.OnSelectedNodeChanged(folderNode, true);
    int64_t bytes = 0;
    for (CStr events = controller.GetRemoteView().Drain(); !events.IsEmpty();
         events = controller.GetRemoteView().Drain()) {
      bytes += events.Length();
    }
    return bytes;
  }
};

void BM_List_RefreshFileList(benchmark::State& state) {
  Session session;
  if (session.folderNode < 0) {
    state.SkipWithError("folder not found in the tree");
    return;
  }
  int64_t eventBytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) eventBytes = session.ListAndDrain();
  const double rate = static_cast<double>(state.iterations()) * kFiles / Seconds(start);
  if (session.controller.GetMirror().GetFileCount() != kFiles) state.SkipWithError("listing missed files");
  const double files = static_cast<double>(state.iterations()) * kFiles;
  state.counters["files_per_s"] = benchmark::Counter(files, benchmark::Counter::kIsRate);
  if (bareFilesPerSecond > 0) state.counters["vs_bare"] = rate / bareFilesPerSecond;
  state.counters["event_MiB"] = static_cast<double>(eventBytes) / (1024.0 * 1024.0);
  const double peak = bench::PeakMiB([] {
    Session fresh;
    fresh.ListAndDrain();
  });
  state.counters["peak_over_events"] = peak / (static_cast<double>(eventBytes) / (1024.0 * 1024.0));
}
BENCHMARK(BM_List_RefreshFileList)->Unit(benchmark::kMillisecond);

}  // namespace
