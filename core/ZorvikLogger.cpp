#include "core/ZorvikLogger.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>

#include "core/ZFileFinder.h"
#include "core/ZVException.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"
#include "core/platform/ZorvikPosixPath.h"

namespace {

constexpr const char* kBackupLogName = "backuplog.csv";
constexpr const char* kBackupLogBakSuffix = ".bak";
constexpr const char* kBackupLogNewSuffix = ".new";
constexpr const char* kBackupFilePrefix = "backup-";
constexpr const char* kDailyFilePrefix = "daily-";
constexpr const char* kCommaEscape = "&comma;";
constexpr uint32_t kNoBackupId = 0xFFFFFFFFu;

// --- CSV columns --------------------------------------------------------------------

// A text column as written: "," becomes "&comma;", an empty or null text
// becomes emptyMark. A line break (a Linux file name may hold one) becomes a
// blank, so a column can never end its line or start a line of its own.
CStr EscapeColumn(const char* text, const char* emptyMark) {
  if (text == nullptr || *text == 0) return CStr(emptyMark);
  CStr column(text);
  column.ReplaceAll(",", kCommaEscape);
  column.ReplaceAll("\n", " ");
  column.ReplaceAll("\r", " ");
  return column;
}

CStr UnescapeColumn(std::string_view text) {
  CStr column(text);
  column.ReplaceAll(kCommaEscape, ",");
  return column;
}

// Reads the comma-separated columns of one line (without its line feed) as
// the C library's scanf reads them: a number may have leading blanks and a
// sign and must be followed directly by its comma; a text column is never
// empty. Texts have no length limit here.
class ColumnReader {
 public:
  explicit ColumnReader(std::string_view line) : rest_(line) {}

  // A text followed by a comma (consumed).
  bool Text(std::string_view& text) {
    const size_t comma = rest_.find(',');
    if (comma == 0 || comma == std::string_view::npos) return false;
    text = rest_.substr(0, comma);
    rest_.remove_prefix(comma + 1);
    return true;
  }

  // A text ending at the next comma (consumed when there is one) or at the
  // end of the line.
  bool LastText(std::string_view& text, bool& commaFollows) {
    const size_t comma = rest_.find(',');
    text = rest_.substr(0, comma);
    if (text.empty()) return false;
    commaFollows = comma != std::string_view::npos;
    rest_.remove_prefix(commaFollows ? comma + 1 : rest_.size());
    return true;
  }

  // A decimal number followed by a comma (consumed), kept as its low bits
  // when it does not fit the type.
  template <class T>
  bool Number(T& value) {
    std::string_view field;
    if (!Text(field)) return false;
    size_t i = 0;
    while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
    if (i == field.size()) return false;
    uint64_t magnitude = 0;
    for (; i < field.size(); ++i) {
      if (field[i] < '0' || field[i] > '9') return false;
      magnitude = magnitude * 10 + static_cast<uint64_t>(field[i] - '0');
    }
    value = static_cast<T>(negative ? uint64_t{0} - magnitude : magnitude);
    return true;
  }

