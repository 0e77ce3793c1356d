#include "monitor/model/NetworkTester.h"

#include <chrono>
#include <thread>

#include "core/ZorvikTrace.h"
#include "monitor/model/SetupProxyModel.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "net/ZorvikOnlineCheck.h"

NetworkTester::NetworkTester(const CStr& proxyURL, const NetworkTestEnvironment& environment)
    : AsyncThread("NetworkTester"),
      proxyURL_(proxyURL),
      view_(*environment.view),
      probe_(environment.probe),
      timing_(environment.timing) {
  if (!probe_) {
    probe_ = [](const CStr& url, std::unique_ptr<ZVException>* failure) {
      return ZorvikOnlineCheck::CheckNow(url.IsEmpty() ? nullptr : url.c_str(), failure);
    };
  }
  if (!timing_.nowMs) {
    timing_.nowMs = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  if (!timing_.sleepMs) {
    timing_.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  }
}

NetworkTester::~NetworkTester() { Stop(); }

void NetworkTester::RequestExit() {
  AsyncThread::RequestExit();
  std::lock_guard<std::mutex> hold(wakeLock_);
  wake_.notify_all();
}

bool NetworkTester::TestNetwork(ZVMSetupWizard& wizard, CStr& networkTestError,
                                const NetworkTestEnvironment& environment, CStr* reason) {
  NetworkTester tester(wizard.proxyURL, environment);
  const bool passed = tester.RunModal();
  if (reason != nullptr) reason->Empty();
  if (const ZVException* failure = tester.GetFailure(); failure != nullptr) {
    networkTestError = ScrubConnectionError(ZVException::GetDescription(0, failure, kConnectionTestFailed),
                                            wizard.proxyURL);
    ZTRACE(3, "%s", networkTestError.c_str());
    if (reason != nullptr) {
      const CStr& message = failure->GetErrorDetails().IsEmpty() ? failure->GetCodeString() : failure->GetErrorDetails();
      *reason = ScrubConnectionError(message, wizard.proxyURL);
    }
  }
  return passed;
}

bool NetworkTester::RunModal() {
  testRequested_.store(true);
  if (!Start()) {
    failure_ = std::make_unique<ZVException>(ZVCode::xFailed, __FILE__, __LINE__, "NetworkTester::RunModal",
                                             "xFailed", nullptr, CStr("The network test could not be started"));
    return false;
  }
  const int64_t started = timing_.nowMs();
  while (!testDone_.load(std::memory_order_acquire)) {
    view_.YieldToToolkit();
    timing_.sleepMs(kPollMs);
    while (timing_.nowMs() - started >= (ticks_ + 1) * kTimerMs) OnTimer();
  }
  if (progressShown_) view_.CloseProgress();
  progressShown_ = false;
  Stop();
  return result_.load();
}

void NetworkTester::OnTimer() {
  ++ticks_;
  if (!progressShown_) {
    view_.ShowProgress(kNetworkTestTitle, kNetworkTestMessage);
    progressShown_ = true;
  }
  view_.PulseProgress();
}

void NetworkTester::ExecuteAsyncThread() {
  while (!IsExitRequested()) {
    if (testRequested_.exchange(false)) {
      failure_.reset();
      std::unique_ptr<ZVException> failure;
      bool reached = false;
      try {
        reached = probe_(proxyURL_, &failure);
      } catch (ZVException& e) {
        failure = std::make_unique<ZVException>(e);
      }
      if (!reached && failure == nullptr) {
        failure = std::make_unique<ZVException>(ZVCode::xFailed, __FILE__, __LINE__,
                                                "NetworkTester::ExecuteAsyncThread", "xFailed", nullptr,
                                                CStr("The online check was not reached"));
      }
      failure_ = reached ? nullptr : std::move(failure);
      result_.store(reached);
      testDone_.store(true, std::memory_order_release);
    }
    std::unique_lock<std::mutex> hold(wakeLock_);
    wake_.wait_for(hold, std::chrono::milliseconds(kPollMs), [this] { return IsExitRequested(); });
  }
}
