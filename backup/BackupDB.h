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
//   6. A block's cleanup index is the highest cleanup index of the versions
//      that use it (2000000000 while a current version does, 0 when none
//      does), once the block cleanup that follows each change of versions
//      has finished.
//   7. After any repacking plan and its apply, whatever uploads failed, no
//      block that is still needed (cleanup index at or above the current
//      week) and not known lost (non-zero digest) points at a chunk that has
//      no row, is flagged for deletion, or is a new chunk whose upload
//      failed: moves out of an old chunk are applied, and the chunk flagged,
//      only when every chunk its blocks move to was stored
//      (ConfirmRepackedChunks), and a chunk is flagged only when it was
//      repacked or holds nothing live.
//   8. A lost block keeps its row, with a zero digest, so that no backup
//      finds it by digest; its versions are aged so that the next backup
//      stores them again.
//
// Threads: every operation holds the database lock (the BaseDB mutex) for its
// whole run, so the worker, the upload threads and the browsing threads are
// serialised. Directory paths are local paths with "/" separators; rows that
// another system wrote keep their own separators and are neither converted
// nor refused.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "backup/ActiveChunk.h"
#include "backup/ActiveFile.h"
#include "backup/BackupDBSlots.h"
#include "backup/BackupDirectory.h"
#include "backup/BackupDirectoryFile.h"
#include "backup/BackupInfo.h"
#include "backup/BackupJob.h"
#include "backup/BackupSearchFile.h"
#include "backup/BackupStats.h"
#include "backup/BlockToRepack.h"
#include "backup/FileReassemblyInfo.h"
#include "backup/Int64PairSet.h"
#include "backup/Int64Set.h"
#include "core/BaseDB.h"
#include "core/CStr.h"

