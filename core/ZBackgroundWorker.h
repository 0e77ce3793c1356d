// ZBackgroundWorker<T>: the program's job-queue thread.
//
// Work that must not run on the caller's thread (mounting and unmounting
// online disks, delivering change notifications to observers) is queued as
// jobs of type T and run one at a time, oldest first, on the worker's own
// thread by the subclass's DoWork; the worker deletes each job after it ran.
// T is a list element: it carries the link pair `prev` and `next`.
//
// A caller that holds its own lock can make sure that what it queued has run
// before it goes on: WaitIdle pauses queueing by other threads, waits until
// the worker finds its queue empty (at most the idle wait limit, 60 s), and
// leaves the pause held until the caller calls EndPause.
//
// A subclass calls Stop in its own destructor: DoWork must not run once the
// subclass is gone.
//
// Invariants:
//   1. Jobs run in the order they were queued, one at a time, each on the
//      worker thread; every job the worker takes is deleted after DoWork,
//      also when DoWork throws (the failure is reported and the worker goes
//      on with the next job).
//   2. The job semaphore is released once per queued job and once per
//      wake-up request (WaitIdle, RequestExit), so it never counts fewer
//      wake-ups than there are queued jobs.
//   3. When WaitIdle answers true, every job queued before the call has run
//      (and been deleted).
//   4. Jobs still queued when the worker is destroyed are deleted without
//      being run.
#pragma once

#include <cxxabi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/AsyncThread.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikList.h"
#include "core/platform/ZorvikSemaphore.h"

// The pause of a job-queue thread: a recursive lock that another thread may
// end (the worker's RequestExit ends a pause its holder never ended).
// Leaving a pause that was ended that way does nothing.
class ZPauseLock {
 public:
  void Enter();
  void Leave();
  // Ends the pause whoever holds it, at any depth.
  void ForceEnd();
  bool IsHeld() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable released_;
  std::thread::id owner_;  // default: nobody
  int32_t depth_ = 0;
};

template <class T>
class ZBackgroundWorker : public AsyncThread {
 public:
  static constexpr std::chrono::milliseconds kIdleWaitLimit{60000};

  explicit ZBackgroundWorker(const char* threadName) : AsyncThread(threadName) {}

  // Asks the thread to exit, joins it, and deletes the jobs still queued.
  ~ZBackgroundWorker() override {
    Stop();
    jobs_.RemoveAll();
  }

  // Sets the exit request, ends a pause that is still held, and wakes the
  // worker.
  void RequestExit() override {
    AsyncThread::RequestExit();
    if (pause_.IsHeld()) pause_.ForceEnd();
    jobSemaphore_.Release(1);
  }

  // Appends the job (taken over) and wakes the worker. Waits while another
  // thread holds the pause; the thread holding it may queue.
  void QueueJob(T* job) {
    pause_.Enter();
    jobs_.Append(job);
    jobSemaphore_.Release(1);
    pause_.Leave();
  }

  // The oldest job, unlinked, or null when the queue is empty.
  T* TakeJob() { return jobs_.RemoveHead(); }

  // Pauses queueing by other threads and waits until the worker has run the
  // job it is running and every job queued before, and found the queue
  // empty. True then (and at once when the thread does not run or ends
  // meanwhile); false when the idle wait limit passed first. In both cases
  // the pause stays held until the caller calls EndPause.
  bool WaitIdle() {
    pause_.Enter();
    if (!IsRunning()) return true;
    const auto deadline = std::chrono::steady_clock::now() + idleWaitLimit_;
    std::unique_lock<std::mutex> hold(workerMutex_);
    if (!workerCondition_.wait_until(hold, deadline, [&] { return !busy_.load() || workerEnded_; })) return false;
    const uint64_t seen = idleReports_;
    jobSemaphore_.Release(1);
    return workerCondition_.wait_until(hold, deadline, [&] { return idleReports_ != seen || workerEnded_; });
  }

  // Ends the pause that WaitIdle began.
  void EndPause() { pause_.Leave(); }

  // Unlinks and deletes the queued jobs the predicate picks (a running job
  // is not queued any more); answers how many went.
  template <class Pred>
  int32_t DropJobsIf(Pred pick) {
    int32_t dropped = 0;
    ZFastMutexLock hold(jobs_.GetLock());
    for (T* job = jobs_.GetHead(); job != nullptr;) {
      T* following = jobs_.Next(job);
      if (pick(*job)) {
        jobs_.Remove(job);
        delete job;
        ++dropped;
      }
      job = following;
    }
    return dropped;
  }

  bool IsPaused() const { return pause_.IsHeld(); }
  bool IsBusy() const { return busy_.load(); }
  int32_t GetQueuedJobCount() const { return jobs_.GetCount(); }

  // The longest WaitIdle waits (60 s unless a test sets it).
  void SetIdleWaitLimit(std::chrono::milliseconds limit) { idleWaitLimit_ = limit; }

 protected:
  // Runs one job on the worker thread; the worker deletes it afterwards.
  virtual void DoWork(T* job) = 0;

  void ExecuteAsyncThread() override {
    {
      std::lock_guard<std::mutex> hold(workerMutex_);
      workerEnded_ = false;
    }
    while (!IsExitRequested()) {
      jobSemaphore_.Wait();
      if (IsExitRequested()) break;
      std::unique_ptr<T> job;
      {
        std::lock_guard<std::mutex> hold(workerMutex_);
        job.reset(TakeJob());
        if (!job) {
          ++idleReports_;
          workerCondition_.notify_all();
          continue;
        }
        busy_.store(true);
      }
      try {
        DoWork(job.get());
      } catch (abi::__forced_unwind&) {
        EndJob();
        throw;
      } catch (...) {
        ReportEscapedException(std::current_exception(), "Error", "ZBackgroundWorker::ExecuteAsyncThread", false);
      }
      job.reset();
      EndJob();
    }
    std::lock_guard<std::mutex> hold(workerMutex_);
    workerEnded_ = true;
    workerCondition_.notify_all();
  }

 private:
  ZorvikList<T, ZFastMutex> jobs_;
  ZorvikSemaphore jobSemaphore_{0, ZorvikSemaphore::kMaximumCount};
  ZPauseLock pause_;
  void EndJob() {
    std::lock_guard<std::mutex> hold(workerMutex_);
    busy_.store(false);
    workerCondition_.notify_all();
  }

  // Set (under workerMutex_) from taking a job until it was run and deleted.
  std::atomic<bool> busy_{false};
  // Guards the worker's look at the queue and the fields below; the condition
  // tells waiters that a job ended, the queue was found empty, or the loop
  // ended.
  std::mutex workerMutex_;
  std::condition_variable workerCondition_;
  // How often the worker found the queue empty, and whether its loop ended.
  uint64_t idleReports_ = 0;
  bool workerEnded_ = false;
  std::chrono::milliseconds idleWaitLimit_{kIdleWaitLimit};
};
