// The trace log: level-gated diagnostic lines and exception reports.
//
// Every place that traces uses one of the two statements:
//   ZTRACE(4, "Uploading %! (%lld bytes)", name, size);
//   ZREPORT(2, 2, e, "Backup of %! failed", name);   // level, severity, exception
// A statement of level n does nothing, not even format its arguments, while
// zorvikDebugLevel is below n. Otherwise it takes the trace lock (one
// recursive lock for the process) and calls DebugPrint or ReportException.
//
// DebugPrint hands the line to the trace file at level 5 and to the process's
// event sink (ZorvikManagerEvents.h). ReportException hands the exception's
// description to the trace file at level 5, the exception to the sink, and
// in the service to the service object's report. At level 5 every exception
// is traced once, where it is constructed (ZVException's constructors).
#ifndef ZORVIK_CORE_ZORVIK_TRACE_H
#define ZORVIK_CORE_ZORVIK_TRACE_H

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/CStr.h"

class ZVException;

inline constexpr int32_t LEVEL_VERBOSE = 5;

// The process-wide trace level, 3 unless the command line, the monitor or the
// configuration sets it. Read by every statement without a lock.
extern std::atomic<int32_t> zorvikDebugLevel;

// The trace lock, held around every trace statement.
std::recursive_mutex& ZorvikTraceLock();

// A trace line: formatted, "\n" appended, handed on as described above.
// Callers hold the trace lock (the ZTRACE statement takes it). Returns 0.
int DebugPrintLine(const CStr& text);
template <class... Args>
int DebugPrint(const char* format, const Args&... args) {
  return DebugPrintLine(CStrFormat(format, args...));
}

// severity: 0 informational, 1 warning, 2 error. Callers hold the trace lock.
void ReportExceptionMessage(int severity, const ZVException& e, const CStr& message);
template <class... Args>
void ReportException(int severity, const ZVException& e, const char* format, const Args&... args) {
  ReportExceptionMessage(severity, e, CStrFormat(format, args...));
}

// The trace file's writer, set by the trace-file module; lines reach it only at
// level 5. Null means no file.
using ZorvikTraceFileWriter = void (*)(const CStr& text);
void SetTraceFileWriter(ZorvikTraceFileWriter writer);

// Traces a newly constructed exception ("Exception thrown" and its
// description). Called by ZVException's constructors at level 5 only.
void TraceNewException(const ZVException& e);

#define ZTRACE(level, ...)                                                     \
  do {                                                                         \
    if (zorvikDebugLevel.load(std::memory_order_relaxed) >= (level)) {         \
      std::lock_guard<std::recursive_mutex> ztraceGuard_(ZorvikTraceLock());   \
      DebugPrint(__VA_ARGS__);                                                 \
    }                                                                          \
  } while (0)

#define ZREPORT(level, severity, exception, ...)                               \
  do {                                                                         \
    if (zorvikDebugLevel.load(std::memory_order_relaxed) >= (level)) {         \
      std::lock_guard<std::recursive_mutex> ztraceGuard_(ZorvikTraceLock());   \
      ReportException((severity), (exception), __VA_ARGS__);                   \
    }                                                                          \
  } while (0)

#endif  // ZORVIK_CORE_ZORVIK_TRACE_H