class DirectoryList;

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
  // Makes every later GetNextChunkID answer above highest and above every
  // chunk row; answers the id the next call will hand out. (Chunk objects
  // may exist in the vault that this database does not know: a damaged
  // newer version's, or an interrupted run's; none may be overwritten.)
  int64_t ReserveChunkIDsThrough(int64_t highest);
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

  // --- ending versions and block cleanup indexes -----------------------------------
  void UpdateFileLastBackupIDandCleanupIndex(int64_t fileID, int64_t lastBackupID, int64_t cleanupIndex);
  // Creates the temporary block table afresh (an unfinished earlier one is
  // dropped) and compiles the statements that name it.
  void StartFileBlockCleanup();
  // Each fills the temporary table with the new cleanup index (the highest of
  // all versions that use it) of every block used by one set of versions: the
  // versions added by a backup, those a backup ended, those of a job, those
  // of jobs that have no row any more. Only changed values are entered.
  void FileBlockCleanupForAbortedBackup(int64_t backupID);
  void FileBlockCleanupForLastBackup(int64_t backupID);
  void FileBlockCleanupForBackupJobID(int64_t backupJobID);
  void FileBlockCleanupForMissingBackupJobs();
  // Writes the collected values into blocks and drops the temporary table.
  void FinishFileBlockCleanup();
  // Cleanup index 0 for every block that no version uses.
  void FileBlockCleanupForOrphanedBlocks();

  // --- aborted backups ------------------------------------------------------------
  void UpdateFileLastBackupIDandCleanupIndexForAbortedBackup(int64_t backupID);
  void DeleteFilesForAbortedBackup(int64_t backupID);

  // --- removed jobs and retention changes -------------------------------------------
  void UpdateFileLastBackupIDandCleanupIndexForDeletedBackupJob(int64_t backupJobID, int64_t lastBackupID,
                                                                int64_t cleanupIndex);
  void UpdateFileLastBackupIDandCleanupIndexForMissingBackupJobs(int64_t lastBackupID, int64_t cleanupIndex);
  // Recomputes the job's backup and ended-version cleanup indexes for a
  // retention of cleanupDays (>= 0, else 89 before any change); an ended
  // version whose ending backup is gone keeps its index, or gets
  // fallbackCleanupIndex when it was kept for ever.
  void UpdateCleanupIndexesForJobByDays(int64_t backupJobID, int64_t cleanupDays, int64_t offset,
                                        int64_t fallbackCleanupIndex);
  // Keeps the job's backups and ended versions for ever.
  void UpdateCleanupIndexesForJobByIndex(int64_t backupJobID);

  // --- expiry (argument: the current week number) ------------------------------------
  void DeleteExpiredFiles(int64_t currentCleanupIndex);
  // Rows with a null cleanup index never expire, nor does the newest
  // complete backup of a job that still has its backupjobs row, whatever
  // its index says: the current versions it lists are kept for ever.
  void DeleteExpiredBackups(int64_t currentCleanupIndex);
  // Removes empty leaf directories, one level per pass, at most 51 passes.
  void DeleteUnusedDirectories();

  // --- chunk garbage and repacking (search database attached) ---------------------------
  static constexpr int32_t kActionCreateChunk = 0;
  static constexpr int32_t kActionRepackChunk = 1;
  static constexpr int32_t kActionUploadChunk = 2;

  void UpdateChunksGarbageSize(int64_t currentCleanupIndex);
  // Chunks with at least 25 % garbage (integer percent) become candidates.
  void CreateRemoveChunksList();
  // The next candidate after lastChunkID (start with -1) that still holds
  // something live.
  bool GetNextRepackChunk(int64_t& lastChunkID);
  // The chunk's blocks with a cleanup index at or above currentCleanupIndex,
  // by ascending offset; the array is emptied first.
  void GetBlocksToRepackForChunk(int64_t chunkID, BlockToRepackArray& blocks, int64_t currentCleanupIndex);
  // Appends an instruction (success 0) and returns its id.
  int64_t InsertRepackingInstruction(int32_t action, int64_t chunkID, int64_t totalSize);
  void InsertRemapping(int64_t blockID, int64_t blockLen, int64_t oldChunkID, int64_t oldChunkOffset,
                       int64_t newChunkID, int64_t newChunkOffset);
  bool GetNextRepackingInstruction(int64_t& lastInstructionID, int32_t& action, int64_t& chunkID);
  // Replaces text with the runs of the old chunk that go to one new chunk:
  // "start\tlength\tnew chunk\n" per run, by offset; empty without moves.
  CStr& GenerateSortMapForRemappingChunk(CStr& text, int64_t chunkID);
  // Sets success on every instruction of that chunk id.
  void UpdateInstructionSuccess(int64_t chunkID, int32_t success);
  // Run after the uploads, before the apply: an old chunk's repack counts as
  // successful only when every new chunk its moves go to was uploaded.
  void ConfirmRepackedChunks();
  void InsertNewRemappingChunks();
  void RemoveFailedRemappingChunks();
  void UpdateBlocksRemapping();
  // Flags the candidates that were repacked successfully and those that
  // hold nothing live.
  void UpdateChunksDeleteFlag();
  void DeleteFlaggedChunkBlocks();
  int64_t CountFlaggedChunks();
  bool GetNextFlaggedChunk(int64_t& lastChunkID);
  // Deletes the blocks of the flagged chunks, then their rows.
  void DeleteFlaggedChunks();

  // --- browsing, statistics and restore -------------------------------------------------
  // Completed backups, newest first.
  std::unique_ptr<BackupInfoList> GetBackupList();
  bool HasBackupHistory();
  bool HasFiles();
  // "pragma quick_check": true when it answers "ok" (or nothing); result
  // holds the first line it answered.
  bool QuickCheck(CStr& result);
  // One directory entry (full path) per subdirectory of parentID.
  void GetBackupDirectories(int64_t parentID, DirectoryList& list);
  // The ids of parentID's subdirectories (-1 beyond the end), owned by the caller.
  std::unique_ptr<ZorvikBasicArray<int64_t>> SubDirsForParentID(int64_t parentID);
  void SubdirInfoForDirectoryID(int64_t parentID, BackupDirectoryInfoList& list);
  // The files (and directory reparse points) of a directory in one backup,
  // with their content sizes.
  void GetBackupDirectoryFiles(int64_t directoryID, int64_t backupID, DirectoryList& list);
  void GetBackupDirectorySize(int64_t directoryID, int64_t backupID, int32_t& count, int64_t& size);
  // Every version of the directory in the backup, directories included.
  void FileInfoForDirectoryID(int64_t backupID, int64_t directoryID, ActiveFileList& list);
  // (file id, chunk id) of every block of the directory's files (folders
  // left out) in the backup, in the order a restore reads them.
  void ChunksOfDirectoryInBackup(int64_t backupID, int64_t directoryID,
                                 std::vector<std::pair<int64_t, int64_t>>& fileChunks);
  // The version of filename in the directory of path that is part of the
  // backup. A path that is empty or starts with "/" is local: "/" is the
  // root's own row and a longer path loses one trailing "/". Other paths
  // follow the rules of the system that wrote them.
  bool GetFileInfoForPathAndFile(int64_t backupID, const CStr& path, const CStr& filename, ActiveFile& file);
  // The block locations of a version in stream order; list is emptied first.
  void GetReassemblyInfoForFileID(int64_t fileID, FileReassemblyInfoList& list);
  void AddRestoreLogEntry(int64_t restoreFromBackupID, int64_t deviceID, int64_t deviceFileID, int64_t backupID,
                          int64_t directoryID, const CStr& filename, const CStr& restorePath);
  // Where an earlier entry of the same file identity (another directory or
  // name) was restored; empty when none was.
  CStr& GetRestorePathFromLog(CStr& result, int64_t restoreFromBackupID, int64_t deviceID, int64_t deviceFileID,
                              int64_t backupID, int64_t directoryID, const CStr& filename);
  void GetBackupStats(BackupStats& stats);

  // --- chunk validation ------------------------------------------------------------------
  bool HasChunkValidation();
  bool HasIncompleteChunkValidations();
  std::unique_ptr<Int64Set> GetUnprocessedValidationIDs();
  std::unique_ptr<Int64Set> GetProcessedValidationsIDs();
  // Chunks written by repacking (no MD5).
  std::unique_ptr<Int64Set> GetCleanupChunkSet();
  std::unique_ptr<Int64Set> GetMissingBlocksForValidation(int64_t validationID);
  std::unique_ptr<Int64Set> GetFilesFromMissingBlocks(std::unique_ptr<Int64Set> blockSet);
  // (replacement block, lost block) for every lost block of the validation
  // that a block of the same digest and size replaces.
  std::unique_ptr<Int64PairSet> GetMatchingBlocksForValidation(int64_t validationID);
  int64_t GetSavedFileCountForValidation(int64_t validationID);
  int64_t InsertChunkValidationJob(int64_t backupID);
  bool UpdateChunkValidationJob(int64_t validationID, int64_t processedJobID, int64_t processedTime);
  bool InsertMissingBlocksFromChunks(std::unique_ptr<Int64Set> chunkSet, int64_t validationID);
  bool InsertValidationChunks(std::unique_ptr<Int64Set> chunkSet, int64_t validationID);
  bool InsertValidationFiles(std::unique_ptr<Int64Set> fileSet, int64_t validationID);
  bool UpdateMissingBlockHashes(int64_t validationID);
  bool UpdateValidationFileModifyDate(int64_t validationID);
  bool UpdateFileBlocksForMatchedValidation(std::unique_ptr<Int64PairSet> pairSet, int64_t& count);
  bool UpdateValidationBlocksWithNewID(std::unique_ptr<Int64PairSet> pairSet, int64_t& count);
  bool DeleteMissingChunkRows(int64_t validationID);
  // Lists (full path, modification time) and flags the versions that still
  // use a lost block of the validation that nothing replaced.
  void GetAndFlagUnrestorableFiles(int64_t validationID, DirectoryList& list);
  void FlagUnrestorableValidationFiles(std::unique_ptr<Int64Set> fileSet);
  bool DeleteProcessedValidationBlocks(int64_t validationID);
  bool DeleteProcessedValidationChunks(int64_t validationID);
  bool DeleteProcessedValidationFiles(int64_t validationID);
  bool DeleteProcessedValidations(int64_t validationID);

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
  void RegisterTempBlockStatements();
  // Runs slot with its parameters bound by bind; the number of rows changed.
  template <class Bind>
  int64_t Run(int32_t slot, Bind bind);
  int64_t Run(int32_t slot);
  // The first column of slot's first row as a number (0 without a row).
  int64_t QueryInt(int32_t slot);
  // One statement without parameters under the database's lock; a failure
  // carries the caller's frame, as if the caller had run it itself.
  void RunLocked(int32_t slot, const char* caller);
  int64_t QueryIntLocked(int32_t slot, const char* caller);
  // Fills _tempblocks through one of the fill statements.
  void FillTempBlocks(int32_t slot, const char* parameter, int64_t value);
  // The ids of slot's rows (first column), with @validationid bound when
  // validationID is not -1.
  std::unique_ptr<Int64Set> QueryIdSet(int32_t slot, int64_t validationID);
  // Reads the version columns of a row into file.
  static void ReadVersion(sqlite3_stmt* s, ActiveFile& file);
  // Inserts a backups row; cleanupIndex null when hasCleanupIndex is false.
  int64_t InsertBackupRow(int32_t state, bool hasCleanupIndex, int64_t cleanupIndex, int32_t backupJobID);

  // Id caches (invariant 3); guarded by the database lock.
  int64_t nextBlockID_ = -1;
  int64_t nextFileID_ = -1;
  int64_t nextChunkID_ = -1;
};

template <class Bind>
int64_t BackupDB::Run(int32_t slot, Bind bind) {
  SqlStatement statement(Prepared(slot));
  bind(statement);
  while (statement.Step()) {
  }
  return sqlite3_changes64(db_);
}
