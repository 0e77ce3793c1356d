#include "monitor/model/ZVMServiceConnection.h"

#include "core/ZVException.h"
#include "core/ZXRTransport.h"
#include "core/ZorvikTrace.h"
#include "monitor/model/ConfigPasswordLock.h"
#include "monitor/model/IUserPrompter.h"
#include "net/ZXRHTTPTransport.h"
#include "service/LocalEndpointToken.h"
#include "service/ServiceStatusFile.h"
#include "service/ZVHelloProof.h"
#include "service/ZVManagerProxy.h"

namespace {

constexpr const char* kLocalAddress = "127.0.0.1";

ZXRTransport* MakeHTTPTransport(int32_t port, const CStr& token) {
  auto* transport = new ZXRHTTPTransport(kLocalAddress, port);
  transport->SetAccessToken(token);
  return transport;
}

}  // namespace

ZVMServiceConnection::ZVMServiceConnection(IServiceConnectionHost& host, IUserPrompter& prompter, Options options)
    : host_(host),
      prompter_(prompter),
      options_(std::move(options)),
      thread_(*this, options_.thread),
      connectionMode_(options_.connectionMode),
      servicePort_(options_.servicePort) {
  if (!options_.makeLocalTransport) options_.makeLocalTransport = &MakeHTTPTransport;
  thread_.SetPollInterval(kNormalPollInterval);
  thread_.Wake();
}

ZVMServiceConnection::~ZVMServiceConnection() {
  thread_.Halt();
  proxy_.reset();
}

// --- the tick ----------------------------------------------------------------------------

void ZVMServiceConnection::ThinkConnect() {
  // Without a chosen service (the gateway login) there is nothing to connect.
  if (connectionMode_.load() == kModeGatewayLogin) return;
  if (passwordPromptDue_) {
    passwordPromptDue_ = false;
    PromptMonitorPassword();
  }
  if (!connected_.load() && !connectFailureReported_) {
    try {
      ConnectToService();
    } catch (ZVException& e) {
      // A local service that cannot be reached (it could not bind, its token
      // cannot be read) is told like a failed "Hello"; the gateway's
      // failures come back through the thread.
      if (connectionMode_.load() == kModeLocal) HandleConnectFailure(e);
    }
  }
  const int32_t left = fastPollsLeft_.load();
  if (left > 0) {
    fastPollsLeft_.store(left - 1);
    if (left == 1) {
      thread_.SetPollInterval(kNormalPollInterval);
      thread_.Wake();
    }
  }
}

bool ZVMServiceConnection::ThinkReconnect() {
  if (!connected_.load()) return false;
  if (managerRetained_.load()) return true;
  if (reconnectRequested_.load()) {
    // Stays requested until the next displacement.
    connected_.store(false);
    try {
      ConnectToService();
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "ZorvikMonitorApp::Think");
      ZREPORT(3, 2, e, "%s", "Error reconnecting");
    }
  }
  return false;
}

// --- the connection ------------------------------------------------------------------------

void ZVMServiceConnection::ConnectToService() {
  if (connected_.load() || connecting_ || exiting_.load()) return;
  if (connectionMode_.load() == kModeLocal && !PrepareLocalService()) return;
  StartConnection();
}

bool ZVMServiceConnection::PrepareLocalService() {
  const CStr& folder = options_.serviceDataFolder;
  int64_t modified = 0;
  int32_t code = 0;
  int32_t port = 0;
  CStr text;
  // No status file: no service yet; the next tick looks again.
  if (!ReadServiceStatusFileAt(ServiceStatusFilePath(folder), modified, code, text, port)) return false;
  if (code == kServiceStatusBindFailed) {
    ZV_THROW(xServiceNotRunning, "%s",
             "The Zorvik Server Dazived Service was not able to bind to receive communication.  Please see the system "
             "log for more information.");
  }
  const CStr token = ReadLocalEndpointToken(folder);
  if (token.IsEmpty()) {
    ZV_THROW(xAccessDenied, "The service's access token in %! cannot be read: run the monitor as the service's user.",
             folder);
  }
  servicePort_ = port;
  // The thread is idle here: no call uses the transport being replaced.
  if (port != installedPort_ || !(token == installedToken_)) {
    SetServiceAddress(kLocalAddress, port);
    SetTransport(options_.makeLocalTransport(port, token));
    installedPort_ = port;
    installedToken_ = token;
  }
  thread_.SetServiceKey(token);
  return true;
}

