#include "onlinedisk/ConsistencyDB.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "core/SqlStatement.h"
#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"

namespace {

// A private, disposable file: no journal, no waiting for the disk.
constexpr const char* kConsistencyPragmas =
    "PRAGMA legacy_file_format = OFF ;"
    "PRAGMA page_size = 4096 ;"
    "PRAGMA cache_size = 4000;"
    "PRAGMA synchronous = OFF;"
    "PRAGMA locking_mode = EXCLUSIVE;"
    "PRAGMA journal_mode = OFF;";

constexpr const char* kConsistencySchema =
    "PRAGMA user_version = 1;"
    "CREATE TABLE IF NOT EXISTS pointers (objectid integer PRIMARY KEY, objectname text not null COLLATE BINARY, "
    "createdate integer not null, marker text not null, parentmarker text not null, filename text NOT NULL, "
    "isdir boolean, filesize integer, blocksize integer, unsafe integer not null default 0);"
    "CREATE INDEX IF NOT EXISTS pointers_obj_parmar_mark_file ON pointers (objectid, parentmarker, marker, filesize, "
    "filename);"
    "CREATE INDEX IF NOT EXISTS p1 ON pointers (isdir);"
    "delete from pointers;"
    "CREATE TABLE IF NOT EXISTS files (fileid integer PRIMARY KEY, marker text not null, filesize integer not null, "
    "blocks integer not null, maxblocks integer not null, newest integer not null default 0);"
    "CREATE UNIQUE INDEX IF NOT EXISTS files_marker ON files (marker);"
    "CREATE INDEX IF NOT EXISTS files_filesize ON files (filesize);"
    "delete from files;"
    "CREATE TABLE IF NOT EXISTS blocks (blockid integer PRIMARY KEY, marker text not null, blockindex integer not "
    "null, blocksize integer not null, modified integer not null default 0);"
    "CREATE INDEX IF NOT EXISTS blocks_marker ON blocks (marker);"
    "delete from blocks;"
    "CREATE TABLE IF NOT EXISTS chunks (backupguid text not null, chunkindex integer not null, chunksize integer not "
    "null);"
    "delete from chunks;";

// A scan fills the tables without their indexes and makes them once at its
// end; the data objects go to `blocks` alone and are summed into `files`
// then (the same rows the statement-by-statement form gives).
constexpr const char* kDropIndexes =
    "DROP INDEX IF EXISTS pointers_obj_parmar_mark_file; DROP INDEX IF EXISTS p1; DROP INDEX IF EXISTS files_marker;"
    "DROP INDEX IF EXISTS files_filesize; DROP INDEX IF EXISTS blocks_marker;";
constexpr const char* kMakeIndexes =
    "CREATE UNIQUE INDEX IF NOT EXISTS files_marker ON files (marker);"
    "CREATE INDEX IF NOT EXISTS files_filesize ON files (filesize);"
    "CREATE INDEX IF NOT EXISTS blocks_marker ON blocks (marker);"
    "CREATE INDEX IF NOT EXISTS pointers_obj_parmar_mark_file ON pointers (objectid, parentmarker, marker, filesize, "
    "filename);"
    "CREATE INDEX IF NOT EXISTS p1 ON pointers (isdir);";

const char* const kStatements[] = {
    "insert into pointers (objectname, createdate, marker, parentmarker, filename, isdir, filesize, blocksize, "
    "unsafe) values (@objectname, @createdate, @marker, @parentmarker, @filename, @isdir, @filesize, @blocksize, "
    "@unsafe);",
    "update pointers set objectname=@objectname, createdate=@createdate, marker=@marker, "
    "parentmarker=@parentmarker, filename=@filename, isdir=@isdir, filesize=@filesize, blocksize=@blocksize where "
    "objectid=@objectid;",
    "delete from pointers where objectid=@objectid;",
    "update files set filesize = filesize + @size, blocks = blocks + 1, maxblocks = max(maxblocks, @maxblocks), "
    "newest = max(newest, @newest) where marker = @marker;",
    "insert into files (marker, filesize, blocks, maxblocks, newest) values (@marker, @size, 1, @maxblocks, "
    "@newest);",
    "insert into blocks (marker, blockindex, blocksize, modified) values (@marker, @blockindex, @blocksize, "
    "@modified);",
    "insert into chunks (backupguid, chunkindex, chunksize) values (@backupguid, @chunkindex, @chunksize);",
    "select newest from files where marker = @marker;",
    "insert into files (marker, filesize, blocks, maxblocks, newest) select marker, sum(blocksize), count(*), "
    "max(blockindex) + 1, max(modified) from blocks where blockid > @first group by marker order by marker on "
    "conflict(marker) do update set filesize = filesize + excluded.filesize, blocks = blocks + excluded.blocks, "
    "maxblocks = max(maxblocks, excluded.maxblocks), newest = max(newest, excluded.newest);",
    "select ifnull(max(blockid), 0) from blocks;",
};
static_assert(sizeof(kStatements) / sizeof(kStatements[0]) == 10, "one text per statement");

CStr ConsistencyColumnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (text == nullptr) return CStr();
  return CStr(text, static_cast<uint32_t>(sqlite3_column_bytes(statement, column)), 0);
}

}  // namespace

