#include "monitor/model/JobPageTransfers.h"

#include "config/BackupJobConfig.h"

void LoadSchedulePage(const BackupJobConfig& job, SchedulePageFields& fields) {
  fields.hasTimeLimit = job.backupJobType.GetValue() == bjtFileLevel;
  if (fields.hasTimeLimit) {
    const int32_t minutes = job.maxBackupMin.GetValue();
    fields.limitChecked = minutes > 0;
    if (minutes > 0) fields.limitHours = minutes / 60;
  }
  fields.missedIndex = job.runMissedAsap.GetValue() ? 1 : 0;
  fields.wake = job.wakeFromSleep.GetValue();
}

void StoreSchedulePage(BackupJobConfig& job, const SchedulePageFields& fields) {
  job.runMissedAsap.SetValue(fields.missedIndex == 1);
  if (fields.hasTimeLimit) job.maxBackupMin.SetValue(fields.limitChecked ? fields.limitHours * 60 : 0);
  job.wakeFromSleep.SetValue(fields.wake);
}

BackupOptionGroups VisibleOptionGroups(int32_t jobType, int32_t platform) {
  BackupOptionGroups groups;
  const bool simple = jobType == bjtFileLevel;
  groups.removeDeleted = simple;
  groups.inUseFiles = platform == 0;
  groups.previousVersions = simple;
  groups.vault = jobType == bjtBlockBackup;
  return groups;
}

int32_t ReportingIndexFor(bool reportSummaries, bool reportLogs) {
  if (!reportSummaries) return 0;
  return reportLogs ? 2 : 1;
}

void LoadBackupOptions(const BackupJobConfig& job, bool hasBackupPrivilege, BackupOptionFields& fields) {
  fields.autoCleanup = job.autoCleanup.GetValue();
  fields.inUseEnabled = hasBackupPrivilege;
  fields.inUseFiles = hasBackupPrivilege && job.useSnapshots.GetValue();
  fields.ignoreTZ = job.ignoreTZChanges.GetValue();
  fields.customArchive = job.customArchiveConfig.GetValue();
  fields.scriptsEnabled = job.scriptsEnabled.GetValue();
  fields.keepChanged = job.archiveConfig.archiveUpdated.GetValue();
  fields.keepDeleted = job.archiveConfig.archiveDeleted.GetValue();
  const int32_t size = job.archiveConfig.maxArchiveSize.GetValue();
  fields.sizeChecked = size > 0;
  if (size > 0) fields.sizeMB = size;
  const int32_t count = job.archiveConfig.maxArchiveCount.GetValue();
  fields.countChecked = count > 0;
  if (count > 0) fields.count = count;
  const int32_t duration = job.archiveCleanupConfig.archiveDuration.GetValue();
  fields.expireChecked = duration != -1;
  fields.days = duration == -1 ? kExpireDaysWhenNever : duration;
  fields.uploads = job.multipleUploads.GetValue();
  fields.reportingIndex = ReportingIndexFor(job.reportSummaries.GetValue(), job.reportLogs.GetValue());
}

bool StoreBackupOptions(BackupJobConfig& job, const BackupOptionGroups& groups, const BackupOptionFields& fields,
                        CStr& message) {
  message.Empty();
  if (groups.removeDeleted) job.autoCleanup.SetValue(fields.autoCleanup);
  if (groups.inUseFiles) job.useSnapshots.SetValue(fields.inUseFiles);
  if (groups.timezone) job.ignoreTZChanges.SetValue(fields.ignoreTZ);
  if (groups.previousVersions) {
    job.customArchiveConfig.SetValue(fields.customArchive);
    job.archiveConfig.archiveUpdated.SetValue(fields.keepChanged);
    job.archiveConfig.archiveDeleted.SetValue(fields.keepDeleted);
    job.archiveConfig.maxArchiveSize.SetValue(fields.sizeChecked ? fields.sizeMB : 0);
    job.archiveConfig.maxArchiveCount.SetValue(fields.countChecked ? fields.count : 0);
  }
  if (groups.vault) {
    job.archiveCleanupConfig.archiveDuration.SetValue(fields.expireChecked ? fields.days : -1);
    job.multipleUploads.SetValue(fields.uploads);
  }
  if (groups.scripts) job.scriptsEnabled.SetValue(fields.scriptsEnabled);
  if (!groups.reporting) return true;
  if (fields.reportingIndex < 0) {
    message = kReportingSelectionMissing;
    return false;
  }
  job.reportSummaries.SetValue(fields.reportingIndex > 0);
  job.reportLogs.SetValue(fields.reportingIndex == 2);
  return true;
}

CStr BackupReportingUrl(const CStr& host) { return CStrFormat("https://%s%s", host.c_str(), kBackupReportingPath); }