 private:
  std::string_view rest_;
};

// The lines of a C file, each with its line feed (the last may lack one),
// however long they are.
class LineReader {
 public:
  explicit LineReader(FILE* file) : file_(file) {}
  ~LineReader() { std::free(buffer_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool Next(std::string_view& line) {
    const ssize_t n = getline(&buffer_, &capacity_, file_);
    if (n < 0) return false;
    line = std::string_view(buffer_, static_cast<size_t>(n));
    return true;
  }

 private:
  FILE* file_;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
};

std::string_view WithoutLineFeed(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  return line;
}

// Adds the operation of one line to list; false when the line does not parse.
bool AddOperationLine(std::string_view line, OperationInfoList& list) {
  ColumnReader columns(WithoutLineFeed(line));
  int32_t opType = 0;
  int64_t fileSize = 0;
  int64_t amountTransferred = 0;
  uint32_t startTime = 0;
  int32_t duration = 0;
  std::string_view bucket, remotePath, result, details;
  // details needs its comma: a line cut inside its last column is not taken.
  if (!(columns.Number(opType) && columns.Text(bucket) && columns.Text(remotePath) && columns.Number(fileSize) &&
        columns.Number(amountTransferred) && columns.Number(startTime) && columns.Number(duration) &&
        columns.Text(result) && columns.Text(details))) {
    return false;
  }
  list.AddOperation(opType, UnescapeColumn(bucket).c_str(), UnescapeColumn(remotePath).c_str(), fileSize,
                    amountTransferred, startTime, duration, UnescapeColumn(result).c_str(),
                    UnescapeColumn(details).c_str());
  return true;
}

// The entry of one summary line, or null when the line does not parse. A
// line that ends after the result column has no job name.
std::unique_ptr<_BackupLog> ParseSummaryLine(std::string_view line) {
  ColumnReader columns(WithoutLineFeed(line));
  auto entry = std::make_unique<_BackupLog>();
  std::string_view bucket, result, jobName;
  bool more = false;
  if (!(columns.Number(entry->backupID) && columns.Number(entry->startTime) && columns.Number(entry->duration) &&
        columns.Text(bucket) && columns.Number(entry->totalFileCount) && columns.Number(entry->totalBackupSize) &&
        columns.Number(entry->backupFileCount) && columns.Number(entry->backupFileSize) &&
        columns.Number(entry->errorCount) && columns.LastText(result, more))) {
    return nullptr;
  }
  bool ignored = false;
  if (!more || !columns.LastText(jobName, ignored) || jobName == "*") jobName = {};
  _BackupLog::SetText(entry->bucket, _BackupLog::kBucketSize, UnescapeColumn(bucket).c_str(),
                      _BackupLog::kBucketSize - 1);
  _BackupLog::SetText(entry->result, _BackupLog::kResultSize, UnescapeColumn(result).c_str(),
                      _BackupLog::kResultSize - 1);
  _BackupLog::SetText(entry->jobName, _BackupLog::kJobNameSize, UnescapeColumn(jobName).c_str(),
                      _BackupLog::kJobNameSize - 1);
  return entry;
}

// The start time (second column) of a summary line; false when it cannot be
// read.
bool ReadSummaryStartTime(std::string_view line, uint32_t& startTime) {
  ColumnReader columns(line);
  std::string_view backupId;
  return columns.Text(backupId) && columns.Number(startTime);
}

// --- file names ---------------------------------------------------------------------

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The time a log file stands for: the id of "backup-%d.csv", local midnight
// of the date of "daily-%04d%02d%02d.csv"; 0 for any other name.
int64_t LogFileTime(const char* name) {
  if (StartsWith(name, kBackupFilePrefix)) {
    return std::strtoll(name + std::strlen(kBackupFilePrefix), nullptr, 10);
  }
  if (!StartsWith(name, kDailyFilePrefix)) return 0;
  const char* date = name + std::strlen(kDailyFilePrefix);
  for (int i = 0; i < 8; ++i) {
    if (date[i] < '0' || date[i] > '9') return 0;
  }
  if (std::strcmp(date + 8, ".csv") != 0) return 0;
  const auto digits = [date](int from, int count) {
    int value = 0;
    for (int i = from; i < from + count; ++i) value = value * 10 + (date[i] - '0');
    return value;
  };
  struct tm local = {};
  local.tm_year = digits(0, 4) - 1900;
  local.tm_mon = digits(4, 2) - 1;
  local.tm_mday = digits(6, 2);
  local.tm_isdst = -1;
  if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_mday > 31) return 0;
  const time_t midnight = std::mktime(&local);
  return midnight == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(midnight);
}

// A name from a reader that may be joined to the log folder: one plain file
// name, no separator (of either system) and no "..".
bool IsPlainLogFileName(const char* name) {
  if (name == nullptr) return false;
  for (const char* c = name; *c != 0; ++c) {
    if (IsAnyPathSeparator(*c)) return false;
  }
  return std::strstr(name, "..") == nullptr && IsSafeRelativePath(CStr(name));
}

// Owns a list of found files and the entries in it.
struct FoundFilesDeleter {
  void operator()(ZorvikList<ZFoundFile, ZNullMutex>* files) const {
    files->RemoveAll();
    delete files;
  }
};
using FoundFiles = std::unique_ptr<ZorvikList<ZFoundFile, ZNullMutex>, FoundFilesDeleter>;

bool PathExists(const CStr& path) { return GetFileAttributesUTF8(path.c_str()) != kInvalidFileAttributes; }

// The mode the logs are appended in: reading too, for the look at the last
// byte when the file is opened.
constexpr const char* kAppendMode = "a+";

// Writes one whole line with one write on the file's descriptor, which was
// opened for appending (O_APPEND): a process killed at any point leaves the
// line whole or absent, never a part that the next line is joined to, and
// lines of two processes never mix. Nothing is buffered in this process.
bool WriteLine(FILE* file, const CStr& line) { return WriteAll(fileno(file), line.c_str(), line.Length()); }

// A log opened for appending whose last line is unfinished (a process was
// killed inside a write) gets its line end first, so the next line starts a
// line of its own and only the broken one fails to parse.
void EndUnfinishedLine(FILE* file, const CStr& path) {
  const int fd = fileno(file);
  struct stat status;
  char last = '\n';
  if (fstat(fd, &status) != 0 || status.st_size == 0) return;
  if (pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n' && !WriteAll(fd, "\n", 1)) {
    ZTRACE(3, "Could not end the unfinished last line of %!", path);
  }
}

}  // namespace

// --- construction and settings --------------------------------------------------------

ZorvikLogger::ZorvikLogger(int32_t retentionDays, Clock clock)
    : openBackups_(&HashInt, &CompareInt), retention_(retentionDays), clock_(std::move(clock)) {}

ZorvikLogger::~ZorvikLogger() {
  ZFastMutexLock hold(lock_);
  CloseFiles();
}

int64_t ZorvikLogger::Now() const { return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr)); }

