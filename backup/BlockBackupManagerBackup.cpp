// The vault's backup run and its search: comparing the job's folders with
// the database, backing up new and changed entries as deduplicated blocks,
// retiring what disappeared, and the search-only run for the monitor.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "backup/BackupDirectorySearch.h"
#include "backup/BackupReports.h"
#include "backup/BackupScripts.h"
#include "backup/BackupThreadSearchData.h"
#include "backup/BlockBackupManager.h"
#include "backup/BlockBackupSearchData.h"
#include "backup/DeletedFileList.h"
#include "core/FileSnapshotManager.h"
#include "core/ZorvikLogger.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"
#include "onlinedisk/ZorvikBase.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerWeek = 604800;
constexpr int64_t kMissingJobGraceSeconds = 8208000;  // 95 days
constexpr int32_t kInlineLimit = 100;
constexpr int32_t kKeptDatabaseVersions = 10;
constexpr int32_t kOpTypeFile = 1;
constexpr int32_t kOpTypeDeletedFile = 2;
constexpr int32_t kOpTypeDeletedDirectory = 3;
constexpr int32_t kOpTypeOverall = 18;
constexpr int32_t kStateComplete = 1;
constexpr int32_t kStateFailed = 2;
constexpr int32_t kUploadPollMs = 10;

bool IsShareFolder(const CStr& path) { return path.Length() >= 2 && path[0] == '\\' && path[1] == '\\'; }

bool IsFolder(const CStr& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The text after the last "." of a name; empty without one.
const char* ExtensionOf(const CStr& name) {
  const char* dot = strrchr(name.c_str(), '.');
  return dot != nullptr ? dot + 1 : "";
}

// A failure or any failure nested in it has that code.
bool HasCode(const ZVException& e, int32_t code) {
  for (const ZVException* x = &e; x != nullptr; x = x->GetNestedException()) {
    if (x->GetCode() == code) return true;
  }
  return false;
}

bool UnderMountPath(const CStr& path, const std::vector<CStr>& mounts) {
  for (const CStr& mount : mounts) {
    if (!mount.IsEmpty() && IsPathUnder(mount, path, kPathSeparator)) return true;
  }
  return false;
}

}  // namespace

int64_t BlockBackupManager::CleanupIndexForDays(int32_t days) {
  if (days == -1) return BackupDB::kKeepForever;
  return (environment_.now() + static_cast<int64_t>(days) * kSecondsPerDay + gcOffset) / kSecondsPerWeek;
}

int BlockBackupManager::RunJobScript(const CStr& commandLine) {
  ZTRACE(3, "Backup Vault: running script %!", commandLine);
  const int code = RunBackupScript(commandLine.c_str(), scriptUser);
  ZTRACE(3, "Backup Vault: script %! ended with %d", commandLine, code);
  return code;
}

void BlockBackupManager::LogRunLine(int32_t opType, const CStr& path, int64_t size, int64_t transferred,
                                    int64_t startTime, const char* result, const char* details) {
  if (logger == nullptr || runLogID_ == 0xFFFFFFFF) return;
  logger->LogOperation(runLogID_, opType, "", path.c_str(), size, transferred, startTime,
                       static_cast<int32_t>(environment_.now() - startTime), result, details);
}

// --- search ---------------------------------------------------------------------------------

