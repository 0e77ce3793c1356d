// The backup database's end-of-backup cleanup and garbage-collection queries
// on a large vault, each beside a bare SQLite baseline in the same run.
//
// The vault: 100,000 small files of 10 blocks each, 1,000,000 blocks in 4,000
// chunks, all current; built once with plain SQL and copied for each side.
//   BM_EndVersions: ends all 100,000 versions the way the engine does after a
//     backup (UpdateFileLastBackupIDandCleanupIndex per version, then
//     FileBlockCleanupForLastBackup and FinishFileBlockCleanup, in one
//     transaction), beside a bare loop of prepared statements that writes the
//     same rows (100,000 versions and 1,000,000 blocks, already knowing their
//     new cleanup index) in one transaction. Counters: rows per second of
//     each and their ratio (BackupDB / bare; the goal is >= 0.5).
//   BM_GarbageQueries: on the ended vault, UpdateChunksGarbageSize,
//     CreateRemoveChunksList (inside a transaction, as the engine's plan runs
//     it) and GetBackupStats, each beside the plain grouped query it stands
//     for, stepped on the same connection. Counters:
//     seconds of each (best of three) and their ratio (BackupDB / plain; the
//     goal is <= 2).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "backup/BackupDB.h"
#include "backup/BackupDBSchema.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kFiles = 100000;
constexpr int64_t kBlocksPerFile = 10;
constexpr int64_t kBlocks = kFiles * kBlocksPerFile;
constexpr int64_t kBlocksPerChunk = 250;
constexpr int64_t kEndedIndex = 3000;  // the week the ended versions may go from
constexpr int kRepetitions = 3;

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zorvik-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  std::string operator/(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Check(int result, sqlite3* db) {
  if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
    std::fprintf(stderr, "bench: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

// A BackupDB whose connection the plain queries share.
class BenchBackupDB : public BackupDB {
 public:
  sqlite3* Connection() { return db_; }
};

// Steps sql to the end on db (binding ?1 to parameter when it has one) and
// returns the seconds it took.
double TimePlain(sqlite3* db, const char* sql, int64_t parameter) {
  sqlite3_stmt* s = nullptr;
  Check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db);
  const auto start = std::chrono::steady_clock::now();
  if (sqlite3_bind_parameter_count(s) > 0) sqlite3_bind_int64(s, 1, parameter);
  int64_t sum = 0;
  int result = 0;
  while ((result = sqlite3_step(s)) == SQLITE_ROW) sum += sqlite3_column_int64(s, sqlite3_column_count(s) - 1);
  Check(result, db);
  const double seconds = Seconds(start);
  benchmark::DoNotOptimize(sum);
  sqlite3_finalize(s);
  return seconds;
}

// The vault every run starts from, made once.
const std::string& TemplateVault() {
  static TempFolder folder;
  static const std::string path = [] {
    const std::string file = folder / "template-backup.db";
    {
      BackupDB schema;  // the schema exactly as BackupDB makes it
      schema.Open(CStr(file.c_str()));
    }
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db), db);
    const std::string script =
        "BEGIN;"
        "INSERT INTO directories (directoryid, parentdirectoryid, path) VALUES (0, NULL, ''), (1, 0, '/'), "
        "(2, 1, '/bench');"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
        "INSERT INTO directories (directoryid, parentdirectoryid, path) "
        "SELECT 3 + i, 2, printf('/bench/dir%05d', i) FROM n;"
        "INSERT INTO backups (backupid, startdate, state, cleanupindex, backupjobid) VALUES "
        "(1, 1700000000, 1, 2900, 1), (2, 1700600000, 1, 2901, 1);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kBlocks / kBlocksPerChunk) +
        ") INSERT INTO chunks (chunkid, md5, totalsize, garbagesize, deleteflag) "
        "SELECT i, 'd41d8cd98f00b204e9800998ecf8427e', " + std::to_string(kBlocksPerChunk * 4096) + ", 0, 0 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kBlocks) +
        ") INSERT INTO blocks (blockid, hash1, hash2, cleanupindex, size, chunkid, chunkoffset) "
        "SELECT i, i * 7919, i, 2000000000, 4096, (i - 1) / " + std::to_string(kBlocksPerChunk) + " + 1, "
        "((i - 1) % " + std::to_string(kBlocksPerChunk) + ") * 4096 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kFiles) +
        ") INSERT INTO files (fileid, directoryid, filename, metadata, size, dataoffset, type, lastmodified, "
        "addedinbackupid, lastbackupid, cleanupindex, backupjobid, deviceid, devicefileid, blockdata) "
        "SELECT i, 3 + (i - 1) / 100, printf('file%06d.txt', i), NULL, 40960, 40, 0, 1700000000, 1, 2000000000, "
        "2000000000, 1, 5, i, NULL FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kBlocks) +
        ") INSERT INTO fileblocks (fileid, blockid, idx) SELECT (i - 1) / " + std::to_string(kBlocksPerFile) +
        " + 1, i, (i - 1) % " + std::to_string(kBlocksPerFile) + " FROM n;"
        "COMMIT;";
    Check(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    return file;
  }();
  return path;
}

std::string CopyOfTemplate(const TempFolder& folder, const char* name) {
  const std::string copy = folder / name;
  fs::copy_file(TemplateVault(), copy, fs::copy_options::overwrite_existing);
  return copy;
}

// --- ending versions ---------------------------------------------------------------------

double BareRowsPerSecond(const std::string& path) {
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db);
  Check(sqlite3_exec(db, BackupDBSchema::kConfigure, nullptr, nullptr, nullptr), db);
  sqlite3_stmt* endFile = nullptr;
  sqlite3_stmt* setBlock = nullptr;
  Check(sqlite3_prepare_v2(db, "UPDATE files SET lastbackupid = ?1, cleanupindex = ?2 WHERE fileid = ?3;", -1,
                           &endFile, nullptr),
        db);
  Check(sqlite3_prepare_v2(db, "UPDATE blocks SET cleanupindex = ?1 WHERE blockid = ?2;", -1, &setBlock, nullptr),
        db);
  const auto start = std::chrono::steady_clock::now();
  Check(sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr), db);
  for (int64_t f = 1; f <= kFiles; ++f) {
    sqlite3_bind_int64(endFile, 1, 1);
    sqlite3_bind_int64(endFile, 2, kEndedIndex);
    sqlite3_bind_int64(endFile, 3, f);
    Check(sqlite3_step(endFile), db);
    sqlite3_reset(endFile);
  }
  for (int64_t b = 1; b <= kBlocks; ++b) {
    sqlite3_bind_int64(setBlock, 1, kEndedIndex);
    sqlite3_bind_int64(setBlock, 2, b);
    Check(sqlite3_step(setBlock), db);
    sqlite3_reset(setBlock);
  }
  Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr), db);
  const double rate = (kFiles + kBlocks) / Seconds(start);
  sqlite3_finalize(endFile);
  sqlite3_finalize(setBlock);
  sqlite3_close(db);
  return rate;
}

