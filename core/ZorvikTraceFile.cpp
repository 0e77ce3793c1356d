#include "core/ZorvikTraceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/ZorvikLocalTime.h"
#include "core/ZorvikOwnFiles.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"

namespace {

constexpr const char* kTraceFileName = "zorvikserver.log";
constexpr const char* kOlderTraceSuffix = ".1";

std::atomic<int64_t> traceFileLimit{kDefaultTraceFileLimit};

CStr& TraceFilePath() {
  static CStr path;
  return path;
}

CStr CurrentLocalTimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return FormatLocalTime(tm.tm_hour, tm.tm_min, tm.tm_sec, true);
}

// The trace file opened for appending, or -1. Refuses a symbolic link, a file
// with other hard links, and anything other than a regular file of this user
// (the temporary folder is everyone's: a FIFO planted there must not block
// the open, which runs under the trace lock).
int OpenTraceFile(const CStr& path) {
  const int fd = OpenOwnFile(path, O_WRONLY | O_APPEND | O_CREAT, kSecretFileMode, nullptr);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_nlink != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

CStr GetTraceFilePath() {
  std::lock_guard<std::recursive_mutex> guard(ZorvikTraceLock());
  CStr& path = TraceFilePath();
  if (path.IsEmpty()) path = GetTempDirectory() + kTraceFileName;
  return path;
}

void ResetTraceFilePath() {
  std::lock_guard<std::recursive_mutex> guard(ZorvikTraceLock());
  TraceFilePath().Empty();
}

void SetTraceFileLimit(int64_t bytes) { traceFileLimit.store(bytes < 0 ? 0 : bytes); }

int64_t GetTraceFileLimit() { return traceFileLimit.load(); }

void AppendToTraceFile(const CStr& text) {
  std::lock_guard<std::recursive_mutex> guard(ZorvikTraceLock());
  const CStr path = GetTraceFilePath();
  CreateDirectoryPath(path);
  int fd = OpenTraceFile(path);
  if (fd < 0) return;
  CStr entry = CStrFormat("%!: %!", CurrentLocalTimeOfDay(), text);
  const int64_t limit = traceFileLimit.load();
  if (limit > 0) {
    if (static_cast<int64_t>(entry.Length()) > limit) entry = CStr(entry.c_str(), static_cast<size_t>(limit), 0);
    struct stat st;
    if (fstat(fd, &st) != 0) {
      close(fd);
      return;
    }
    if (st.st_size > 0 && st.st_size + static_cast<int64_t>(entry.Length()) > limit) {
      // One older file: the move replaces the name, never follows it.
      close(fd);
      if (std::rename(path.c_str(), (path + kOlderTraceSuffix).c_str()) != 0) return;
      fd = OpenTraceFile(path);
      if (fd < 0) return;
    }
  }
  FILE* file = fdopen(fd, "a");
  if (file == nullptr) {
    close(fd);
    return;
  }
  std::fwrite(entry.c_str(), 1, entry.Length(), file);
  std::fclose(file);
}

void InstallTraceFile() { SetTraceFileWriter(&AppendToTraceFile); }