void BlockBackupManager::RunBackupSearch(BackupOperationRunBackup& op) {
  const CStr searchPath = searchDBPath.IsEmpty() ? GetLocalSearchDBPath() : searchDBPath;
  DeleteLocalFile(searchPath);
  backupDB_.AttachBackupSearchDB(searchPath);
  searchAttached_ = true;

  ZV_ASSERT_TEXT(backupState.load() == bsIdle, "backupState == bsIdle");
  backupState.store(bsSearching);
  BackupJobConfig& job = *op.jobConfig;

  // This program's own drives are never walked: the folders at their mount
  // paths are excluded in the run's copy of the job.
  for (BackupDirectoryConfig* d = job.backupDirectories.GetHead(); d != nullptr; d = d->next) {
    for (const CStr& mount : excludedMountPaths) d->excludeDirectoriesWildcard.EditValues().Add(mount);
  }
  backupDB_.GenerateUnvisitedDirectories(op.jobID);

  BlockBackupSearchData data(backupDB_, job, op.jobID, op.cancelled, op.bytesFound);
  SwitchActiveOperationType(otBackupSearch);
  op.bytesFound.store(0);
  op.searching.store(true);

  // The search's rows are one transaction, which no other user of the
  // database may join: its lock is held to the end.
  ZFastMutexLock hold(backupDB_);
  backupDB_.BeginTransaction();
  try {
    for (BackupDirectoryConfig* d = job.backupDirectories.GetHead(); d != nullptr; d = d->next) {
      const CStr path = d->directoryName.GetValue();
      bool impersonating = false;
      bool reachable;
      if (IsShareFolder(path)) {
        reachable = IsDirectoryOnline(path.c_str(), true) ||
                    BackupUtil::ConnectIfNetworkShareHelper(path, job, impersonating, shareCalls);
      } else {
        // A selected folder that is gone (an unmounted disk) is skipped like
        // an unreachable share, so nothing it held is retired.
        reachable = IsFolder(path) && !UnderMountPath(path, excludedMountPaths);
      }
      if (!reachable) {
        const ZVException missing(ZVCode::xMissingDirectory, __FILE__, __LINE__, "BlockBackupManager::RunBackupSearch",
                                  "xMissingDirectory", "Directory is missing or empty: %!", path);
        ZREPORT(1, 1, missing, "%s", "Backup Search: Skipping empty or missing backup directory");
        backupDB_.MarkDirectoryAndSubDirectoriesVisited(path);
        continue;
      }
      BackupDirectorySearch search(*d);
      search.LoadFileTypes();
      data.SetDirectoryConfig(d);
      const bool finished = search.RunSearch(&data, false, nullptr, false, false, true);
      BackupUtil::RevertImpersonation(impersonating, shareCalls);
      if (!finished && op.cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
      if (op.cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
    }
    data.MarkMissingFilesDeleted();
    backupDB_.InsertMissingFilesFromUnvisited(op.jobID);
    backupDB_.CommitTransaction();
  } catch (...) {
    backupDB_.RollbackTransaction();
    op.searching.store(false);
    throw;
  }
  op.bytesToBackUp.store(data.bytesToBackUp);
  op.filesFound.store(data.filesFound);
  op.searching.store(false);
  backupState.store(bsSearchComplete);
}

void BlockBackupManager::ExecuteBackupSearch(BackupOperationRunBackupSearch& op) {
  try {
    try {
      if (!backupDB_.IsOpen()) {
        OpenNewestLocalBackupDB();
        ZV_THROW(xBackupDatabaseUnavailable, "%s",
                 "Backup Vault database is unavailable. Attempting to redownload.");
      }
      VerifyFreeDiskSpace();
      const BackupJobConfig& job = *op.jobConfig;
      op.jobID = backupDB_.GetBackupJobIDFromGUID(job.backupJobGUID.GetValue(),
                                                  job.archiveCleanupConfig.archiveDuration.GetValue());
      RunBackupSearch(op);

      auto found = std::make_unique<BackupThreadSearchData>(0, nullptr);
      auto deleted = std::make_unique<DeletedFileList>();
      deleted->bucketID = bucketID;
      deleted->backupJobID = job.backupJobID.GetValue();
      int64_t last = -1;
      BackupSearchFile row;
      const int32_t all = BackupSearchFile::kNew | BackupSearchFile::kMissing | BackupSearchFile::kChanged;
      while (backupDB_.GetNextBackupSearchFile(last, all, row)) {
        const bool isDir = (row.type & BlockBackupSearchData::kFlagDirectory) != 0;
        if (row.status == BackupSearchFile::kMissing) {
          deleted->AddFile(row.path, row.filename.c_str(), isDir);
          continue;
        }
        struct stat status;
        const CStr path = JoinPath(row.path, row.filename.c_str(), true);
        const int64_t modified = lstat(path.c_str(), &status) == 0 ? status.st_mtime : 0;
        found->AddFile(row.path.c_str(), row.path.c_str(), row.filename.c_str(), row.size, modified,
                       row.status == BackupSearchFile::kNew ? 2 : 3, isDir);
      }
      if (op.receiver != nullptr) {
        op.receiver->OnBackupFileList(found.get(), deleted.get(), bucketID, job.backupJobID.GetValue(),
                                      op.notifyParam);
      }
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "BlockBackupManager::ExecuteBackupSearch");
      if (e.GetCode() != ZVCode::xOperationAborted) ZREPORT(3, 2, e, "%s", "Backup search failed");
    }
    if (searchAttached_) {
      searchAttached_ = false;
      try {
        backupDB_.DetachBackupSearchDB();
      } catch (ZVException& e) {
        ZREPORT(5, 1, e, "%s", "Could not detatch DB. Backup search was probably cancelled.");
      }
    }
  } catch (...) {
    backupState.store(backupDB_.IsOpen() ? bsIdle : bsNone);
    throw;
  }
  backupState.store(backupDB_.IsOpen() ? bsIdle : bsNone);
}

// --- the run ----------------------------------------------------------------------------------

void BlockBackupManager::ExecuteBackup(BackupOperationRunBackup& op) {
  const BackupJobConfig& job = *op.jobConfig;
  ZTRACE(3, "Backup Vault: Execute Backup - BEGIN");
  NotifyOperationEvent(op, &job, "backup", "started", CStr());
  const int64_t startTime = environment_.now();
  runOperation_ = &op;
  runLogID_ = 0xFFFFFFFF;
  op.chunkManager.store(&chunkManager_);
  if (op.cancelled.load()) chunkManager_.Cancel();
  ZTRACE(4, "Initiating Block Backup Process");
  CStr status;
  try {
    if (logger != nullptr) runLogID_ = logger->StartBackupLog();
    chunkManager_.SetLogID(static_cast<int32_t>(runLogID_));
    chunkManager_.ResetTransferCounters();
    chunkManager_.SetRecordLengthSink(
        [this](int64_t blockID, int32_t recordLength) { OnRecordLength(blockID, recordLength); });
    if (!backupDB_.IsOpen()) {
      OpenNewestLocalBackupDB();
      ZV_THROW(xBackupDatabaseUnavailable, "%s", "Backup Vault database is unavailable. Attempting to redownload.");
    }
    // Steps 4 to 10: a failure undoes what the run began, innermost first.
    int32_t reached = 4;
    try {
      VerifyFreeDiskSpace();
      KeepChunkIDsAboveStoredChunks();
      chunkManager_.StartUploadThreads(std::max<int32_t>(1, job.multipleUploads.GetValue()));
      op.jobID = backupDB_.GetBackupJobIDFromGUID(job.backupJobGUID.GetValue(),
                                                  job.archiveCleanupConfig.archiveDuration.GetValue());
      const CStr& preScript = job.preBackupScript.GetValue();
      if (job.scriptsEnabled.GetValue() && !preScript.IsEmpty() && RunJobScript(preScript) != 0) {
        ZV_THROW(xScriptReturnedError, "Execution of pre-backup script (%!) failed", preScript);
      }
      reached = 7;
      const bool canValidate = storage != nullptr && storage->CanRunValidation();
      if (canValidate && !backupDB_.HasChunkValidation() && backupDB_.HasBackupHistory()) {
        ZTRACE(3, "Backup Vault: Execute Backup - BEGIN cleanup chunk validation");
        RunCleanupChunkValidation();
        ZTRACE(3, "Backup Vault: Execute Backup - END cleanup chunk validation");
      } else {
        validationPending.store(canValidate && backupDB_.HasIncompleteChunkValidations());
      }

      ZTRACE(3, "Backup Vault: Execute Backup - BEGIN backup search");
      RunBackupSearch(op);
      ZTRACE(3, "Backup Vault: Execute Backup - END backup search");
      chunkManager_.ResetState();
      if (op.cancelled.load()) chunkManager_.Cancel();

      reached = 9;
      ZTRACE(3, "Backup Vault: Execute Backup - BEGIN file backup");
      RunFileBackup(op);
      ZTRACE(3, "Backup Vault: Execute Backup - END file backup");

      backupDB_.SetJournalMode(BaseDB::kJournalTruncate);
      {
        ZFastMutexLock hold(backupDB_);
        backupDB_.BeginTransaction();
        try {
          RemoveOldFiles();
          CompleteBackup();
          backupDB_.CommitTransaction();
        } catch (...) {
          backupDB_.RollbackTransaction();
          throw;
        }
      }
    } catch (ZVException& e) {
      if (reached >= 9) {
        try {
          AbortBackupRun();
        } catch (ZVException& inner) {
          ZREPORT(2, 2, inner, "%s", "Backup Vault: rolling back the failed backup failed");
        }
      }
      if (reached >= 7) DetachSearchDB();
      chunkManager_.StopUploadThreads();
      ZV_RETHROW(e);
    }
    DetachSearchDB();

    // Steps 12 to 16.
    try {
      chunkManager_.StopUploadThreads();
      op.dbArchiveSize.store(UploadBackupDatabase(op.backupID, static_cast<int32_t>(runLogID_)));
      SwitchActiveOperationType(otBlockBackup);
      NotifyOperationEvent(op, &job, "backup", "success", op.FormatSummaryJSON());
      SwitchActiveOperationType(otBackupCleanup);
      DeleteOldBackupDatabases(kKeptDatabaseVersions, vaultGUID, op.backupID, static_cast<int32_t>(runLogID_));
      if (lastGCIndex < CurrentWeekIndex()) gcDue.store(true);
      status = op.errorCount.load() > 0 ? "COMPLETE WITH ERRORS" : "COMPLETE";
      LogRunLine(kOpTypeOverall, CStr("Overall backup"), 0, 0, startTime, "OK", "");
      if (logger != nullptr && runLogID_ != 0xFFFFFFFF) {
        logger->FinishBackupLog(runLogID_, static_cast<uint32_t>(startTime),
                                static_cast<int32_t>(environment_.now() - startTime),
                                eventSettings ? eventSettings().bucketName.c_str() : "", op.filesFound.load(),
                                op.bytesFound.load(), op.filesBackedUp.load(),
                                chunkManager_.GetUploadedBytes() + op.dbArchiveSize.load(), op.errorCount.load(),
                                status.c_str(), job.jobName.GetValue().c_str());
      }
    } catch (ZVException& e) {
      if (e.IsNetworkError()) environment_.isOnline();
      LogRunLine(kOpTypeOverall, CStr("Overall backup"), 0, 0, startTime, e.GetCodeString().c_str(),
                 e.GetErrorDetails().c_str());
      ZV_RETHROW(e);
    }
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "BlockBackupManager::ExecuteBackup");
    validationPending.store(false);
    if (backupDB_.IsOpen()) {
      backupDB_.SetJournalMode(BaseDB::kJournalDelete);
      try {
        backupDB_.Exec("PRAGMA journal_mode = WAL");
      } catch (ZVException& pragma) {
        ZREPORT(3, 1, pragma, "%s", "Backup Vault: journal mode not restored");
      }
    }
    const CStr details = op.FormatErrorJSON(e);
    // A cancel is what was asked for, no error of the run: the log counts
    // only the errors before it.
    int32_t loggedErrors = op.errorCount.load();
    if (e.GetCode() == ZVCode::xOperationAborted) {
      status = "CANCELED";
      NotifyOperationEvent(op, &job, "backup", "aborted", details);
    } else {
      status = "FAILED";
      ++loggedErrors;
      CStr message("Backup failed");
      if (!environment_.isOnline()) message.Append(". Your computer lost its Internet connection during the backup.");
      NotifyOperationEvent(op, &job, "backup", "failed", details);
      ZREPORT(3, 2, e, "%!", message);
    }
    if (logger != nullptr && runLogID_ != 0xFFFFFFFF) {
      logger->FinishBackupLog(runLogID_, static_cast<uint32_t>(startTime),
                              static_cast<int32_t>(environment_.now() - startTime),
                              eventSettings ? eventSettings().bucketName.c_str() : "", op.filesFound.load(),
                              op.bytesFound.load(), op.filesBackedUp.load(),
                              chunkManager_.GetUploadedBytes() + op.dbArchiveSize.load(), loggedErrors,
                              status.c_str(), job.jobName.GetValue().c_str());
    }
  }

  if (job.reportSummaries.GetValue()) {
    const VaultEventSettings settings = eventSettings ? eventSettings() : VaultEventSettings();
    BackupUtil::BackupReport report;
    report.bucketName = settings.bucketName;
    report.jobName = job.jobName.GetValue();
    report.cacheDirectory = environment_.cacheFolder;
    report.loginTicket = settings.loginTicket;
    report.proxyURL = settings.proxyURL;
    report.computerName = settings.computerName;
    report.attachLog = job.reportLogs.GetValue() && logger != nullptr && logger->GetRetention() >= 1;
    report.logID = static_cast<int32_t>(runLogID_);
    report.startTime = startTime;
    report.duration = static_cast<int32_t>(environment_.now() - startTime);
    report.totalFiles = op.filesFound.load();
    report.totalBytes = op.bytesFound.load();
    report.newFiles = op.filesBackedUp.load();
    report.newBytes = chunkManager_.GetUploadedBytes() + op.dbArchiveSize.load();
    report.errors = op.errorCount.load();
    report.result = logger != nullptr ? status : CStr();
    std::atomic<int32_t> cancelState{op.cancelled.load() ? 1 : 0};
    try {
      BackupUtil::PrepareAndSubmitReport(report, &op.cancelSemaphore, &cancelState);
    } catch (ZVException& e) {
      ZREPORT(3, 2, e, "%s", "Backup Vault: the backup report was not sent");
    }
  }

  const CStr searchPath = searchDBPath.IsEmpty() ? GetLocalSearchDBPath() : searchDBPath;
  if (!DeleteLocalFile(searchPath)) ZTRACE(2, "Error: the backup search database %! was not deleted", searchPath);
  chunkManager_.SetRecordLengthSink(nullptr);
  op.chunkManager.store(nullptr);
  runOperation_ = nullptr;
  ZTRACE(3, "Backup Vault: Execute Backup - END");
  backupState.store(backupDB_.IsOpen() ? bsIdle : bsNone);
}

