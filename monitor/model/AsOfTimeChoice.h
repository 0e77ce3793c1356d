// The "Backup as of:" moment of the network-drive restore without its
// window: whether the person's clock has 12 or 24 hours, what the hour,
// minute and AM/PM choices hold and show at first, and the moment a date
// and the three choices stand for.
//
// The clock style is read from how the locale writes 20:00, through a
// formatter the caller hands in (FormatLocalTime in the program), so both
// styles can be tried without installing locales.
#ifndef ZORVIK_MONITOR_MODEL_ASOFTIMECHOICE_H
#define ZORVIK_MONITOR_MODEL_ASOFTIMECHOICE_H

#include <cstdint>
#include <functional>
#include <vector>

#include "core/CStr.h"

// hour, minute, second, withSeconds -> the locale's time text.
using LocalTimeFormatter = std::function<CStr(int hour, int minute, int second, bool withSeconds)>;

// True when 20:00 is written with a leading '2'.
bool UsesTwentyFourHourClock(const LocalTimeFormatter& format);

struct AsOfChoices {
  std::vector<CStr> hours;    // "00".."23", or "1".."12"
  std::vector<CStr> minutes;  // "00", "05", ... "55"
  bool hasAmPm = false;       // a 12-hour clock: the "AM"/"PM" choice exists
  // What the choices show first for the local time given.
  CStr hour;
  CStr minute;
  CStr amPm;  // empty without the AM/PM choice
};

// The choices for a clock style, showing hour:minute (local, 0-23 and
// 0-59); the minute is rounded down to a multiple of 5.
AsOfChoices MakeAsOfChoices(bool twentyFourHours, int hour, int minute);

// The moment the date (year, month 1-12, day) and the texts of the hour and
// minute choices stand for in the local zone, seconds 0, as seconds since
// 1970 UTC. amPm is null without the AM/PM choice; with it, 12 "AM" is hour
// 0 and any text but "AM" adds 12 to an hour other than 12. A moment before
// 1970 gives -1.
int64_t AsOfTime(int year, int month, int day, const CStr& hourText, const CStr& minuteText, const CStr* amPm);

#endif  // ZORVIK_MONITOR_MODEL_ASOFTIMECHOICE_H
