// The backup schedule mini panel without its window: how a job's schedule
// (interval, day of week, hour, minute) maps onto the interval list and the
// time slider, and back.
//
// The slider counts quarter hours of the day (0 to 95) for daily runs and
// hours of the week from Sunday midnight (0 to 167) for weekly runs; the
// other intervals keep whatever range the slider had and show no time. The
// time texts use a 12-hour clock ("2:30 PM", "Saturday 11:00 PM") whatever
// the locale, as the panel always has.
#ifndef ZORVIK_MONITOR_MODEL_BACKUPSCHEDULESLIDER_H
#define ZORVIK_MONITOR_MODEL_BACKUPSCHEDULESLIDER_H

#include <cstdint>

#include "core/CStr.h"

class ConfigBackupSchedule;

inline constexpr int32_t kScheduleIntervalCount = 7;
inline constexpr int32_t kScheduleDaily = 5;
inline constexpr int32_t kScheduleWeekly = 6;
inline constexpr int32_t kScheduleSliderDayMax = 95;
inline constexpr int32_t kScheduleSliderWeekMax = 167;

// The interval list's entries, indexed by the stored interval value.
extern const char* const kScheduleIntervalNames[kScheduleIntervalCount];

// A time the slider stands for.
struct ScheduleTime {
  int32_t dayOfWeek = 0;  // 0 Sunday to 6 Saturday; 0 unless weekly
  int32_t hourOfDay = 0;
  int32_t minOfHour = 0;  // 0, 15, 30 or 45; 0 when weekly
};

// Whether the time row shows for interval (daily and weekly only).
bool ShowsScheduleTime(int32_t interval);
// The slider's maximum once interval is chosen: 95 daily, 167 weekly, else
// currentMax unchanged.
int32_t ScheduleSliderMax(int32_t interval, int32_t currentMax);
// The slider position for a stored schedule (not clamped: the slider does).
int32_t ScheduleSliderPosition(int32_t interval, int32_t dayOfWeek, int32_t hourOfDay, int32_t minOfHour);
// The time at position for interval.
ScheduleTime ScheduleTimeAt(int32_t interval, int32_t position);
// The time text for interval at position: "%d:%02d AM|PM", weekly with the
// day's name first and ":00".
CStr ScheduleTimeText(int32_t interval, int32_t position);

// Writes the four values into schedule, each item marked modified only when
// its value changes. interval < 0 (no list selection) writes nothing.
void StoreSchedule(ConfigBackupSchedule& schedule, int32_t interval, const ScheduleTime& time);

#endif  // ZORVIK_MONITOR_MODEL_BACKUPSCHEDULESLIDER_H
