// ZVManagerMonitorData: the monitor's copy of the service state that every
// "GetEvents" reply carries in its "data" struct: whether the service is
// active, configured and online, the active operations of every online disk,
// the queued operations of the disk the main window shows, the next
// scheduled backup and the newest backup-log entry.
//
// The main window owns one snapshot for its whole life and reads it on its
// refresh; the connection thread refills it on every poll
// (ZVManagerProxy::PollForEvents). A lost connection clears it; the flags
// stay, so a lost connection alone never shows the service as offline.
//
// Invariants:
//   1. Every field is written under the data lock; operationReports is
//      changed under its own lock as well.
//   2. Lock order: data lock, then list lock, for writer and readers alike.
//      No call to the service is made under either.
//   3. The pending report, when there is one, is the one the last refill
//      found for pendingReportBucketID.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikList.h"

class OperationReport;
class ZXMLElement;
struct _BackupLog;

class ZVManagerMonitorData {
 public:
  // One online disk's active operations (bucket id 0: the manager's own).
  class OperationReportPair {
   public:
    OperationReportPair(int32_t bucket, OperationReport* activeReport) : bucketID(bucket), report(activeReport) {}
    // Deletes the report.
    virtual ~OperationReportPair();
    OperationReportPair(const OperationReportPair&) = delete;
    OperationReportPair& operator=(const OperationReportPair&) = delete;

    int32_t bucketID;
    OperationReport* report;  // owned
    OperationReportPair* prev = nullptr;
    OperationReportPair* next = nullptr;
  };

  ZVManagerMonitorData() = default;
  // Clear, then the rest goes.
  virtual ~ZVManagerMonitorData();
  ZVManagerMonitorData(const ZVManagerMonitorData&) = delete;
  ZVManagerMonitorData& operator=(const ZVManagerMonitorData&) = delete;

  // Under the data lock: drops the reports, the pending report and the
  // backup-log entry and clears nextBackupJobSchedule. The flags, the next
  // job's time and name, serverTime and pendingReportBucketID stay.
  void Clear();
  // Drops every pair of operationReports under the list's lock.
  void ClearOperationReports();

  // Refills the snapshot from a reply's "data" value element; the caller
  // holds the data lock. Members are checked by type (115
  // "xValueTypeMismatch"); the three flags are required (105
  // "xKeyNotFound"), every other member optional: a missing one leaves its
  // field as it was. "lastLoggerModifiedTime", when present, is written into
  // lastLoggerModifiedTime as the last step. A failure leaves the fields of
  // the steps before it refilled and the caller's time unchanged.
  void RefillFromPoll(const ZXMLElement* dataValue, int64_t& lastLoggerModifiedTime);

  ZFastMutex& GetDataLock() { return dataLock_; }
  // The pending report (owned by the snapshot); read under the data lock.
  OperationReport* GetPendingReport() const { return pendingReport_; }

  _BackupLog* lastBackupLogEntry = nullptr;  // owned
  bool isActive = false;
  bool isConfigured = false;
  bool isOnline = true;
  ZorvikList<OperationReportPair, ZFastMutex> operationReports;  // owning
  int32_t pendingReportBucketID = 0;
  bool nextBackupJobSchedule = false;
  int64_t nextBackupJobTime = 0;
  CStr nextBackupJobName;
  int64_t serverTime = 0;

 private:
  ZFastMutex dataLock_;  // guards every field above
  OperationReport* pendingReport_ = nullptr;
};
