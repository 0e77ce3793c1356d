// Backup reports and backup events: the two messages that leave the service
// for the maker's web services after vault and backup work.
//
// A backup report summarises one run (counts, bytes, duration, result) in
// the query of an HTTPS POST, optionally with the run's CSV log zipped as the
// body; it is tried up to four times, 5 s apart unless the run is cancelled.
// A backup event is a small JSON document announcing that a vault operation
// started, succeeded, was aborted or failed; it is posted once.
//
// Neither can make the calling work fail: failures are traced or reported,
// never thrown (the one exception is a report that should attach a log but
// was given no log id). The account's login ticket travels in the report's
// query and the event's document, always over HTTPS, and never appears in a
// trace line or a reported exception.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "core/CStr.h"
#include "core/platform/ZorvikSemaphore.h"

namespace BackupUtil {

inline constexpr const char* kDefaultReportHost = "reports.zorvik.com";
inline constexpr const char* kDefaultEventHost = "events.zorvik.com";
inline constexpr int32_t kReportStallTimeout = 30;  // seconds
inline constexpr int32_t kEventStallTimeout = 30;   // seconds
inline constexpr uint32_t kReportRetryWaitMs = 5000;
inline constexpr int32_t kReportAttempts = 4;

// The hosts ("name" or "name:port") of the report and event services;
// process-wide settings.
void SetReportHost(const CStr& host);
CStr GetReportHost();
void SetEventHost(const CStr& host);
CStr GetEventHost();

// How a report waits between attempts: at most milliseconds on the run's
// cancel semaphore; true when the semaphore was released. Tests replace it.
using ReportWait = std::function<bool(ZorvikSemaphore* cancelSemaphore, uint32_t milliseconds)>;
bool WaitOnCancelSemaphore(ZorvikSemaphore* cancelSemaphore, uint32_t milliseconds);

// What a report says of one run.
struct BackupReport {
  CStr bucketName;
  CStr jobName;
  CStr cacheDirectory;  // the online disk's cache folder; the logs are below it
  CStr loginTicket;
  CStr proxyURL;
  bool attachLog = false;
  int32_t logID = 0;  // the run's backup id, which names its log
  int64_t startTime = 0;
  int32_t duration = 0;
  int32_t totalFiles = 0;
  int64_t totalBytes = 0;
  int32_t newFiles = 0;
  int64_t newBytes = 0;
  int32_t errors = 0;
  CStr result;
  CStr computerName;  // the configured one; empty: the machine's name
};

// The report's request path with its query, every text percent-encoded.
CStr FormatReportQuery(const BackupReport& report);

// Builds and sends the report. The log (<cache>/logs/backup-<id>.csv) is
// zipped and attached when attachLog is set and the run backed up a file or
// had an error; then a log id of 0 throws 89 "usedBackupID != 0" and nothing
// is sent. A log that cannot be zipped is reported and no report is sent.
// cancelState 1 means stop; the semaphore is the run's cancel signal.
void PrepareAndSubmitReport(const BackupReport& report, ZorvikSemaphore* cancelSemaphore,
                            std::atomic<int32_t>* cancelState, const ReportWait& wait = WaitOnCancelSemaphore);

// The sending loop: up to four attempts while cancelState is not 1; a 200
// ends it. Closes zipFile (when given) and deletes zipPath at the end.
// Nothing is thrown.
void SubmitReport(const CStr& proxyURL, const CStr& requestPath, const CStr& zipPath, FILE* zipFile,
                  ZorvikSemaphore* cancelSemaphore, std::atomic<int32_t>* cancelState,
                  const ReportWait& wait = WaitOnCancelSemaphore);

}  // namespace BackupUtil

// One POST of an event document to the event host; the reply is not
// examined and a failure is only traced (level 3).
void NotifyBackupEvent(const CStr& proxyURL, const CStr& requestPath, const CStr& json,
                       int32_t stallTimeout = BackupUtil::kEventStallTimeout);
