#include "sync/SyncDB.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/SqlStatement.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUnicode.h"

namespace {

enum Statement : int32_t {
  kUpsertFile = 0,
  kReadFile,
  kFileExists,
  kDeleteFile,
  kDeleteSubtree,
  kNextFilesJobId,
  kMarkFile,
  kMarkSubtree,
  kSweepFiles,
  kAddInProgress,
  kClearInProgress,
  kRemoveInProgress,
  kSetMeta,
  kDeleteMeta,
  kNextExclusionsJobId,
  kAddExclusion,
  kMarkExclusion,
  kExclusionExists,
  kSweepExclusions,
  kMarkUnchangedFile,
};

// Subtree statements compare with a range under the column's collation
// rather than LIKE: "%" and "_" stay literal and a case-sensitive folder
// keeps "Docs" and "docs" apart. "/" + 1 is "0", so [F/, F0) is exactly the
// paths below F.
constexpr const char* kBelow = "filename >= @below and filename < @beyond";

constexpr const char* kSchemaFiles =
    "CREATE TABLE IF NOT EXISTS files (filename text not null PRIMARY KEY COLLATE @@collate, "
    "lastmodified integer not null, filesize integer not null, jobid integer not null); "
    "CREATE UNIQUE INDEX IF NOT EXISTS files_filename on files (filename COLLATE @@collate); "
    "CREATE INDEX IF NOT EXISTS files_jobid on files (jobid); "
    "delete from files; ";
constexpr const char* kSchemaInProgress =
    "CREATE TABLE IF NOT EXISTS filesinprogress (filename text not null PRIMARY KEY COLLATE @@collate); "
    "CREATE UNIQUE INDEX IF NOT EXISTS filesinprogress_filename on filesinprogress (filename COLLATE @@collate); "
    "delete from filesinprogress; ";
constexpr const char* kSchemaMeta =
    "CREATE TABLE IF NOT EXISTS meta (name text not null PRIMARY KEY, value text not null); "
    "CREATE INDEX IF NOT EXISTS meta_name on meta (name); "
    "delete from meta; ";
constexpr const char* kSchemaExcluded =
    "CREATE TABLE IF NOT EXISTS filesexcluded (filename text not null PRIMARY KEY COLLATE @@collate, "
    "jobid integer not null); "
    "CREATE UNIQUE INDEX IF NOT EXISTS filesexcluded_filename on filesexcluded (filename COLLATE @@collate); "
    "CREATE INDEX IF NOT EXISTS filesexcluded_jobid on filesexcluded (jobid); "
    "delete from filesexcluded; ";
constexpr const char* kDropFiles = "DROP INDEX IF EXISTS files_filename;DROP TABLE IF EXISTS files;";
constexpr const char* kAddJobIdColumn =
    "ALTER TABLE files ADD COLUMN jobid integer not null default 0; "
    "CREATE INDEX IF NOT EXISTS files_jobid on files (jobid); ";
constexpr const char* kReindex = "REINDEX NOCASE; ";
constexpr const char* kMetaIndex = "CREATE INDEX IF NOT EXISTS meta_name on meta (name); ";

CStr Normalized(const CStr& path) { return ZorvikUnicode::NormalizePath(path, false); }

// The two bounds of the paths below folder.
void SubtreeBounds(const CStr& folder, CStr& below, CStr& beyond) {
  std::string base(Normalized(folder).c_str());
  while (!base.empty() && base.back() == '/') base.pop_back();
  below = CStr((base + "/").c_str());
  beyond = CStr((base + "0").c_str());
}

}  // namespace

SyncDB::Environment SyncDB::DefaultEnvironment() {
  Environment environment;
  environment.sleepMs = [](int32_t ms) { usleep(static_cast<useconds_t>(ms) * 1000); };
  environment.random = [] { return static_cast<int32_t>(rand()); };
  environment.isCaseSensitive = [](const CStr& folder) { return IsFileSystemCaseSensitive(folder); };
  return environment;
}

SyncDB::SyncDB() : SyncDB(DefaultEnvironment()) {}

