#include "monitor/model/LogViewerCells.h"

#include "core/ZorvikLocalTime.h"
#include "core/ZorvikUtil.h"

namespace {

constexpr const char* kOperationTypeNames[] = {
    "CopyFile",      "Write",          "DeleteFile",   "DeleteDir",         "CreateDir",
    "Read",          "GetDirectoryListing", "CopyDir", "SetAttr",           "ChkDsk",
    "ArchiveCleanup", "WriteCache",    "StartUpdate",  "WriteUpdate",       "MoveFile",
    "MoveDir",       "None",           "BackupSearch", "Backup",            "BackupCleanup",
    "Restore",       "DeleteBucket",   "UpgradeBucket", "OpenBackupDB",     "UploadBackupDB",
    "CompressBackupDB", "SyncFiles",   "DeleteVault",  "BlockBackup",       "BlockBackupUpload",
    "VerifyDB",      "BackupOptimization", "CleanupChunkValidate",
};
constexpr int32_t kOperationNameCount = static_cast<int32_t>(std::size(kOperationTypeNames));
static_assert(kOperationNameCount == 33);

constexpr int32_t kOpWrite = 1;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

bool IsValidDay(const LogDay& d) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  const int last = kDays[d.month - 1] + (d.month == 2 && IsLeapYear(d.year) ? 1 : 0);
  return d.day <= last;
}

// Exactly count decimal digits at text[at...]; -1 otherwise.
int Digits(std::string_view text, size_t at, size_t count) {
  if (at + count > text.size()) return -1;
  int value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

CStr LocalDateTime(int64_t unixSeconds) { return FormatLocalDateTime(unixSeconds); }

}  // namespace

const LogListColumn kBackupListColumns[kBackupListColumnCount] = {
    {"Start Time", false, 130}, {"Duration", false, 80},      {"Total Files", true, 80},
    {"Total Size", true, 80},   {"Changed Files", true, 100}, {"Upload Size", true, 100},
    {"Errors", true, 60},       {"Result", false, 90},        {"Backup Job", false, 90},
};

const LogListColumn kOperationsListColumns[kOperationsListColumnCount] = {
    {"Time", false, 80},     {"Operation", false, 80}, {"Path", false, 275},   {"Size", true, 70},
    {"Duration", true, 80},  {"Result", false, 60},    {"Details", false, 120},
};

CStr FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  return CStrFormat("%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                    static_cast<long long>((seconds % 3600) / 60), static_cast<long long>(seconds % 60));
}

CStr OperationTypeShortName(int32_t opType) {
  if (opType >= 0 && opType < kOperationNameCount) return CStr(kOperationTypeNames[opType]);
  return CStrFormat("Unknown (%d)", opType);
}

CStr BackupCellText(const _BackupLog& record, int column) {
  switch (column) {
    case 0: return LocalDateTime(record.startTime);
    case 1: return FormatDuration(record.duration);
    case 2: return CStrFormat("%d", record.totalFileCount);
    case 3: return FormatByteSize(record.totalBackupSize, true);
    case 4: return CStrFormat("%d", record.backupFileCount);
    case 5: return FormatByteSize(record.backupFileSize, true);
    case 6: return CStrFormat("%d", record.errorCount);
    case 7: return CStr(record.result);
    case 8: return CStr(record.jobName);
    default: return CStr("Unknown col");
  }
}

CStr OperationCellText(const _OperationInfo& record, int column) {
  switch (column) {
    case 0: return LocalDateTime(record.startTime);
    case 1: return OperationTypeShortName(record.opType);
    case 2: return CStr(record.remotePath);
    case 3: {
      CStr size = FormatByteSize(record.fileSize, true);
      if (record.opType == kOpWrite && record.amountTransferred != record.fileSize) {
        size.Append(" (");
        size.Append(FormatByteSize(record.amountTransferred, false));
        size.Append(")");
      }
      return size;
    }
    case 4: return FormatDuration(record.duration);
    case 5: return CStr(record.result);
    case 6: return CStr(record.details);
    default: return CStr("Unknown col");
  }
}

CStr OperationDetailsText(const _OperationInfo& record) {
  CStr text;
  for (int column = 0; column < kOperationsListColumnCount; ++column) {
    CStr cell = OperationCellText(record, column);
    cell.TrimLeft();
    cell.TrimRight();
    if (column > 0) text.Append("\n");
    text.AppendFormat("%s: %s", kOperationsListColumns[column].title, cell.c_str());
  }
  return text;
}

std::optional<LogDay> ParseDailyLogName(std::string_view name) {
  constexpr std::string_view kPrefix = "daily-";
  constexpr std::string_view kSuffix = ".csv";
  if (name.size() != kPrefix.size() + 8 + kSuffix.size()) return std::nullopt;
  if (name.substr(0, kPrefix.size()) != kPrefix || name.substr(kPrefix.size() + 8) != kSuffix) return std::nullopt;
  const LogDay day{Digits(name, 6, 4), Digits(name, 10, 2), Digits(name, 12, 2)};
  if (!IsValidDay(day)) return std::nullopt;
  return day;
}

std::optional<LogDay> ParseDayText(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  LogDay day{Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2)};
  if (day.year < 0) return std::nullopt;
  if (day.year < 2000) day.year += 2000;
  if (!IsValidDay(day)) return std::nullopt;
  return day;
}

CStr DayText(const LogDay& day) { return CStrFormat("%04d-%02d-%02d", day.year, day.month, day.day); }

CStr DailyLogName(const LogDay& day) { return CStrFormat("daily-%04d%02d%02d.csv", day.year, day.month, day.day); }

std::vector<CStr> DayEntries(const std::vector<CStr>& fileNames) {
  std::vector<CStr> entries;
  for (auto name = fileNames.rbegin(); name != fileNames.rend(); ++name) {
    if (const auto day = ParseDailyLogName(std::string_view(name->c_str(), name->Length()))) {
      entries.push_back(DayText(*day));
    }
  }
  return entries;
}