void BlockBackupManager::DetachSearchDB() {
  if (!searchAttached_) return;
  searchAttached_ = false;
  try {
    backupDB_.DetachBackupSearchDB();
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "%s", "Backup Vault: Detach Backup Search DB failed");
  }
}

// --- file backup ----------------------------------------------------------------------------------

void BlockBackupManager::RunFileBackup(BackupOperationRunBackup& op) {
  ZV_ASSERT_TEXT(backupState.load() == bsSearchComplete, "backupState == bsSearchComplete");
  SwitchActiveOperationType(otBlockBackup);
  const BackupJobConfig& job = *op.jobConfig;
  op.backupID = backupDB_.StartNewBackup(
      op.jobID, static_cast<int32_t>(CleanupIndexForDays(job.archiveCleanupConfig.archiveDuration.GetValue())));
  backupState.store(bsFileBackup);

  FileSnapshotManager snapshots;
  // No snapshot library exists here: files are read from their own paths.
  if (job.useSnapshots.GetValue()) ZTRACE(4, "Backup Vault: volume snapshots are not available; reading files directly");
  snapshots.SetUpSnapshots(job.useSnapshots.GetValue());

  op.bytesToUpload.store(op.bytesToBackUp.load());
  fileFolderID_ = -1;
  bool impersonating = false;
  // The rows of each file and each uploaded chunk are one transaction each,
  // committed many at a time (BaseDB's write batch): a crash loses at most
  // the last batch of whole files and chunks, and the run's row of backups,
  // committed before, has it rolled back on the next open.
  backupDB_.BeginWriteBatch();
  try {
    ZTRACE(5, "Backup Vault: Run File Backup - BEGIN individual files backup");
    int64_t last = -1;
    BackupSearchFile row;
    CStr previousFolder;
    bool first = true;
    const int32_t toBackUp = BackupSearchFile::kNew | BackupSearchFile::kChanged;
    while (backupDB_.GetNextBackupSearchFile(last, toBackUp, row)) {
      if (first || row.path != previousFolder) {
        BackupUtil::RevertImpersonation(impersonating, shareCalls);
        if (IsShareFolder(row.path) && !IsDirectoryOnline(row.path.c_str(), true)) {
          BackupUtil::ConnectIfNetworkShareHelper(row.path, job, impersonating, shareCalls);
        }
        previousFolder = row.path;
        first = false;
      }
      const int64_t doneBefore = op.bytesDone.load();
      try {
        BackupFile(snapshots, row);
        op.bytesDone.store(doneBefore + row.size);
        op.filesBackedUp.fetch_add(1);
      } catch (ZVException& e) {
        op.bytesToUpload.fetch_sub(row.size);
        op.bytesToBackUp.fetch_sub(row.size);
        op.bytesDone.store(doneBefore);
        // A cancel stops the file without failing it.
        if (HasCode(e, ZVCode::xOperationAborted)) ZV_RETHROW(e);
        op.errorCount.fetch_add(1);
        ZREPORT(3, 2, e, "Backup: Failed to backup single file: %!", JoinPath(row.path, row.filename.c_str(), true));
        if (row.status == BackupSearchFile::kChanged) backupDB_.DeleteBackupSearchFile(last);
      }
      if (op.cancelled.load()) {
        ZV_THROW(xOperationAborted, "%s", "BlockBackupManager::RunFileBackup");
      }
      if (chunkManager_.HasUploadError()) {
        op.errorCount.fetch_add(1);
        chunkManager_.WaitForUploadCompletion();
      }
    }
    ZTRACE(5, "Backup Vault: Run File Backup - END individual files backup");
    ZTRACE(5, "Backup Vault: Run File Backup - BEGIN wait for upload completion");
    chunkManager_.WaitForUploadCompletion();
    ZTRACE(5, "Backup Vault: Run File Backup - END wait for upload completion");
    backupDB_.EndWriteBatch();
  } catch (ZVException& e) {
    try {
      backupDB_.EndWriteBatch();
    } catch (ZVException& batch) {
      ZREPORT(3, 2, batch, "%s", "Backup Vault: the last rows of the failed run were not stored");
    }
    op.bytesToUpload.store(0);
    BackupUtil::RevertImpersonation(impersonating, shareCalls);
    snapshots.Release();
    ZV_RETHROW(e);
  }
  op.bytesToUpload.store(0);
  BackupUtil::RevertImpersonation(impersonating, shareCalls);
  snapshots.Release();
}