SyncDB::SyncDB(Environment environment) : environment_(std::move(environment)) {
  const Environment defaults = DefaultEnvironment();
  if (!environment_.sleepMs) environment_.sleepMs = defaults.sleepMs;
  if (!environment_.random) environment_.random = defaults.random;
  if (!environment_.isCaseSensitive) environment_.isCaseSensitive = defaults.isCaseSensitive;
}

SyncDB::~SyncDB() { Close(); }

void SyncDB::WithRetry(const std::function<void()>& action) {
  for (int32_t attempt = 1;; ++attempt) {
    try {
      action();
      return;
    } catch (ZVException& e) {
      if (attempt >= kMaxAttempts) ZV_RETHROW(e);
      const int32_t wait = environment_.random() % (attempt * 100);
      if (wait > 0) environment_.sleepMs(wait);
    }
  }
}

void SyncDB::ConfigureDatabase() {
  Exec("PRAGMA legacy_file_format = OFF;\tPRAGMA page_size = 4096;\tPRAGMA cache_size = 4000;\t"
       "PRAGMA synchronous = ON;\tPRAGMA locking_mode = NORMAL;\tPRAGMA journal_mode = TRUNCATE;");
}

void SyncDB::ExecSchema(const char* schema) {
  std::string text(schema);
  for (size_t at = text.find("@@collate"); at != std::string::npos; at = text.find("@@collate", at)) {
    text.replace(at, 9, collation_.c_str());
  }
  WithRetry([&] { Exec(text.c_str()); });
}

void SyncDB::CreateDatabaseTables() {
  ZFastMutexLock hold(*this);
  const CStr folder = GetParentDirectory(path_, false, '/');
  collation_ = environment_.isCaseSensitive(folder.IsEmpty() ? CStr(".") : folder) ? "BINARY" : "NOCASE";

  int32_t oldSchemaVersion = 0;
  {
    char** result = nullptr;
    int rows = 0;
    int columns = 0;
    GetTable("PRAGMA user_version;", &result, &rows, &columns);
    if (rows > 0 && columns > 0 && result[columns] != nullptr) oldSchemaVersion = atoi(result[columns]);
    sqlite3_free_table(result);
  }
  if (oldSchemaVersion == kCurrentSchemaVersion) return;

  const char* fullSchema[] = {kSchemaFiles, kSchemaInProgress, kSchemaMeta, kSchemaExcluded};
  switch (oldSchemaVersion) {
    case 0:
      for (const char* step : fullSchema) ExecSchema(step);
      break;
    case 1:
      ExecSchema(kDropFiles);
      for (const char* step : fullSchema) ExecSchema(step);
      ExecSchema(kReindex);
      break;
    case 2:
      ExecSchema(kSchemaExcluded);
      ExecSchema(kAddJobIdColumn);
      ExecSchema(kReindex);
      break;
    case 3:
      ExecSchema(kAddJobIdColumn);
      ExecSchema(kReindex);
      break;
    case 4:
      ExecSchema(kReindex);
      break;
    case 5:
      break;
    default:
      ZV_ASSERT_TEXT(false, "oldSchemaVersion == SYNC_DB_CURRENT_SCHEMA_VERSION");
  }
  if (oldSchemaVersion != 0) ExecSchema(kMetaIndex);
  ExecSchema("PRAGMA user_version = 6;");
}

