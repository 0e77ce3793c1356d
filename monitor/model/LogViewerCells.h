// The texts of the log viewer: the cells of the backup list and of the
// operations list, the names of operation types, durations, and the day
// entries of the activity log's drop-down.
//
// Everything here reads records the service sent, so it treats them as
// outside data: an unknown operation type gets a text of its own, and a day
// entry exists only for a daily log name that holds a valid date. The file
// name the viewer asks the service for is always rebuilt from the date, never
// taken from the listing.
#ifndef ZORVIK_MONITOR_MODEL_LOGVIEWERCELLS_H
#define ZORVIK_MONITOR_MODEL_LOGVIEWERCELLS_H

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/CStr.h"
#include "core/ZorvikLogRecords.h"

inline constexpr int kBackupListColumnCount = 9;
inline constexpr int kOperationsListColumnCount = 7;
// The columns whose texts come from the user's data or the storage's
// answers, of any length: the job name, an operation's path and details.
inline constexpr int kBackupJobColumn = 8;
inline constexpr int kOperationPathColumn = 2;
inline constexpr int kOperationDetailsColumn = 6;

// One column of a log list: its title, whether it is right-aligned, its
// initial width.
struct LogListColumn {
  const char* title;
  bool alignRight;
  int width;
};
extern const LogListColumn kBackupListColumns[kBackupListColumnCount];
extern const LogListColumn kOperationsListColumns[kOperationsListColumnCount];

// "%02d:%02d:%02d" of hours, minutes and seconds; hours above 99 take more
// digits. A negative count is shown as 0.
CStr FormatDuration(int64_t seconds);

// The short name of an operation type of the activity logs (codes 0 to 32);
// "Unknown (%d)" for any other code.
CStr OperationTypeShortName(int32_t opType);

// The text of one cell; "Unknown col" for a column outside the table.
CStr BackupCellText(const _BackupLog& record, int column);
CStr OperationCellText(const _OperationInfo& record, int column);
// Every cell of an operation, one line each: "<column title>: <text>", the
// path and details whole.
CStr OperationDetailsText(const _OperationInfo& record);

// A date of a daily log.
struct LogDay {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;

  bool operator==(const LogDay&) const = default;
};

// The date of a name "daily-YYYYMMDD.csv" that holds a valid date; none for
// any other name.
std::optional<LogDay> ParseDailyLogName(std::string_view name);
// The date of a drop-down text "YYYY-MM-DD"; a year below 2000 has 2000
// added; none when it is no valid date.
std::optional<LogDay> ParseDayText(std::string_view text);
// "YYYY-MM-DD".
CStr DayText(const LogDay& day);
// "daily-YYYYMMDD.csv".
CStr DailyLogName(const LogDay& day);

// The drop-down's entries for the log file names in the order received:
// each valid name's date, the last received first; other names are left out.
std::vector<CStr> DayEntries(const std::vector<CStr>& fileNames);

#endif  // ZORVIK_MONITOR_MODEL_LOGVIEWERCELLS_H
