// CacheDB: schema, statements, error handling and the cache-entry rows.
// Directory entries, key values and the queue are in CacheDBRecords.cpp.
#include "onlinedisk/CacheDB.h"

#include <sys/stat.h>

#include <ctime>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/CacheDBBind.h"

namespace {

const char* const kPragmas =
    "PRAGMA legacy_file_format = OFF ;\tPRAGMA page_size = 4096 ;\tPRAGMA cache_size = 4000;\t"
    "PRAGMA synchronous = NORMAL;\tPRAGMA locking_mode = EXCLUSIVE;\tPRAGMA journal_mode = WAL;";

const char* const kSchema =
    "PRAGMA user_version = 1;"
    "CREATE TABLE IF NOT EXISTS cacheentries (cacheid integer PRIMARY KEY AUTOINCREMENT,"
    " path text not null COLLATE BINARY, type integer not null, lastcheck integer not null,"
    " etag text not null, size integer not null, dirty boolean not null);"
    "CREATE UNIQUE INDEX IF NOT EXISTS cacheentries_path ON cacheentries (path);"
    "CREATE INDEX IF NOT EXISTS cacheentries_cacheid_type ON cacheentries (cacheid, type);"
    "CREATE INDEX IF NOT EXISTS cacheentries_dirty ON cacheentries (dirty);"
    "CREATE TABLE IF NOT EXISTS direntries (parentid integer not null, filename text not null COLLATE BINARY,"
    " size integer not null, blksize integer not null, modtime integer not null, isdir boolean not null,"
    " attributes text, marker text);"
    "CREATE INDEX IF NOT EXISTS direntries_parentid ON direntries (parentid);"
    "CREATE UNIQUE INDEX IF NOT EXISTS direntries_filename ON direntries (parentid, filename);"
    "CREATE TABLE IF NOT EXISTS keyvalues (key text not null, value text);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keyvalues_key ON keyvalues (key);"
    "CREATE TABLE IF NOT EXISTS queuedoperations (operationid integer PRIMARY KEY AUTOINCREMENT,"
    " optype integer not null, path text, srcpath text, filesize integer, attributes text, attrset boolean);"
    "CREATE INDEX IF NOT EXISTS queuedoperations_operationsid ON queuedoperations (operationid);";

#define ZV_ENTRY_COLUMNS "cacheid, path, type, lastcheck, etag, size, dirty"
#define ZV_DIRENTRY_COLUMNS "filename, size, blksize, modtime, isdir, attributes, marker"

// Rows below a folder are selected by the byte range [folder + "/", folder +
// "0"): "0" is the byte after "/", so exactly the paths starting with
// folder + "/" fall inside, whatever characters the folder name holds.
const char* const kStatementTexts[] = {
    /* kEntryByPath */ "select " ZV_ENTRY_COLUMNS " from cacheentries where path = @path;",
    /* kEntryById */ "select " ZV_ENTRY_COLUMNS " from cacheentries where cacheid = @cacheid;",
    /* kEntriesByType */ "select " ZV_ENTRY_COLUMNS " from cacheentries where type = @type;",
    /* kDirtyEntriesByType */ "select " ZV_ENTRY_COLUMNS " from cacheentries where type = @type and dirty = 1;",
    /* kEntriesUnderPath */
    "select " ZV_ENTRY_COLUMNS " from cacheentries where path >= @lo and path < @hi and type = @type;",
    /* kIdByPath */ "select cacheid from cacheentries where path = @path;",
    /* kTotalSize */ "select sum(size) from cacheentries where type = @type;",
    /* kInsertEntry */
    "insert into cacheentries (path, type, lastcheck, etag, size, dirty)"
    " values (@path, @type, @lastcheck, @etag, @size, @dirty);",
    /* kUpdateEntry */
    "update cacheentries set path = @path, type = @type, lastcheck = @lastcheck, etag = @etag, size = @size,"
    " dirty = @dirty where cacheid = @cacheid;",
    /* kSetCheckTime */ "update cacheentries set lastcheck = @lastcheck where cacheid = @cacheid;",
    /* kExpireType */ "update cacheentries set lastcheck = 0 where type = @type;",
    /* kExpireFileByPath */ "update cacheentries set lastcheck = 0 where path = @path and type = 0;",
    /* kMarkDirty */ "update cacheentries set dirty = @dirty where cacheid = @cacheid;",
    /* kRenameOnePath */ "update or replace cacheentries set path = @newpath where path = @oldpath;",
    /* kRenameBelow */
    "update or replace cacheentries set path = @newpath || cast(substr(cast(path as blob), @oldlength + 1) as text)"
    " where path >= @lo and path < @hi;",
    /* kDeleteEntry */ "delete from cacheentries where cacheid = @cacheid;",
    /* kDeleteType */ "delete from cacheentries where type = @type;",
    /* kUpsertDirEntry */
    "insert or replace into direntries (parentid, filename, size, blksize, modtime, isdir, attributes, marker)"
    " values (@parentid, @filename, @size, @blksize, @modtime, @isdir, @attributes, @marker);",
    /* kDirEntry */
    "select " ZV_DIRENTRY_COLUMNS " from direntries where parentid = @parentid and filename = @filename;",
    /* kDirListing */ "select " ZV_DIRENTRY_COLUMNS " from direntries where parentid = @parentid order by filename;",
    /* kSetDirEntryModtime */
    "update direntries set modtime = @modtime where parentid = @parentid and filename = @filename;",
    /* kDeleteDirEntry */ "delete from direntries where parentid = @parentid and filename = @filename;",
    /* kDeleteDirEntries */ "delete from direntries where parentid = @parentid;",
    /* kDeleteAllDirEntries */ "delete from direntries;",
    /* kPutKeyValue */ "insert or replace into keyvalues (key, value) values (@key, @value);",
    /* kGetKeyValue */ "select value from keyvalues where key = @key;",
    /* kQueueAll */
    "select operationid, optype, path, srcpath, filesize, attributes, attrset from queuedoperations"
    " order by operationid asc;",
    /* kQueueInsert */
    "insert into queuedoperations (optype, path, srcpath, filesize, attributes, attrset)"
    " values (@optype, @path, @srcpath, @filesize, @attributes, @attrset);",
    /* kQueueDelete */ "delete from queuedoperations where operationid = @operationid;",
    /* kQueueSetAttributes */
    "update queuedoperations set attributes = @attributes, attrset = 1 where operationid = @operationid;",
    /* kRaiseIdFloor */ "update sqlite_sequence set seq = @seq where name = 'cacheentries' and seq < @seq;",
    /* kSetIdFloor */
    "insert into sqlite_sequence (name, seq) select 'cacheentries', @seq"
    " where not exists (select 1 from sqlite_sequence where name = 'cacheentries');",
};
static_assert(sizeof kStatementTexts / sizeof kStatementTexts[0] == 32, "one text per statement number");

constexpr int32_t kFirstPoolCells = 20;

bool PathExists(const CStr& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

const char* const kSidecars[] = {"", "-wal", "-shm"};

}  // namespace

// A failed BEGIN is rethrown with the frame of the method that began.
#define ZV_CACHEDB_BEGIN()   \
  do {                       \
    try {                    \
      BeginTransaction();    \
    } catch (ZVException& e) { \
      ZV_RETHROW(e);         \
    }                        \
  } while (0)

CacheDB::DurableScope::DurableScope(CacheDB& db) : db_(db) { db_.Exec("PRAGMA synchronous = FULL;"); }

CacheDB::DurableScope::~DurableScope() {
  try {
    db_.Exec("PRAGMA synchronous = NORMAL;");
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "Could not restore the cache database's sync mode");
  }
}

