// Activity logs for the log viewer's tests and gallery scenes, written in the
// service's CSV formats into a log folder:
//   - "backuplog.csv": three finished backups (ids kLogFixtureBackupIds, in
//     the order they ran; the service lists the latest first);
//   - "backup-<id>.csv": each backup's operations, two or three lines;
//   - "daily-20180215.csv" and "daily-20180216.csv": a day's operations
//     each, the last line of 2018-02-16 with remotePath kLogFixtureLastOfDay;
//   - "daily-notadate.csv": a name that is no date.
#pragma once

#include <cstdint>

#include "core/CStr.h"

inline constexpr int32_t kLogFixtureBackupIds[3] = {1518688800, 1518775200, 1518861600};
inline constexpr const char* kLogFixtureLastOfDay = "/photos/2018/last-of-the-day.jpg";

// How long the fixture's job names and paths are: short, or as long as
// users' get (job names of 40 characters, the backups' paths of 150).
enum class LogFixtureTexts { Short, UserLength };

// Creates folder when missing; throws a ZVException when a file cannot be
// written.
void WriteLogFixture(const CStr& folder, LogFixtureTexts texts = LogFixtureTexts::Short);