void ZorvikLogger::SetLogDirectory(const CStr& folder) {
  ZFastMutexLock hold(lock_);
  CStr path = ConvertToBackslashes(folder);
  if (!path.IsEmpty()) {
    if (!path.EndsWith(kPathSeparator)) path += kPathSeparator;
    CStr ancestor = path;
    if (FindExistingAncestor(ancestor) && !CreateDirectoryPath(path, nullptr, nullptr, kSecretFolderMode)) {
      ZTRACE(3, "Could not create log folder %!", path);
    }
  }
  folder_ = path;
  CloseFiles();
}

CStr ZorvikLogger::GetLogDirectory() {
  ZFastMutexLock hold(lock_);
  return folder_;
}

void ZorvikLogger::SetRetention(int32_t days) {
  ZFastMutexLock hold(lock_);
  retention_ = days;
}

int32_t ZorvikLogger::GetRetention() {
  ZFastMutexLock hold(lock_);
  return retention_;
}

void ZorvikLogger::SetFileOpener(FileOpener opener) {
  ZFastMutexLock hold(lock_);
  opener_ = std::move(opener);
}

FILE* ZorvikLogger::OpenLogFile(const CStr& path, const char* mode) {
  FILE* file = opener_ ? opener_(path.c_str(), mode) : OpenFileUTF8(path.c_str(), mode);
  if (file == nullptr) {
    ZTRACE(4, "Could not open log file %! (%s)", path, mode);
  } else if (std::strcmp(mode, kAppendMode) == 0) {
    EndUnfinishedLine(file, path);
  }
  return file;
}

CStr ZorvikLogger::LogPath(const char* name) const { return JoinPath(folder_, name, true); }

void ZorvikLogger::CloseFiles() {
  if (dailyFile_ != nullptr) std::fclose(dailyFile_);
  dailyFile_ = nullptr;
  openBackups_.RemoveAll([](BackupLogFile* record) {
    std::fclose(record->file);
    delete record;
  });
}

// --- writing --------------------------------------------------------------------------