const char* const kConsistencyQuestions[kConsistencyQuestionCount] = {
    "select objectid, objectname, createdate, marker, parentmarker, filename, isdir, filesize, filesize, blocksize "
    "from pointers where parentmarker != 'ROOT' and parentmarker not in (select marker from pointers where isdir=1) "
    "order by parentmarker;",
    "select objectid, objectname, createdate, marker, parentmarker, filename, isdir, filesize, filesize, blocksize "
    "from pointers where marker in (select marker from pointers group by marker having count(*) > 1) order by "
    "marker, createdate desc;",
    "select fileid, marker, 0, marker, '', '', 0, filesize, filesize, 0 from files where marker not in (select "
    "marker from pointers where isdir=0);",
    "select objectid, objectname, createdate, marker, parentmarker, filename, isdir, filesize, filesize, blocksize "
    "from pointers where isdir=0 and filesize>0 and marker not in (select marker from files);",
    "select objectid, objectname, createdate, pointers.marker, parentmarker, filename, isdir, pointers.filesize, "
    "files.filesize, blocksize from pointers join files on (pointers.marker=files.marker) where pointers.isdir=0 and "
    "pointers.filesize<>files.filesize;",
    // Empty and unusable names are left to the last question (an empty name
    // would otherwise pair with the root's).
    "select objectid, objectname, createdate, marker, parentmarker, filename, isdir, filesize, filesize, blocksize "
    "from pointers where unsafe=0 and filename != '' and parentmarker||filename in (select parentmarker||filename "
    "from pointers where unsafe=0 and filename != '' group by parentmarker||filename having count(*) > 1) order by "
    "parentmarker, filename, createdate desc;",
    "select objectid, objectname, createdate, marker, parentmarker, filename, isdir, filesize, filesize, blocksize, "
    "unsafe from pointers where (filename='' or unsafe=1) and marker != 'ROOT';",
};

// The named failure of a statement, with SQLite's text.
#define CONSISTENCY_STEP(statement, message)                                         \
  do {                                                                               \
    try {                                                                            \
      (statement).Step();                                                            \
    } catch (ZVException&) {                                                         \
      ZV_THROW(xDatabaseFailure, message ": %s", sqlite3_errmsg(db_));               \
    }                                                                                \
  } while (0)

ConsistencyDB::~ConsistencyDB() { Close(); }