void CacheEntryReturn::operator()(CacheEntry* entry) const { db->FreeCacheEntry(entry); }
void CacheEntryListReturn::operator()(CacheEntryList* list) const { db->FreeCacheEntryList(list); }

CacheDB::CacheDB() : pool_(kFirstPoolCells) {}

CacheDB::~CacheDB() { Close(); }

void CacheDB::SetClock(CacheClock clock) {
  ZFastMutexLock hold(clockLock_);
  clock_ = std::move(clock);
}

int64_t CacheDB::Now() const {
  ZFastMutexLock hold(const_cast<ZFastMutex&>(clockLock_));
  return clock_ ? clock_() : static_cast<int64_t>(::time(nullptr));
}

// --- open, schema, statements ---------------------------------------------------

void CacheDB::Open(const CStr& path) {
  ZFastMutexLock hold(*this);
  corruptAtOpen_ = false;
  corrupt_.store(false);
  try {
    BaseDB::Open(path);
  } catch (ZVException& e) {
    if (!corruptAtOpen_) ZV_RETHROW(e);
    // BaseDB closed the connection, so the file is ours to move.
    MoveCorruptFilesAside();
    ZV_THROW(xDatabaseCorrupt,
             "The cache database has been detected as corrupt.  Please restart Zorvik Server Dazived to rebuild the "
             "database. (%s, %d)",
             "Open", SQLITE_NOTADB);
  }
}