FILE* ZorvikLogger::OpenDailyLog() {
  if (retention_ == 0 || folder_.IsEmpty()) return nullptr;
  const time_t now = static_cast<time_t>(Now());
  struct tm local = {};
  if (localtime_r(&now, &local) == nullptr) return nullptr;
  const int32_t key = local.tm_year * 65536 + local.tm_mon * 256 + local.tm_mday;
  if (key != dayKey_ || dailyFile_ == nullptr) {
    dayKey_ = key;
    if (dailyFile_ != nullptr) std::fclose(dailyFile_);
    const CStr name =
        CStrFormat("daily-%04d%02d%02d.csv", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    dailyFile_ = OpenLogFile(LogPath(name.c_str()), kAppendMode);
    CheckLogExpiration();
  }
  return dailyFile_;
}

uint32_t ZorvikLogger::StartBackupLog() {
  ZFastMutexLock hold(lock_);
  if (retention_ == 0 || folder_.IsEmpty()) return kNoBackupId;
  int64_t id = Now();
  if (id <= lastBackupId_) id = int64_t{lastBackupId_} + 1;
  lastBackupId_ = static_cast<int32_t>(id);
  CheckLogExpiration();
  FILE* file = OpenLogFile(LogPath(CStrFormat("backup-%d.csv", lastBackupId_).c_str()), kAppendMode);
  if (file == nullptr) return kNoBackupId;
  openBackups_.Add(new BackupLogFile(lastBackupId_, file));
  return static_cast<uint32_t>(lastBackupId_);
}

void ZorvikLogger::LogOperation(uint32_t backupId, int32_t opType, const char* bucket, const char* remotePath,
                                int64_t fileSize, int64_t amountTransferred, int64_t startTime, int32_t duration,
                                const char* result, const char* details) {
  ZFastMutexLock hold(lock_);
  FILE* file = nullptr;
  if (backupId != 0) {
    BackupLogFile* record = openBackups_.Find(static_cast<int32_t>(backupId));
    if (record != nullptr) file = record->file;
  } else {
    file = OpenDailyLog();
  }
  if (file == nullptr) return;
  const CStr line = CStrFormat("%d,%!,%!,%lld,%lld,%u,%d,%!,%!,\n", opType, EscapeColumn(bucket, " "),
                               EscapeColumn(remotePath, " "), fileSize, amountTransferred,
                               static_cast<uint32_t>(startTime), duration, EscapeColumn(result, " "),
                               EscapeColumn(details, " "));
  if (!WriteLine(file, line)) ZTRACE(4, "Could not write an operation line (%d)", errno);
}

void ZorvikLogger::FinishBackupLog(uint32_t backupId, uint32_t startTime, int32_t duration, const char* bucket,
                                   int32_t totalFileCount, int64_t totalBackupSize, int32_t backupFileCount,
                                   int64_t backupFileSize, int32_t errorCount, const char* result,
                                   const char* jobName) {
  ZFastMutexLock hold(lock_);
  if (retention_ == 0 || folder_.IsEmpty()) return;
  if (BackupLogFile* record = openBackups_.RemoveKey(static_cast<int32_t>(backupId))) {
    std::fclose(record->file);
    delete record;
  }
  FILE* file = OpenLogFile(LogPath(kBackupLogName), kAppendMode);
  if (file == nullptr) return;
  const CStr line = CStrFormat("%d,%u,%d,%!,%d,%lld,%d,%lld,%d,%!,%!,\n", static_cast<int32_t>(backupId),
                               startTime, duration, EscapeColumn(bucket, "*"), totalFileCount, totalBackupSize,
                               backupFileCount, backupFileSize, errorCount, EscapeColumn(result, "*"),
                               EscapeColumn(jobName, "*"));
  const bool written = WriteLine(file, line);
  if (std::fclose(file) != 0 || !written) ZTRACE(3, "Could not write the backup log %!", LogPath(kBackupLogName));
}

void ZorvikLogger::Flush() {
  ZFastMutexLock hold(lock_);
  openBackups_.ForEach(
      [](BackupLogFile* record, void*) {
        std::fflush(record->file);
        return true;
      },
      nullptr);
  if (dailyFile_ != nullptr) std::fflush(dailyFile_);
}

// --- expiry ---------------------------------------------------------------------------

void ZorvikLogger::CheckLogExpiration() {
  ZFastMutexLock hold(lock_);
  if (retention_ <= 0 || retention_ == kKeepForever || folder_.IsEmpty()) return;
  const int64_t now = Now();
  const int64_t retentionSeconds = int64_t{retention_} * kSecondsPerDay;
  try {
    ZFileFinder finder;
    for (ZFoundFile* found = finder.FindFirst(folder_.c_str(), "*.csv", false, false); found != nullptr;
         found = finder.FindNext()) {
      const int64_t fileTime = LogFileTime(found->fileName);
      if (fileTime == 0 || now - fileTime <= retentionSeconds) continue;
      const CStr path = LogPath(found->fileName);
      if (UnlinkUTF8(path.c_str()) != 0) ZTRACE(3, "CheckLogExpiration could not delete %!", path);
    }
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "CheckLogExpiration could not list %!", folder_);
  }
  ExpireBackupLog(now, retentionSeconds);
}