void ConsistencyDB::Open(const CStr& path) {
  try {
    if (IsOpen()) Close();
    if (UnlinkUTF8(path.c_str()) != 0 && errno != ENOENT) {
      ZV_THROW(xDatabaseFailure, "Failed to open database file %!: cannot delete the old file", path);
    }
    inScan_ = false;
    batchCount_ = 0;
    BaseDB::Open(path);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ConsistencyDB::ConfigureDatabase() {
  try {
    Exec(kConsistencyPragmas);
  } catch (ZVException& e) {
    ZTRACE(5, "Consistency database settings not applied: %!", e.GetErrorDetails());
  }
}

void ConsistencyDB::CreateDatabaseTables() {
  try {
    Exec(kConsistencySchema);
  } catch (ZVException& e) {
    ZV_THROW(xDatabaseFailure, "Failed to create schema: %s", sqlite3_errmsg(db_));
  }
}

void ConsistencyDB::RegisterSQLStatements() {
  for (int32_t i = 0; i < kStatementCount; ++i) RegisterStatement(i, kStatements[i]);
}

void ConsistencyDB::BeginScan() {
  ZFastMutexLock hold(*this);
  if (inScan_) return;
  {
    SqlStatement last(GetStatement(kLastBlock));
    last.Step();
    firstBlock_ = sqlite3_column_int64(last.Get(), 0);
  }
  BeginTransaction();
  try {
    Exec(kDropIndexes);
  } catch (ZVException& e) {
    RollbackTransaction();
    ZV_RETHROW(e);
  }
  inScan_ = true;
  batchCount_ = 0;
}

void ConsistencyDB::EndScan() {
  ZFastMutexLock hold(*this);
  if (!inScan_) return;
  inScan_ = false;
  try {
    Exec(kMakeIndexes);
    SqlStatement sum(GetStatement(kSumBlocks));
    sum.BindInt64("@first", firstBlock_);
    CONSISTENCY_STEP(sum, "Failed to insert file");
  } catch (ZVException& e) {
    RollbackTransaction();
    ZV_RETHROW(e);
  }
  CommitTransaction();
}

void ConsistencyDB::Recorded() {
  if (!inScan_ || ++batchCount_ < kBatchSize) return;
  batchCount_ = 0;
  CommitTransaction();
  BeginTransaction();
}

void ConsistencyDB::AddPointer(const CStr& objectName, int64_t createDate, const CStr& marker,
                               const CStr& parentMarker, const CStr& fileName, bool isDirectory, int64_t fileSize,
                               int32_t blockSize, bool unsafe) {
  ZFastMutexLock hold(*this);
  {
    SqlStatement statement(GetStatement(kAddPointer));
    statement.BindText("@objectname", objectName);
    statement.BindInt64("@createdate", static_cast<int32_t>(createDate));
    statement.BindText("@marker", marker);
    statement.BindText("@parentmarker", parentMarker);
    statement.BindText("@filename", fileName);
    statement.BindInt64("@isdir", isDirectory ? 1 : 0);
    statement.BindInt64("@filesize", fileSize);
    statement.BindInt64("@blocksize", blockSize);
    statement.BindInt64("@unsafe", unsafe ? 1 : 0);
    CONSISTENCY_STEP(statement, "Failed to add pointer");
  }
  Recorded();
}

void ConsistencyDB::UpdatePointer(const ConsistencyObject& object) {
  ZFastMutexLock hold(*this);
  SqlStatement statement(GetStatement(kUpdatePointer));
  statement.BindText("@objectname", object.objectName);
  statement.BindInt64("@createdate", static_cast<int32_t>(object.createDate));
  statement.BindText("@marker", object.marker);
  statement.BindText("@parentmarker", object.parentMarker);
  statement.BindText("@filename", object.fileName);
  statement.BindInt64("@isdir", object.isDirectory ? 1 : 0);
  statement.BindInt64("@filesize", object.fileSize);
  statement.BindInt64("@blocksize", object.blockSize);
  statement.BindInt64("@objectid", object.objectID);
  CONSISTENCY_STEP(statement, "Failed to update pointer");
}

void ConsistencyDB::DeletePointer(int32_t objectID) {
  ZFastMutexLock hold(*this);
  SqlStatement statement(GetStatement(kDeletePointer));
  statement.BindInt64("@objectid", objectID);
  CONSISTENCY_STEP(statement, "Failed to delete pointer");
}

void ConsistencyDB::AddFileBlock(const CStr& marker, int32_t blockIndex, int64_t size, int64_t modifiedTime) {
  ZFastMutexLock hold(*this);
  if (!inScan_) {
    SqlStatement update(GetStatement(kUpdateFile));
    update.BindInt64("@size", size);
    update.BindInt64("@maxblocks", static_cast<int64_t>(blockIndex) + 1);
    update.BindInt64("@newest", modifiedTime);
    update.BindText("@marker", marker);
    CONSISTENCY_STEP(update, "Failed to update file");
    if (sqlite3_changes(db_) == 0) {
      SqlStatement insert(GetStatement(kInsertFile));
      insert.BindText("@marker", marker);
      insert.BindInt64("@size", size);
      insert.BindInt64("@maxblocks", static_cast<int64_t>(blockIndex) + 1);
      insert.BindInt64("@newest", modifiedTime);
      CONSISTENCY_STEP(insert, "Failed to insert file");
    }
  }
  {
    SqlStatement block(GetStatement(kInsertBlock));
    block.BindText("@marker", marker);
    block.BindInt64("@blockindex", blockIndex);
    block.BindInt64("@blocksize", size);
    block.BindInt64("@modified", modifiedTime);
    CONSISTENCY_STEP(block, "Failed to insert block");
  }
  Recorded();
}

void ConsistencyDB::AddChunk(const CStr& vaultGUID, int64_t chunkIndex, int64_t size) {
  ZFastMutexLock hold(*this);
  {
    SqlStatement statement(GetStatement(kAddChunk));
    statement.BindText("@backupguid", vaultGUID);
    statement.BindInt64("@chunkindex", chunkIndex);
    statement.BindInt64("@chunksize", size);
    CONSISTENCY_STEP(statement, "Failed to add chunk");
  }
  Recorded();
}

ConsistencyList* ConsistencyDB::GetConsistencyListForSql(const char* sql) {
  ZFastMutexLock hold(*this);
  auto list = std::make_unique<ConsistencyList>();
  sqlite3_stmt* raw = nullptr;
  int result = sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr);
  if (result == SQLITE_OK) {
    const int columns = sqlite3_column_count(raw);
    while ((result = sqlite3_step(raw)) == SQLITE_ROW) {
      auto* row = new ConsistencyObject;
      row->objectID = sqlite3_column_int(raw, 0);
      row->objectName = ConsistencyColumnText(raw, 1);
      row->createDate = sqlite3_column_int64(raw, 2);
      row->marker = ConsistencyColumnText(raw, 3);
      row->parentMarker = ConsistencyColumnText(raw, 4);
      row->fileName = ConsistencyColumnText(raw, 5);
      row->isDirectory = sqlite3_column_int(raw, 6) == 1;
      row->fileSize = sqlite3_column_int64(raw, 7);
      row->dataSize = sqlite3_column_int64(raw, 8);
      row->blockSize = sqlite3_column_int(raw, 9);
      row->unsafe = columns > 10 && sqlite3_column_int(raw, 10) != 0;
      list->Append(row);
    }
  }
  const CStr message(sqlite3_errmsg(db_));
  sqlite3_finalize(raw);
  if (result != SQLITE_DONE) ZV_THROW(xDatabaseFailure, "Failed to get consistency list: %!", message);
  return list.release();
}

int64_t ConsistencyDB::GetNewestDataTime(const CStr& marker) {
  ZFastMutexLock hold(*this);
  SqlStatement statement(GetStatement(kNewestData));
  statement.BindText("@marker", marker);
  bool row = false;
  try {
    row = statement.Step();
  } catch (ZVException&) {
    ZV_THROW(xDatabaseFailure, "Failed to get consistency list: %s", sqlite3_errmsg(db_));
  }
  return row ? sqlite3_column_int64(statement.Get(), 0) : 0;
}

void ConsistencyDB::GetFileTotals(int32_t& files, int32_t& directories, int64_t& driveBytes, int64_t& vaultBytes) {
  ZFastMutexLock hold(*this);
  files = directories = 0;
  driveBytes = vaultBytes = 0;
  try {
    char** table = nullptr;
    int rows = 0;
    int columns = 0;
    GetTable(
        "select count(*) as ct, sum(filesize) as totsize,0 as isdir from pointers where isdir=0 union select "
        "count(*),0,1 as dirct from pointers where isdir=1 order by isdir;",
        &table, &rows, &columns);
    std::unique_ptr<char*, void (*)(char**)> hold1(table, sqlite3_free_table);
    for (int row = 1; row <= rows && row <= 2 && columns >= 3; ++row) {
      const char* const* cells = table + row * columns;
      const auto number = [](const char* text) { return text != nullptr ? std::strtoll(text, nullptr, 10) : 0LL; };
      if (number(cells[2]) != 0) {
        directories = static_cast<int32_t>(number(cells[0]));
      } else {
        files = static_cast<int32_t>(number(cells[0]));
        driveBytes = number(cells[1]);
      }
    }
    char** chunks = nullptr;
    GetTable("select count(*) as ct, sum(chunksize) as totsize from chunks;", &chunks, &rows, &columns);
    std::unique_ptr<char*, void (*)(char**)> hold2(chunks, sqlite3_free_table);
    if (rows >= 1 && columns >= 2 && chunks[columns + 1] != nullptr) {
      vaultBytes = std::strtoll(chunks[columns + 1], nullptr, 10);
    }
  } catch (ZVException&) {
    ZV_THROW(xDatabaseFailure, "Failed to GetFileTotals: %s", sqlite3_errmsg(db_));
  }
}