// Ends every version of the open vault; rows written per second.
double EndAllVersions(BackupDB& db) {
  const auto start = std::chrono::steady_clock::now();
  db.BeginTransaction();
  db.StartFileBlockCleanup();
  for (int64_t f = 1; f <= kFiles; ++f) db.UpdateFileLastBackupIDandCleanupIndex(f, 1, kEndedIndex);
  db.FileBlockCleanupForLastBackup(1);
  db.FinishFileBlockCleanup();
  db.CommitTransaction();
  return (kFiles + kBlocks) / Seconds(start);
}

void BM_EndVersions(benchmark::State& state) {
  for (auto _ : state) {
    TempFolder folder;
    const double bare = BareRowsPerSecond(CopyOfTemplate(folder, "bare.db"));
    BackupDB db;
    db.Open(CStr(CopyOfTemplate(folder, "backupdb.db").c_str()));
    const double ours = EndAllVersions(db);
    state.counters["bare_rows_per_s"] = bare;
    state.counters["backupdb_rows_per_s"] = ours;
    state.counters["ratio"] = ours / bare;
  }
}
BENCHMARK(BM_EndVersions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --- garbage-collection queries ----------------------------------------------------------------

template <class F>
double Best(F run) {
  double best = 1e9;
  for (int i = 0; i < kRepetitions; ++i) best = std::min(best, run());
  return best;
}

template <class F>
double Timed(F run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return Seconds(start);
}

void BM_GarbageQueries(benchmark::State& state) {
  for (auto _ : state) {
    TempFolder folder;
    BenchBackupDB db;
    db.Open(CStr(CopyOfTemplate(folder, "backupdb.db").c_str()));
    EndAllVersions(db);
    db.AttachBackupSearchDB(CStr((folder / "search.db").c_str()));
    sqlite3* connection = db.Connection();
    const int64_t week = kEndedIndex + 1;

    const double garbage = Best([&] { return Timed([&] { db.UpdateChunksGarbageSize(week); }); });
    const double garbagePlain = Best([&] {
      return TimePlain(connection,
                       "SELECT chunkid, sum(size) FROM blocks WHERE cleanupindex < ?1 GROUP BY chunkid;", week);
    });
    // The engine chooses candidates inside the transaction of its repacking
    // plan, which commits once with the whole plan: timed the same way.
    const double candidates = Best([&] {
      db.BeginTransaction();
      const double seconds = Timed([&] { db.CreateRemoveChunksList(); });
      db.RollbackTransaction();
      return seconds;
    });
    const double candidatesPlain = Best([&] {
      return TimePlain(connection,
                       "SELECT chunkid, garbagesize, totalsize FROM chunks "
                       "WHERE totalsize > 0 AND garbagesize * 100 / totalsize >= 25;",
                       0);
    });
    BackupStats stats;
    const double statistics = Best([&] { return Timed([&] { db.GetBackupStats(stats); }); });
    const double statisticsPlain = Best([&] {
      return TimePlain(connection, "SELECT cleanupindex, count(*), sum(size) FROM files GROUP BY cleanupindex;", 0) +
             TimePlain(connection, "SELECT cleanupindex, count(*), sum(size) FROM blocks GROUP BY cleanupindex;", 0) +
             TimePlain(connection, "SELECT sum(totalsize), sum(garbagesize) FROM chunks;", 0);
    });
    if (stats.garbageSize != kBlocks * 4096 || stats.oldBackupFiles != kFiles) state.SkipWithError("wrong statistics");

    state.counters["garbage_s"] = garbage;
    state.counters["garbage_plain_s"] = garbagePlain;
    state.counters["garbage_ratio"] = garbage / garbagePlain;
    state.counters["candidates_s"] = candidates;
    state.counters["candidates_plain_s"] = candidatesPlain;
    state.counters["candidates_ratio"] = candidates / candidatesPlain;
    state.counters["stats_s"] = statistics;
    state.counters["stats_plain_s"] = statisticsPlain;
    state.counters["stats_ratio"] = statistics / statisticsPlain;
  }
}
BENCHMARK(BM_GarbageQueries)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