void ZorvikLogger::ExpireBackupLog(int64_t now, int64_t retentionSeconds) {
  const CStr logPath = LogPath(kBackupLogName);
  const CStr backupPath = logPath + kBackupLogBakSuffix;
  // The kept lines are written under this name and take the log's name only
  // when complete: a process killed in the copy leaves the ".bak" to be
  // moved back, never a cut log beside it.
  const CStr newPath = logPath + kBackupLogNewSuffix;
  UnlinkUTF8(newPath.c_str());
  if (PathExists(backupPath)) {
    if (PathExists(logPath)) {
      UnlinkUTF8(backupPath.c_str());
    } else {
      // An earlier expiry stopped between its steps: the ".bak" holds the
      // history, so it becomes the log again instead of being deleted.
      RestoreBackupLog(backupPath, logPath);
    }
  }
  if (RenameUTF8(logPath.c_str(), backupPath.c_str()) != 0) return;

  FILE* in = OpenLogFile(backupPath, "r");
  if (in == nullptr) {
    ZTRACE(3, "CheckLogExpiration failed to open backup log file: %!", backupPath);
    RestoreBackupLog(backupPath, logPath);
    return;
  }
  FILE* out = OpenLogFile(newPath, "w");
  if (out == nullptr) {
    ZTRACE(3, "CheckLogExpiration failed to open new log file: %!", logPath);
    std::fclose(in);
    RestoreBackupLog(backupPath, logPath);
    return;
  }

  // A line whose start time cannot be read shares the fate of the line
  // before it; one before any readable line is kept.
  bool keep = true;
  LineReader lines(in);
  std::string_view line;
  while (lines.Next(line)) {
    uint32_t startTime = 0;
    if (ReadSummaryStartTime(line, startTime)) keep = now - int64_t{startTime} < retentionSeconds;
    if (keep) std::fwrite(line.data(), 1, line.size(), out);
  }
  const bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  const bool writeFailed = std::ferror(out) != 0;
  if (std::fclose(out) != 0 || writeFailed || readFailed || RenameUTF8(newPath.c_str(), logPath.c_str()) != 0) {
    ZTRACE(3, "CheckLogExpiration failed to write new log file: %!", logPath);
    UnlinkUTF8(newPath.c_str());
    RestoreBackupLog(backupPath, logPath);
    return;
  }
  UnlinkUTF8(backupPath.c_str());
}

void ZorvikLogger::RestoreBackupLog(const CStr& backupPath, const CStr& logPath) {
  if (RenameUTF8(backupPath.c_str(), logPath.c_str()) != 0) {
    ZTRACE(3, "CheckLogExpiration could not move %! back to %!", backupPath, logPath);
  }
}

// --- reading --------------------------------------------------------------------------

int64_t ZorvikLogger::GetLastModifiedTime() {
  CStr path;
  {
    ZFastMutexLock hold(lock_);
    if (folder_.IsEmpty()) return 0;
    path = LogPath(kBackupLogName);
  }
  return GetFileModifiedTimeUTF8(path.c_str());
}

ZorvikList<ZFoundFile, ZNullMutex>* ZorvikLogger::EnumerateOperationLogFiles() {
  ZFastMutexLock hold(lock_);
  FoundFiles files(new ZorvikList<ZFoundFile, ZNullMutex>());
  if (folder_.IsEmpty()) return files.release();
  try {
    ZFileFinder finder;
    for (ZFoundFile* found = finder.FindFirst(folder_.c_str(), "daily-*.csv", false, false); found != nullptr;
         found = finder.FindNext()) {
      files->Append(new ZFoundFile(*found));
    }
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "Could not list the log folder %!", folder_);
  }
  files->Sort([](ZFoundFile* a, ZFoundFile* b) { return std::strcmp(a->fileName, b->fileName); });
  return files.release();
}