void CacheDB::ConfigureDatabase() {
  try {
    Exec(kPragmas);
  } catch (ZVException& e) {
    // A database that cannot take the settings fails on its schema next.
    ZTRACE(5, "Cache database settings not applied: %!", e.GetErrorDetails());
  }
}

void CacheDB::CreateDatabaseTables() {
  try {
    Exec(kSchema);
  } catch (ZVException& e) {
    const int code = sqlite3_errcode(db_) & 0xff;
    corruptAtOpen_ = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    ZV_RETHROW(e);
  }
}

void CacheDB::RegisterSQLStatements() {
  for (int32_t i = 0; i < kStatementCount; ++i) RegisterStatement(i, kStatementTexts[i]);
}

sqlite3_stmt* CacheDB::Use(Statement number) {
  if (corrupt_.load()) {
    ZV_THROW(xDatabaseCorrupt,
             "The cache database has been detected as corrupt.  Please restart Zorvik Server Dazived to rebuild the "
             "database. (%s, %d)",
             "Use", SQLITE_CORRUPT);
  }
  return GetStatement(number);
}

bool CacheDB::StepWithErrorHandling(SqlStatement& statement, const char* label) {
  try {
    return statement.Step();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    HandleSqliteError(label);
  }
}

void CacheDB::HandleSqliteError(const char* label) {
  const int code = db_ != nullptr ? sqlite3_errcode(db_) & 0xff : SQLITE_MISUSE;
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
    if (!corrupt_.exchange(true)) MoveCorruptFilesAside();
    ZV_THROW(xDatabaseCorrupt,
             "The cache database has been detected as corrupt.  Please restart Zorvik Server Dazived to rebuild the "
             "database. (%s, %d)",
             label, code);
  }
  if (code == SQLITE_CANTOPEN) ZV_THROW(xDatabaseCantOpen, "%s", label);
  const CStr message(db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
  ZV_THROW(xDatabaseFailure, "%s DB error (%d): %!", label, code, message);
}

void CacheDB::MoveCorruptFilesAside() {
  const CStr target = path_ + kCorruptSuffix;
  auto slotTaken = [](const CStr& base) {
    for (const char* sidecar : kSidecars) {
      if (PathExists(base + sidecar)) return true;
    }
    return false;
  };
  if (slotTaken(target)) {
    CStr older;
    for (int32_t n = 1;; ++n) {
      older.Format("%!.%d", target, n);
      if (!slotTaken(older)) break;
    }
    for (const char* sidecar : kSidecars) RenameUTF8((target + sidecar).c_str(), (older + sidecar).c_str());
  }
  // The log first: a crash in between must not leave a log beside a fresh
  // database, which SQLite would replay into it.
  for (const char* sidecar : {"-wal", "-shm", ""}) {
    const CStr from = path_ + sidecar;
    if (PathExists(from) && RenameUTF8(from.c_str(), (target + sidecar).c_str()) != 0) {
      ZTRACE(2, "Could not move the corrupt cache database file %! aside: %!", from, FormatSystemError(errno));
    }
  }
  corruptPath_ = target;
  ZTRACE(2, "The corrupt cache database was moved to %!", target);
}