void SyncDB::RegisterSQLStatements() {
  const std::string below(kBelow);
  RegisterStatement(kUpsertFile,
                    "insert or replace into files (filename, lastmodified, filesize, jobid) "
                    "values (@filename, @lastmodified, @filesize, @jobid);");
  RegisterStatement(kReadFile, "select filename, lastmodified, filesize from files where filename = @filename;");
  RegisterStatement(kFileExists, "select 1 from files where filename = @filename limit 1;");
  RegisterStatement(kDeleteFile, "delete from files where filename = @filename;");
  RegisterStatement(kDeleteSubtree, ("delete from files where " + below + ";").c_str());
  RegisterStatement(kNextFilesJobId, "select ((max(jobid) + 1) % 10000) from files;");
  RegisterStatement(kMarkFile, "update files set jobid = @jobid where filename = @filename");
  RegisterStatement(kMarkUnchangedFile,
                    "update files set jobid = @jobid where filename = @filename and lastmodified = @lastmodified "
                    "and filesize = @filesize");
  RegisterStatement(kMarkSubtree, ("update files set jobid = @jobid where " + below).c_str());
  RegisterStatement(kSweepFiles, ("delete from files where jobid <> @jobid and " + below + ";").c_str());
  RegisterStatement(kAddInProgress, "insert or replace into filesinprogress (filename) values (@filename);");
  RegisterStatement(kClearInProgress, "delete from filesinprogress;");
  RegisterStatement(kRemoveInProgress, "delete from filesinprogress where filename = @filename;");
  RegisterStatement(kSetMeta, "insert or replace into meta(name, value) values (@name, @value);");
  RegisterStatement(kDeleteMeta, "delete from meta where name = @name;");
  RegisterStatement(kNextExclusionsJobId, "select ((max(jobid) + 1) % 10000) from filesexcluded;");
  RegisterStatement(kAddExclusion, "insert into filesexcluded(filename, jobid) values (@filename, @jobid)");
  RegisterStatement(kMarkExclusion, "update filesexcluded set jobid = @jobid where filename = @filename");
  RegisterStatement(kExclusionExists, "select 1 from filesexcluded where filename = @filename limit 1;");
  RegisterStatement(kSweepExclusions,
                    ("delete from filesexcluded where jobid <> @jobid and " + below + ";").c_str());
}

void SyncDB::RunForPath(int32_t statement, const CStr& path, bool withJobId, int32_t jobId) {
  const CStr normalized = Normalized(path);
  WithRetry([&] {
    ZFastMutexLock hold(*this);
    SqlStatement s(GetStatement(statement));
    s.BindText("@filename", normalized);
    if (withJobId) s.BindInt64("@jobid", jobId);
    while (s.Step()) {
    }
  });
}

bool SyncDB::ExistsForPath(int32_t statement, const CStr& path) {
  const CStr normalized = Normalized(path);
  bool found = false;
  WithRetry([&] {
    ZFastMutexLock hold(*this);
    SqlStatement s(GetStatement(statement));
    s.BindText("@filename", normalized);
    found = s.Step();
  });
  return found;
}

void SyncDB::RunSubtree(int32_t statement, const CStr& folder, bool withJobId, int32_t jobId) {
  CStr below;
  CStr beyond;
  SubtreeBounds(folder, below, beyond);
  WithRetry([&] {
    ZFastMutexLock hold(*this);
    SqlStatement s(GetStatement(statement));
    s.BindText("@below", below);
    s.BindText("@beyond", beyond);
    if (withJobId) s.BindInt64("@jobid", jobId);
    while (s.Step()) {
    }
  });
}

int32_t SyncDB::ReadNextJobId(int32_t statement) {
  int32_t next = 0;
  WithRetry([&] {
    ZFastMutexLock hold(*this);
    SqlStatement s(GetStatement(statement));
    next = 0;
    if (s.Step() && sqlite3_column_type(s.Get(), 0) != SQLITE_NULL) {
      next = static_cast<int32_t>(sqlite3_column_int64(s.Get(), 0));
    }
  });
  return next;
}

void SyncDB::AddOrUpdateFileOrDirectory(const CStr& path, int64_t lastModified, int64_t fileSize) {
  const CStr normalized = Normalized(path);
  WithRetry([&] {
    ZFastMutexLock hold(*this);
    SqlStatement s(GetStatement(kUpsertFile));
    s.BindText("@filename", normalized);
    s.BindInt64("@lastmodified", lastModified);  // 64-bit: times past 2038 stay whole
    s.BindInt64("@filesize", fileSize);
    s.BindInt64("@jobid", filesJobId_);
    while (s.Step()) {
    }
  });
}

void SyncDB::AddFileOrDirectoryIfMissing(const CStr& path) {
  if (ExistsForPath(kFileExists, path)) {
    UpdateJobIdFiles(path);
  } else {
    AddOrUpdateFileOrDirectory(path, 1, 1);
  }
}

void SyncDB::UpdateJobIdFiles(const CStr& path) { RunForPath(kMarkFile, path, true, filesJobId_); }

