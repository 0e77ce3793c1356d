#include "config/ConfigBackupSchedule.h"

#include <cstdlib>

#include "core/ZorvikLocalTime.h"

namespace {

constexpr int32_t kHoursPerDay = 24;
constexpr int32_t kMinuteStep = 5;
constexpr int32_t kMinuteSteps = 12;

}  // namespace

ConfigBackupSchedule::ConfigBackupSchedule() : ConfigAggregate("schedule") {
  RegisterItems();
  const int32_t baseHour = GetDefaultBaseHour(StandardZoneOffsetHours());
  hourOfDay.SetValue((baseHour + std::rand() % 2) % kHoursPerDay);
  minOfHour.SetValue(kMinuteStep * (std::rand() % kMinuteSteps));
}

ConfigBackupSchedule::ConfigBackupSchedule(const ConfigBackupSchedule& source, bool keepModified)
    : ConfigAggregate(source, keepModified),
      interval(source.interval, keepModified),
      dayOfWeek(source.dayOfWeek, keepModified),
      hourOfDay(source.hourOfDay, keepModified),
      minOfHour(source.minOfHour, keepModified) {
  RegisterItems();
}

int32_t ConfigBackupSchedule::GetDefaultBaseHour(int32_t zoneOffsetHours) {
  const int32_t hoursWest = -zoneOffsetHours;
  return hoursWest >= 5 && hoursWest <= 8 ? hoursWest + 17 : 0;
}