CStr CacheDB::GetCorruptFilePath() {
  ZFastMutexLock hold(*this);
  return corruptPath_;
}

// --- pool ---------------------------------------------------------------------------

CacheEntryPtr CacheDB::NewCacheEntry() {
  CacheEntry* entry = pool_.Alloc();
  entry->cacheid = 0;
  entry->lastcheck = 0;
  entry->type = 0;
  entry->dirty = false;
  entry->size = 0;
  entry->next = nullptr;
  entry->prev = nullptr;
  return CacheEntryPtr(entry, CacheEntryReturn{this});
}

void CacheDB::FreeCacheEntry(CacheEntry* entry) {
  if (entry == nullptr) return;
  // Cells are reused without destruction: drop the texts now.
  entry->path.Empty();
  entry->etag.Empty();
  pool_.Free(entry);
}

void CacheDB::FreeCacheEntryList(CacheEntryList* list) {
  if (list == nullptr) return;
  while (CacheEntry* entry = list->RemoveHead()) FreeCacheEntry(entry);
  delete list;
}

// --- reading rows -----------------------------------------------------------------

CacheEntryPtr CacheDB::EntryFromRow(sqlite3_stmt* statement) {
  CacheEntryPtr entry = NewCacheEntry();
  entry->cacheid = sqlite3_column_int64(statement, 0);
  entry->path = ColumnText(statement, 1);
  entry->type = sqlite3_column_int(statement, 2);
  entry->lastcheck = sqlite3_column_int64(statement, 3);
  entry->etag = ColumnText(statement, 4);
  entry->size = sqlite3_column_int64(statement, 5);
  entry->dirty = sqlite3_column_int64(statement, 6) == 1;
  return entry;
}

// The statement is bound by the caller; steps it to its end.
CacheEntryPtr CacheDB::ReadOneEntry(Statement number, const char* label) {
  SqlStatement statement(GetStatement(number));
  CacheEntryPtr entry(nullptr, CacheEntryReturn{this});
  while (StepWithErrorHandling(statement, label)) {
    if (!entry) entry = EntryFromRow(statement.Get());
  }
  return entry;
}

CacheEntryListPtr CacheDB::ReadEntryList(Statement number, const char* label) {
  SqlStatement statement(GetStatement(number));
  CacheEntryListPtr list(nullptr, CacheEntryListReturn{this});
  while (StepWithErrorHandling(statement, label)) {
    if (!list) list.reset(new CacheEntryList);
    list->Append(EntryFromRow(statement.Get()).release());
  }
  return list;
}

CacheEntryPtr CacheDB::GetCacheEntry(const CStr& path) {
  ZFastMutexLock hold(*this);
  BindText(Use(kEntryByPath), "@path", path);
  return ReadOneEntry(kEntryByPath, "GetCacheEntry");
}

CacheEntryPtr CacheDB::GetCacheEntryByID(int64_t cacheid) {
  ZFastMutexLock hold(*this);
  BindInt64(Use(kEntryById), "@cacheid", cacheid);
  return ReadOneEntry(kEntryById, "GetCacheEntryByID");
}

CacheEntryListPtr CacheDB::GetCacheEntriesByType(int32_t type) {
  ZFastMutexLock hold(*this);
  BindInt64(Use(kEntriesByType), "@type", type);
  return ReadEntryList(kEntriesByType, "GetEntriesByType");
}