void ZVMServiceConnection::StartConnection() {
  if (exiting_.load()) return;
  connecting_ = true;
  if (!thread_.IsActive()) thread_.Launch();
  thread_.SetVerifier(verifier_);
  thread_.SetState(ZVMAsyncServiceConnection::kStateHello);
}

void ZVMServiceConnection::RequestFastPolling() {
  thread_.SetPollInterval(kFastPollInterval);
  thread_.Wake();
  fastPollsLeft_.store(kFastPolls);
}

void ZVMServiceConnection::MarkDisplaced() {
  managerRetained_.store(false);
  reconnectRequested_.store(false);
  displaced_.store(true);
}

void ZVMServiceConnection::StopThread() { thread_.Halt(); }

void ZVMServiceConnection::ReleaseManager() {
  thread_.Halt();
  proxy_.reset();
  managerRetained_.store(false);
}

// --- notifications ---------------------------------------------------------------------------

void ZVMServiceConnection::HandleEvent(ConnectionEvent event) {
  switch (event) {
    case ConnectionEvent::ServiceConnected:
      HidePasswordCheckWait();
      OnServiceConnected();
      break;
    case ConnectionEvent::ConnectToServiceFailed:
      HidePasswordCheckWait();
      OnConnectToServiceException();
      break;
    case ConnectionEvent::PasswordCheckWaiting:
      // Still connecting: the thread asks again by itself.
      if (thread_.GetState() == ZVMAsyncServiceConnection::kStateHello) {
        passwordCheckWaitShown_ = true;
        host_.ShowPasswordCheckWait(thread_.GetPasswordCheckWait());
      }
      break;
    case ConnectionEvent::EventsPending:
      if (proxy_ != nullptr) proxy_->DispatchPendingEvents();
      break;
    case ConnectionEvent::Startup:
      if (!host_.StartupApp()) host_.ShutdownApp(true);
      break;
    case ConnectionEvent::ConnectionLost:
      OnConnectionLost();
      break;
    case ConnectionEvent::AnotherClientConnected:
      if (host_.HasMainFrame()) host_.OnFrameConnectionLost();
      break;
  }
}

void ZVMServiceConnection::HidePasswordCheckWait() {
  if (!passwordCheckWaitShown_) return;
  passwordCheckWaitShown_ = false;
  host_.ShowPasswordCheckWait(0);
}

void ZVMServiceConnection::OnServiceConnected() {
  connected_.store(true);
  everConnected_ = true;
  try {
    if (proxy_ == nullptr) proxy_ = std::make_unique<ZVManagerProxy>(host_.GetManagerEventSink());
    proxy_->Retain();
    managerRetained_.store(true);
    if (!proxy_->IsConfigured()) {
      // First-time setup; it has shut the application down when it answers false.
      if (!host_.ConfigureUnconfiguredService()) return;
      if (!proxy_->IsConfigured()) {
        prompter_.ShowMessage(
            "Zorvik Server Dazived has not been properly configured and cannot run. Please try again or contact "
            "support.",
            "Configuration Error", PromptButtons::Ok, PromptIcon::Error);
        host_.ShutdownApp(true);
        return;
      }
    }
  } catch (ZVException&) {
    // A failed retain leaves no manager to lose: the connection ends all the
    // same, so that the ticks may start another.
    connecting_ = false;
    OnServiceLost(true);
    return;
  }
  host_.CreateMainFrame();
  thread_.SetState(ZVMAsyncServiceConnection::kStatePoll);
  if (host_.StartupApp()) {
    connecting_ = false;
  } else {
    host_.ShutdownApp(true);
  }
}

