// Local date and time texts in the user's locale, for exception reports and
// the monitor. The locale comes from the environment (LC_TIME, LC_ALL, LANG);
// when the locale's formatting fails, the fixed fallbacks "%d/%d/%d*" (year,
// calendar month, day) and "%d:%02d*" (hour, minute) are used.
#pragma once

#include <cstdint>

#include "core/CStr.h"

// The local date and time of a Unix time: FormatLocalDate + " " +
// FormatLocalTime with seconds.
CStr FormatLocalDateTime(int64_t unixSeconds);
// month counts from 0.
CStr FormatLocalDateTimeParts(int year, int month, int day, int hour, int minute, int second);
// The locale's short date.
CStr FormatLocalDate(int year, int month, int day);
// The locale's time, without seconds unless withSeconds.
CStr FormatLocalTime(int hour, int minute, int second, bool withSeconds);

// The fallbacks used when the locale cannot format.
CStr FallbackLocalDate(int year, int month, int day);
CStr FallbackLocalTime(int hour, int minute);

// The local zone's offset from UTC in whole hours of standard time (summer
// time is not applied), truncated toward zero: +1 for Central Europe, -5 for
// New York, +5 for India.
int StandardZoneOffsetHours();
