// The schedule and options pages of a backup job without their windows:
// what each page shows for a job (Load…) and what it writes back (Store…),
// and which option groups the options page has for a job type and the
// service's platform. Every Store writes an item, and marks it modified,
// only when its value changes.
#ifndef ZORVIK_MONITOR_MODEL_JOBPAGETRANSFERS_H
#define ZORVIK_MONITOR_MODEL_JOBPAGETRANSFERS_H

#include <cstdint>

#include "core/CStr.h"

class BackupJobConfig;

// --- the schedule page (besides the schedule itself) ---

inline constexpr int32_t kTimeLimitHoursFirst = 8;

struct SchedulePageFields {
  bool hasTimeLimit = false;  // simple jobs only
  bool limitChecked = false;
  int32_t limitHours = kTimeLimitHoursFirst;  // the spin control keeps its value unless a limit is set
  int32_t missedIndex = 0;                    // 0 next scheduled time, 1 as soon as possible
  bool wake = true;
};

// Fills fields from job; limitHours is replaced only when the job has a limit.
void LoadSchedulePage(const BackupJobConfig& job, SchedulePageFields& fields);
// A job without the time-limit row keeps its maxBackupMin.
void StoreSchedulePage(BackupJobConfig& job, const SchedulePageFields& fields);
// Whether the missed-time choices apply: any interval but manual (0).
inline bool MissedTimeApplies(int32_t interval) { return interval != 0; }

// --- the options page ---

inline constexpr const char* kInUseFilesLabel = "Backup in-use files (NTFS formatted drives only)";
inline constexpr const char* kInUseFilesNoPrivilegeLabel = "Backup in-use files (must run as administrator)";
inline constexpr const char* kReportingSelectionMissing = "Please make a backup reporting selection.";
inline constexpr const char* kBackupReportingPath = "/secure/account/backupreporting.aspx";

// The page's groups, top to bottom.
struct BackupOptionGroups {
  bool removeDeleted = false;     // simple jobs
  bool inUseFiles = false;        // platform 0 only
  bool timezone = true;
  bool previousVersions = false;  // simple jobs
  bool vault = false;             // uploads and retention, vault jobs
  bool reporting = true;
  bool scripts = true;
};
BackupOptionGroups VisibleOptionGroups(int32_t jobType, int32_t platform);

// What the controls hold. The spin values start as the controls are made
// and change only where the job has a value to show.
struct BackupOptionFields {
  bool autoCleanup = false;
  bool inUseFiles = false;
  bool inUseEnabled = true;  // the service holds the backup privilege
  bool ignoreTZ = false;
  bool customArchive = false;
  bool keepChanged = false;
  bool keepDeleted = false;
  bool sizeChecked = false;
  int32_t sizeMB = 100;
  bool countChecked = false;
  int32_t count = 5;
  int32_t uploads = 5;
  bool expireChecked = false;
  int32_t days = 5;
  int32_t reportingIndex = -1;  // -1: nothing selected
  bool scriptsEnabled = false;
};

inline constexpr int32_t kExpireDaysWhenNever = 60;

void LoadBackupOptions(const BackupJobConfig& job, bool hasBackupPrivilege, BackupOptionFields& fields);
// Writes the groups shown; without a reporting selection the other settings
// stay written, message says why and the result is false.
bool StoreBackupOptions(BackupJobConfig& job, const BackupOptionGroups& groups, const BackupOptionFields& fields,
                        CStr& message);

// The reporting choice: 0 none, 1 summaries, 2 summaries and logs.
int32_t ReportingIndexFor(bool reportSummaries, bool reportLogs);

// The account website's reporting page over HTTPS on host.
CStr BackupReportingUrl(const CStr& host);

#endif  // ZORVIK_MONITOR_MODEL_JOBPAGETRANSFERS_H
