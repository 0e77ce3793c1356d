// BlockBackupSearchData: what the backup search of a vault does with each
// entry the walk of a job's folder finds. It compares the entry with the
// current version the vault's database holds in that folder and queues it in
// the search database as new (1) or updated (4); entries of this job that
// the walk no longer finds in a folder it visited are queued as deleted (2).
//
// An entry is unchanged when its modification time equals the stored one,
// or, with the job's "ignoreTZChanges", when the two differ by a whole
// number of hours of at most 12 (a time-zone or summer-time shift). With the
// folder's "alwaysBackup" every entry found is queued.
//
// Invariants:
//   1. The known-entry table holds the current versions of the current
//      folder that the walk has not met yet; MarkMissingFilesDeleted empties
//      it, so an entry is queued as deleted at most once.
//   2. Entries of other jobs are never queued as deleted.
//
// One object serves one search on the vault's worker thread; the database
// is used inside the search's transaction.
#pragma once

#include <atomic>
#include <cstdint>

#include "backup/BackupDB.h"
#include "backup/BackupDirectoryFile.h"
#include "backup/BackupSearchFileFinder.h"
#include "config/BackupDirectoryConfig.h"
#include "config/BackupJobConfig.h"
#include "core/CStr.h"

class BlockBackupSearchData : public BackupSearchFileFinder {
 public:
  static constexpr int32_t kFlagDirectory = 1;
  static constexpr int32_t kFlagReparsePoint = 2;

  // cancelled: the running operation's flag; bytesFound: its counter of
  // bytes seen, which the monitor watches during the walk. None is owned.
  BlockBackupSearchData(BackupDB& db, const BackupJobConfig& job, int32_t jobID, const std::atomic<bool>& cancelled,
                        std::atomic<int64_t>& bytesFound);
  ~BlockBackupSearchData() override = default;

  // The folder configuration whose walk comes next (its "alwaysBackup").
  void SetDirectoryConfig(const BackupDirectoryConfig* config) { directoryConfig_ = config; }

  void OnFile(const char* folder, const ZFoundFile& file, ExclusionReason reason, bool& abort) override;
  // The folder entry counts like a file; the walk always enters it.
  bool OnDirectory(const char* folder, const ZFoundFile& directory, ExclusionReason reason, bool& abort) override;
  // Queues as deleted every known entry of this job the walk did not meet.
  void MarkMissingFilesDeleted();

  // Entry flags of attribute bits: 1 folder, 2 reparse point.
  static int32_t EntryFlags(uint64_t attributes);
  // Whether two modification times count as the same (see above).
  static bool SameModificationTime(int64_t found, int64_t known, bool ignoreTZChanges);

  std::atomic<int64_t>& bytesFound;
  int32_t filesFound = 0;
  int64_t bytesToBackUp = 0;
  int32_t filesToBackUp = 0;

 private:
  void EnterDirectory(const char* folder);

  BackupDB& db_;
  const BackupJobConfig& job_;
  const int32_t jobID_;
  const std::atomic<bool>& cancelled_;
  const BackupDirectoryConfig* directoryConfig_ = nullptr;
  CStr currentDirectory_{"INVALID DIRECTORY NAME"};
  int64_t currentDirectoryID_ = -1;
  BackupDirectoryList known_;
};