void CacheDB::EnumerateCacheEntriesByType(int32_t type, const EntryFunction& function) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kEntriesByType);
  SqlStatement statement(s);
  BindInt64(s, "@type", type);
  while (StepWithErrorHandling(statement, "GetEntriesByType")) {
    if (!function(EntryFromRow(s))) break;
  }
}

CacheEntryListPtr CacheDB::GetDirtyCacheEntries() {
  ZFastMutexLock hold(*this);
  BindInt64(Use(kDirtyEntriesByType), "@type", kCacheEntryDirectory);
  return ReadEntryList(kDirtyEntriesByType, "GetEntriesByType");
}

CacheEntryListPtr CacheDB::GetCacheEntriesUnderPath(const CStr& path, int32_t type) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kEntriesUnderPath);
  const CStr lo = path + "/";
  const CStr hi = path + "0";
  BindText(s, "@lo", lo);
  BindText(s, "@hi", hi);
  BindInt64(s, "@type", type);
  return ReadEntryList(kEntriesUnderPath, "GetEntriesByType");
}

int64_t CacheDB::GetTotalSizeByType(int32_t type) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kTotalSize);
  SqlStatement statement(s);
  BindInt64(s, "@type", type);
  int64_t total = 0;
  while (StepWithErrorHandling(statement, "GetTotalSizeByType")) total = sqlite3_column_int64(s, 0);
  return total;
}

int64_t CacheDB::LookUpCacheID(const CStr& path) {
  sqlite3_stmt* s = Use(kIdByPath);
  SqlStatement statement(s);
  BindText(s, "@path", path);
  int64_t cacheid = 0;
  while (StepWithErrorHandling(statement, "InternalRemoveCacheEntry")) cacheid = sqlite3_column_int64(s, 0);
  return cacheid;
}

// --- writing rows -----------------------------------------------------------------

void CacheDB::BindEntryColumns(sqlite3_stmt* s, const CStr& path, int32_t type, int64_t lastcheck, const CStr& etag,
                               int64_t size, bool dirty) {
  BindText(s, "@path", path);
  BindInt64(s, "@type", type);
  BindInt64(s, "@lastcheck", lastcheck);
  BindText(s, "@etag", etag);
  BindInt64(s, "@size", size);
  BindInt64(s, "@dirty", dirty ? 1 : 0);
}

int64_t CacheDB::AddFile(const CStr& path, int32_t type, int64_t lastcheck, const CStr* etag, int64_t size) {
  ZFastMutexLock hold(*this);
  const CStr etagText = etag != nullptr ? *etag : CStr();
  sqlite3_stmt* s = Use(kInsertEntry);
  ZV_CACHEDB_BEGIN();
  try {
    {
      SqlStatement statement(s);
      BindEntryColumns(s, path, type, lastcheck, etagText, size, false);
      StepWithErrorHandling(statement, "AddFile Insert CE");
    }
    const int64_t cacheid = sqlite3_last_insert_rowid(db_);
    CommitTransaction();
    return cacheid;
  } catch (ZVException& e) {
    RollbackTransaction();
    ZV_RETHROW(e);
  }
}

int64_t CacheDB::AddDirectoryList(const CStr& path, CStr etag, const DirectoryList* list) {
  ZFastMutexLock hold(*this);
  ZTRACE(5, "RemoveCacheEntry: %!", path);
  InternalRemoveCacheEntry(&path, 0);
  sqlite3_stmt* s = Use(kInsertEntry);
  ZV_CACHEDB_BEGIN();
  try {
    {
      SqlStatement statement(s);
      BindEntryColumns(s, path, kCacheEntryDirectory, Now(), etag, 0, false);
      StepWithErrorHandling(statement, "AddDirectoryList Insert CE");
    }
    const int64_t cacheid = sqlite3_last_insert_rowid(db_);
    if (list != nullptr) {
      for (const DirectoryEntry* entry = list->GetHead(); entry != nullptr; entry = DirectoryList::Next(
                                                                                 const_cast<DirectoryEntry*>(entry))) {
        AddUpdateDirectoryEntry(cacheid, *entry);
      }
    }
    CommitTransaction();
    return cacheid;
  } catch (ZVException& e) {
    RollbackTransaction();
    ZV_RETHROW(e);
  }
}

