// LongCallRunner: one long manager call on a worker thread, so that the
// window keeps painting while the service works (listings that may take
// twenty minutes, writing the logs out).
//
// The GUI thread starts a call with Start; the call runs on a thread of its
// own and its outcome (nothing, or the ZVException it raised) comes back to
// the GUI thread through the post function, where the done function runs.
// Cancel abandons the wait: the GUI goes on at once, the call keeps running
// until it returns by itself, and its outcome is then dropped (done never
// runs). What the call fills lives in the closures, so a late result is
// released by the worker's closure, never read.
//
// Invariants:
//   1. At most one call is current (IsBusy); Start refuses a second one.
//   2. done runs at most once, on the GUI thread, and only for the current,
//      uncancelled call.
//   3. Every worker is joined: by the GUI thread when its finished message
//      arrives, or by Shutdown (and the destructor), which wait for running
//      calls. No thread is ever detached.
//   4. A finished message that arrives after Shutdown, or after the runner
//      is gone, does nothing.
//   5. With an interrupt function, Shutdown does not wait for a call to end
//      by itself: it interrupts the running calls, again every
//      kInterruptRepeat while one still runs (a call may begin its exchange
//      just after an interrupt), and joins each worker once its call ended.
//
// Threads: Start, Cancel, IsBusy, Shutdown and the destructor on the GUI
// thread only; interrupt is called on it too, and must be safe beside the
// calls it ends; post must be callable from any thread and must run what it
// is given on the GUI thread, later (never inside post).
#ifndef ZORVIK_MONITOR_MODEL_LONGCALLRUNNER_H
#define ZORVIK_MONITOR_MODEL_LONGCALLRUNNER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/ZVException.h"

class LongCallRunner {
 public:
  using Call = std::function<void()>;
  // failure: null when the call returned normally.
  using Done = std::function<void(const ZVException* failure)>;
  using Post = std::function<void(std::function<void()>)>;
  // Makes the calls in progress return soon with a failure; any thread.
  using Interrupt = std::function<void()>;

  static constexpr std::chrono::milliseconds kInterruptRepeat{1000};

  // interrupt may be empty: Shutdown then waits for the calls to end.
  explicit LongCallRunner(Post post, Interrupt interrupt = nullptr);
  // Shutdown.
  ~LongCallRunner();
  LongCallRunner(const LongCallRunner&) = delete;
  LongCallRunner& operator=(const LongCallRunner&) = delete;

  // Runs call on a new worker; done follows on the GUI thread. False (and
  // nothing started) while a call is current or after Shutdown.
  bool Start(Call call, Done done);
  // Abandons the current call: done will not run; the worker is joined once
  // the call returns. Nothing without a current call.
  void Cancel();
  bool IsBusy() const { return current_ != 0; }
  // Cancels and waits for every worker (running calls included) to end,
  // interrupting the running calls when the runner has an interrupt.
  void Shutdown();
  // Workers not yet joined (the current one and abandoned ones).
  size_t WorkerCount() const { return workers_.size(); }

 private:
  struct Outcome {
    bool failed = false;
    std::unique_ptr<ZVException> failure;
  };
  // What the posted messages reach; cleared by Shutdown. Read and written
  // on the GUI thread only (the workers just carry it).
  struct Link {
    LongCallRunner* runner = nullptr;
  };
  // How many calls still run; shared with the workers, which count down
  // when their call has returned.
  struct Running {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;  // guarded by lock
  };
  // GUI thread: the worker id has finished.
  void OnFinished(uint64_t id, std::shared_ptr<Outcome> outcome);

  Post post_;
  Interrupt interrupt_;
  std::shared_ptr<Link> link_;
  std::shared_ptr<Running> running_;
  // GUI thread only.
  std::map<uint64_t, std::thread> workers_;
  std::map<uint64_t, Done> pending_;
  uint64_t current_ = 0;
  uint64_t nextId_ = 0;
  bool shutDown_ = false;
};

#endif  // ZORVIK_MONITOR_MODEL_LONGCALLRUNNER_H
