// SyncDB: the last-synced state of one sync folder, kept in ".sync.db" in the
// root of the local folder.
//
// Table `files` holds per local path the modification time and size both
// sides had when they last agreed (the "D" of SyncLogic); `filesinprogress`
// the paths planned for transfer in the current pass; `filesexcluded` the
// paths the folder's exclusion rules removed; `meta` at most the one marker
// row "DELETE_ASAP" = "1". Schema version 6 lives in `user_version`; files of
// versions 1 to 5 are upgraded on open, any other version fails the open.
//
// Paths are local paths ("/" separated), normalised to NFC before they are
// bound. The filename columns use the collation BINARY when the folder that
// holds the database tells names apart by letter case (the case probe) and
// NOCASE otherwise.
//
// Invariants:
//   1. Every row a pass writes or confirms carries that pass's job number
//      (files or exclusions); numbers run 0..9999 and wrap to 0.
//   2. A subtree operation on folder F touches exactly the rows whose path
//      starts with F + "/" under the table's collation: never F's own row,
//      never a sibling such as "F2/x" or (with BINARY) "f/x". Names are
//      compared as a range, so "%" and "_" in a folder name are literal.
//   3. Every operation, schema step and transaction call is tried up to 16
//      times; after the n-th failure it waits random() % (n x 100) ms
//      (through the injected back-off) and the 16th failure is thrown.
//
// Threads: every operation runs under the BaseDB lock; DeleteAll and the
// schema creation hold it for their whole run.
#pragma once

#include <cstdint>
#include <functional>

#include "core/BaseDB.h"
#include "core/CStr.h"

class SyncDB : public BaseDB {
 public:
  static constexpr int32_t kCurrentSchemaVersion = 6;
  static constexpr int32_t kMaxAttempts = 16;
  static constexpr int32_t kJobIdModulus = 10000;
  static constexpr const char* kFileName = ".sync.db";
  static constexpr const char* kDeleteAsapName = "DELETE_ASAP";

  // The pieces of the retry policy and of the schema choice a test replaces.
  struct Environment {
    // Waits the given milliseconds between two attempts.
    std::function<void(int32_t)> sleepMs;
    // A non-negative random number (the C library's rand by default).
    std::function<int32_t()> random;
    // Whether names in the folder are case-sensitive (IsFileSystemCaseSensitive).
    std::function<bool(const CStr&)> isCaseSensitive;
  };
  static Environment DefaultEnvironment();

  SyncDB();
  explicit SyncDB(Environment environment);
  ~SyncDB() override;

  // Row of `files`.
  struct FileRow {
    int64_t lastModified = 0;
    int64_t fileSize = 0;
  };

  void AddOrUpdateFileOrDirectory(const CStr& path, int64_t lastModified, int64_t fileSize);
  // Marks the row when it exists, else adds it with time 1 and size 1.
  void AddFileOrDirectoryIfMissing(const CStr& path);
  void UpdateJobIdFiles(const CStr& path);
  // Marks the row only when it holds exactly this time and size; true when
  // it did (the path was recorded so).
  bool UpdateJobIdFilesIfRecorded(const CStr& path, int64_t lastModified, int64_t fileSize);
  void UpdateJobIdLikeFiles(const CStr& folder);
  void DeleteFileW(const CStr& path);
  // The folder's own row, then every row below it.
  void DeleteDirectory(const CStr& folder);
  // False when the path has no row; NULL columns read as 0.
  bool GetSyncDirectoryFile(const CStr& path, FileRow& row);
  // Deletes rows below root that do not carry the files job number.
  void CleanupFileAndDirectoryFiles(const CStr& root);

  void AddOrUpdateFileInProgress(const CStr& path);
  void DeleteFileInProgress(const CStr& path);
  void DeleteFilesInProgress();

  bool IsFileOrDirectoryExcluded(const CStr& path);
  void AddOrUpdateExcludedFileOrDirectory(const CStr& path);
  void CleanupFileAndDirectoryExclusions(const CStr& root);

  // Set the two job numbers from the tables (an empty table gives 0).
  void NextFilesJobId();
  void NextFileExclusionsJobId();
  int32_t GetFilesJobId() const { return filesJobId_; }
  int32_t GetExclusionsJobId() const { return exclusionsJobId_; }

  // The "DELETE_ASAP" marker.
  void AddOrUpdateMeta();
  void DeleteMeta();
  // Empties the four tables.
  void DeleteAll();

  void BeginTransactionWithRetry();
  void CommitTransactionWithRetry();

  // The collation the open file's schema texts used ("BINARY" or "NOCASE").
  const CStr& GetCollation() const { return collation_; }

 protected:
  void RegisterSQLStatements() override;
  void ConfigureDatabase() override;
  void CreateDatabaseTables() override;

 private:
  // Runs action under the retry policy (invariant 3).
  void WithRetry(const std::function<void()>& action);
  // Runs one schema text (placeholder replaced) under the retry policy.
  void ExecSchema(const char* schema);
  // The job number a "max(jobid)+1" statement gives.
  int32_t ReadNextJobId(int32_t statement);
  // Runs a subtree statement over the range below folder (invariant 2).
  void RunSubtree(int32_t statement, const CStr& folder, bool withJobId, int32_t jobId);
  // Runs a statement bound with a path and optionally a job number.
  void RunForPath(int32_t statement, const CStr& path, bool withJobId, int32_t jobId);
  bool ExistsForPath(int32_t statement, const CStr& path);

  Environment environment_;
  CStr collation_;
  int32_t filesJobId_ = 0;
  int32_t exclusionsJobId_ = 0;
};
