// CacheDB: the local SQLite database ("cache.db") of one online disk.
//
// It is the persistent memory of the disk's local state, shared inside one
// storage stack by:
//   - the directory cache: cached listings (a type-1 row in `cacheentries`
//     plus one `direntries` row per entry);
//   - the file cache: the bookkeeping of local file copies (rows of types 0,
//     2 and 3; the data files "cf-<cacheid>.tmp" lie beside the database);
//   - the base layer and backup jobs: small named values in `keyvalues`;
//   - the write-back layer: its queue of answered, not yet executed changes
//     in `queuedoperations`.
// Every statement is prepared once at open; each method fetches it by number,
// binds by name, steps and resets it.
//
// Invariants:
//   1. Each method holds the database lock (recursive) from its first
//      statement to its last; methods changing several rows do so in one
//      transaction, so another thread never sees half of a change.
//   2. `cacheentries.path` is unique. The rows "below" a folder are exactly
//      those whose path starts with the bytes of folder + "/": no character
//      of a path acts as a pattern.
//   3. A queued operation added, deleted or changed here, and a type-3 row
//      committed by ReplaceFileEntry, is on disk when the method returns
//      (synchronous FULL around it); everything else uses NORMAL.
//   4. On SQLite's "corrupt" (11) or "not a database" (26) the database file
//      and its "-wal"/"-shm" files are moved aside to "cache.db.corrupt"
//      (an older one first gets the first free ".N" suffix), never deleted,
//      and 103 "xDatabaseCorrupt" is thrown; the next Open starts a fresh
//      database. Nothing else in the cache folder is touched.
//
// Threads: any thread of the storage stack may call any method. Lock order:
// a caller's own locks (directory locks, the write-back queue's lock), then
// the database lock; the entry pool has its own lock, taken alone.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/BaseDB.h"
#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikCellPool.h"
#include "onlinedisk/CacheEntry.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/QueuedOperation.h"

// Unix seconds; the disk's caches take "now" from the database's clock so
// that tests can move time.
using CacheClock = std::function<int64_t()>;

class CacheDB : public BaseDB {
 public:
  static constexpr const char* kFileName = "cache.db";
  static constexpr const char* kCorruptSuffix = ".corrupt";
  // Longest entry name (directory path, "/", file name) a listing read gives.
  static constexpr uint32_t kMaxEntryPathLength = 1023;

  CacheDB();
  // Closes the database; the pool's blocks go with it.
  ~CacheDB() override;

  // Opens (creating when missing) the database at path, normally the cache
  // folder followed by kFileName. A file SQLite finds corrupt or not a
  // database is moved aside (invariant 4) and 103 is thrown.
  void Open(const CStr& path) override;

  // The clock of "now" (lastcheck of new rows, freshness of the caches). Set
  // it before the database is shared; null restores the system clock.
  void SetClock(CacheClock clock);
  int64_t Now() const;

  // --- cache entries -------------------------------------------------------
  CacheEntryPtr GetCacheEntry(const CStr& path);
  CacheEntryPtr GetCacheEntryByID(int64_t cacheid);
  // Null when there is no row of the type.
  CacheEntryListPtr GetCacheEntriesByType(int32_t type);
  // Calls function(entry) for each row of the type until it answers false;
  // the entry is the function's own.
  using EntryFunction = std::function<bool(CacheEntryPtr entry)>;
  void EnumerateCacheEntriesByType(int32_t type, const EntryFunction& function);
  // Type-1 rows with dirty set; null when none.
  CacheEntryListPtr GetDirtyCacheEntries();
  // Rows of the type strictly below folder path (path + "/" is a byte prefix
  // of theirs); null when none.
  CacheEntryListPtr GetCacheEntriesUnderPath(const CStr& path, int32_t type);
  int64_t GetTotalSizeByType(int32_t type);

  // Inserts a clean row and answers its cacheid. etag may be null.
  int64_t AddFile(const CStr& path, int32_t type, int64_t lastcheck, const CStr* etag, int64_t size);
  // Replaces any listing of path by a new, clean type-1 row checked now with
  // the entries of list (none when null); answers the new cacheid.
  int64_t AddDirectoryList(const CStr& path, CStr etag, const DirectoryList* list);
  // Files row cacheid under path (type, etag, size, lastcheck now, clean). A
  // different row that had path is deleted and handed back (its data file is
  // the caller's to delete); oldSize receives the previous size of row
  // cacheid (0 when it does not exist). A type-3 commit is durable.
  CacheEntryPtr ReplaceFileEntry(const CStr& path, int64_t cacheid, const CStr* etag, int64_t size, int32_t type,
                                 int64_t* oldSize);
  void UpdateCacheEntry(const CacheEntry& entry);
  void UpdateEntryCheckTime(int64_t cacheid, int64_t lastcheck);
  // lastcheck 0 on the row of path when it is a type-0 row.
  void ExpireCacheEntryByType(const CStr& path);
  void ExpireCacheEntriesByType(int32_t type);
  void MarkCacheEntryDirty(int64_t cacheid);
  // Gives the row of oldPath the path newPath; a row that had newPath goes.
  void UpdateCacheEntryPath(const CStr& oldPath, const CStr& newPath);
  // Moves every row below folder oldPath below newPath (the folder's own row
  // stays); rows already at a resulting path are replaced. One transaction.
  void RenamePath(const CStr& oldPath, const CStr& newPath);
  void RemoveCacheEntry(int64_t cacheid);
  void RemoveCacheEntry(const CStr& path);
  // Deletes the row (looked up by path when path is given) and its entries.
  void InternalRemoveCacheEntry(const CStr* path, int64_t cacheid);
  // Deletes every row of the type (and, for type 1, every directory entry).
  void RemoveCacheEntriesByType(int32_t type);