void ZVMServiceConnection::OnConnectToServiceException() {
  std::unique_ptr<ZVException> kept = thread_.CopyKeptException();
  if (kept == nullptr) {
    connecting_ = false;
    return;
  }
  HandleConnectFailure(*kept);
}

void ZVMServiceConnection::HandleConnectFailure(ZVException& e) {
  connecting_ = false;
  switch (e.GetCode()) {
    case ZVCode::xConnectFailed:
    case ZVCode::xServiceTransport:
    case ZVCode::xGatewayTransport:
      OnServiceLost(true);
      return;
    case ZVCode::xSettingsPasswordInvalid:
      // Refused although a typed password's proof went with it: the prompt
      // says so first.
      passwordRefused_ = verifier_.has_value();
      passwordPromptDue_ = true;
      return;
    case ZVCode::xHelloMismatch:
      ReportFatalConnectFailure(e, "Frontend and Service do not match.");
      return;
    default:
      if (everConnected_) {
        ZREPORT(5, 2, e, "%s", "Error communicating with service");
      } else {
        ReportFatalConnectFailure(e, "Unable to connect to background service.");
      }
      return;
  }
}

void ZVMServiceConnection::ReportFatalConnectFailure(ZVException& e, const char* text) {
  // No tick starts another attempt while the report is shown.
  connectFailureReported_ = true;
  e.AddStackFrame(__FILE__, __LINE__, "ZorvikMonitorApp::OnConnectToServiceException");
  ZREPORT(2, 2, e, "%s", text);
  host_.ReportErrorToUser(2, e, CStr(text));
  connectFailureReported_ = false;
  host_.ShutdownApp(true);
}

void ZVMServiceConnection::OnServiceLost(bool force) {
  if (!managerRetained_.load() && !force) return;
  connected_.store(false);
  managerRetained_.store(false);
  displaced_.store(false);
  int32_t mode = connectionMode_.load();
  if (mode == kModeGateway) connectionMode_.compare_exchange_strong(mode, kModeGatewayLogin);
  if (thread_.IsActive()) thread_.SetState(ZVMAsyncServiceConnection::kStateIdle);
  host_.PostConnectionEvent(ConnectionEvent::ConnectionLost);
}

void ZVMServiceConnection::OnConnectionLost() {
  const bool local = connectionMode_.load() == kModeLocal;
  if (!local) {
    prompter_.ShowMessage("The connection to the remote service has been lost.  You will be returned to the login window.",
                          "Connection Lost", PromptButtons::Ok, PromptIcon::None);
  }
  if (host_.HasMainFrame()) host_.OnFrameConnectionLost();
  if (!local) {
    host_.SetTaskBarState(1);
    host_.RequestCloseMainFrame();
  }
}

void ZVMServiceConnection::OnAnotherClientConnected() {
  MarkDisplaced();
  if (thread_.IsActive()) thread_.SetState(ZVMAsyncServiceConnection::kStateIdle);
  host_.PostConnectionEvent(ConnectionEvent::AnotherClientConnected);
}

void ZVMServiceConnection::PromptMonitorPassword() {
  if (passwordRefused_) {
    passwordRefused_ = false;
    prompter_.ShowMessage(kLockPasswordIncorrectText, kLockPasswordIncorrectTitle, PromptButtons::Ok, PromptIcon::Error);
  }
  MonitorPasswordAnswer answer = host_.AskMonitorPassword();
  switch (answer.kind) {
    case MonitorPasswordAnswer::Kind::Ok:
      // Only the verifier is kept; the account is the one the service named
      // with its last nonce.
      verifier_ = ZVHelloProof::MakeVerifier(answer.text.c_str(), thread_.GetAccount().c_str());
      answer.text = CStr();
      StartConnection();
      return;
    case MonitorPasswordAnswer::Kind::Cancel:
      host_.ShutdownApp(true);
      return;
    case MonitorPasswordAnswer::Kind::Clear:
      // The service takes no "ClearConfig" before "Hello".
      prompter_.ShowMessage(
          "The settings can only be reset on the computer where the Zorvik Server Dazived Service runs.",
          "Password required to start", PromptButtons::Ok, PromptIcon::Information);
      StartConnection();
      return;
  }
}
