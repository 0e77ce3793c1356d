// The backup folder search over a generated tree of 100,000 files in 2,000
// folders (names of 21 bytes, five extensions), each beside its baseline in
// the same run:
//   - BM_Search_BackupDirectorySearch: a search with a wildcard list
//     ("*.tmp") and a type list (all files except group 7, executables) into
//     a BackupThreadSearchData, against BM_Search_BareTraverse, a bare
//     ZFileFinder::Traverse of the same tree with empty callbacks (goal: at
//     least 0.7x its files/s). arena_bytes_per_file is the result's memory
//     per kept file (goal: at most 160).
//   - BM_Xml_SaveToXML: the XML form of a 100,000-file result, against
//     BM_Xml_XMLEncode, XMLEncode of the texts it writes (every name, every
//     distinct folder text) (goal: at least 0.5x its files/s).
// The tree is made under the current directory (or ZORVIK_BENCH_DIR) once
// per run and removed at exit; the first walk warms the file-system caches.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/BenchTree.h"
#include "backup/BackupDirectorySearch.h"
#include "backup/BackupThreadSearchData.h"
#include "config/BackupDirectoryConfig.h"
#include "core/ZFileFinder.h"
#include "core/ZorvikStringArray.h"
#include "core/ZorvikUtil.h"

namespace {

using bench_tree::CountingCallbacks;
using bench_tree::kFiles;

// The tree of this benchmark, made on first use.
struct Tree {
  static const std::string& Root() {
    static const bench_tree::Tree tree("bench-backup-search", {".txt", ".jpg", ".tmp", ".exe", ".doc"});
    return tree.Root();
  }
};

void ConfigureFolder(BackupDirectoryConfig& config, bool withRules) {
  config.directoryName.SetValue(CStr(Tree::Root().c_str()));
  config.basePath.SetValue(CStr("/Backups/host/data/"));
  if (!withRules) return;
  ZorvikStringArray wildcards;
  wildcards.Add("*.tmp");
  config.excludeFilesWildcard.SetValues(wildcards);
  ZorvikStringArray types;
  types.Add("GROUP-7");
  config.fileList.SetValues(types);
  config.includeType.SetValue(allExceptFileTypes);
}

std::unique_ptr<BackupThreadSearchData> Search(const BackupDirectoryConfig& config) {
  auto data = std::make_unique<BackupThreadSearchData>(0, nullptr);
  BackupDirectorySearch search(config);
  search.LoadFileTypes();
  data->SetSearch(&search);
  search.RunSearch(data.get(), false, nullptr, false);
  data->SetSearch(nullptr);
  return data;
}

void BM_Search_BareTraverse(benchmark::State& state) {
  const std::string& root = Tree::Root();
  int64_t files = 0;
  for (auto _ : state) {
    CountingCallbacks callbacks;
    ZFileFinder finder;
    ZFileFinder::Traverse(finder, callbacks, root.c_str(), true, false, false);
    files += callbacks.files;
  }
  if (files != static_cast<int64_t>(state.iterations()) * kFiles) state.SkipWithError("walk missed files");
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Search_BareTraverse)->Unit(benchmark::kMillisecond);

void BM_Search_BackupDirectorySearch(benchmark::State& state) {
  BackupDirectoryConfig config;
  ConfigureFolder(config, true);
  int64_t files = 0;
  int64_t kept = 0;
  int64_t arenaBytes = 0;
  for (auto _ : state) {
    std::unique_ptr<BackupThreadSearchData> data = Search(config);
    files += kFiles;
    kept = data->GetFileCount();
    arenaBytes = data->GetArenaBytes();
  }
  if (kept != kFiles * 3 / 5) state.SkipWithError("unexpected number of files kept");
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
  state.counters["files_kept"] = static_cast<double>(kept);
  state.counters["arena_bytes_per_file"] = static_cast<double>(arenaBytes) / static_cast<double>(kept);
}
BENCHMARK(BM_Search_BackupDirectorySearch)->Unit(benchmark::kMillisecond);

// Every file of the tree, as the XML benchmarks share it.
BackupThreadSearchData& FullResult() {
  static std::unique_ptr<BackupThreadSearchData> data = [] {
    BackupDirectoryConfig config;
    ConfigureFolder(config, false);
    return Search(config);
  }();
  return *data;
}

void BM_Xml_SaveToXML(benchmark::State& state) {
  BackupThreadSearchData& data = FullResult();
  int64_t bytes = 0;
  for (auto _ : state) {
    CStr xml;
    data.SaveToXML(xml);
    bytes = xml.Length();
    benchmark::DoNotOptimize(xml.c_str());
  }
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * data.GetFileCount(),
                                                     benchmark::Counter::kIsRate);
  state.counters["xml_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Xml_SaveToXML)->Unit(benchmark::kMillisecond);

void BM_Xml_XMLEncode(benchmark::State& state) {
  BackupThreadSearchData& data = FullResult();
  for (auto _ : state) {
    CStr out;
    const char* lastLocal = nullptr;
    const char* lastRemote = nullptr;
    for (const BackupFile* file = data.GetFiles().GetHead(); file != nullptr; file = file->next) {
      if (file->remotePath != lastRemote) out.Append(XMLEncode(lastRemote = file->remotePath));
      if (file->localPath != lastLocal) out.Append(XMLEncode(lastLocal = file->localPath));
      out.Append(XMLEncode(file->filename));
    }
    benchmark::DoNotOptimize(out.c_str());
  }
  state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * data.GetFileCount(),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Xml_XMLEncode)->Unit(benchmark::kMillisecond);

}  // namespace