void BlockBackupManager::SetBlockParameters(const CStr& fileName) {
  const BlockParameters parameters = constants.load()->GetBlockParameters(ExtensionOf(fileName));
  RabinBoundaryFunction& cutter = runOperation_->boundaryFunction;
  cutter.SetParameters(parameters.minimum, parameters.average, parameters.maximum);
  cutter.Reset();
}

void BlockBackupManager::BackupFile(FileSnapshotManager& snapshots, const BackupSearchFile& row) {
  BackupOperationRunBackup& op = *runOperation_;
  filePath_ = JoinPath(row.path, row.filename.c_str(), true);
  searchRowSize_ = row.size;
  const int64_t start = environment_.now();
  {
    std::lock_guard<std::mutex> hold(settleLock_);
    PendingFile pending;
    pending.path = filePath_;
    pending.searchSize = row.size;
    pending.startTime = start;
    pendingFiles_.push_back(std::move(pending));
  }
  try {
    struct stat status;
    if (lstat(filePath_.c_str(), &status) != 0) {
      ZV_THROW(xFileNotFound, "Missing file for backup: %! (skipped)", filePath_);
    }
    file_.blocks.RemoveAll();
    file_.metadata.Empty();
    file_.blockdata.Empty();
    file_.size = 0;
    file_.dataoffset = 0;
    file_.type = 0;
    if (S_ISDIR(status.st_mode)) file_.type |= BlockBackupSearchData::kFlagDirectory;
    if (S_ISLNK(status.st_mode)) file_.type |= BlockBackupSearchData::kFlagReparsePoint;
    file_.fileid = backupDB_.GetNextFileID();
    // Rows come folder by folder: one look-up per folder.
    if (row.path != fileFolder_ || fileFolderID_ < 0) {
      fileFolderID_ = backupDB_.GetDirectoryID(row.path, true);
      fileFolder_ = row.path;
    }
    file_.directoryid = fileFolderID_;
    file_.lastmodified = status.st_mtime;
    file_.filename = row.filename;
    file_.deviceid = static_cast<int64_t>(status.st_dev);
    file_.devicefileid = static_cast<int64_t>(status.st_ino);
    file_.addedinbackupid = op.backupID;
    file_.backupjobid = op.jobID;

    SetBlockParameters(row.filename);
    uint32_t flags = 0;
    if ((file_.type & BlockBackupSearchData::kFlagDirectory) != 0) flags |= kBackupFlagDirectory;
    if ((file_.type & BlockBackupSearchData::kFlagReparsePoint) != 0) flags |= kBackupFlagReparsePoint;
    snapshots.BackupFile(flags, filePath_.c_str(), this);
    FinalizeBlock(true);
    chunkManager_.CheckChunkFill(0);
    backupDB_.CommitFile(file_);
    CloseSettlement(true, nullptr);
  } catch (ZVException& e) {
    if (e.IsNetworkError()) environment_.isOnline();
    CloseSettlement(false, &e);
    ZV_RETHROW(e);
  }
}

