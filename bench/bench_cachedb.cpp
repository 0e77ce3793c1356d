// The two hot paths of an online disk's cache database, each beside its
// baseline in the same run:
//   - a warm listing: DirectoryCache::GetCachedDirectoryListing of a fresh
//     10,000-entry directory (no provider call) against a bare SQLite SELECT
//     of the same rows into plain structs (goal: at least 0.5x its rate);
//   - a durable queue row: CacheDB::AddQueuedOperation then
//     DeleteQueuedOperation against writing and fsyncing a 100-byte file in
//     the same folder (goal: at most 2x its latency).
// The folder is made under the current directory (a real disk, not tmpfs);
// ZORVIK_BENCH_DIR picks another.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "onlinedisk/CacheDB.h"
#include "onlinedisk/DirectoryCache.h"

namespace {

constexpr int32_t kEntries = 10000;

std::string MakeFolder() {
  const char* base = std::getenv("ZORVIK_BENCH_DIR");
  std::string pattern = std::string(base != nullptr ? base : ".") + "/bench-cachedb-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return std::filesystem::absolute(pattern).string() + "/";
}

std::string EntryName(int32_t i) { return "file-" + std::to_string(i * 7919 % kEntries) + ".dat"; }

class ListingProvider : public IDirectoryProvider {
 public:
  DirectoryList* GetNetworkDirectoryListing(const CStr& path, CStr& etag, bool&) override {
    ++calls;
    etag = "etag";
    auto* list = new DirectoryList;
    for (int32_t i = 0; i < kEntries; ++i) {
      DirectoryEntry* e = list->AddEntry((std::string(path.c_str()) + "/" + EntryName(i)).c_str(), false,
                                         1000 + i, 1'700'000'000 + i, 0);
      e->attributes.SetAttribute("mtime", "1700000000");
    }
    return list;
  }
  bool CheckPathModified(const CStr&, bool, CStr&, int64_t*) override {
    ++calls;
    return false;
  }
  void FlushDirtyDirectory(const CStr&, CStr&) override { ++calls; }
  std::atomic<int> calls{0};
};

struct PlainEntry {
  std::string name;
  int64_t size;
  int32_t blockSize;
  int64_t modifiedTime;
  bool isDirectory;
  std::string attributes;
  std::string marker;
};

void BM_WarmListing_DirectoryCache(benchmark::State& state) {
  const std::string folder = MakeFolder();
  CacheDB db;
  db.SetClock([] { return int64_t{1'000'000}; });
  db.Open(CStr((folder + "cache.db").c_str()));
  ListingProvider provider;
  DirectoryCache cache;
  cache.Start(&provider, &db, 120, -1);  // the thread waits for real: it never flushes
  delete cache.GetCachedDirectoryListing(CStr("/big"));  // fetched once, then fresh
  const int before = provider.calls.load();
  for (auto _ : state) {
    std::unique_ptr<DirectoryList> list(cache.GetCachedDirectoryListing(CStr("/big")));
    benchmark::DoNotOptimize(list->GetCount());
  }
  state.counters["provider_calls"] = provider.calls.load() - before;
  state.SetItemsProcessed(state.iterations() * kEntries);
  cache.Stop();
  db.Close();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WarmListing_DirectoryCache)->Unit(benchmark::kMillisecond);

void BM_WarmListing_BareSQLite(benchmark::State& state) {
  const std::string folder = MakeFolder();
  sqlite3* db = nullptr;
  sqlite3_open((folder + "bare.db").c_str(), &db);
  sqlite3_exec(db,
               "PRAGMA journal_mode = WAL; PRAGMA locking_mode = EXCLUSIVE;"
               "CREATE TABLE direntries (parentid integer not null, filename text not null COLLATE BINARY,"
               " size integer not null, blksize integer not null, modtime integer not null, isdir boolean not null,"
               " attributes text, marker text);"
               "CREATE UNIQUE INDEX direntries_filename ON direntries (parentid, filename);",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into direntries values (1, ?, ?, 0, ?, 0, ?, NULL)", -1, &insert, nullptr);
  const std::string attributes("mtime\0" "1700000000\0", 17);
  for (int32_t i = 0; i < kEntries; ++i) {
    const std::string name = EntryName(i);
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, 1000 + i);
    sqlite3_bind_int64(insert, 3, 1'700'000'000 + i);
    sqlite3_bind_text(insert, 4, attributes.data(), static_cast<int>(attributes.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db,
                     "select filename, size, blksize, modtime, isdir, attributes, marker from direntries"
                     " where parentid = ? order by filename",
                     -1, &select, nullptr);
  for (auto _ : state) {
    std::vector<PlainEntry> rows;
    sqlite3_bind_int64(select, 1, 1);
    while (sqlite3_step(select) == SQLITE_ROW) {
      PlainEntry e;
      e.name = "/big/";
      e.name += reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
      e.size = sqlite3_column_int64(select, 1);
      e.blockSize = sqlite3_column_int(select, 2);
      e.modifiedTime = sqlite3_column_int64(select, 3);
      e.isDirectory = sqlite3_column_int(select, 4) == 1;
      e.attributes.assign(reinterpret_cast<const char*>(sqlite3_column_text(select, 5)),
                          static_cast<size_t>(sqlite3_column_bytes(select, 5)));
      if (const auto* marker = sqlite3_column_text(select, 6)) e.marker = reinterpret_cast<const char*>(marker);
      rows.push_back(std::move(e));
    }
    sqlite3_reset(select);
    benchmark::DoNotOptimize(rows.size());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
  sqlite3_finalize(select);
  sqlite3_close(db);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WarmListing_BareSQLite)->Unit(benchmark::kMillisecond);

void BM_DurableQueueRow_CacheDB(benchmark::State& state) {
  const std::string folder = MakeFolder();
  CacheDB db;
  db.Open(CStr((folder + "cache.db").c_str()));
  QueuedOperation op;
  const CStr attributes("mtime\0" "1700000000\0", 17, 0);
  for (auto _ : state) {
    op.Set(1, CStr("/docs/report.txt"), CStr("0123456789abcdef0123456789abcdef"), 4096, &attributes);
    db.AddQueuedOperation(op);
    db.DeleteQueuedOperation(op.operationid);
  }
  db.Close();
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DurableQueueRow_CacheDB)->Unit(benchmark::kMicrosecond);

void BM_DurableQueueRow_FsyncedFile(benchmark::State& state) {
  const std::string folder = MakeFolder();
  const std::string path = folder + "record";
  const std::string data(100, 'r');
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) state.SkipWithError("write");
    ::fsync(fd);
    ::close(fd);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DurableQueueRow_FsyncedFile)->Unit(benchmark::kMicrosecond);

}  // namespace
