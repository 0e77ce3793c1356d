// Threads of the program: the AsyncThread base that every long-lived thread
// belongs to, and the thread entry that every thread the program creates
// goes through.
//
// A subclass names its thread at construction and implements
// ExecuteAsyncThread, which polls IsExitRequested (or waits on something
// RequestExit wakes). The owner calls Start once; Stop or the destructor
// requests exit and joins. An exception escaping a thread body is reported
// through the trace log at level 2 and ends that thread only.
//
// Every thread starts in StartThreadHelperStub, which names the thread,
// lowers its priority when asked, runs the function and reports anything
// that escapes it. Threads are never started during static initialisation.
//
// States of an AsyncThread:
//   created     no thread; running and joinable clear
//   running     Start created the thread; running and joinable set
//   ended       the body returned; running clear, joinable set
//   joined      Stop or the destructor joined it; joinable clear
// Start moves created/joined to running (and joins an ended thread first);
// a Start whose thread cannot be created goes back to created and reports.
//
// Invariants:
//   1. joinable is set exactly while a thread was created and not yet joined;
//      a thread that was never created is never joined.
//   2. running is cleared by the thread itself after its body returned or
//      threw, and by Start when creation failed.
//   3. The start record belongs to the new thread once creation succeeded;
//      the creator deletes it only when creation failed.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>

#include "core/CStr.h"

// The function a thread runs, with the argument it was started with.
using ZThreadFunction = uint32_t (*)(void* argument);

// What a new thread is started with; owned by the new thread.
struct ZThreadStartRecord {
  ZThreadFunction function = nullptr;
  void* argument = nullptr;
  CStr threadName;
  bool lowerPriority = false;
};

// The entry of every thread the program creates: names the thread, lowers
// its priority when the record asks, calls the record's function, reports an
// exception that escapes it ("Error", severity 2, trace level 2) with the
// result 0, deletes the record and returns the function's result.
void* StartThreadHelperStub(void* startRecord);

// Creates a thread running function(argument) through StartThreadHelperStub.
// attributes may be null. Returns 0, or the error number when the thread
// could not be created (then *thread names no thread and nothing runs).
int StartNamedThread(const CStr& name, pthread_t* thread, const pthread_attr_t* attributes,
                     ZThreadFunction function, void* argument, bool lowerPriority = false);

// Reports an exception that escaped a thread's work, at trace level 2 with
// severity 2 and the message given: a ZVException as it is (with the frame
// of function added when addFrame), anything else as code 1 "xFailed" raised
// in function, whose details are the exception's text.
void ReportEscapedException(std::exception_ptr escaped, const char* message, const char* function, bool addFrame);

// How threads are created: pthread_create unless a test installs a stand-in
// (to make creation fail, or to count it). Returns the previous function;
// null restores pthread_create.
using ZThreadCreateFunction = int (*)(pthread_t* thread, const pthread_attr_t* attributes,
                                      void* (*entry)(void*), void* argument);
ZThreadCreateFunction SetThreadCreateFunction(ZThreadCreateFunction create);

// How many nice steps a thread started with lowerPriority sits below the
// thread that started it (the "one step below normal" priority).
inline constexpr int kLowerPriorityNiceSteps = 1;

class AsyncThread {
 public:
  explicit AsyncThread(const char* threadName) : threadName_(threadName) {}
  AsyncThread(const AsyncThread&) = delete;
  AsyncThread& operator=(const AsyncThread&) = delete;

  // Sets the exit request when the thread runs and joins it when it was
  // created. The subclass's members are gone by now: a subclass whose body
  // uses them calls Stop in its own destructor.
  virtual ~AsyncThread();

  // Sets the exit request. A subclass whose body waits on something else
  // (a semaphore, a socket) extends it to wake the body.
  virtual void RequestExit();

  // Starts the thread unless it runs already (true then, nothing done). A
  // thread whose body has ended is joined before the new one starts. When
  // the thread cannot be created, the failure is reported at trace level 2,
  // running and joinable are left clear and the answer is false.
  bool Start(bool lowerPriority = false);

  // RequestExit, then joins the thread when one was created. Called on the
  // thread itself it cannot join: it detaches the thread instead.
  void Stop();

  bool IsRunning() const { return running_.load(); }
  bool IsExitRequested() const { return exitRequested_.load(); }
  bool IsJoinable() const { return joinable_.load(); }
  const CStr& GetThreadName() const { return threadName_; }

 protected:
  // The thread body; every subclass implements it.
  virtual void ExecuteAsyncThread() = 0;

 private:
  // The function of the start record: runs ExecuteAsyncThread, reports an
  // exception that escapes it ("Background operation failed"), and clears
  // running in every case.
  static uint32_t RunThreadBody(void* argument);
  // Joins (or, on the thread itself, detaches) a created thread and clears
  // joinable. Called with lifecycleLock_ held.
  void JoinIfJoinable();

  std::atomic<bool> running_{false};
  std::atomic<bool> exitRequested_{false};
  std::atomic<bool> joinable_{false};
  pthread_t thread_{};
  CStr threadName_;
  // Serialises Start, Stop and the destructor over thread_ and joinable_.
  std::mutex lifecycleLock_;
};
