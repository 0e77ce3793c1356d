// Pool of detached worker threads for bursts of short jobs (chunk uploads,
// the local HTTP server's connections, the bulk copier of an online disk).
//
// The owner keeps the jobs in a queue of its own. For each job it queues it
// calls HandOverJob, which starts a worker when no idle one is left unclaimed
// and fewer than maxWorkers run, and releases the work semaphore once. Each worker waits on
// the semaphore and, per wake-up, calls the owner's worker function, which
// takes one job from the owner's queue and runs it. Workers never end on
// their own: StopAll ends them, waiting a bounded time for busy ones.
//
// The semaphore, counters and stop flag are shared with the workers, so a
// worker still busy when StopAll gives up (or when the pool is destroyed)
// finishes its job and then ends without touching freed memory. The owner's
// context must of course outlive any job that uses it.
//
// Invariants:
//   1. runningWorkers counts workers started and not yet ended, until StopAll
//      resets it; it never exceeds maxWorkers through HandOverJob and never
//      goes below 0.
//   2. After StopAll (or the destructor) sets the stop request, no worker
//      calls the worker function again.
//   3. A thread that could not be created leaves the counters unchanged.
//   4. A job never waits for a busy worker while fewer than maxWorkers run:
//      a hand-over counts as served by an idle worker only when that worker
//      is not already claimed by an earlier hand-over whose wake-up it has
//      not taken yet.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/CStr.h"

class WorkerThreadPool {
 public:
  // Takes one job from the owner's queue (the context) and runs it. Called on
  // a worker thread once per wake-up; the queue may be empty then.
  using WorkerFunction = void (*)(void* context);

  // The bounded wait of StopAll: it checks every pollMs and gives up when
  // more than limitMs have passed. Tests inject the clock and the sleep.
  struct StopTiming {
    uint32_t limitMs = 29999;
    uint32_t pollMs = 10;
    std::function<uint64_t()> nowMs;           // a monotonic clock in ms
    std::function<void(uint32_t ms)> sleepMs;  // waits about ms
  };

  // name: the thread name of the workers ("ChunkUploadThreads").
  WorkerThreadPool(WorkerFunction workerFunction, void* context, int32_t maxWorkers, const CStr& name);
  WorkerThreadPool(const WorkerThreadPool&) = delete;
  WorkerThreadPool& operator=(const WorkerThreadPool&) = delete;
  // Asks every worker to end (without waiting for them) and lets go of the
  // shared state; busy workers end after their job.
  ~WorkerThreadPool();

  // Starts one more detached worker and counts it. False, with nothing
  // changed, when the thread cannot be created.
  bool AddWorker();

  // Called by the owner after it queued one job: starts a worker when no idle
  // worker is left unclaimed (invariant 4), fewer than maxWorkers run and no
  // stop was requested, then releases the semaphore once.
  void HandOverJob();

  // Sets the stop request, wakes every running worker, and waits until all
  // have ended or the limit has passed; then resets both counters to 0.
  // Workers still busy keep running detached and end after their job.
  // Returns 0.
  int StopAll();

  void SetStopTiming(const StopTiming& timing);

  int32_t GetIdleWorkers() const;
  int32_t GetRunningWorkers() const;
  // Wake-ups released and not yet taken by a worker.
  int32_t GetPendingWakeUps() const;

 private:
  struct Shared;
  // The loop of one worker; the argument is a heap copy of the shared state
  // pointer, which the worker takes over.
  static uint32_t RunWorker(void* argument);
  static void CountWorkerEnded(Shared& shared);
  bool StartWorker();

  std::shared_ptr<Shared> shared_;
  const int32_t maxWorkers_;
  StopTiming timing_;
};
