// Activity logs for the log viewer's tests and gallery scenes, written in the
// service's CSV formats into a log folder:
//   - "backuplog.csv": three finished backups (ids kLogFixtureBackupIds, in
//     the order they ran; the service lists the latest first);
//   - "backup-<id>.csv": each backup's operations, two or three lines;
//   - "daily-20180215.csv" and "daily-20180216.csv": a day's operations
//     each, the last line of 2018-02-16 with remotePath kLogFixtureLastOfDay;
//   - "daily-notadate.csv": a name that is no date.
// RealSized adds what users' logs hold: 197 older backups before the three
// (200 in all, results "COMPLETE", six-digit counts), and 5,000 operations
// in the latest backup's log and in 2018-02-16's, with paths of 150 to 190
// characters and names with non-ASCII letters.
#pragma once

#include <cstdint>

#include "core/CStr.h"

inline constexpr int32_t kLogFixtureBackupIds[3] = {1518688800, 1518775200, 1518861600};
inline constexpr const char* kLogFixtureLastOfDay = "/photos/2018/last-of-the-day.jpg";

// How large the fixture is: short texts, or lists as large as users' get
// (job names of 40 to 60 characters, paths of 150 and more, hundreds of
// rows).
enum class LogFixtureTexts { Short, RealSized };

// Creates folder when missing; throws a ZVException when a file cannot be
// written.
void WriteLogFixture(const CStr& folder, LogFixtureTexts texts = LogFixtureTexts::Short);