CacheEntryPtr CacheDB::ReplaceFileEntry(const CStr& path, int64_t cacheid, const CStr* etag, int64_t size,
                                        int32_t type, int64_t* oldSize) {
  ZFastMutexLock hold(*this);
  const CStr etagText = etag != nullptr ? *etag : CStr();
  std::unique_ptr<DurableScope> durable;
  if (type == kCacheEntryQueuedUpload) durable = std::make_unique<DurableScope>(*this);
  Use(kEntryByPath);
  ZV_CACHEDB_BEGIN();
  CacheEntryPtr displaced(nullptr, CacheEntryReturn{this});
  try {
    BindText(GetStatement(kEntryByPath), "@path", path);
    CacheEntryPtr existing = ReadOneEntry(kEntryByPath, "ReplaceFileEntry");
    if (existing && existing->cacheid != cacheid) {
      DeleteEntryRows(existing->cacheid);
      displaced = std::move(existing);
    }
    BindInt64(GetStatement(kEntryById), "@cacheid", cacheid);
    CacheEntryPtr current = ReadOneEntry(kEntryById, "ReplaceFileEntry");
    if (oldSize != nullptr) *oldSize = current ? current->size : 0;
    {
      sqlite3_stmt* s = GetStatement(kUpdateEntry);
      SqlStatement statement(s);
      BindEntryColumns(s, path, type, Now(), etagText, size, false);
      BindInt64(s, "@cacheid", cacheid);
      StepWithErrorHandling(statement, "ReplaceFileEntry Update CE");
    }
    CommitTransaction();
    return displaced;
  } catch (ZVException& e) {
    RollbackTransaction();
    ZV_RETHROW(e);
  }
}

void CacheDB::UpdateCacheEntry(const CacheEntry& entry) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kUpdateEntry);
  ZV_CACHEDB_BEGIN();
  try {
    {
      SqlStatement statement(s);
      BindEntryColumns(s, entry.path, entry.type, entry.lastcheck, entry.etag, entry.size, entry.dirty);
      BindInt64(s, "@cacheid", entry.cacheid);
      StepWithErrorHandling(statement, "UpdateCacheEntry Update CE");
    }
    CommitTransaction();
  } catch (ZVException& e) {
    RollbackTransaction();
    ZV_RETHROW(e);
  }
}

void CacheDB::UpdateEntryCheckTime(int64_t cacheid, int64_t lastcheck) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kSetCheckTime);
  SqlStatement statement(s);
  BindInt64(s, "@lastcheck", lastcheck);
  BindInt64(s, "@cacheid", cacheid);
  StepWithErrorHandling(statement, "UpdateEntryCheckTime");
}

void CacheDB::ExpireCacheEntryByType(const CStr& path) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kExpireFileByPath);
  SqlStatement statement(s);
  BindText(s, "@path", path);
  StepWithErrorHandling(statement, "ExpireCacheEntryByType");
}

void CacheDB::ExpireCacheEntriesByType(int32_t type) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kExpireType);
  SqlStatement statement(s);
  BindInt64(s, "@type", type);
  StepWithErrorHandling(statement, "ExpireCacheEntriesByType");
}

void CacheDB::MarkCacheEntryDirty(int64_t cacheid) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kMarkDirty);
  SqlStatement statement(s);
  BindInt64(s, "@dirty", 1);
  BindInt64(s, "@cacheid", cacheid);
  StepWithErrorHandling(statement, "MarkCacheEntryDirty");
}

