// The backup database's hot paths, each beside a bare SQLite baseline in the
// same run:
//   BM_CommitFiles: 100,000 small files (1 to 3 blocks each, a new directory
//     every 100 files) recorded through GetDirectoryID and CommitFile, then
//     the same rows inserted by a bare loop of prepared statements with the
//     same pragmas and schema, one transaction per file. Counters: files per
//     second of each and their ratio (BackupDB / bare; the goal is >= 0.7).
//   BM_FindBlockByHash: lookups by digest in a database of 1,000,000 blocks,
//     hits (range 1) or misses (range 0), beside a bare prepared lookup.
// The sizes are the defaults the figures are quoted for; the databases live
// in the temporary folder and are deleted afterwards.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "backup/BackupDB.h"
#include "backup/BackupDBSchema.h"
#include "core/ZorvikPaths.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 100000;
constexpr int kFilesPerDirectory = 100;
constexpr int kBlocks = 1000000;
constexpr int kBlocksPerChunk = 250;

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

std::string DirectoryPath(int file) {
  char text[32];
  std::snprintf(text, sizeof text, "/bench/dir%05d", file / kFilesPerDirectory);
  return text;
}

std::string FileName(int file) {
  char text[32];
  std::snprintf(text, sizeof text, "file%06d.txt", file);
  return text;
}

const std::string kMetadata("wattr\0" "32\0" "mtime\0" "1700000000\0" "mode\0" "33188\0", 36);

int BlockCount(int file) { return 1 + file % 3; }

// --- the bare baseline ----------------------------------------------------------------

void Check(int result, sqlite3* db) {
  if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
    std::fprintf(stderr, "bare loop: %s\n", sqlite3_errmsg(db));
    std::abort();
  }
}

struct BareStatements {
  sqlite3* db = nullptr;
  sqlite3_stmt* findDirectory = nullptr;
  sqlite3_stmt* insertDirectory = nullptr;
  sqlite3_stmt* insertFile = nullptr;
  sqlite3_stmt* insertBlock = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;