// --- the stream of one file -----------------------------------------------------------------------

void BlockBackupManager::WriteStreamHeader(int32_t type) {
  const uint8_t header[2] = {0x02, static_cast<uint8_t>(type)};
  const uint8_t* data = header;
  uint32_t length = sizeof header;
  RabinBoundaryFunction& cutter = runOperation_->boundaryFunction;
  while (length > 0) {
    if (cutter.Feed(data, length)) FinalizeBlock(false);
  }
  file_.size += 2;
  file_.dataoffset += 2;
}

void BlockBackupManager::WriteData(const void* bytes, uint32_t length) {
  WriteFileData(bytes, length, -1);
  file_.dataoffset += length;
}

void BlockBackupManager::EndOfFileData() {
  if (file_.dataoffset > 0) FinalizeBlock(false);
}

void BlockBackupManager::WriteFileData(const void* bytes, uint32_t length, int64_t remaining) {
  BackupOperationRunBackup& op = *runOperation_;
  if (op.cancelled.load()) ZV_THROW(xOperationAborted, "%s", "BlockBackupManager::WriteFileData");
  file_.size += length;
  op.bytesDone.fetch_add(length);
  RabinBoundaryFunction& cutter = op.boundaryFunction;
  const auto* data = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    if (cutter.Feed(data, length)) {
      FinalizeBlock(false);
      chunkManager_.CheckChunkFill(remaining);
    }
  }
}

