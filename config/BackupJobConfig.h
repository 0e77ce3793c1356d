// BackupJobConfig: one backup job of an online disk (element
// "BackupJobConfig"): its name and identity, schedule, switches, scripts,
// how previous versions of its files are kept, its folders and the
// credentials of the network shares it reads.
//
// A job belongs to the online disk whose backupJobs list holds it, and owns
// its folders (each pointing back to it). Jobs are numbered by a
// process-wide counter (NextJobNumber); backupJobGUID is the lasting
// identifier. A job also travels on its own as XML text (ToXMLString,
// CreateFromXML), written without a key, so share passwords travel in plain
// form inside that text.
//
// Invariants:
//   1. Every folder of backupDirectories points to this job once the job was
//      constructed, copied or loaded.
//   2. A new job (default constructor) has a fresh 16-digit backupJobGUID and
//      is therefore modified from the start.
#pragma once

#include <cstdint>

#include "config/BackupDirectoryConfig.h"
#include "config/ConfigArchiveCleanup.h"
#include "config/ConfigArchiveSettings.h"
#include "config/ConfigBackupSchedule.h"
#include "config/ConfigItem.h"
#include "config/NetworkShareConfig.h"

class BucketConfig;

// Kind of job; the backup manager refuses any other value.
enum BackupJobType : int32_t {
  bjtFileLevel = 0,    // a file-level backup job
  bjtBlockBackup = 1,  // a block backup into a backup vault
};

class BackupJobConfig : public ConfigAggregate {
 public:
  // The defaults, and a fresh backupJobGUID set by the setter rule.
  BackupJobConfig();
  // The copy's owner is null; its folders point to the copy.
  BackupJobConfig(const BackupJobConfig& source, bool keepModified);

  // Reads the element as a group; the folders then point to this job and,
  // with renumber, get the next folder numbers in list order.
  void LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) override;

  // Takes ownership of folder: it points to this job, gets the next folder
  // number and is appended; the list is marked modified.
  void AddBackupDirectory(BackupDirectoryConfig* folder);
  // The first share whose uncPath equals the text byte for byte; null when
  // none or the text is null.
  NetworkShareConfig* FindNetworkShare(const char* path) const;
  // Updates the share's credentials, or appends a new share with them.
  // Always true.
  bool SetNetworkShareCredentials(const CStr& path, const CStr& user, const CStr& pass);

  // The job as a document with the root "document", written without a key.
  CStr ToXMLString() const;
  // A new job (with a fresh GUID until its element says otherwise) read from
  // a text holding its element under the root, whatever the root's name; no
  // key, no renumbering. The caller owns it. Text that is not XML throws 10
  // "xXMLParseFailed", "Unable to parse backup config: %s".
  static BackupJobConfig* CreateFromXML(const CStr& text);

  // --- schedule (BackupJobConfigSchedule.cpp) ---
  // Times are Unix seconds; "local" is the C library's local time (TZ).
  // The first scheduled start strictly after now, or 0 when the schedule has
  // none (an interval outside 1 to 6, an hour above 23, a minute above 59,
  // or weekly with a weekday above 6; negative values count as too large).
  // The enabled switch is not read. Intervals 1 to 4 repeat every 300, 900,
  // 3600 or 21600 s in the phase hourOfDay:minOfHour sets from the day's
  // start; daily and weekly run at that time of day. When the day start is
  // in summer time and the run is not, the run moves one hour later.
  int64_t GetNextRunTime(int64_t now) const;
  // Local midnight of the schedule's day for t: t's own day, or for the
  // weekly interval the dayOfWeek of t's Sunday-to-Saturday week.
  int64_t GetScheduleDayStart(int64_t t) const;
  // Seconds from the day start d to hourOfDay:minOfHour local time that day
  // (differs from the plain sum when a clock change lies in between).
  int64_t GetScheduleTimeOffset(int64_t dayStart) const;

  // The next job number of this process: 1 for the first call.
  static int32_t NextJobNumber();

  ConfigString jobName{"jobName", "My Backup"};
  ConfigBool enabled{"enabled", true};
  ConfigInt backupJobID{"backupJobID", 0};
  ConfigString backupJobGUID{"backupJobGUID"};
  ConfigBackupSchedule schedule;
  ConfigInt maxBackupMin{"maxBackupMin", 0};  // minutes a run may last; <= 0 no limit
  ConfigBool runMissedAsap{"runMissedAsap", false};
  ConfigBool wakeFromSleep{"wakeFromSleep", true};
  ConfigBool autoCleanup{"autoCleanup", false};
  ConfigBool useSnapshots{"useSnapshots", true};
  ConfigBool ignoreTZChanges{"ignoreTZChanges", false};
  ConfigInt multipleUploads{"multipleUploads", 1};
  ConfigBool scriptsEnabled{"scriptsEnabled", false};
  ConfigString preBackupScript{"preBackupScript"};
  ConfigString postBackupScript{"postBackupScript"};
  ConfigString failureBackupScript{"failureBackupScript"};
  ConfigBool customArchiveConfig{"customArchiveConfig", false};
  ConfigArchiveSettings archiveConfig;
  ConfigArchiveCleanup archiveCleanupConfig;
  ConfigBool reportSummaries{"reportSummaries", true};
  ConfigBool reportLogs{"reportLogs", true};
  ConfigEnum<BackupJobType> backupJobType{"backupJobType", bjtFileLevel};
  ConfigList<BackupDirectoryConfig> backupDirectories{"backupDirectories"};
  ConfigList<NetworkShareConfig> networkShares{"networkShares"};

  // The online disk whose backupJobs holds this job; null until attached.
  BucketConfig* bucketConfig = nullptr;
  // Links of the disk's list.
  BackupJobConfig* prev = nullptr;
  BackupJobConfig* next = nullptr;

 private:
  void RegisterItems();
  void AttachDirectories();
};
