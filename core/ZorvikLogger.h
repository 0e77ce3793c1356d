// ZorvikLogger: the activity logs of the service, CSV files in one log folder.
//
// The online disk and the backup engine log storage operations through it:
// operations of a backup run go to that run's "backup-%d.csv", the others to
// the day's "daily-%04d%02d%02d.csv" (local date). Each finished backup adds
// a summary line to "backuplog.csv". The manager sets the folder and the
// retention and flushes the files; files older than the retention are
// deleted (CheckLogExpiration). The monitor reads the logs through a second
// logger object made with retention 0 (it never writes or expires anything),
// over the "logger." wire methods of HandleMethodCall.
//
// Files (no header lines; each line ends with a comma and a line feed):
//   operation lines  "%d,%s,%s,%lld,%lld,%u,%d,%s,%s,\n"  opType, bucket,
//                    remotePath, fileSize, amountTransferred, startTime,
//                    duration, result, details
//   summary lines    "%d,%u,%d,%s,%d,%lld,%d,%lld,%d,%s,%s,\n"  backupID,
//                    startTime, duration, bucket, totalFileCount,
//                    totalBackupSize, backupFileCount, backupFileSize,
//                    errorCount, result, jobName
// A "," inside a text column is written "&comma;" and read back as ",".
// An empty text is written as one blank in operation lines and as "*" in
// summary lines; a jobName "*" reads back empty, a bucket or result "*"
// stays "*".
//
// Retention (days): 0 turns logging off (nothing is written, nothing
// expires); kKeepForever writes and never expires.
//
// Invariants:
//   1. Every write, open, close and expiry runs under the logger's lock; no
//      file is opened while the retention is 0 or no folder is set.
//   2. The ids StartBackupLog hands out are unique and increasing for the
//      life of the object.
//   3. A backup's file is in the open-files table from StartBackupLog until
//      FinishBackupLog, SetLogDirectory or the destructor closes it.
//   4. Expiry replaces "backuplog.csv" only by a complete copy of its kept
//      lines (written as "backuplog.csv.new", then renamed): when the copy
//      cannot be made, the old file is moved back from "backuplog.csv.bak";
//      a ".bak" left without "backuplog.csv" (an expiry cut short) is moved
//      back by the next expiry, never deleted.
//   5. Every line reaches its file whole, in one write on a descriptor
//      opened for appending, when it is logged: nothing is buffered in the
//      process, so a process killed at any point leaves each line whole or
//      absent. A log whose last line is unfinished when it is opened for
//      appending (a write cut by a crash of the system) gets its line end
//      first, so only that line fails to parse, never the next one.
//
// Threads: all writers (online disk, backup workers, the manager, the wire
// handler) share one logger. The readers flush under the lock and then read
// the files without it, so a line written meanwhile may be missed or read
// cut. Failures never throw from the writing side: a file that cannot be
// opened means the line is not written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "core/CStr.h"
#include "core/IZVLogger.h"
#include "core/ZFastMutex.h"
#include "core/ZXRCallable.h"
#include "core/ZorvikHash.h"

class ZorvikLogger : public IZVLogger, public ZXRCallable {
 public:
  // The retention that keeps every log for ever.
  static constexpr int32_t kKeepForever = 2147483647;
  static constexpr int64_t kSecondsPerDay = 86400;

  // Unix seconds; the default reads the system clock. Local dates (daily
  // file names, their age) come from it through the local time zone.
  using Clock = std::function<int64_t()>;
  // Opens a log file with a C mode ("a", "r", "w"); null on failure. Used for
  // the files the logger writes, the expiry's rewrite and LoadBackupLog
  // (operation logs are read with OpenFileUTF8). The default is OpenFileUTF8;
  // tests replace it to inject file faults.
  using FileOpener = std::function<FILE*(const char* path, const char* mode)>;

  explicit ZorvikLogger(int32_t retentionDays, Clock clock = nullptr);
  // Closes the daily file and every open backup file.
  ~ZorvikLogger() override;
  ZorvikLogger(const ZorvikLogger&) = delete;
  ZorvikLogger& operator=(const ZorvikLogger&) = delete;

  // --- writing side ---

