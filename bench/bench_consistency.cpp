// The consistency check's hot path, beside its baseline in the same run:
//   - scan: 200,000 generated listing entries (folders, files and their
//     data objects, a few damaged) filed through
//     ZorvikAdv::AddConsistencyObject into a fresh "consistency.db", then the
//     seven repair questions asked (no network, no repair);
//     (scanMs, of which endMs makes the indexes and sums; questionMs);
//   - bare: a prepared SQLite insert loop of the same rows (one row per
//     entry or data object) in one transaction.
// Both report objects/s; goal: scan plus questions >= 0.5x the bare loop.
// The folder is made under the current directory (ZORVIK_BENCH_DIR picks
// another).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "onlinedisk/ConsistencyDB.h"
#include "onlinedisk/ZorvikAdvS3.h"

namespace {

constexpr int32_t kObjects = 200000;

std::string MakeFolder() {
  const char* base = std::getenv("ZORVIK_BENCH_DIR");
  std::string pattern = std::string(base != nullptr ? base : ".") + "/bench-consistency-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return std::filesystem::absolute(pattern).string() + "/";
}

std::string Marker(int32_t n) {
  char text[33];
  std::snprintf(text, sizeof text, "%08x%024x", 0x6c226b00 + n, n * 7919);
  return text;
}

struct Listed {
  std::string name;
  int64_t size;
};

// One folder per 20 files; each file an entry and one data object; every
// 1,000th file without data and every 997th with a wrong size.
const std::vector<Listed>& Listing() {
  static const std::vector<Listed> listing = [] {
    std::vector<Listed> out;
    out.push_back({"0.dir", 16});
    std::string folder = "ROOT";
    for (int32_t n = 0; static_cast<int32_t>(out.size()) < kObjects; ++n) {
      const std::string marker = Marker(n);
      if (n % 21 == 0) {
        out.push_back({"ROOT/" + marker + "/dir/folder-" + std::to_string(n), 16});
        folder = marker;
        continue;
      }
      const int64_t size = 1000 + n;
      const int64_t claimed = n % 997 == 0 ? size + 1 : size;
      out.push_back({folder + "/" + marker + "/file/file-" + std::to_string(n) + ".dat/" + std::to_string(claimed) +
                         "/0/mtime-1700000000",
                     16});
      if (n % 1000 != 0) out.push_back({"FILES/" + marker + "/0", size});
    }
    return out;
  }();
  return listing;
}

void BM_ScanAndQuestions(benchmark::State& state) {
  const std::string folder = MakeFolder();
  ZorvikAdvS3 disk;
  int64_t rows = 0;
  double scanMs = 0;
  double questionMs = 0;
  double endMs = 0;
  for (auto _ : state) {
    ConsistencyDB db;
    db.Open(CStr((folder + "consistency.db").c_str()));
    ActiveOperation operation;
    int32_t issues = 0, fixed = 0;
    ConsistencyScanContext context;
    context.db = &db;
    context.issues = &issues;
    context.fixed = &fixed;
    context.layer = &disk;
    context.operation = &operation;
    const auto started = std::chrono::steady_clock::now();
    db.BeginScan();
    for (const Listed& object : Listing()) {
      disk.AddConsistencyObject(false, object.name.c_str(), object.size, 1700000000, context);
    }
    const auto beforeEnd = std::chrono::steady_clock::now();
    db.EndScan();
    endMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - beforeEnd).count();
    const auto scanned = std::chrono::steady_clock::now();
    for (int32_t q = 0; q < kConsistencyQuestionCount; ++q) {
      std::unique_ptr<ConsistencyList> list(db.GetConsistencyListForSql(kConsistencyQuestions[q]));
      rows += list->GetCount();
    }
    scanMs += std::chrono::duration<double, std::milli>(scanned - started).count();
    questionMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - scanned).count();
  }
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(Listing().size()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["scanMs"] = scanMs / static_cast<double>(state.iterations());
  state.counters["endMs"] = endMs / static_cast<double>(state.iterations());
  state.counters["questionMs"] = questionMs / static_cast<double>(state.iterations());
  state.counters["answerRows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ScanAndQuestions)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_BareInsertLoop(benchmark::State& state) {
  const std::string folder = MakeFolder();
  for (auto _ : state) {
    const std::string path = folder + "bare.db";
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db,
                 "PRAGMA synchronous = OFF; PRAGMA journal_mode = OFF;"
                 "create table pointers (objectid integer primary key, objectname text, createdate integer, marker "
                 "text, parentmarker text, filename text, isdir boolean, filesize integer, blocksize integer);"
                 "create table blocks (blockid integer primary key, marker text, blockindex integer, blocksize "
                 "integer); begin;",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* pointer = nullptr;
    sqlite3_stmt* block = nullptr;
    sqlite3_prepare_v2(db, "insert into pointers values (null, ?, ?, ?, ?, ?, ?, ?, ?);", -1, &pointer, nullptr);
    sqlite3_prepare_v2(db, "insert into blocks values (null, ?, ?, ?);", -1, &block, nullptr);
    for (const Listed& object : Listing()) {
      const std::string& name = object.name;
      if (name.compare(0, 6, "FILES/") == 0) {
        sqlite3_bind_text(block, 1, name.c_str() + 6, 32, SQLITE_STATIC);
        sqlite3_bind_int(block, 2, 0);
        sqlite3_bind_int64(block, 3, object.size);
        sqlite3_step(block);
        sqlite3_reset(block);
      } else {
        sqlite3_bind_text(pointer, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_bind_int(pointer, 2, 1700000000);
        sqlite3_bind_text(pointer, 3, name.c_str(), 4, SQLITE_STATIC);
        sqlite3_bind_text(pointer, 4, name.c_str(), 4, SQLITE_STATIC);
        sqlite3_bind_text(pointer, 5, name.c_str(), static_cast<int>(name.size()), SQLITE_STATIC);
        sqlite3_bind_int(pointer, 6, 0);
        sqlite3_bind_int64(pointer, 7, object.size);
        sqlite3_bind_int(pointer, 8, 0);
        sqlite3_step(pointer);
        sqlite3_reset(pointer);
      }
    }
    sqlite3_finalize(pointer);
    sqlite3_finalize(block);
    sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(Listing().size()), benchmark::Counter::kIsIterationInvariantRate);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BareInsertLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
