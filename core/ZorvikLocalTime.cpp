#include "core/ZorvikLocalTime.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>
#include <mutex>
#include <string>

namespace {

// The user's LC_TIME locale for the duration of one formatting call.
class TimeLocale {
 public:
  TimeLocale() : loc_(newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0))) {
    if (loc_ == static_cast<locale_t>(0)) loc_ = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
  }
  ~TimeLocale() {
    if (loc_ != static_cast<locale_t>(0)) freelocale(loc_);
  }
  TimeLocale(const TimeLocale&) = delete;
  TimeLocale& operator=(const TimeLocale&) = delete;
  locale_t get() const { return loc_; }

 private:
  locale_t loc_;
};

// strftime in the user's locale; empty when it fails.
CStr FormatWithLocale(const char* pattern, const std::tm& tm) {
  TimeLocale loc;
  if (loc.get() == static_cast<locale_t>(0)) return CStr();
  char buffer[255];
  const size_t n = strftime_l(buffer, sizeof buffer, pattern, &tm, loc.get());
  return n == 0 ? CStr() : CStr(buffer, n, 0);
}

// The locale's time pattern without its seconds field.
std::string TimePatternWithoutSeconds() {
  TimeLocale loc;
  std::string p = loc.get() == static_cast<locale_t>(0) ? "%H:%M:%S" : nl_langinfo_l(T_FMT, loc.get());
  const std::pair<const char*, const char*> rewrites[] = {
      {"%T", "%H:%M"}, {"%r", "%I:%M %p"}, {":%S", ""}, {".%S", ""}, {"%S", ""}};
  for (const auto& [from, to] : rewrites) {
    for (size_t at = p.find(from); at != std::string::npos; at = p.find(from, at)) {
      p.replace(at, std::char_traits<char>::length(from), to);
    }
  }
  return p;
}

}  // namespace

CStr FallbackLocalDate(int year, int month, int day) { return CStrFormat("%d/%d/%d*", year, month + 1, day); }

CStr FallbackLocalTime(int hour, int minute) { return CStrFormat("%d:%02d*", hour, minute); }

CStr FormatLocalDate(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  CStr text = FormatWithLocale("%x", tm);
  return text.IsEmpty() ? FallbackLocalDate(year, month, day) : text;
}

CStr FormatLocalTime(int hour, int minute, int second, bool withSeconds) {
  std::tm tm{};
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  CStr text = withSeconds ? FormatWithLocale("%X", tm) : FormatWithLocale(TimePatternWithoutSeconds().c_str(), tm);
  return text.IsEmpty() ? FallbackLocalTime(hour, minute) : text;
}

CStr FormatLocalDateTimeParts(int year, int month, int day, int hour, int minute, int second) {
  CStr text = FormatLocalDate(year, month, day);
  text.Append(' ');
  text.Append(FormatLocalTime(hour, minute, second, true));
  return text;
}

CStr FormatLocalDateTime(int64_t unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) {
    return FormatLocalDateTimeParts(1970, 0, 1, 0, 0, 0);
  }
  return FormatLocalDateTimeParts(tm.tm_year + 1900, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

int StandardZoneOffsetHours() {
  // tzset rewrites the zone globals: one caller at a time reads them.
  static std::mutex zoneLock;
  std::lock_guard<std::mutex> hold(zoneLock);
  tzset();
  const long biasMinutes = static_cast<long>(timezone) / 60;  // minutes west of UTC, standard time
  return static_cast<int>(-biasMinutes / 60);
}