void BlockBackupManager::SetFileProperty(const char* name, const char* value) {
  file_.metadata.SetAttribute(name, value);
}

void BlockBackupManager::FinalizeBlock(bool final) {
  try {
    int32_t length = 0;
    const uint8_t* block = runOperation_->boundaryFunction.TakeBlock(length);
    if (length == 0) return;
    if (final && file_.blocks.GetCount() == 0 && length < kInlineLimit) {
      file_.blockdata = CStr(reinterpret_cast<const char*>(block), static_cast<size_t>(length), 0);
      std::lock_guard<std::mutex> hold(settleLock_);
      pendingFiles_.back().stored += length;
      return;
    }
    uint8_t md5[16];
    runOperation_->blockDigest.DigestOf(block, static_cast<size_t>(length), md5);
    uint64_t entry;
    int64_t id = chunkManager_.FindPendingBlock(md5);
    if (id != -1) {
      entry = static_cast<uint64_t>(id);
    } else {
      int32_t cleanupIndex = static_cast<int32_t>(BackupDB::kCurrent);
      id = backupDB_.FindBlockByHash(md5, cleanupIndex);
      if (id != -1) {
        entry = static_cast<uint64_t>(id);
        if (cleanupIndex != BackupDB::kCurrent) entry |= ActiveFile::kReviveBlockBit;
      } else {
        id = backupDB_.GetNextBlockID();
        entry = static_cast<uint64_t>(id);
        {
          std::lock_guard<std::mutex> hold(settleLock_);
          ++pendingFiles_.back().blocksLeft;
        }
        chunkManager_.AddBlockAsync(id, reinterpret_cast<const char*>(block), length, md5);
      }
    }
    file_.blocks.Add(static_cast<int64_t>(entry));
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "BlockBackupManager::FinalizeBlock");
    throw;
  }
}

