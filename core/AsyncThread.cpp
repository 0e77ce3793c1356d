#include "core/AsyncThread.h"

#include <cxxabi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"

namespace {

std::atomic<ZThreadCreateFunction> threadCreateFunction{nullptr};

// Linux keeps thread names of at most 15 bytes.
constexpr size_t kThreadNameBytes = 15;
constexpr int kLowestNice = 19;

void NameThisThread(const CStr& name) {
  char shortName[kThreadNameBytes + 1] = {};
  std::memcpy(shortName, name.c_str(), std::min<size_t>(name.Length(), kThreadNameBytes));
  pthread_setname_np(pthread_self(), shortName);
}

// Threads are scheduled with SCHED_OTHER, where the priority that can be
// lowered without privileges is the thread's nice value. A thread inherits
// its creator's value; this moves it down one step. When the value cannot be
// read the thread keeps it.
void LowerThisThreadPriority() {
  const pid_t tid = gettid();
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  if (nice == -1 && errno != 0) return;
  setpriority(PRIO_PROCESS, static_cast<id_t>(tid), std::min(nice + kLowerPriorityNiceSteps, kLowestNice));
}

}  // namespace

void ReportEscapedException(std::exception_ptr escaped, const char* message, const char* function, bool addFrame) {
  try {
    std::rethrow_exception(escaped);
  } catch (ZVException& e) {
    if (addFrame) e.AddStackFrame(__FILE__, __LINE__, function);
    ZREPORT(2, 2, e, "%s", message);
  } catch (...) {
    CStr details("unknown exception");
    try {
      throw;
    } catch (const std::exception& inner) {
      details = CStr(inner.what());
    } catch (...) {
    }
    ZVException e(ZVCode::xFailed, __FILE__, __LINE__, function, "xFailed", nullptr, details);
    ZREPORT(2, 2, e, "%s", message);
  }
}

ZThreadCreateFunction SetThreadCreateFunction(ZThreadCreateFunction create) {
  return threadCreateFunction.exchange(create);
}

void* StartThreadHelperStub(void* startRecord) {
  std::unique_ptr<ZThreadStartRecord> record(static_cast<ZThreadStartRecord*>(startRecord));
  NameThisThread(record->threadName);
  if (record->lowerPriority) LowerThisThreadPriority();
  uint32_t result = 0;
  try {
    result = record->function(record->argument);
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must unwind to its end
  } catch (...) {
    ReportEscapedException(std::current_exception(), "Error", "StartThreadHelperStub", true);
  }
  // OpenSSL 3 releases a thread's error state by itself when the thread ends.
  return reinterpret_cast<void*>(static_cast<uintptr_t>(result));
}

int StartNamedThread(const CStr& name, pthread_t* thread, const pthread_attr_t* attributes,
                     ZThreadFunction function, void* argument, bool lowerPriority) {
  auto* record = new ZThreadStartRecord;
  record->function = function;
  record->argument = argument;
  record->threadName = name;
  record->lowerPriority = lowerPriority;
  ZThreadCreateFunction create = threadCreateFunction.load();
  if (create == nullptr) create = pthread_create;
  const int error = create(thread, attributes, StartThreadHelperStub, record);
  if (error != 0) delete record;  // invariant 3: never reached the thread
  return error;
}

AsyncThread::~AsyncThread() {
  std::lock_guard<std::mutex> guard(lifecycleLock_);
  if (running_.load()) exitRequested_.store(true);
  JoinIfJoinable();
}

void AsyncThread::RequestExit() { exitRequested_.store(true); }

bool AsyncThread::Start(bool lowerPriority) {
  std::lock_guard<std::mutex> guard(lifecycleLock_);
  if (running_.load()) return true;
  JoinIfJoinable();  // a body that ended still holds its thread
  running_.store(true);
  exitRequested_.store(false);
  const int error = StartNamedThread(threadName_, &thread_, nullptr, RunThreadBody, this, lowerPriority);
  if (error != 0) {
    running_.store(false);
    ZVException e(ZVCode::xFailed, __FILE__, __LINE__, "AsyncThread::Start", "xFailed", nullptr,
                  CStrFormat("Could not create thread \"%!\": %s (%d)", threadName_, std::strerror(error), error));
    ZREPORT(2, 2, e, "Thread could not be started");
    return false;
  }
  joinable_.store(true);
  return true;
}

void AsyncThread::Stop() {
  RequestExit();
  std::lock_guard<std::mutex> guard(lifecycleLock_);
  JoinIfJoinable();
}

void AsyncThread::JoinIfJoinable() {
  if (!joinable_.load()) return;
  if (pthread_equal(thread_, pthread_self())) {
    pthread_detach(thread_);
  } else {
    pthread_join(thread_, nullptr);
  }
  joinable_.store(false);
}

uint32_t AsyncThread::RunThreadBody(void* argument) {
  auto* self = static_cast<AsyncThread*>(argument);
  try {
    self->ExecuteAsyncThread();
  } catch (abi::__forced_unwind&) {
    self->running_.store(false);
    throw;
  } catch (...) {
    ReportEscapedException(std::current_exception(), "Background operation failed", "AsyncThread::RunThreadBody", false);
  }
  self->running_.store(false);
  return 0;
}
