#include "monitor/model/ZVMAsyncServiceConnection.h"

#include <chrono>
#include <ctime>

#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "core/ZorvikTrace.h"
#include "monitor/model/ZVMServiceConnection.h"
#include "service/ZVHelloProof.h"
#include "service/ZVManagerProxy.h"

namespace {

// 110 anywhere in the chain: another monitor took the manager.
bool IsDisplacement(const ZVException& e) { return e.FindCode(ZVCode::xBadObjectHandle) != nullptr; }

// The codes that end the connection.
bool IsConnectionLoss(const ZVException& e) {
  const int32_t code = e.GetCode();
  return code == ZVCode::xServiceTransport || code == ZVCode::xMethodCallBeforeHello ||
         code == ZVCode::xGatewayTransport;
}

}  // namespace

ZVMAsyncServiceConnection::ZVMAsyncServiceConnection(ZVMServiceConnection& owner, Options options)
    : AsyncThread("ZVMAsyncServiceConnection"), owner_(owner), options_(std::move(options)) {}

ZVMAsyncServiceConnection::~ZVMAsyncServiceConnection() { Halt(); }

int64_t ZVMAsyncServiceConnection::Now() const {
  return options_.clock ? options_.clock() : static_cast<int64_t>(std::time(nullptr));
}

bool ZVMAsyncServiceConnection::Launch() {
  if (options_.manualStepping) {
    manualExit_.store(false);
    manualRunning_.store(true);
    return true;
  }
  return Start();
}

void ZVMAsyncServiceConnection::Halt() {
  if (options_.manualStepping) {
    RequestExit();
    manualRunning_.store(false);
    return;
  }
  Stop();
}

bool ZVMAsyncServiceConnection::IsActive() const {
  return options_.manualStepping ? manualRunning_.load() : IsRunning();
}

bool ZVMAsyncServiceConnection::ExitRequested() const {
  return options_.manualStepping ? manualExit_.load() : IsExitRequested();
}

void ZVMAsyncServiceConnection::RequestExit() {
  if (options_.manualStepping) manualExit_.store(true);
  AsyncThread::RequestExit();
  std::lock_guard<std::mutex> hold(waitLock_);
  waitSignal_.notify_all();
}

void ZVMAsyncServiceConnection::SetState(int32_t state) {
  if (!IsActive()) {
    ZV_THROW(xFailed, "%s", "Attempt to set state when async service connection not running.");
  }
  const int32_t old = state_.exchange(state);
  ZTRACE(4, "Async service connection state %d -> %d", old, state);
  if (state == kStatePoll) lastPollTime_.store(Now());
}

void ZVMAsyncServiceConnection::Wake() {
  std::lock_guard<std::mutex> hold(waitLock_);
  ++semaphoreCount_;
  waitSignal_.notify_all();
}

void ZVMAsyncServiceConnection::SetServiceKey(const CStr& key) {
  std::lock_guard<std::mutex> hold(keyLock_);
  serviceKey_ = key;
}

void ZVMAsyncServiceConnection::SetVerifier(const std::optional<Verifier>& verifier) {
  std::lock_guard<std::mutex> hold(keyLock_);
  verifier_ = verifier;
}

void ZVMAsyncServiceConnection::SetServiceKeyForAccount(ServiceKeyForAccount keyForAccount) {
  std::lock_guard<std::mutex> hold(keyLock_);
  keyForAccount_ = std::move(keyForAccount);
}

CStr ZVMAsyncServiceConnection::GetAccount() const {
  std::lock_guard<std::mutex> hold(keyLock_);
  return account_;
}

std::unique_ptr<ZVException> ZVMAsyncServiceConnection::CopyKeptException() const {
  std::lock_guard<std::mutex> hold(keyLock_);
  return keptException_ == nullptr ? nullptr : std::make_unique<ZVException>(*keptException_);
}

void ZVMAsyncServiceConnection::ExecuteAsyncThread() {
  ZTRACE(4, "%s", "Async service connection started");
  while (!ExitRequested()) {
    try {
      while (!ExitRequested()) Wait(Step());
    } catch (ZVException& e) {
      ZREPORT(2, 2, e, "%s", "Uncaught ZVException in async service connection");
      Wait({false, kIdleWait});
    } catch (...) {
      ZTRACE(2, "%s", "Uncaught exception in async service connection");
      Wait({false, kIdleWait});
    }
  }
  ZTRACE(4, "%s", "Async service connection stopped");
}

void ZVMAsyncServiceConnection::Wait(const StepWait& wait) {
  if (wait.milliseconds <= 0) return;
  std::unique_lock<std::mutex> hold(waitLock_);
  const auto limit = std::chrono::milliseconds(wait.milliseconds);
  if (!wait.onSemaphore) {
    // Idling: only the exit request cuts it short; a wake-up is kept for
    // the poll it was meant for.
    waitSignal_.wait_for(hold, limit, [&] { return ExitRequested(); });
    return;
  }
  if (waitSignal_.wait_for(hold, limit, [&] { return semaphoreCount_ > 0 || ExitRequested(); }) &&
      semaphoreCount_ > 0) {
    --semaphoreCount_;
  }
}

