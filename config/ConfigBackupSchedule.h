// ConfigBackupSchedule: when a backup job runs (element "schedule").
//
// A new schedule gets a time of day spread over the night: computers five to
// eight hours west of UTC between 22:00 and 02:55, all others between 00:00
// and 01:55, in steps of five minutes, so that the many computers of one
// region do not all start at the same minute. The backup engine computes
// the next run from these values.
#pragma once

#include <cstdint>

#include "config/ConfigItem.h"

// How often a job runs; any other value means no scheduled backup.
enum BackupInterval : int32_t {
  biEvery5Minutes = 1,   // every 300 s
  biEvery15Minutes = 2,  // every 900 s
  biHourly = 3,          // every 3600 s
  biEvery6Hours = 4,     // every 21600 s
  biDaily = 5,           // daily at hourOfDay:minOfHour
  biWeekly = 6,          // weekly on dayOfWeek at that time
};

class ConfigBackupSchedule : public ConfigAggregate {
 public:
  // Daily, with the time chosen as above by the setter rule (so a time other
  // than midnight starts out modified).
  ConfigBackupSchedule();
  // Copies the values; draws no new time.
  ConfigBackupSchedule(const ConfigBackupSchedule& source, bool keepModified);

  // The first hour of the spread for a zone zoneOffsetHours east of UTC in
  // standard time (negative west): 17 hours after the offset west for five
  // to eight hours west, else 0.
  static int32_t GetDefaultBaseHour(int32_t zoneOffsetHours);

  ConfigEnum<BackupInterval> interval{"interval", biDaily};
  ConfigInt dayOfWeek{"dayOfWeek", 0};  // 0 Sunday to 6 Saturday
  ConfigInt hourOfDay{"hourOfDay", 0};  // 0 to 23
  ConfigInt minOfHour{"minOfHour", 0};  // 0 to 59

 private:
  void RegisterItems() { SetItems({&interval, &dayOfWeek, &hourOfDay, &minOfHour}); }
};