// --- settling files in order ------------------------------------------------------------------------

void BlockBackupManager::OnRecordLength(int64_t /*blockID*/, int32_t recordLength) {
  std::lock_guard<std::mutex> hold(settleLock_);
  for (PendingFile& pending : pendingFiles_) {
    if (pending.blocksLeft == 0) continue;
    pending.stored += recordLength;
    --pending.blocksLeft;
    break;
  }
  SettleHead();
}

void BlockBackupManager::CloseSettlement(bool ok, const ZVException* failure) {
  std::lock_guard<std::mutex> hold(settleLock_);
  if (pendingFiles_.empty()) return;
  PendingFile& pending = pendingFiles_.back();
  pending.closed = true;
  pending.ok = ok;
  pending.streamSize = file_.size;
  if (failure != nullptr) {
    pending.failureCode = failure->GetCodeString();
    pending.failureDetails = failure->GetErrorDetails();
  }
  SettleHead();
}

void BlockBackupManager::SettleHead() {
  BackupOperationRunBackup* op = runOperation_;
  while (!pendingFiles_.empty() && pendingFiles_.front().closed && pendingFiles_.front().blocksLeft == 0) {
    const PendingFile& done = pendingFiles_.front();
    if (op != nullptr) {
      if (done.ok) {
        op->storedBytes.fetch_add(done.stored);
        op->bytesToUpload.fetch_add(done.stored - done.searchSize);
        LogRunLine(kOpTypeFile, done.path, done.streamSize, done.stored, done.startTime, "OK", "");
      } else {
        LogRunLine(kOpTypeFile, done.path, done.streamSize, 0, done.startTime, done.failureCode.c_str(),
                   done.failureDetails.c_str());
      }
    }
    pendingFiles_.pop_front();
  }
}

// --- the end of a run ---------------------------------------------------------------------------------

void BlockBackupManager::RemoveOldFiles() {
  BackupOperationRunBackup& op = *runOperation_;
  ZV_ASSERT_TEXT(backupState.load() == bsFileBackup, "backupState == bsFileBackup");
  backupState.store(bsRemovingOldFiles);
  const int64_t cleanupIndex = CleanupIndexForDays(op.jobConfig->archiveCleanupConfig.archiveDuration.GetValue());
  backupDB_.StartFileBlockCleanup();
  int64_t last = -1;
  BackupSearchFile row;
  while (backupDB_.GetNextBackupSearchFile(last, BackupSearchFile::kMissing | BackupSearchFile::kChanged, row)) {
    ZV_ASSERT_TEXT(row.oldfileid != -1, "foundFile.oldFileID != -1");
    op.filesRemoved.fetch_add(1);
    backupDB_.UpdateFileLastBackupIDandCleanupIndex(row.oldfileid, op.backupID - 1, cleanupIndex);
    if (row.status == BackupSearchFile::kMissing) {
      const bool isDir = (row.type & BlockBackupSearchData::kFlagDirectory) != 0;
      LogRunLine(isDir ? kOpTypeDeletedDirectory : kOpTypeDeletedFile, JoinPath(row.path, row.filename.c_str(), true),
                 row.size, 0, environment_.now(), "OK", "");
    }
  }
  backupDB_.FileBlockCleanupForLastBackup(op.backupID - 1);
  backupDB_.FinishFileBlockCleanup();
  backupState.store(bsRemovalComplete);
}