ZVMAsyncServiceConnection::StepWait ZVMAsyncServiceConnection::Step() {
  if (ExitRequested()) return {};
  switch (state_.load()) {
    case kStateHello:
      return {false, SayHello()};
    case kStatePoll: {
      Poll();
      const uint32_t interval = pollInterval_.load();
      lastWait_.store(interval);
      return {true, static_cast<int32_t>(interval)};
    }
    default:
      return {false, kIdleWait};
  }
}

void ZVMAsyncServiceConnection::ProvenHello(ZXRTransport& transport, const ServiceKeyForAccount& keyFor,
                                            const VerifierForAccount& verifierFor) {
  ZVHelloProof::MonitorExchange exchange;
  ZXRMethodCall nonceCall("GetHelloNonce");
  exchange.AddRequest(nonceCall);
  nonceCall.Finish();
  ZXRMethodResponse nonceReply;
  transport.Perform(nonceCall, nonceReply, kHelloTimeout);
  exchange.ReadAnswer(nonceReply);
  const CStr key = keyFor(exchange.GetAccount());

  ZXRMethodCall hello("Hello");
  hello.AddParam("name", kProductName);
  hello.AddIntParam("major", kMajor);
  hello.AddIntParam("minor", kMinor);
  // Without the password the service asks for, "Hello" goes without the
  // exchange: the service refuses it and the person is asked.
  const std::optional<Verifier> verifier =
      exchange.NeedsPassword() ? verifierFor(exchange.GetAccount()) : std::optional<Verifier>();
  if (!exchange.NeedsPassword() || verifier.has_value()) {
    exchange.Answer(key, verifier.has_value() ? &*verifier : nullptr);
    exchange.AddConfirmation(hello);
  }
  hello.Finish();
  ZXRMethodResponse helloReply;
  transport.Perform(hello, helloReply, kHelloTimeout);
  // Nothing of the service counts before its own confirmation held.
  if (!exchange.ServiceConfirmed(helloReply)) ZVHelloProof::ThrowServiceNotProved();
}

int32_t ZVMAsyncServiceConnection::SayHello() {
  try {
    CStr key;
    std::optional<Verifier> verifier;
    ServiceKeyForAccount keyForAccount;
    {
      std::lock_guard<std::mutex> hold(keyLock_);
      key = serviceKey_;
      verifier = verifier_;
      keyForAccount = keyForAccount_;
    }
    ProvenHello(
        *GetTransport(),
        [&](const CStr& account) {
          {
            std::lock_guard<std::mutex> hold(keyLock_);
            account_ = account;
          }
          return keyForAccount ? keyForAccount(account) : key;
        },
        [&](const CStr&) { return verifier; });
    if (ExitRequested()) return 0;
    passwordCheckWait_.store(0);
    SetState(kStateIdle);
    owner_.GetHost().PostConnectionEvent(ConnectionEvent::ServiceConnected);
  } catch (ZVException& e) {
    if (ExitRequested()) return 0;
    if (const int32_t seconds = ZVHelloProof::NotCheckedWait(e); seconds >= 0) {
      // Not a wrong password: the service has not checked it yet. Asked
      // again after the wait, at least a second from now.
      ZTRACE(4, "The service checks the password in %d seconds; asking again then", seconds);
      passwordCheckWait_.store(seconds < 1 ? 1 : seconds);
      owner_.GetHost().PostConnectionEvent(ConnectionEvent::PasswordCheckWaiting);
      return (seconds < 1 ? 1 : seconds) * 1000;
    }
    passwordCheckWait_.store(0);
    {
      std::lock_guard<std::mutex> hold(keyLock_);
      keptException_ = std::make_unique<ZVException>(e);
    }
    SetState(kStateIdle);
    owner_.GetHost().PostConnectionEvent(ConnectionEvent::ConnectToServiceFailed);
  }
  return 0;
}

void ZVMAsyncServiceConnection::Poll() {
  lastPollTime_.store(Now());
  try {
    ZVManagerProxy* proxy = owner_.GetManagerProxy();
    if (proxy == nullptr) ZV_THROW(xManagerNotAvailable, "%s", "No manager proxy to poll with");
    const ConnectionPollTarget target = owner_.GetHost().GetPollTarget();
    int64_t loggerTime = target.lastLoggerModifiedTime != nullptr ? target.lastLoggerModifiedTime->load() : 0;
    if (proxy->PollForEvents(loggerTime, target.snapshot)) {
      owner_.GetHost().PostConnectionEvent(ConnectionEvent::EventsPending);
    }
    if (target.lastLoggerModifiedTime != nullptr) target.lastLoggerModifiedTime->store(loggerTime);
    if (owner_.IsStartupPending()) {
      ZVException* ignored = nullptr;
      const bool online = proxy->IsOnline(false, ignored);
      delete ignored;
      if (online) owner_.GetHost().PostConnectionEvent(ConnectionEvent::Startup);
    }
  } catch (ZVException& e) {
    if (ExitRequested()) return;
    if (IsDisplacement(e)) {
      if (owner_.IsManagerRetained()) ZREPORT(2, 2, e, "%s", "Another client has connected to the service");
      owner_.OnAnotherClientConnected();
    } else if (IsConnectionLoss(e)) {
      if (owner_.IsManagerRetained()) ZREPORT(2, 2, e, "%s", "Error communicating with service");
      owner_.OnServiceLost(false);
    }
    // Anything else: the next poll tries again.
  }
}
