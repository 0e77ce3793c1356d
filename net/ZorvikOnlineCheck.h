// ZorvikOnlineCheck: can this machine reach the maker's services right now?
//
// A probe fetches "/check.txt" over HTTPS from the online-check host (a
// setting) and compares the reply with "OK". One shared instance answers for
// the whole process (GetShared, made on first use); CheckNow makes a
// short-lived one to test a proxy of the caller's choice without touching the
// shared state.
//
// The HTTP client marks the shared instance offline after every transport
// failure (MarkOffline). While offline, a background thread
// "ZV_ONLINE_CHECK_THREAD" probes about every 5 s and ends as soon as a probe
// succeeds; it is started only then, never at start-up.
//
// States: offline (the initial state) and online.
//   offline -> online: a successful probe (IsOnline, CheckOnlineStatus
//     through IsOnline, or the background thread).
//   online -> offline: a failing probe of IsOnline or of the thread, or
//     MarkOffline.
//
// Invariants:
//   1. Probes of one instance never overlap (the probe lock, this object's
//      ZFastMutex, is held for the whole request).
//   2. lastOnlineTime is stamped only by IsOnline's own successful probe; an
//      online state is trusted without probing for at most 1800 s after it.
//   3. The background thread runs only while the state is offline (it ends
//      after the probe that finds the state online) and ends within one wait
//      step (250 ms) of a stop request during its wait; a running probe is
//      cancelled at the next progress call of the request.
//   4. A probe never throws: failures come back as false and, when asked, as
//      a copy of the exception.
//
// Threads: any thread may call IsOnline; online, lastOnlineTime and
// probeFinished are atomics, the proxy and the last error are lock-guarded.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZVException.h"
#include "net/ZorvikHTTP.h"

// The online check's view of time; tests replace it.
struct ZorvikOnlineCheckTiming {
  std::function<int64_t()> nowSeconds;       // Unix seconds
  std::function<void(uint32_t ms)> sleepMs;  // waits about ms
};

class ZorvikOnlineCheck : public ZFastMutex, public AsyncThread {
 public:
  static constexpr const char* kDefaultOnlineCheckHost = "check.zorvik.com";
  static constexpr const char* kCheckDocument = "/check.txt";
  static constexpr int32_t kProbeTimeout = 20;          // stall limit of a probe, seconds
  static constexpr int64_t kOnlineTrustSeconds = 1800;  // how long IsOnline trusts a success
  static constexpr int32_t kProbeIntervalSeconds = 5;   // from probe start to probe start
  static constexpr uint32_t kWaitStepMs = 250;          // the thread checks for a stop this often
  static constexpr uint32_t kBusyProbePauseMs = 3;

  ZorvikOnlineCheck();
  // Stops the background thread (joining it) before the members go.
  ~ZorvikOnlineCheck() override;

  // The process's instance, made on first use without a thread. A static
  // object whose threads ask it must call this before it is itself made
  // (its constructor does), so the check is destroyed after it at exit.
  static ZorvikOnlineCheck& GetShared();

  // The online-check host setting ("name" or "name:port"); process-wide.
  static void SetOnlineCheckHost(const CStr& host);
  static CStr GetOnlineCheckHost();

  // The proxy URL of the probes of IsOnline and of the thread; empty: none.
  void SetProxyServer(const char* proxyURL);
  CStr GetProxyServer();

  // One probe through the given proxy URL (null: none). On failure, when
  // error is given, its exception is replaced by a copy of the failure; on
  // success error is left as it was.
  bool CheckOnlineStatus(const char* proxyURL, std::unique_ptr<ZVException>* error);

  // The state for callers. With useCache: offline answers false at once
  // (starting the thread when it is not running); online answers true
  // without probing within 1800 s of the last stamped success. Otherwise it
  // probes, stores the result, stamps a success and starts the thread on a
  // failure. Without useCache while offline with the thread running it
  // probes once itself, without stamping and without starting anything.
  bool IsOnline(bool useCache, std::unique_ptr<ZVException>* error);

  // A probe through proxyURL on a temporary instance; the shared one is not
  // touched.
  static bool CheckNow(const char* proxyURL, std::unique_ptr<ZVException>* error);

  // After a transport failure: offline, lastOnlineTime 0, and the thread
  // started (at lowered priority) when it is not running.
  void MarkOffline();

  // A copy of the background thread's latest failure, or null.
  std::unique_ptr<ZVException> CopyLastOnlineException();

  bool GetOnlineState() const { return online_.load(); }
  int64_t GetLastOnlineTime() const { return lastOnlineTime_.load(); }

  // Replaces the clock and the sleep (null members keep the current ones).
  // Call while no probe and no thread runs.
  void SetTiming(const ZorvikOnlineCheckTiming& timing);

 protected:
  void ExecuteAsyncThread() override;

 private:
  void StartProber();
  static void OnProbeIdle(void* self);

  std::atomic<int64_t> lastOnlineTime_{0};
  std::atomic<bool> online_{false};
  std::mutex errorLock_;  // guards lastError_
  std::unique_ptr<ZVException> lastError_;
  std::atomic<bool> probeFinished_{true};
  ZFastMutex proxyLock_;  // guards proxyURL_
  CStr proxyURL_;
  ZorvikHTTP http_;
  ZorvikOnlineCheckTiming timing_;
};
