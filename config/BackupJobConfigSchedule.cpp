// The schedule arithmetic of a backup job: when its next run falls.
#include <time.h>

#include "config/BackupJobConfig.h"

namespace {

constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerWeek = 604800;
constexpr int32_t kWeekdayPivotHour = 4;  // clear of any clock change

struct tm BreakDown(int64_t t) {
  struct tm parts{};
  const time_t value = static_cast<time_t>(t);
  localtime_r(&value, &parts);
  return parts;
}

// Local time back to Unix seconds, the library deciding summer time.
int64_t Combine(struct tm parts) {
  parts.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&parts));
}

// The repeat period of intervals 1 to 4; 0 for daily and weekly.
int64_t PeriodOf(int32_t interval) {
  switch (interval) {
    case biEvery5Minutes: return 300;
    case biEvery15Minutes: return 900;
    case biHourly: return 3600;
    case biEvery6Hours: return 21600;
    default: return 0;
  }
}

// Largest whole k with k * period <= value (value may be negative).
int64_t FloorDiv(int64_t value, int64_t period) {
  int64_t k = value / period;
  if (value % period != 0 && value < 0) --k;
  return k;
}

}  // namespace

int64_t BackupJobConfig::GetScheduleDayStart(int64_t t) const {
  struct tm parts = BreakDown(t);
  int32_t weekday = schedule.dayOfWeek.GetValue();
  if (weekday > 6) weekday = -1;
  if (schedule.interval.GetNumber() == biWeekly && parts.tm_wday != weekday) {
    const int32_t weekdayOfT = parts.tm_wday;
    parts.tm_hour = kWeekdayPivotHour;
    parts.tm_min = 0;
    parts.tm_sec = 0;
    const int64_t pivot = Combine(parts) - static_cast<int64_t>(weekdayOfT - weekday) * kSecondsPerDay;
    parts = BreakDown(pivot);
  }
  parts.tm_hour = 0;
  parts.tm_min = 0;
  parts.tm_sec = 0;
  return Combine(parts);
}

int64_t BackupJobConfig::GetScheduleTimeOffset(int64_t dayStart) const {
  const int32_t hour = schedule.hourOfDay.GetValue();
  const int64_t offset = hour * kSecondsPerHour + schedule.minOfHour.GetValue() * kSecondsPerMinute;
  struct tm parts = BreakDown(dayStart + offset);
  if (parts.tm_hour == hour) return offset;
  parts.tm_hour = hour;
  return Combine(parts) - dayStart;
}

int64_t BackupJobConfig::GetNextRunTime(int64_t now) const {
  const int32_t interval = schedule.interval.GetNumber();
  if (interval < biEvery5Minutes || interval > biWeekly) return 0;
  if (interval == biWeekly && static_cast<uint32_t>(schedule.dayOfWeek.GetValue()) > 6) return 0;
  if (static_cast<uint32_t>(schedule.hourOfDay.GetValue()) > 23) return 0;
  if (static_cast<uint32_t>(schedule.minOfHour.GetValue()) > 59) return 0;

  const int64_t base = GetScheduleDayStart(now);
  const int64_t offset = GetScheduleTimeOffset(base);
  int64_t next = 0;
  const int64_t period = PeriodOf(interval);
  if (period == 0) {
    next = base + offset;
    if (next <= now) next += interval == biDaily ? kSecondsPerDay : kSecondsPerWeek;
  } else {
    // Runs fall on anchor + k * period; the first one strictly after now.
    const int64_t anchor = base + offset % period;
    next = anchor + (FloorDiv(now - anchor, period) + 1) * period;
  }
  // A run computed from a summer-time day start that lands in standard time
  // is an hour early; the opposite change is left alone.
  if (BreakDown(base).tm_isdst > 0 && BreakDown(next).tm_isdst == 0) next += kSecondsPerHour;
  return next;
}
