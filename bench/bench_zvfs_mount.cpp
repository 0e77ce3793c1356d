// Reads through the network drive's FUSE mount, each beside its baseline in
// the same run (bench_zvfs_mount.sh runs it and prints the ratios):
//   - a 256 MiB file read through the mount twice: the first read downloads
//     it from the disk into a local copy, the second reads the copy; the
//     baseline reads the copy file directly (goal: the second read at least
//     0.5x the direct read);
//   - a warm listing of a 10,000-entry folder through the mount, counting the
//     listing calls that reach the disk's stack (each is answered there by
//     the disk's directory cache, so a warm one makes no storage request).
// The disk is a small in-process fake served from memory. The program skips
// (exit 0, a line on stderr) where /dev/fuse or the right to mount is
// missing. ZORVIK_BENCH_DIR picks the folder (default: the current one).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchDisk.h"
#include "core/ZVException.h"
#include "onlinedisk/DirectoryEntry.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/ZVFS.h"
#include "onlinedisk/ZorvikAPI.h"

namespace {

constexpr int64_t kFileSize = 256LL << 20;
constexpr int kEntries = 10000;
constexpr size_t kPiece = 1 << 20;

// "/big.bin" (kFileSize bytes) and "/many" with kEntries small files.
class FakeDisk : public BenchDisk {
 public:
  void ReadFile(const CStr&, ZorvikReadDataCallback callback, void* context, bool, bool, int32_t) override {
    const std::string data(kPiece, 'r');
    ZorvikReadProgress progress;
    progress.context = context;
    for (int64_t at = 0; at < kFileSize; at += kPiece) {
      callback(data.data(), static_cast<uint32_t>(data.size()), progress);
    }
  }
  DirectoryEntry* GetDirectoryEntry(const CStr& path) override {
    if (path.View() == "/big.bin") return new DirectoryEntry(path.c_str(), false, kFileSize, 1, 0);
    if (path.View() == "/many") return new DirectoryEntry(path.c_str(), true, 0, 1, 0);
    if (path.View().rfind("/many/", 0) == 0) return new DirectoryEntry(path.c_str(), false, 10, 1, 0);
    return nullptr;
  }
  DirectoryList* GetDirectoryListing(const CStr& path, bool* exists) override {
    listings.fetch_add(1);
    auto* list = new DirectoryList;
    *exists = path.IsEmpty() || path.View() == "/many";
    if (path.IsEmpty()) {
      list->AddEntry("/big.bin", false, kFileSize, 1, 0);
      list->AddEntry("/many", true, 0, 1, 0);
    } else if (*exists) {
      for (int i = 0; i < kEntries; ++i) list->AddEntry(("/many/f" + std::to_string(i)).c_str(), false, 10, 1, 0);
    }
    return list;
  }

  std::atomic<int> listings{0};
};

struct Setup {
  Setup() {
    const char* base = std::getenv("ZORVIK_BENCH_DIR");
    std::string pattern = std::string(base != nullptr ? base : ".") + "/bench-zvfs-mount-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = std::filesystem::absolute(pattern).string();
    mount = folder + "/mnt";
    drive = std::make_unique<ZVFS>(CStr("Bench"), 0, 2, CStr((folder + "/disk").c_str()), CStr(folder.c_str()),
                                   &disk);
    drive->Mount(CStr(mount.c_str()));
    // Held open for the whole run, so the copy stays the open file's copy.
    held = ::open((mount + "/big.bin").c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~Setup() {
    if (held >= 0) ::close(held);
    drive.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // The local copy of big.bin (the one large file in the cache folder).
  std::string CopyFile() const {
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder + "/disk")) {
      if (item.is_regular_file() && item.file_size() == static_cast<uintmax_t>(kFileSize)) return item.path().string();
    }
    return std::string();
  }
  FakeDisk disk;
  std::string folder;
  std::string mount;
  std::unique_ptr<ZVFS> drive;
  int held = -1;
};

Setup& Get() {
  static Setup setup;
  return setup;
}

int64_t ReadAll(int fd) {
  std::vector<char> buffer(kPiece);
  int64_t total = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), total);
    if (got <= 0) break;
    total += got;
  }
  return total;
}

void ReadThroughMount(benchmark::State& state) {
  for (auto _ : state) {
    const int fd = ::open((Get().mount + "/big.bin").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ReadAll(fd) != kFileSize) state.SkipWithError("read through the mount failed");
    if (fd >= 0) ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

void ReadCopyDirectly(benchmark::State& state) {
  const std::string copy = Get().CopyFile();
  for (auto _ : state) {
    const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ReadAll(fd) != kFileSize) state.SkipWithError("direct read failed");
    if (fd >= 0) ::close(fd);
  }
  state.SetBytesProcessed(state.iterations() * kFileSize);
}

int ListMany() {
  DIR* folder = opendir((Get().mount + "/many").c_str());
  if (folder == nullptr) return -1;
  int count = 0;
  while (readdir(folder) != nullptr) ++count;
  closedir(folder);
  return count;
}

void ListWarm(benchmark::State& state) {
  ListMany();  // warms the listing
  const int before = Get().disk.listings.load();
  for (auto _ : state) {
    if (ListMany() != kEntries + 2) state.SkipWithError("listing failed");
  }
  state.counters["disk_listings_per_listing"] =
      static_cast<double>(Get().disk.listings.load() - before) / static_cast<double>(state.iterations());
}

// Registered only when the drive can be mounted.
bool Register() {
  if (!ZVFS::IsDriverInstalled()) {
    std::fprintf(stderr, "bench_zvfs_mount: skipped: /dev/fuse or the right to mount is missing\n");
    return false;
  }
  Get();
  benchmark::RegisterBenchmark("ZVFSMount/FirstRead", ReadThroughMount)->Iterations(1)->UseRealTime();
  benchmark::RegisterBenchmark("ZVFSMount/SecondRead", ReadThroughMount)->Iterations(10)->UseRealTime();
  benchmark::RegisterBenchmark("ZVFSMount/DirectRead", ReadCopyDirectly)->Iterations(3)->UseRealTime();
  benchmark::RegisterBenchmark("ZVFSMount/ListWarm10k", ListWarm)->Iterations(5)->UseRealTime();
  return true;
}

const bool registered = Register();

}  // namespace
