// NetworkTester: the setup wizard's connection test. One online-check probe
// runs on the worker thread "NetworkTester" while the GUI thread keeps the
// toolkit going; a test still running after a second shows a pulsing
// progress dialog, pulsed once a second. TestNetwork is the only entry point;
// a tester lives for one test.
//
// Seams: the probe (ZorvikOnlineCheck::CheckNow by default), the clock and
// sleep of the GUI thread's 50 ms poll and 1 s timer, and the view that
// yields to the toolkit and shows the progress dialog (WxNetworkTestView in
// monitor/wizard/).
//
// Threads and invariants:
//   1. The worker writes failure_ and result_, then testDone_ with release;
//      the GUI thread reads testDone_ with acquire before it reads either.
//   2. testRequested_ is set by the GUI thread before the worker starts and
//      cleared by the worker when it takes the request.
//   3. The worker is joined before RunModal returns, on every path, and the
//      destructor joins it again should RunModal not have run to its end.
//   4. The progress dialog is shown only from the timer (after a second)
//      and closed before RunModal returns.
#ifndef ZORVIK_MONITOR_MODEL_NETWORKTESTER_H
#define ZORVIK_MONITOR_MODEL_NETWORKTESTER_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/ZVException.h"

class ZVMSetupWizard;

// What the person sees while the test runs.
class INetworkTestView {
 public:
  virtual ~INetworkTestView() = default;
  // Handles pending toolkit events with input to every window but the
  // progress dialog blocked.
  virtual void YieldToToolkit() = 0;
  // The pulsing progress dialog (range 10, application-modal).
  virtual void ShowProgress(const char* title, const char* message) = 0;
  virtual void PulseProgress() = 0;
  virtual void CloseProgress() = 0;
};

// One probe through proxyURL (empty: none); false with failure set when the
// online-check service was not reached.
using NetworkProbe = std::function<bool(const CStr& proxyURL, std::unique_ptr<ZVException>* failure)>;

// The GUI thread's clock (milliseconds, monotonic) and sleep.
struct NetworkTestTiming {
  std::function<int64_t()> nowMs;
  std::function<void(uint32_t ms)> sleepMs;
};

// What a test runs with; empty members take the real probe and clock.
struct NetworkTestEnvironment {
  INetworkTestView* view = nullptr;  // required
  NetworkProbe probe;
  NetworkTestTiming timing;
};

inline constexpr const char* kNetworkTestTitle = "Checking Network Connection";
inline constexpr const char* kNetworkTestMessage = "Zorvik Server Dazived is checking your network connection...";
inline constexpr const char* kConnectionTestFailed = "Connection Test Failed";

class NetworkTester : public AsyncThread {
 public:
  static constexpr uint32_t kPollMs = 50;
  static constexpr int64_t kTimerMs = 1000;

  NetworkTester(const CStr& proxyURL, const NetworkTestEnvironment& environment);
  ~NetworkTester() override;

  // Tests the wizard's proxyURL; whether the service was reached. A failure's
  // description, with its credentials removed, replaces networkTestError;
  // a pass leaves it as it was. reason, when given, gets the failure's own
  // message in a line (its details, else its code), cleaned the same way,
  // and is emptied by a pass.
  static bool TestNetwork(ZVMSetupWizard& wizard, CStr& networkTestError, const NetworkTestEnvironment& environment,
                          CStr* reason = nullptr);

  // Runs the test on the worker while polling; the result.
  bool RunModal();
  // The failure of the probe, after RunModal (null after a pass).
  const ZVException* GetFailure() const { return failure_.get(); }
  // Timer ticks RunModal saw (each pulses the progress dialog).
  int GetTimerTicks() const { return ticks_; }

  void RequestExit() override;

 protected:
  void ExecuteAsyncThread() override;

 private:
  void OnTimer();

  CStr proxyURL_;
  INetworkTestView& view_;
  NetworkProbe probe_;
  NetworkTestTiming timing_;
  std::atomic<bool> testRequested_{false};
  std::atomic<bool> testDone_{false};
  std::atomic<bool> result_{false};
  std::unique_ptr<ZVException> failure_;  // published by testDone_
  std::mutex wakeLock_;                   // guards nothing but the worker's wait
  std::condition_variable wake_;
  bool progressShown_ = false;  // GUI thread only
  int ticks_ = 0;               // GUI thread only
};

#endif  // ZORVIK_MONITOR_MODEL_NETWORKTESTER_H