bool SyncDB::UpdateJobIdFilesIfRecorded(const CStr& path, int64_t lastModified, int64_t fileSize) {
  const CStr normalized = Normalized(path);
  bool marked = false;
  WithRetry([&] {
    ZFastMutexLock hold(*this);
    SqlStatement s(GetStatement(kMarkUnchangedFile));
    s.BindText("@filename", normalized);
    s.BindInt64("@lastmodified", lastModified);
    s.BindInt64("@filesize", fileSize);
    s.BindInt64("@jobid", filesJobId_);
    while (s.Step()) {
    }
    marked = sqlite3_changes(sqlite3_db_handle(s.Get())) == 1;
  });
  return marked;
}

void SyncDB::UpdateJobIdLikeFiles(const CStr& folder) { RunSubtree(kMarkSubtree, folder, true, filesJobId_); }

void SyncDB::DeleteFileW(const CStr& path) { RunForPath(kDeleteFile, path, false, 0); }

void SyncDB::DeleteDirectory(const CStr& folder) {
  RunForPath(kDeleteFile, folder, false, 0);
  RunSubtree(kDeleteSubtree, folder, false, 0);
}

bool SyncDB::GetSyncDirectoryFile(const CStr& path, FileRow& row) {
  const CStr normalized = Normalized(path);
  bool found = false;
  WithRetry([&] {
    ZFastMutexLock hold(*this);
    SqlStatement s(GetStatement(kReadFile));
    s.BindText("@filename", normalized);
    found = s.Step();
    if (found) {
      row.lastModified = sqlite3_column_int64(s.Get(), 1);  // NULL reads as 0
      row.fileSize = sqlite3_column_int64(s.Get(), 2);
    }
  });
  return found;
}

void SyncDB::CleanupFileAndDirectoryFiles(const CStr& root) { RunSubtree(kSweepFiles, root, true, filesJobId_); }

void SyncDB::AddOrUpdateFileInProgress(const CStr& path) { RunForPath(kAddInProgress, path, false, 0); }

void SyncDB::DeleteFileInProgress(const CStr& path) { RunForPath(kRemoveInProgress, path, false, 0); }

void SyncDB::DeleteFilesInProgress() {
  WithRetry([&] {
    ZFastMutexLock hold(*this);
    SqlStatement s(GetStatement(kClearInProgress));
    while (s.Step()) {
    }
  });
}

bool SyncDB::IsFileOrDirectoryExcluded(const CStr& path) { return ExistsForPath(kExclusionExists, path); }

void SyncDB::AddOrUpdateExcludedFileOrDirectory(const CStr& path) {
  if (IsFileOrDirectoryExcluded(path)) {
    RunForPath(kMarkExclusion, path, true, exclusionsJobId_);
  } else {
    RunForPath(kAddExclusion, path, true, exclusionsJobId_);
  }
}

void SyncDB::CleanupFileAndDirectoryExclusions(const CStr& root) {
  RunSubtree(kSweepExclusions, root, true, exclusionsJobId_);
}

void SyncDB::NextFilesJobId() { filesJobId_ = ReadNextJobId(kNextFilesJobId); }

void SyncDB::NextFileExclusionsJobId() { exclusionsJobId_ = ReadNextJobId(kNextExclusionsJobId); }

void SyncDB::AddOrUpdateMeta() {
  WithRetry([&] {
    ZFastMutexLock hold(*this);
    SqlStatement s(GetStatement(kSetMeta));
    s.BindText("@name", CStr(kDeleteAsapName));
    s.BindText("@value", CStr("1"));
    while (s.Step()) {
    }
  });
}

void SyncDB::DeleteMeta() {
  WithRetry([&] {
    ZFastMutexLock hold(*this);
    SqlStatement s(GetStatement(kDeleteMeta));
    s.BindText("@name", CStr(kDeleteAsapName));
    while (s.Step()) {
    }
  });
}

void SyncDB::DeleteAll() {
  ZFastMutexLock hold(*this);
  ZTRACE(3, "Sync: Clearing DB");
  WithRetry([&] {
    Exec("delete from files; delete from filesinprogress; delete from meta; delete from filesexcluded;");
  });
}

void SyncDB::BeginTransactionWithRetry() {
  WithRetry([&] { BeginTransaction(); });
}

void SyncDB::CommitTransactionWithRetry() {
  WithRetry([&] { CommitTransaction(); });
}