void CacheDB::UpdateCacheEntryPath(const CStr& oldPath, const CStr& newPath) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kRenameOnePath);
  SqlStatement statement(s);
  BindText(s, "@oldpath", oldPath);
  BindText(s, "@newpath", newPath);
  StepWithErrorHandling(statement, "UpdateCacheEntryPath");
}

void CacheDB::RenamePath(const CStr& oldPath, const CStr& newPath) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kRenameBelow);
  const CStr oldPrefix = oldPath + "/";
  const CStr newPrefix = newPath + "/";
  const CStr end = oldPath + "0";
  ZV_CACHEDB_BEGIN();
  try {
    {
      SqlStatement statement(s);
      BindText(s, "@newpath", newPrefix);
      BindInt64(s, "@oldlength", oldPrefix.Length());
      BindText(s, "@lo", oldPrefix);
      BindText(s, "@hi", end);
      StepWithErrorHandling(statement, "RenamePath Update CE");
    }
    CommitTransaction();
  } catch (ZVException& e) {
    RollbackTransaction();
    ZV_RETHROW(e);
  }
}

void CacheDB::RemoveCacheEntry(int64_t cacheid) {
  ZTRACE(5, "RemoveCacheEntry: cacheID=%lld", cacheid);
  InternalRemoveCacheEntry(nullptr, cacheid);
}

void CacheDB::RemoveCacheEntry(const CStr& path) {
  ZTRACE(5, "RemoveCacheEntry: %!", path);
  InternalRemoveCacheEntry(&path, 0);
}

void CacheDB::DeleteEntryRows(int64_t cacheid) {
  {
    sqlite3_stmt* s = GetStatement(kDeleteEntry);
    SqlStatement statement(s);
    BindInt64(s, "@cacheid", cacheid);
    StepWithErrorHandling(statement, "InternalRemoveCacheEntry");
  }
  sqlite3_stmt* s = GetStatement(kDeleteDirEntries);
  SqlStatement statement(s);
  BindInt64(s, "@parentid", cacheid);
  StepWithErrorHandling(statement, "InternalRemoveCacheEntry");
}

void CacheDB::InternalRemoveCacheEntry(const CStr* path, int64_t cacheid) {
  ZFastMutexLock hold(*this);
  Use(kDeleteEntry);
  ZV_CACHEDB_BEGIN();
  try {
    if (path != nullptr) cacheid = LookUpCacheID(*path);
    if (cacheid != 0) DeleteEntryRows(cacheid);
    CommitTransaction();
  } catch (ZVException& e) {
    RollbackTransaction();
    ZV_RETHROW(e);
  }
}

void CacheDB::ReserveCacheIDs(int64_t highest) {
  ZFastMutexLock hold(*this);
  Use(kRaiseIdFloor);
  ZV_CACHEDB_BEGIN();
  try {
    for (Statement number : {kRaiseIdFloor, kSetIdFloor}) {
      sqlite3_stmt* s = GetStatement(number);
      SqlStatement statement(s);
      BindInt64(s, "@seq", highest);
      StepWithErrorHandling(statement, "ReserveCacheIDs");
    }
    CommitTransaction();
  } catch (ZVException& e) {
    RollbackTransaction();
    ZV_RETHROW(e);
  }
}

void CacheDB::RemoveCacheEntriesByType(int32_t type) {
  ZFastMutexLock hold(*this);
  sqlite3_stmt* s = Use(kDeleteType);
  ZV_CACHEDB_BEGIN();
  try {
    {
      SqlStatement statement(s);
      BindInt64(s, "@type", type);
      StepWithErrorHandling(statement, "RemoveCacheEntriesByType");
    }
    if (type == kCacheEntryDirectory) {
      SqlStatement statement(GetStatement(kDeleteAllDirEntries));
      StepWithErrorHandling(statement, "RemoveCacheEntriesByType");
    }
    CommitTransaction();
  } catch (ZVException& e) {
    RollbackTransaction();
    ZV_RETHROW(e);
  }
}
