// IZVLogger: the reading side of the activity logs.
//
// The service's ZorvikLogger answers it from its log folder; the monitor's
// proxy answers it over the link with the logger's "logger." wire methods.
// The log viewer lists the daily operation logs, reads one of them, the
// backup log, and the operation log of one backup.
//
// Every list returned is new and owned by the caller. The interface is never
// used to delete an object (its destructor is not virtual and not public).
#pragma once

#include <cstdint>

#include "core/ZFoundFile.h"
#include "core/ZorvikList.h"
#include "core/ZorvikLogRecords.h"

class IZVLogger {
 public:
  // The modification time of "backuplog.csv" in Unix seconds; 0 when it does
  // not exist.
  virtual int64_t GetLastModifiedTime() = 0;
  // The daily operation logs ("daily-*.csv"), sorted by name, which is date
  // order. The list does not delete its entries: the caller calls RemoveAll
  // before deleting it.
  virtual ZorvikList<ZFoundFile, ZNullMutex>* EnumerateOperationLogFiles() = 0;
  // The operations of the named file of the log folder, in file order; an
  // empty list when the file cannot be read or the name is not a plain file
  // name (a path separator or ".." in it).
  virtual OperationInfoList* LoadOperationLog(const char* fileName) = 0;
  // The finished backups, the latest first; null when there is no backup log.
  virtual BackupLogList* LoadBackupLog() = 0;
  // The operations of one backup run ("backup-%d.csv"), as LoadOperationLog.
  virtual OperationInfoList* LoadBackupOperationLog(int32_t backupId) = 0;

 protected:
  IZVLogger() = default;
  ~IZVLogger() = default;
  IZVLogger(const IZVLogger&) = default;
  IZVLogger& operator=(const IZVLogger&) = default;
};
