#include "monitor/model/AsOfTimeChoice.h"

#include <cstdlib>
#include <ctime>

#include "core/ZorvikUtil.h"

bool UsesTwentyFourHourClock(const LocalTimeFormatter& format) {
  const CStr text = format(20, 0, 0, false);
  return !text.IsEmpty() && text[0] == '2';
}

AsOfChoices MakeAsOfChoices(bool twentyFourHours, int hour, int minute) {
  AsOfChoices choices;
  if (twentyFourHours) {
    for (int h = 0; h < 24; ++h) choices.hours.push_back(CStrFormat("%02d", h));
    choices.hour = CStrFormat("%02d", hour);
  } else {
    for (int h = 1; h <= 12; ++h) choices.hours.push_back(CStrFormat("%d", h));
    const int shown = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
    choices.hour = CStrFormat("%d", shown);
    choices.hasAmPm = true;
    choices.amPm = hour < 12 ? "AM" : "PM";
  }
  for (int m = 0; m < 60; m += 5) choices.minutes.push_back(CStrFormat("%02d", m));
  choices.minute = CStrFormat("%02d", minute - minute % 5);
  return choices;
}

int64_t AsOfTime(int year, int month, int day, const CStr& hourText, const CStr& minuteText, const CStr* amPm) {
  int hour = std::atoi(hourText.c_str());
  const int minute = std::atoi(minuteText.c_str());
  if (amPm != nullptr) {
    if (*amPm == "AM") {
      if (hour == 12) hour = 0;
    } else if (hour != 12) {
      hour += 12;
    }
  }
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = 0;
  local.tm_isdst = -1;
  const time_t moment = mktime(&local);
  return moment < 0 ? -1 : static_cast<int64_t>(moment);
}
