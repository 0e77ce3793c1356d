#include "monitor/model/BackupScheduleSlider.h"

#include "config/ConfigBackupSchedule.h"

const char* const kScheduleIntervalNames[kScheduleIntervalCount] = {
    "Manual only", "5 minutes", "15 minutes", "Hour", "6 hours", "Day", "Week"};

namespace {

const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

int32_t TwelveHour(int32_t hour) {
  const int32_t h = hour % 12;
  return h == 0 ? 12 : h;
}

const char* Meridiem(int32_t hour) { return hour >= 12 ? "PM" : "AM"; }

}  // namespace

bool ShowsScheduleTime(int32_t interval) { return interval == kScheduleDaily || interval == kScheduleWeekly; }

int32_t ScheduleSliderMax(int32_t interval, int32_t currentMax) {
  if (interval == kScheduleDaily) return kScheduleSliderDayMax;
  if (interval == kScheduleWeekly) return kScheduleSliderWeekMax;
  return currentMax;
}

int32_t ScheduleSliderPosition(int32_t interval, int32_t dayOfWeek, int32_t hourOfDay, int32_t minOfHour) {
  if (interval == kScheduleWeekly) return dayOfWeek * 24 + hourOfDay;
  return hourOfDay * 4 + minOfHour / 15;
}

ScheduleTime ScheduleTimeAt(int32_t interval, int32_t position) {
  ScheduleTime time;
  if (position < 0) position = 0;
  if (interval == kScheduleWeekly) {
    time.dayOfWeek = position / 24;
    time.hourOfDay = position % 24;
  } else {
    time.hourOfDay = position / 4;
    time.minOfHour = (position % 4) * 15;
  }
  return time;
}

CStr ScheduleTimeText(int32_t interval, int32_t position) {
  const ScheduleTime time = ScheduleTimeAt(interval, position);
  if (interval == kScheduleWeekly) {
    const char* day = time.dayOfWeek < 7 ? kDayNames[time.dayOfWeek] : "";
    return CStrFormat("%s %d:00 %s", day, TwelveHour(time.hourOfDay), Meridiem(time.hourOfDay));
  }
  return CStrFormat("%d:%02d %s", TwelveHour(time.hourOfDay), time.minOfHour, Meridiem(time.hourOfDay));
}

void StoreSchedule(ConfigBackupSchedule& schedule, int32_t interval, const ScheduleTime& time) {
  if (interval < 0) return;
  schedule.interval.SetValue(static_cast<BackupInterval>(interval));
  schedule.dayOfWeek.SetValue(time.dayOfWeek);
  schedule.hourOfDay.SetValue(time.hourOfDay);
  schedule.minOfHour.SetValue(time.minOfHour);
}