void BlockBackupManager::CompleteBackup() {
  BackupOperationRunBackup& op = *runOperation_;
  const int32_t state = backupState.load();
  ZV_ASSERT_TEXT(state == bsFileBackup || state == bsRemovalComplete,
                 "backupState == bsFileBackup || backupState == bsRemovalComplete");
  backupDB_.UpdateBackupState(op.backupID, kStateComplete);
  backupState.store(bsIdle);
  const BackupJobConfig& job = *op.jobConfig;
  if (job.scriptsEnabled.GetValue() && !job.postBackupScript.GetValue().IsEmpty()) {
    RunJobScript(job.postBackupScript.GetValue());
  }
}

void BlockBackupManager::AbortBackupRun() {
  BackupOperationRunBackup& op = *runOperation_;
  // The upload workers end every queued chunk at once once cancelled; the
  // open chunk is dropped without an upload.
  chunkManager_.Cancel();
  chunkManager_.ReleaseOpenChunk();
  while (chunkManager_.GetActiveChunkCount() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kUploadPollMs));
  }
  {
    std::lock_guard<std::mutex> hold(settleLock_);
    pendingFiles_.clear();
  }
  if (op.backupID != -1) RollbackFailedBackup(op.backupID);
  backupState.store(bsIdle);
  const BackupJobConfig& job = *op.jobConfig;
  if (job.scriptsEnabled.GetValue() && !job.failureBackupScript.GetValue().IsEmpty()) {
    RunJobScript(job.failureBackupScript.GetValue());
  }
}

// --- cleanup indexes of the jobs ------------------------------------------------------------------------

void BlockBackupManager::RemoveDeletedBackupJobsFromDatabase(
    int32_t backupID, const std::vector<std::unique_ptr<BackupJobConfig>>& jobs) {
  try {
    backupDB_.StartFileBlockCleanup();
    backupDB_.UpdateFileLastBackupIDandCleanupIndexForMissingBackupJobs(
        backupID - 1, (environment_.now() + gcOffset + kMissingJobGraceSeconds) / kSecondsPerWeek);
    backupDB_.FileBlockCleanupForMissingBackupJobs();
    backupDB_.FinishFileBlockCleanup();

    std::unique_ptr<BackupJobList> stored = backupDB_.GetBackupJobs();
    for (BackupJob* j = stored ? stored->GetHead() : nullptr; j != nullptr; j = j->next) {
      const bool configured = std::any_of(jobs.begin(), jobs.end(), [&](const std::unique_ptr<BackupJobConfig>& c) {
        return c->backupJobGUID.GetValue() == j->backupjobguid;
      });
      if (configured) continue;
      backupDB_.UpdateFileLastBackupIDandCleanupIndexForDeletedBackupJob(j->backupjobid, backupID - 1,
                                                                         CleanupIndexForDays(j->cleanupdays));
      backupDB_.DeleteBackupJob(j->backupjobid);
      backupDB_.StartFileBlockCleanup();
      backupDB_.FileBlockCleanupForBackupJobID(j->backupjobid);
      backupDB_.FinishFileBlockCleanup();
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BlockBackupManager::UpdateCleanupIndexesForBackupJobs(const std::vector<std::unique_ptr<BackupJobConfig>>& jobs) {
  try {
    std::unique_ptr<BackupJobList> stored = backupDB_.GetBackupJobs();
    for (BackupJob* j = stored ? stored->GetHead() : nullptr; j != nullptr; j = j->next) {
      for (const auto& c : jobs) {
        if (c->backupJobGUID.GetValue() != j->backupjobguid) continue;
        const int32_t days = c->archiveCleanupConfig.archiveDuration.GetValue();
        if (days == j->cleanupdays) break;
        if (days == -1) {
          backupDB_.UpdateCleanupIndexesForJobByIndex(j->backupjobid);
        } else {
          backupDB_.UpdateCleanupIndexesForJobByDays(j->backupjobid, days, gcOffset, CleanupIndexForDays(days));
        }
        backupDB_.UpdateBackupJob(j->backupjobid, days);
        backupDB_.StartFileBlockCleanup();
        backupDB_.FileBlockCleanupForBackupJobID(j->backupjobid);
        backupDB_.FinishFileBlockCleanup();
        break;
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