  explicit BareStatements(const std::string& path) {
    Check(sqlite3_open(path.c_str(), &db), db);
    Check(sqlite3_exec(db, BackupDBSchema::kConfigure, nullptr, nullptr, nullptr), db);
    Check(sqlite3_exec(db, BackupDBSchema::kCreate, nullptr, nullptr, nullptr), db);
    Prepare("SELECT directoryid FROM directories WHERE path = ?1;", findDirectory);
    Prepare("INSERT INTO directories (path, parentdirectoryid) VALUES (?1, ?2);", insertDirectory);
    Prepare("INSERT INTO files (fileid, directoryid, filename, metadata, size, dataoffset, type, lastmodified, "
            "addedinbackupid, lastbackupid, cleanupindex, backupjobid, deviceid, devicefileid, blockdata) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7, 1, 2000000000, 2000000000, 1, 5, ?8, NULL);",
            insertFile);
    Prepare("INSERT INTO fileblocks (fileid, blockid, idx) VALUES (?1, ?2, ?3);", insertBlock);
    Prepare("BEGIN;", begin);
    Prepare("COMMIT;", commit);
  }
  ~BareStatements() {
    for (sqlite3_stmt* s : {findDirectory, insertDirectory, insertFile, insertBlock, begin, commit}) {
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
  }
  void Prepare(const char* sql, sqlite3_stmt*& statement) {
    Check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
  }
  static void Run(sqlite3_stmt* s) {
    Check(sqlite3_step(s), sqlite3_db_handle(s));
    sqlite3_reset(s);
  }
  // The directory's id; the row and its parents are made when missing.
  int64_t Directory(const std::string& path) {
    sqlite3_bind_text(findDirectory, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    const bool found = sqlite3_step(findDirectory) == SQLITE_ROW;
    const int64_t id = found ? sqlite3_column_int64(findDirectory, 0) : -1;
    sqlite3_reset(findDirectory);
    if (found) return id;
    if (path.empty()) {
      Check(sqlite3_exec(db, "INSERT INTO directories (directoryid, path) VALUES (0, '');", nullptr, nullptr, nullptr),
            db);
      return 0;
    }
    const CStr parent = StripLastPathComponent(CStr(path.c_str()), kPathSeparator);
    const int64_t parentID = Directory(std::string(parent.c_str(), parent.Length()));
    sqlite3_bind_text(insertDirectory, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insertDirectory, 2, parentID);
    Run(insertDirectory);
    return sqlite3_last_insert_rowid(db);
  }
};

double BareFilesPerSecond(const std::string& path) {
  BareStatements bare(path);
  const auto start = std::chrono::steady_clock::now();
  int64_t blockID = 1;
  for (int i = 0; i < kFiles; ++i) {
    const int64_t directoryID = bare.Directory(DirectoryPath(i));
    const int64_t fileID = i + 1;
    const std::string name = FileName(i);
    BareStatements::Run(bare.begin);
    sqlite3_stmt* f = bare.insertFile;
    sqlite3_bind_int64(f, 1, fileID);
    sqlite3_bind_int64(f, 2, directoryID);
    sqlite3_bind_text(f, 3, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(f, 4, kMetadata.data(), static_cast<int>(kMetadata.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(f, 5, 4096 * BlockCount(i));
    sqlite3_bind_int64(f, 6, 40);
    sqlite3_bind_int64(f, 7, 1700000000);
    sqlite3_bind_int64(f, 8, i);
    BareStatements::Run(f);
    for (int b = 0; b < BlockCount(i); ++b) {
      sqlite3_bind_int64(bare.insertBlock, 1, fileID);
      sqlite3_bind_int64(bare.insertBlock, 2, blockID++);
      sqlite3_bind_int64(bare.insertBlock, 3, b);
      BareStatements::Run(bare.insertBlock);
    }
    BareStatements::Run(bare.commit);
  }
  return kFiles / Seconds(start);
}

double BackupDBFilesPerSecond(const std::string& path) {
  BackupDB db;
  db.Open(CStr(path.c_str()));
  const auto start = std::chrono::steady_clock::now();
  int64_t blockID = 1;
  ActiveFile file;
  for (int i = 0; i < kFiles; ++i) {
    file.directoryid = db.GetDirectoryID(CStr(DirectoryPath(i).c_str()), true);
    file.fileid = db.GetNextFileID();
    const std::string name = FileName(i);
    file.filename = CStr(name.c_str());
    file.metadata = CStr(kMetadata.data(), kMetadata.size(), 0);
    file.size = 4096 * BlockCount(i);
    file.dataoffset = 40;
    file.lastmodified = 1700000000;
    file.addedinbackupid = 1;
    file.backupjobid = 1;
    file.deviceid = 5;
    file.devicefileid = i;
    file.blocks.RemoveAll();
    for (int b = 0; b < BlockCount(i); ++b) file.blocks.Add(blockID++);
    db.CommitFile(file);
  }
  const double rate = kFiles / Seconds(start);
  db.Close();
  return rate;
}

void BM_CommitFiles(benchmark::State& state) {
  for (auto _ : state) {
    TempFolder folder;
    const double bare = BareFilesPerSecond(folder / "bare.db");
    const double ours = BackupDBFilesPerSecond(folder / "backupdb.db");
    state.counters["bare_files_per_s"] = bare;
    state.counters["backupdb_files_per_s"] = ours;
    state.counters["ratio"] = ours / bare;
  }
}
BENCHMARK(BM_CommitFiles)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --- block lookups ----------------------------------------------------------------------

void DigestOf(uint64_t n, bool hit, unsigned char out[16]) {
  // Hits are the digests stored below; misses differ in the second half.
  const uint64_t high = n * 0x9E3779B97F4A7C15ULL;
  const uint64_t low = hit ? ~n : n * 0xC2B2AE3D27D4EB4FULL + 1;
  for (int i = 0; i < 8; ++i) {
    out[7 - i] = static_cast<unsigned char>(high >> (8 * i));
    out[15 - i] = static_cast<unsigned char>(low >> (8 * i));
  }
}

// One database of kBlocks blocks for every lookup benchmark.
struct BlockDatabase {
  TempFolder folder;
  BackupDB db;
  BlockDatabase() {
    db.Open(CStr((folder / "blocks.db").c_str()));
    int64_t blockID = 1;
    while (blockID <= kBlocks) {
      ActiveChunk chunk;
      chunk.id = db.GetNextChunkID();
      chunk.data = CStr("x");
      for (int i = 0; i < kBlocksPerChunk && blockID <= kBlocks; ++i) {
        unsigned char digest[16];
        DigestOf(static_cast<uint64_t>(blockID), true, digest);
        chunk.AddBlock(digest, blockID++, 4096, i * 4096);
      }
      db.CommitChunk(chunk);
    }
  }
  static BlockDatabase& Get() {
    static BlockDatabase shared;  // closed and deleted at exit
    return shared;
  }
};

// Runs lookup(digest) for random stored digests (range 1) or digests that
// are not stored (range 0); lookup answers whether it found a block.
template <class Lookup>
void RunLookups(benchmark::State& state, Lookup lookup) {
  const bool hit = state.range(0) == 1;
  std::mt19937_64 rng(7);
  unsigned char digest[16];
  int64_t found = 0;
  for (auto _ : state) {
    DigestOf(1 + rng() % kBlocks, hit, digest);
    found += lookup(digest) ? 1 : 0;
  }
  if (found != (hit ? static_cast<int64_t>(state.iterations()) : 0)) state.SkipWithError("wrong lookup results");
  state.counters["lookups_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                       benchmark::Counter::kIsRate);
}

void BM_FindBlockByHash(benchmark::State& state) {
  BackupDB& db = BlockDatabase::Get().db;
  RunLookups(state, [&db](const unsigned char* digest) {
    int32_t cleanupIndex = 0;
    return db.FindBlockByHash(digest, cleanupIndex) > 0;
  });
}
BENCHMARK(BM_FindBlockByHash)->ArgName("hit")->Arg(1)->Arg(0);

// The same lookup as a bare prepared statement on the same connection.
void BM_FindBlockByHashBare(benchmark::State& state) {
  BackupDB& db = BlockDatabase::Get().db;
  ZFastMutexLock hold(db);
  sqlite3_stmt* s = db.GetStatement(BackupDBSlot::kBlockByHash);
  RunLookups(state, [s](const unsigned char* digest) {
    int64_t hash1 = 0;
    int64_t hash2 = 0;
    BackupDB::SplitDigest(digest, hash1, hash2);
    sqlite3_bind_int64(s, 1, hash1);
    sqlite3_bind_int64(s, 2, hash2);
    const bool found = sqlite3_step(s) == SQLITE_ROW;
    // Read what FindBlockByHash reads: the cleanup index needs the row.
    if (found) benchmark::DoNotOptimize(sqlite3_column_int64(s, 0) + sqlite3_column_int(s, 1));
    sqlite3_reset(s);
    return found;
  });
}
BENCHMARK(BM_FindBlockByHashBare)->ArgName("hit")->Arg(1)->Arg(0);

}  // namespace