  // Sets the folder (in the local form, a trailing separator added) and
  // creates it when one of its ancestors exists; then closes and forgets the
  // daily file and every open backup file. An empty folder leaves the logger
  // without a folder: nothing is written or read until one is set.
  void SetLogDirectory(const CStr& folder);
  CStr GetLogDirectory();
  // The retention in days, set by the manager from the logDuration setting.
  void SetRetention(int32_t days);
  int32_t GetRetention();
  void SetFileOpener(FileOpener opener);
  // The logger's lock, for callers that group several steps.
  ZFastMutex& GetLock() { return lock_; }

  // Opens the log of a new backup run and answers its id (0xFFFFFFFF when
  // logging is off or the file cannot be opened). Runs CheckLogExpiration.
  uint32_t StartBackupLog();
  // Writes one operation line (invariant 5): backupId 0 to the daily file,
  // another id to that backup's file when it is open (else nothing).
  void LogOperation(uint32_t backupId, int32_t opType, const char* bucket, const char* remotePath, int64_t fileSize,
                    int64_t amountTransferred, int64_t startTime, int32_t duration, const char* result,
                    const char* details);
  // Closes the backup's file (when open) and appends its summary line to
  // "backuplog.csv". Nothing happens while logging is off.
  void FinishBackupLog(uint32_t backupId, uint32_t startTime, int32_t duration, const char* bucket,
                       int32_t totalFileCount, int64_t totalBackupSize, int32_t backupFileCount,
                       int64_t backupFileSize, int32_t errorCount, const char* result, const char* jobName);
  // Flushes every open backup file and the daily file (the lines are written
  // whole as they are logged, so there is nothing buffered to flush; kept
  // for the manager's FlushLogs and the readers).
  void Flush();
  // Deletes the "backup-%d.csv" and "daily-%04d%02d%02d.csv" files whose time
  // (the id; local midnight of the date) lies more than the retention before
  // now, and drops the summary lines of such backups from "backuplog.csv"
  // (invariant 4). Does nothing while the retention is 0 or below or
  // kKeepForever. Failures are traced, never thrown.
  void CheckLogExpiration();

  // --- reading side (IZVLogger) ---

  int64_t GetLastModifiedTime() override;
  ZorvikList<ZFoundFile, ZNullMutex>* EnumerateOperationLogFiles() override;
  OperationInfoList* LoadOperationLog(const char* fileName) override;
  BackupLogList* LoadBackupLog() override;
  OperationInfoList* LoadBackupOperationLog(int32_t backupId) override;

  // --- wire ---

  // "logger.Delete", "logger.EnumerateOperationLogFiles",
  // "logger.GetLastModifiedTime", "logger.LoadBackupLog",
  // "logger.LoadBackupOperationLog" ("backupJobID") and
  // "logger.LoadOperationLog" ("filename"), each answering in "return";
  // any other method is 113 "xMethodNotFound". "logger.Delete" unregisters
  // the object and hands it to the dispatcher for deletion after the call.
  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override;

 private:
  // One open backup file; the hash owns the record and the file.
  struct BackupLogFile {
    BackupLogFile(int32_t id, FILE* f) : backupId(id), file(f) {}
    int32_t GetHashKey() const { return backupId; }

    int32_t backupId;
    FILE* file;
    BackupLogFile* prev = nullptr;
    BackupLogFile* next = nullptr;
  };

  int64_t Now() const;
  // The daily file of today, opened (and expiry run) when the day changed or
  // none is open; null while logging is off or when it cannot be opened.
  FILE* OpenDailyLog();
  FILE* OpenLogFile(const CStr& path, const char* mode);
  // The folder + name; caller holds the lock.
  CStr LogPath(const char* name) const;
  // Closes the daily file and every open backup file; caller holds the lock.
  void CloseFiles();
  // Step 3 of expiry: rewrites "backuplog.csv" with the lines to keep.
  void ExpireBackupLog(int64_t now, int64_t retentionSeconds);
  // Moves the ".bak" back to "backuplog.csv" after a failed rewrite.
  void RestoreBackupLog(const CStr& backupPath, const CStr& logPath);
  // The operations of a file of the folder; the name is already checked.
  OperationInfoList* ReadOperationLog(const char* fileName);

  ZFastMutex lock_;
  CStr folder_;
  ZorvikHash<BackupLogFile, int32_t, 1, ZNullMutex> openBackups_;
  FILE* dailyFile_ = nullptr;
  int32_t dayKey_ = 0;
  int32_t retention_;
  int32_t lastBackupId_ = 0;
  Clock clock_;
  FileOpener opener_;
};
