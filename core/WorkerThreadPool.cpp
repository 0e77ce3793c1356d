#include "core/WorkerThreadPool.h"

#include <pthread.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/AsyncThread.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikSemaphore.h"

struct WorkerThreadPool::Shared {
  Shared(WorkerFunction function, void* ownerContext, const CStr& threadName)
      : workerFunction(function), context(ownerContext), name(threadName) {}

  ZorvikSemaphore semaphore{0, ZorvikSemaphore::kMaximumCount};
  const WorkerFunction workerFunction;
  void* const context;
  std::atomic<int32_t> idleWorkers{0};
  // Idle workers no hand-over has claimed yet: each worker adds one before
  // it waits, each hand-over takes one. At 0 or below every idle worker is
  // already spoken for by a queued job (invariant 4).
  std::atomic<int32_t> spareWorkers{0};
  std::atomic<int32_t> runningWorkers{0};
  std::atomic<bool> stopRequested{false};
  const CStr name;
};

namespace {

uint64_t SteadyMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void SleepMilliseconds(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

WorkerThreadPool::WorkerThreadPool(WorkerFunction workerFunction, void* context, int32_t maxWorkers,
                                   const CStr& name)
    : shared_(std::make_shared<Shared>(workerFunction, context, name)), maxWorkers_(maxWorkers) {
  timing_.nowMs = SteadyMilliseconds;
  timing_.sleepMs = SleepMilliseconds;
}

WorkerThreadPool::~WorkerThreadPool() {
  shared_->stopRequested.store(true);
  const int32_t running = shared_->runningWorkers.load();
  if (running > 0) shared_->semaphore.Release(running);
}

void WorkerThreadPool::SetStopTiming(const StopTiming& timing) {
  timing_.limitMs = timing.limitMs;
  timing_.pollMs = timing.pollMs;
  timing_.nowMs = timing.nowMs ? timing.nowMs : SteadyMilliseconds;
  timing_.sleepMs = timing.sleepMs ? timing.sleepMs : SleepMilliseconds;
}

int32_t WorkerThreadPool::GetIdleWorkers() const { return shared_->idleWorkers.load(); }
int32_t WorkerThreadPool::GetRunningWorkers() const { return shared_->runningWorkers.load(); }
int32_t WorkerThreadPool::GetPendingWakeUps() const { return shared_->semaphore.GetCount(); }

bool WorkerThreadPool::AddWorker() {
  shared_->runningWorkers.fetch_add(1);
  if (StartWorker()) return true;
  CountWorkerEnded(*shared_);
  return false;
}

void WorkerThreadPool::HandOverJob() {
  Shared& shared = *shared_;
  const int32_t spare = shared.spareWorkers.fetch_sub(1);
  if (spare <= 0 && !shared.stopRequested.load()) {
    // Reserve the worker's place before starting it, so that concurrent
    // hand-overs never start more than maxWorkers.
    int32_t running = shared.runningWorkers.load();
    while (running < maxWorkers_) {
      if (shared.runningWorkers.compare_exchange_weak(running, running + 1)) {
        if (!StartWorker()) CountWorkerEnded(shared);
        break;
      }
    }
  }
  shared.semaphore.Release(1);
}

int WorkerThreadPool::StopAll() {
  Shared& shared = *shared_;
  const int32_t running = shared.runningWorkers.load();
  // Set before the wake-ups, so every worker woken by them sees it.
  shared.stopRequested.store(true);
  if (running > 0) shared.semaphore.Release(running);
  const uint64_t start = timing_.nowMs();
  while (shared.runningWorkers.load() > 0 && timing_.nowMs() - start <= timing_.limitMs) {
    timing_.sleepMs(timing_.pollMs);
  }
  shared.idleWorkers.store(0);
  shared.spareWorkers.store(0);
  shared.runningWorkers.store(0);
  return 0;
}

bool WorkerThreadPool::StartWorker() {
  auto* holder = new std::shared_ptr<Shared>(shared_);
  pthread_t thread;
  const int error = StartNamedThread(shared_->name, &thread, nullptr, RunWorker, holder);
  if (error != 0) {
    delete holder;
    ZTRACE(2, "Could not create worker thread \"%!\": %s (%d)", shared_->name, std::strerror(error), error);
    return false;
  }
  pthread_detach(thread);
  return true;
}

void WorkerThreadPool::CountWorkerEnded(Shared& shared) {
  // After StopAll has reset the count, a late worker leaves it at 0.
  int32_t running = shared.runningWorkers.load();
  while (running > 0 && !shared.runningWorkers.compare_exchange_weak(running, running - 1)) {
  }
}

uint32_t WorkerThreadPool::RunWorker(void* argument) {
  std::shared_ptr<Shared> shared;
  {
    auto* holder = static_cast<std::shared_ptr<Shared>*>(argument);
    shared = std::move(*holder);
    delete holder;
  }
  struct EndCount {
    Shared& shared;
    ~EndCount() { CountWorkerEnded(shared); }
  } endCount{*shared};
  for (;;) {
    if (shared->stopRequested.load()) return 0;
    shared->idleWorkers.fetch_add(1);
    shared->spareWorkers.fetch_add(1);
    shared->semaphore.Wait();
    shared->idleWorkers.fetch_sub(1);
    if (shared->stopRequested.load()) return 0;
    shared->workerFunction(shared->context);
  }
}
