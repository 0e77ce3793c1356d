// BackupDB: the local SQLite index of one backup vault.
//
// It records every backup run, every version of every backed-up file, every
// deduplicated block (by its MD5 digest) with the chunk that holds it, the
// jobs that write into the vault with their retention, a few integer settings
// of the vault and the bookkeeping of chunk validation. The vault engine owns
// one, opens it on "<backup guid>-backup.db" in the online disk's cache
// folder and drives it from its worker thread; chunk upload threads record
// chunks through it. A second, disposable file, the search database, is
// attached as "backupsearch" while a search, garbage collection or restore
// runs and holds that run's work tables.
//
// Opening migrates any older file (schema versions 1 to 11) step by step to
// version 12; a new file gets version 12 from one script. SQL lives in the
// numbered statement table of BaseDB (BackupDBSlots.h), compiled once per
// open or attach; every value from outside is bound, never written into SQL.
//
// Invariants:
//   1. After a successful open the file's user_version is 12, or the value it
//      had when that was above 12 or below 1 (a file of a newer program is
//      used unchanged).
//   2. A migration step is applied whole or not at all: a failing step leaves
//      the file at the version before it.
//   3. The id caches are -1 until first used and never go back; a cached
//      value is always at least the highest id of its table, so ids handed
//      out by one connection are unique.
//   4. CommitFile and CommitChunk are one transaction each: after a failure
//      no row of that file or chunk exists.
//   5. Every directory row but the root ("" with id 0) points at its parent,
//      whose row exists.
//
// Threads: every operation holds the database lock (the BaseDB mutex) for its
// whole run, so the worker, the upload threads and the browsing threads are
// serialised. Directory paths are local paths with "/" separators; rows that
// another system wrote keep their own separators and are neither converted
// nor refused.
#pragma once

#include <cstdint>
#include <memory>

#include "backup/ActiveChunk.h"
#include "backup/ActiveFile.h"
#include "backup/BackupDBSlots.h"
#include "backup/BackupDirectoryFile.h"
#include "backup/BackupJob.h"
#include "backup/BackupSearchFile.h"
#include "core/BaseDB.h"
#include "core/CStr.h"

class BackupDB : public BaseDB {
 public:
  static constexpr int32_t kSchemaVersion = 12;
  // Cleanup index (and files.lastbackupid) of what the newest backup holds.
  static constexpr int64_t kCurrent = 2000000000;
  // Cleanup index of what is kept for ever.
  static constexpr int64_t kKeepForever = 1999999999;
  // Backup states written by this class.
  static constexpr int32_t kStateRunning = 0;
  static constexpr int32_t kStateGarbageCollection = 4;
  static constexpr int32_t kStateChunkValidation = 8;

  BackupDB() = default;
  ~BackupDB() override = default;

  // --- search database -------------------------------------------------------
  // Attaches the file at path (UTF-8) as "backupsearch", applies the
  // connection settings again, creates its tables when missing and compiles
  // the statements that name them.
  void AttachBackupSearchDB(const CStr& path);
  void DetachBackupSearchDB();

  // --- ids -----------------------------------------------------------------------
  int64_t GetNextChunkID();
  int64_t GetNextFileID();
  int64_t GetNextBlockID();
  // The highest backup id, 0 when there is none.
  int32_t GetLastBackupID();

  // --- directories ---------------------------------------------------------------
  // The id of the directory row of path; with create, the row and every
  // missing ancestor are made ("" is the root, id 0). -1 when path has no row
  // and create is false.
  int64_t GetDirectoryID(const CStr& path, bool create);

  // --- blocks, chunks and versions -----------------------------------------------
  // The first block with that MD5 digest and its cleanup index; -1 (and
  // cleanupIndex untouched) when there is none.
  int64_t FindBlockByHash(const unsigned char digest[16], int32_t& cleanupIndex);
  void CommitChunk(const ActiveChunk& chunk);
  void CommitFile(const ActiveFile& file);

  // --- backup rows -----------------------------------------------------------------
  int32_t StartNewBackup(int32_t backupJobID, int32_t cleanupIndex);
  void UpdateBackupState(int32_t backupID, int32_t state);
  // The first backup still in the running state: true and its id in backupID.
  bool CheckIncompleteBackup(int32_t& backupID);
  int32_t AddBackupGarbageCollectionEntry();
  int64_t AddChunkValidationEntry();

  // --- jobs --------------------------------------------------------------------------
  // The job's id; a new row with cleanupDays when the GUID is unknown. A
  // known job keeps its stored retention.
  int32_t GetBackupJobIDFromGUID(const CStr& guid, int32_t cleanupDays);
  std::unique_ptr<BackupJobList> GetBackupJobs();
  void UpdateBackupJob(int32_t backupJobID, int32_t cleanupDays);
  void DeleteBackupJob(int32_t backupJobID);

  // --- search queue and visited directories (search database attached) -------------
  void GenerateUnvisitedDirectories(int32_t backupJobID);
  // Refills list with the current versions (of every job) in the directory.
  void GetBackupDirectoryList(BackupDirectoryList& list, int64_t directoryID);
  void MarkDirectoryVisited(int64_t directoryID, const CStr& path);
  // Marks path and every directory below it visited. Paths below are those
  // that begin with path and a separator, compared byte for byte.
  void MarkDirectoryAndSubDirectoriesVisited(const CStr& path);
  void AddBackupSearchFile(int64_t oldFileID, int64_t directoryID, const CStr& filename, int64_t size,
                           int32_t type, int32_t status);
  void DeleteDuplicateBackupSearchFile(int64_t directoryID, const CStr& filename, int32_t type);
  void InsertMissingFilesFromUnvisited(int32_t backupJobID);
  // The next queued entry after lastBackupFileID (start with -1) whose status
  // shares a bit with flags; false when there is none.
  bool GetNextBackupSearchFile(int64_t& lastBackupFileID, int32_t flags, BackupSearchFile& out);
  void DeleteBackupSearchFile(int64_t backupFileID);

  // --- key values ------------------------------------------------------------------
  void SetIntKeyValue(const char* key, int64_t value);
  int64_t GetIntKeyValue(const char* key, int64_t defaultValue);

  // The 16-byte digest as the two signed halves stored in hash1 and hash2
  // (each half read big-endian).
  static void SplitDigest(const unsigned char digest[16], int64_t& hash1, int64_t& hash2);

 protected:
  void RegisterSQLStatements() override;
  void ConfigureDatabase() override;
  void CreateDatabaseTables() override;

  // Reads the highest id through slot into cache when cache is -1, then
  // hands out the next value. The caller holds the database lock.
  int64_t GetNextIDHelper(int32_t slot, int64_t& cache);

 private:
  // The compiled statement of slot; throws 83 when it is not compiled (a
  // search statement before the first attach).
  sqlite3_stmt* Prepared(int32_t slot);
  // Runs the migration steps from version to 12.
  void MigrateFrom(int32_t version);
  // Runs script as one transaction (invariant 2).
  void ExecInTransaction(const char* script);
  void RegisterSearchStatements();
  // Inserts a backups row; cleanupIndex null when hasCleanupIndex is false.
  int64_t InsertBackupRow(int32_t state, bool hasCleanupIndex, int64_t cleanupIndex, int32_t backupJobID);

  // Id caches (invariant 3); guarded by the database lock.
  int64_t nextBlockID_ = -1;
  int64_t nextFileID_ = -1;
  int64_t nextChunkID_ = -1;
};
