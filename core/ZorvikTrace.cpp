#include "core/ZorvikTrace.h"

#include <mutex>
#include <shared_mutex>

#include "core/ZVException.h"
#include "core/ZorvikManagerEvents.h"

std::atomic<int32_t> zorvikDebugLevel{3};

namespace {

std::atomic<ZorvikTraceFileWriter> traceFileWriter{nullptr};
std::atomic<ZorvikManagerEvents*> applicationEvents{nullptr};
std::atomic<ZorvikManagerEvents*> managerEvents{nullptr};
std::atomic<IZVServiceExceptionReport*> serviceReport{nullptr};

// Set while this thread is inside the trace log. A sink that traces, or an
// exception constructed while a line is handed on, would otherwise recurse
// without end; such nested lines are dropped.
thread_local bool insideTrace = false;

class TraceEntry {
 public:
  TraceEntry() : entered_(!insideTrace) { insideTrace = true; }
  ~TraceEntry() {
    if (entered_) insideTrace = false;
  }
  bool entered() const { return entered_; }

 private:
  bool entered_;
};

// Held shared while a line or a report is handed to a sink, and
// exclusively while a sink is set: once a setter returns, no thread is
// still inside the sink it replaced, so its owner may destroy it. A thread
// takes it once at most (nested lines are dropped, see TraceEntry). Never
// destroyed: threads may trace while the process's statics go.
std::shared_mutex& SinkLock() {
  static auto* lock = new std::shared_mutex;
  return *lock;
}

void ToTraceFile(const CStr& text) {
  if (zorvikDebugLevel.load(std::memory_order_relaxed) < LEVEL_VERBOSE) return;
  if (ZorvikTraceFileWriter writer = traceFileWriter.load()) writer(text);
}

}  // namespace

std::recursive_mutex& ZorvikTraceLock() {
  // Constant-initialised: usable from any static constructor.
  static constinit std::recursive_mutex lock;
  return lock;
}

void SetTraceFileWriter(ZorvikTraceFileWriter writer) { traceFileWriter.store(writer); }

namespace ZorvikProcessSinks {
void SetApplicationEvents(ZorvikManagerEvents* events) {
  std::unique_lock<std::shared_mutex> guard(SinkLock());
  applicationEvents.store(events);
}
void SetManagerEvents(ZorvikManagerEvents* events) {
  std::unique_lock<std::shared_mutex> guard(SinkLock());
  managerEvents.store(events);
}
void SetServiceReport(IZVServiceExceptionReport* report) {
  std::unique_lock<std::shared_mutex> guard(SinkLock());
  serviceReport.store(report);
}
ZorvikManagerEvents* CurrentEvents() {
  if (ZorvikManagerEvents* app = applicationEvents.load()) return app;
  return managerEvents.load();
}
IZVServiceExceptionReport* CurrentServiceReport() { return serviceReport.load(); }
}  // namespace ZorvikProcessSinks

int DebugPrintLine(const CStr& text) {
  TraceEntry entry;
  if (!entry.entered()) return 0;
  CStr line = text;
  line.Append('\n');
  ToTraceFile(line);
  std::shared_lock<std::shared_mutex> guard(SinkLock());
  if (ZorvikManagerEvents* sink = ZorvikProcessSinks::CurrentEvents()) sink->OnDebugPrint(line);
  return 0;
}

void ReportExceptionMessage(int severity, const ZVException& e, const CStr& message) {
  TraceEntry entry;
  if (!entry.entered()) return;
  if (zorvikDebugLevel.load(std::memory_order_relaxed) >= LEVEL_VERBOSE) {
    ToTraceFile(ZVException::GetDescription(severity, &e, message.c_str()));
  }
  std::shared_lock<std::shared_mutex> guard(SinkLock());
  if (ZorvikManagerEvents* sink = ZorvikProcessSinks::CurrentEvents()) sink->OnException(severity, e, message);
  if (IZVServiceExceptionReport* report = ZorvikProcessSinks::CurrentServiceReport()) {
    report->ReportServiceException(severity, e, message);
  }
}

void TraceNewException(const ZVException& e) {
  if (insideTrace) return;
  std::lock_guard<std::recursive_mutex> guard(ZorvikTraceLock());
  DebugPrint("%!", ZVException::GetDescription(1, &e, "Exception thrown"));
}
