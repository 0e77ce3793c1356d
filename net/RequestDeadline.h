// RequestDeadline: a bound on how long the storage may keep one caller
// waiting without moving a byte.
//
// A caller that must not hang when the storage stops answering (the network
// drive, whose programs wait in the kernel) opens a RequestDeadline on its
// thread around its storage calls. While it lives, every request that thread
// makes through ZorvikHTTP, every retry and every pause between retries ends
// once no byte has moved for the bound, or at once when the caller's
// cancellation test says so; the request then fails with 55 "xSocketTimeout"
// (a network error, as a stall is) or 37 "xOperationAborted" (cancelled).
// Bytes moving in either direction restart the bound, so a long transfer on
// a slow but working link is never cut. The bound runs from the scope's
// start: a caller that first waits for a lock another caller holds while its
// request stalls (LockWithin, WaitWithin) fails when its own bound passes.
//
// Callers of one storage may share a StorageOutage: once a request of one of
// them has met its bound without an answer, or has used up its retries
// without one (a storage that accepts connections and never answers makes
// each try end at its own stall limit, long before a bound of minutes), the
// others' requests fail at once, and their waits for locks end after a
// moment, until a request gets an answer again. To see the end of the
// outage, one request at a time goes as a probe, at most one every
// kProbeIntervalMs, and waits for its answer as long as its caller's bound
// allows: a storage that answers slowly ends the outage. The others fail at
// once meanwhile, so no caller waits behind the probe.

// Scopes nest (the innermost one's bound counts; a cancellation of any of
// them cancels) and belong to the thread that made them; a thread without
// one is unbounded as before.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// Whether one storage answers, as the bounded requests of its callers see
// it. States: answering -> out (a request met its bound unanswered) ->
// answering (a request got an answer). Thread-safe; lives as long as the
// scopes that name it.
class StorageOutage {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int64_t kProbeIntervalMs = 5000;

  // probeIntervalMs: a seam of tests (0: a probe whenever none is under way).
  explicit StorageOutage(int64_t probeIntervalMs = kProbeIntervalMs) : probeIntervalMs_(probeIntervalMs) {}
  void SetProbeIntervalMs(int64_t ms) { probeIntervalMs_.store(ms); }

  bool IsOut() const { return out_.load(); }
  // Whether a request may go now: always while the storage answers; while
  // it is out, only as the probe (*probe then true): none under way and the
  // last one ended the probe interval ago or more.
  bool Admit(bool* probe);
  void EndProbe();
  void Answered() { out_.store(false); }
  void BoundMet();

 private:
  std::atomic<int64_t> probeIntervalMs_;
  std::mutex lock_;
  std::atomic<bool> out_{false};
  bool probing_ = false;         // guarded by lock_
  Clock::time_point lastProbe_;  // guarded by lock_: when the outage began or the last probe ended
};

class RequestDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a wait for a lock lasts while the storage is out.
  static constexpr int64_t kOutageWaitMs = 250;

  // bound: the longest stall; cancelled (may be empty): asked about once a
  // second while a request waits; outage (may be null): shared with the
  // other callers of the same storage.
  RequestDeadline(Clock::duration bound, std::function<bool()> cancelled = nullptr, StorageOutage* outage = nullptr);
  ~RequestDeadline();
  RequestDeadline(const RequestDeadline&) = delete;
  RequestDeadline& operator=(const RequestDeadline&) = delete;

  // The thread's innermost scope, or null.
  static RequestDeadline* Current();
  // Throws as described above when the thread's scope has run out; nothing
  // without a scope.
  static void CheckCurrent();
  // The milliseconds the thread's scope has left (0 once it has run out),
  // or def when there is no scope.
  static int64_t RemainingMs(int64_t def);

  // A seam of tests: the stall limits and the pauses between retries of
  // the scope's requests (seconds and milliseconds that are the same for
  // every caller) are divided by divisor, so that a test sees a storage
  // that never answers use up every retry in moments. The bound and what is
  // decided on it stay as they are.
  void SetTimeDivisor(int32_t divisor) { timeDivisor_ = std::max<int32_t>(1, divisor); }
  // A request's stall limit in whole seconds (at least 1), and a pause, as
  // the thread's scope scales them (unchanged without a scope).
  static int32_t StallSeconds(int32_t seconds);
  static int64_t PauseMs(int64_t ms);

  // One storage request of the thread, for its run: checks the scope, and
  // with a shared outage fails at once (55) while the storage is out and
  // another request probes it.
  class Request {
   public:
    Request();
    ~Request();
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

   private:
    RequestDeadline* scope_ = nullptr;
    bool probe_ = false;
  };
  // The storage answered the thread's request (any status).
  static void NoteAnswer();

  // The tries of one request with its retries, for their run. When the
  // last try the retries allow has failed with a network error and no try
  // got an answer, GaveUp tells the shared outage: the storage does not
  // answer (a try refused because of the outage does not count as one).
  class Retries {
   public:
    Retries();
    Retries(const Retries&) = delete;
    Retries& operator=(const Retries&) = delete;
    void GaveUp();

   private:
    RequestDeadline* scope_;
    uint64_t answers_ = 0;
  };

  // Locks a timed lockable within the thread's bound (without a scope: an
  // ordinary lock); throws as CheckCurrent does when the bound passes first,
  // and 55 after a short wait while the storage is out.
  template <class Lockable>
  static void LockWithin(Lockable& lockable);
  // Waits on a condition variable until ready() within the same limits.
  template <class Predicate>
  static void WaitWithin(std::condition_variable& wake, std::unique_lock<std::mutex>& held, Predicate ready);

  // Bytes moved: the bound starts again.
  void Progress();
  // Whether the bound has passed or the caller cancelled.
  bool Expired();
  bool Cancelled();
  void Check();

 private:
  static constexpr int64_t kWaitSliceMs = 100;
  // Throws when a wait that began at started should end (bound, cancel or
  // outage); nothing without a scope.
  static void CheckWait(Clock::time_point started);

  Clock::duration bound_;
  std::function<bool()> cancelled_;
  StorageOutage* outage_;
  std::atomic<Clock::rep> lastProgress_;
  bool awaitingAnswer_ = false;  // a request of this scope went unanswered so far
  bool inRequest_ = false;       // a request of this scope is under way
  bool lastTryWent_ = false;     // the last request of this scope was let through to the storage
  uint64_t answers_ = 0;         // answers this scope's requests got
  int32_t timeDivisor_ = 1;
  RequestDeadline* outer_;
};

template <class Lockable>
void RequestDeadline::LockWithin(Lockable& lockable) {
  if (Current() == nullptr) {
    lockable.lock();
    return;
  }
  const Clock::time_point started = Clock::now();
  while (!lockable.try_lock_for(std::chrono::milliseconds(kWaitSliceMs))) CheckWait(started);
}

template <class Predicate>
void RequestDeadline::WaitWithin(std::condition_variable& wake, std::unique_lock<std::mutex>& held,
                                 Predicate ready) {
  if (Current() == nullptr) {
    wake.wait(held, ready);
    return;
  }
  const Clock::time_point started = Clock::now();
  while (!wake.wait_for(held, std::chrono::milliseconds(kWaitSliceMs), ready)) CheckWait(started);
}
