// When a backup job's next run falls: the schedule arithmetic over local
// time in Europe/Berlin (summer time from the last Sunday of March to the
// last Sunday of October, 03:00 summer time going back to 02:00). The zone
// comes from CTest (the suite's ENVIRONMENT, TZ=Europe/Berlin): the process
// never changes its environment while threads may read it.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "config/BackupJobConfig.h"

namespace {

constexpr const char* kZone = "Europe/Berlin";

class ScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    ASSERT_TRUE(tz != nullptr && std::strcmp(tz, kZone) == 0)
        << "run through ctest, which sets TZ=" << kZone << " for this suite";
    tzset();
  }

  // Local time to Unix seconds; isdst -1 lets the library decide.
  static int64_t Local(int year, int month, int day, int hour, int minute, int second = 0, int isdst = -1) {
    struct tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = isdst;
    return static_cast<int64_t>(mktime(&parts));
  }

  int64_t Next(int32_t interval, int32_t hour, int32_t minute, int64_t now, int32_t weekday = 0) {
    job_.schedule.interval.SetValue(static_cast<BackupInterval>(interval));
    job_.schedule.hourOfDay.SetValue(hour);
    job_.schedule.minOfHour.SetValue(minute);
    job_.schedule.dayOfWeek.SetValue(weekday);
    return job_.GetNextRunTime(now);
  }

  BackupJobConfig job_;
};