  // A cell of the pool, reset; the caller gives it back with FreeCacheEntry.
  CacheEntryPtr NewCacheEntry();
  void FreeCacheEntry(CacheEntry* entry);
  void FreeCacheEntryList(CacheEntryList* list);

  // --- directory entries (of a type-1 row) ------------------------------------
  // Inserts or replaces the entry under its base name.
  void AddUpdateDirectoryEntry(int64_t cacheid, const DirectoryEntry& entry);
  void UpdateDirectoryEntryModifiedTime(int64_t cacheid, const CStr& name, int64_t modtime);
  void RemoveDirectoryEntry(int64_t cacheid, const CStr& name);
  // The entry named directoryPath + "/" + name, or null. 13 when that name
  // would exceed kMaxEntryPathLength bytes.
  DirectoryEntry* GetDatabaseDirectoryEntry(int64_t cacheid, const CStr& name, const CStr& directoryPath);
  // Every entry of the listing, ordered by name (bytes); never null.
  DirectoryList* GetDatabaseDirectoryListing(int64_t cacheid, const CStr& directoryPath);

  // --- key values ------------------------------------------------------------
  void AddUpdateKeyValue(const CStr& key, const CStr& value);
  // True and the value (empty for a stored null) when the key exists; value
  // is left alone otherwise.
  bool GetKeyValue(const CStr& key, CStr& value);

  // --- queued operations (durable, invariant 3) ----------------------------------
  // Appends every row, oldest first, to queue (under its lock) in cells of pool.
  void GetQueuedOperations(QueuedOperationList& queue, QueuedOperationPool& pool);
  // Stores the operation, sets its operationid and answers it.
  int64_t AddQueuedOperation(QueuedOperation& operation);
  void DeleteQueuedOperation(int64_t operationid);
  void UpdateQueuedOperationAttributes(int64_t operationid, const CStr& attributes);

  // New rows get cacheids above highest. The file cache calls it with the
  // highest id among the data files in its folder, so a fresh database never
  // names a new data file like one it does not know (left by a database that
  // was moved aside).
  void ReserveCacheIDs(int64_t highest);

  // Where the latest corrupt database went (empty when none was moved).
  CStr GetCorruptFilePath();

 protected:
  void RegisterSQLStatements() override;
  void ConfigureDatabase() override;
  void CreateDatabaseTables() override;

 private:
  // Statement numbers; the SQL texts are in CacheDB.cpp.
  enum Statement : int32_t {
    kEntryByPath,
    kEntryById,
    kEntriesByType,
    kDirtyEntriesByType,
    kEntriesUnderPath,
    kIdByPath,
    kTotalSize,
    kInsertEntry,
    kUpdateEntry,
    kSetCheckTime,
    kExpireType,
    kExpireFileByPath,
    kMarkDirty,
    kRenameOnePath,
    kRenameBelow,
    kDeleteEntry,
    kDeleteType,
    kUpsertDirEntry,
    kDirEntry,
    kDirListing,
    kSetDirEntryModtime,
    kDeleteDirEntry,
    kDeleteDirEntries,
    kDeleteAllDirEntries,
    kPutKeyValue,
    kGetKeyValue,
    kQueueAll,
    kQueueInsert,
    kQueueDelete,
    kQueueSetAttributes,
    kRaiseIdFloor,
    kSetIdFloor,
    kStatementCount
  };

  // Keeps synchronous FULL for its scope (invariant 3): the WAL is synced
  // at each commit inside it.
  class DurableScope {
   public:
    explicit DurableScope(CacheDB& db);
    ~DurableScope();
    DurableScope(const DurableScope&) = delete;
    DurableScope& operator=(const DurableScope&) = delete;

   private:
    CacheDB& db_;
  };

  // The statement of number; 103 while the database is known corrupt.
  sqlite3_stmt* Use(Statement number);
  // Steps statement; a failure becomes the exception HandleSqliteError
  // chooses, with this frame added.
  bool StepWithErrorHandling(SqlStatement& statement, const char* label);
  // Throws for SQLite's current error: 103 (after moving the file aside) for
  // 11 and 26, 127 for 14, else 83.
  [[noreturn]] void HandleSqliteError(const char* label);
  // Renames the database and its "-wal"/"-shm" files to the ".corrupt"
  // names, moving an older set to the first free ".N" first. Never throws.
  void MoveCorruptFilesAside();

  CacheEntryListPtr ReadEntryList(Statement number, const char* label);
  CacheEntryPtr ReadOneEntry(Statement number, const char* label);
  CacheEntryPtr EntryFromRow(sqlite3_stmt* statement);
  DirectoryEntry* DirectoryEntryFromRow(sqlite3_stmt* statement, const CStr& directoryPath, DirectoryList* list);
  int64_t LookUpCacheID(const CStr& path);
  void DeleteEntryRows(int64_t cacheid);
  void BindEntryColumns(sqlite3_stmt* statement, const CStr& path, int32_t type, int64_t lastcheck,
                        const CStr& etag, int64_t size, bool dirty);

  ZorvikCellPool<CacheEntry, ZFastMutex> pool_;
  ZFastMutex clockLock_;  // guards clock_
  CacheClock clock_;
  std::atomic<bool> corrupt_{false};  // set once 11/26 was seen on this connection
  bool corruptAtOpen_ = false;        // under the database lock
  CStr corruptPath_;                  // under the database lock
};