OperationInfoList* ZorvikLogger::LoadOperationLog(const char* fileName) {
  if (!IsPlainLogFileName(fileName)) {
    ZTRACE(3, "LoadOperationLog: refused file name %s", fileName != nullptr ? fileName : "");
    return new OperationInfoList();
  }
  return ReadOperationLog(fileName);
}

OperationInfoList* ZorvikLogger::LoadBackupOperationLog(int32_t backupId) {
  return ReadOperationLog(CStrFormat("backup-%d.csv", backupId).c_str());
}

OperationInfoList* ZorvikLogger::ReadOperationLog(const char* fileName) {
  Flush();
  CStr path;
  {
    ZFastMutexLock hold(lock_);
    if (!folder_.IsEmpty()) path = JoinPathChecked(folder_, CStr(fileName));
  }
  auto list = std::make_unique<OperationInfoList>();
  if (path.IsEmpty()) return list.release();
  FILE* file = OpenFileUTF8(path.c_str(), "r");
  if (file == nullptr) return list.release();
  try {
    LineReader lines(file);
    std::string_view line;
    while (lines.Next(line)) AddOperationLine(line, *list);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  return list.release();
}

BackupLogList* ZorvikLogger::LoadBackupLog() {
  ZFastMutexLock hold(lock_);
  if (folder_.IsEmpty()) return nullptr;
  FILE* file = OpenLogFile(LogPath(kBackupLogName), "r");
  if (file == nullptr) return nullptr;
  BackupLogList fileOrder;
  try {
    LineReader lines(file);
    std::string_view line;
    while (lines.Next(line)) {
      std::unique_ptr<_BackupLog> entry = ParseSummaryLine(line);
      if (entry == nullptr) {
        ZTRACE(4, "Rejected line: %!", CStr(WithoutLineFeed(line)));
        continue;
      }
      fileOrder.Append(entry.release());
    }
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
  // The latest finished backup comes first.
  auto list = std::make_unique<BackupLogList>();
  while (_BackupLog* entry = fileOrder.GetTail()) {
    fileOrder.Remove(entry);
    list->Append(entry);
  }
  return list.release();
}

// --- wire -----------------------------------------------------------------------------

void ZorvikLogger::HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) {
  const CStr& method = call.GetMethodName();
  CStr text;
  if (method == "logger.Delete") {
    dispatcher.UnregisterCallable(this);
    dispatcher.AddDeferredDeletion(this);
    return;
  }
  if (method == "logger.GetLastModifiedTime") {
    response.AddIntParam("return", static_cast<int32_t>(GetLastModifiedTime()));
    return;
  }
  if (method == "logger.EnumerateOperationLogFiles") {
    const FoundFiles files(EnumerateOperationLogFiles());
    text.Append("<foundFiles>");
    for (ZFoundFile* file = files->GetHead(); file != nullptr; file = files->Next(file)) file->WriteXML(text);
    text.Append("</foundFiles>");
  } else if (method == "logger.LoadBackupLog") {
    std::unique_ptr<BackupLogList> entries(LoadBackupLog());
    if (entries != nullptr) {
      entries->WriteXML(text);
    } else {
      text.Append("<backupLog></backupLog>");
    }
  } else if (method == "logger.LoadBackupOperationLog") {
    const int32_t backupId = ZXRValue::IntFromValueXml(call.GetElementForParamByName("backupJobID"));
    std::unique_ptr<OperationInfoList>(LoadBackupOperationLog(backupId))->WriteXML(text);
  } else if (method == "logger.LoadOperationLog") {
    const CStr fileName = call.GetStringParam("filename");
    std::unique_ptr<OperationInfoList>(LoadOperationLog(fileName.c_str()))->WriteXML(text);
  } else {
    ZV_THROW(xMethodNotFound, "Method %s not recognized.", method.c_str());
  }
  response.AddParam("return", text.c_str());
}