TEST_F(ScheduleTest, SchedulesWithoutRunsGiveZero) {
  const int64_t now = Local(2026, 6, 14, 10, 0);
  struct Case {
    int32_t interval, hour, minute, weekday;
  };
  const Case cases[] = {
      {0, 2, 30, 0},  {7, 2, 30, 0},  {-1, 2, 30, 0}, {6, 2, 30, 7}, {6, 2, 30, -1},
      {5, 24, 0, 0},  {5, 0, 60, 0},  {1, 24, 0, 0},  {4, 0, 60, 0}, {3, -1, 0, 0},
      {2, 0, -5, 0},  {6, 24, 0, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(0, Next(c.interval, c.hour, c.minute, now, c.weekday))
        << c.interval << " " << c.hour << ":" << c.minute << " day " << c.weekday;
  }
}

TEST_F(ScheduleTest, RunsFallOnTheScheduledTimes) {
  struct Case {
    const char* what;
    int32_t interval, hour, minute, weekday;
    int64_t now, expected;
  };
  // 2026-06-14 is a Sunday, 2026-06-13 a Saturday.
  const Case cases[] = {
      {"daily before the time", biDaily, 2, 30, 0, Local(2026, 6, 14, 1, 0), Local(2026, 6, 14, 2, 30)},
      {"daily exactly at the time", biDaily, 2, 30, 0, Local(2026, 6, 14, 2, 30), Local(2026, 6, 15, 2, 30)},
      {"daily after the time", biDaily, 2, 30, 0, Local(2026, 6, 14, 2, 31), Local(2026, 6, 15, 2, 30)},
      {"weekly Monday asked Sunday", biWeekly, 9, 0, 1, Local(2026, 6, 14, 10, 0), Local(2026, 6, 15, 9, 0)},
      {"weekly Monday asked Saturday", biWeekly, 9, 0, 1, Local(2026, 6, 13, 10, 0), Local(2026, 6, 15, 9, 0)},
      {"weekly on today, later", biWeekly, 9, 0, 0, Local(2026, 6, 14, 8, 0), Local(2026, 6, 14, 9, 0)},
      {"weekly on today, passed", biWeekly, 9, 0, 0, Local(2026, 6, 14, 10, 0), Local(2026, 6, 21, 9, 0)},
      {"hourly :30 at 10:45", biHourly, 0, 30, 0, Local(2026, 6, 14, 10, 45), Local(2026, 6, 14, 11, 30)},
      {"hourly :30 at 11:30", biHourly, 0, 30, 0, Local(2026, 6, 14, 11, 30), Local(2026, 6, 14, 12, 30)},
      {"hourly :30 at 00:10", biHourly, 0, 30, 0, Local(2026, 6, 14, 0, 10), Local(2026, 6, 14, 0, 30)},
      {"hourly, phase from hour ignored", biHourly, 17, 30, 0, Local(2026, 6, 14, 0, 10), Local(2026, 6, 14, 0, 30)},
      {"5 minutes, phase 2", biEvery5Minutes, 0, 7, 0, Local(2026, 6, 14, 10, 0), Local(2026, 6, 14, 10, 2)},
      {"15 minutes", biEvery15Minutes, 0, 20, 0, Local(2026, 6, 14, 23, 59), Local(2026, 6, 15, 0, 5)},
      {"6 hours at 15:00", biEvery6Hours, 8, 0, 0, Local(2026, 6, 14, 15, 0), Local(2026, 6, 14, 20, 0)},
      {"6 hours at 21:00", biEvery6Hours, 8, 0, 0, Local(2026, 6, 14, 21, 0), Local(2026, 6, 15, 2, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Next(c.interval, c.hour, c.minute, c.now, c.weekday)) << c.what;
  }
}

TEST_F(ScheduleTest, DailyRunAfterSummerTimeEndsIsAtTheSameClockTime) {
  // Saturday before the clocks go back, after that day's 03:00 run: the
  // Sunday run is 03:00 standard time, 25 hours later.
  const int64_t saturday = Local(2026, 10, 24, 4, 0);
  const int64_t expected = Local(2026, 10, 25, 3, 0, 0, 0);
  EXPECT_EQ(expected, Next(biDaily, 3, 0, saturday));
  EXPECT_EQ(Local(2026, 10, 24, 3, 0) + 25 * 3600, expected);
}

TEST_F(ScheduleTest, IntervalRunsOnTheDaySummerTimeEndsComeAnHourLate) {
  // Sunday 2026-10-25, 10:00 standard time, 11 real hours after the day's
  // start in summer time: every interval run that day is an hour later than
  // the interval alone gives (the day started in summer time, the run does
  // not lie in it).
  const int64_t now = Local(2026, 10, 25, 10, 0, 0, 0);
  ASSERT_EQ(now - Local(2026, 10, 25, 0, 0), 11 * 3600);
  struct Case {
    const char* what;
    int32_t interval, hour, minute;
    int64_t intervalAlone;  // seconds after now
  };
  const Case cases[] = {
      {"5 minutes, phase 2", biEvery5Minutes, 0, 7, 120},
      {"15 minutes, phase 5", biEvery15Minutes, 0, 20, 300},
      {"hourly at :30", biHourly, 0, 30, 1800},
      // 08:00 that day is 9 real hours after the day start, so the runs are
      // at day start + 3 h + k * 6 h.
      {"6 hours from 08:00", biEvery6Hours, 8, 0, 4 * 3600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(now + c.intervalAlone + 3600, Next(c.interval, c.hour, c.minute, now)) << c.what;
  }
  // Before the clocks go back (01:30 summer time) the runs are not moved.
  const int64_t early = Local(2026, 10, 25, 1, 30, 0, 1);
  EXPECT_EQ(early + 3600, Next(biHourly, 0, 30, early));
  // The next day starts in standard time again: no correction.
  const int64_t monday = Local(2026, 10, 26, 10, 0);
  EXPECT_EQ(monday + 1800, Next(biHourly, 0, 30, monday));
}

TEST_F(ScheduleTest, DailyRunOnTheDaySummerTimeStartsKeepsItsClockTime) {
  // 2026-03-29: 02:00 standard time becomes 03:00 summer time. A 04:30 run
  // asked at 01:00 is 04:30 summer time, 2.5 real hours later.
  const int64_t now = Local(2026, 3, 29, 1, 0);
  EXPECT_EQ(now + 2 * 3600 + 1800, Next(biDaily, 4, 30, now));
  EXPECT_EQ(Local(2026, 3, 29, 4, 30), Next(biDaily, 4, 30, now));
}

}  // namespace
