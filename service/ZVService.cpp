#include "service/ZVService.h"

#include <cstdlib>
#include <ctime>
#include <memory>

#include "config/ConfigLoadProblems.h"
#include "config/GlobalConfig.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZVException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/platform/CProtectedData.h"
#include "manager/ZorvikManager.h"
#include "net/RequestDeadline.h"
#include "net/ZXRHTTPTransport.h"
#include "net/ZorvikOnlineCheck.h"
#include "service/LocalEndpointToken.h"
#include "service/ServiceEventLog.h"
#include "service/ServiceStatusFile.h"
#include "service/ZVFrontRequestHandler.h"
#include "service/ZVServiceProxy.h"
#include "service/ZVServiceServer.h"
#include "service/ZXRServiceGatewayConnection.h"

namespace {

constexpr int32_t kPingTimeoutSeconds = 60;

std::atomic<ZVService*> currentService{nullptr};

bool ProbeOnline(const CStr& proxyURL) {
  ZorvikOnlineCheck& check = ZorvikOnlineCheck::GetShared();
  check.SetProxyServer(proxyURL.c_str());
  return check.IsOnline(false, nullptr);
}

}  // namespace

ZVService* GetCurrentService() { return currentService.load(); }
void SetCurrentService(ZVService* service) { currentService.store(service); }

ZVService::ZVService(int32_t mode, const char* settingsPath, int32_t port, ZVServiceEnvironment environment)
    : AsyncThread("ZVService"),
      mode_(mode),
      settingsPath_(settingsPath != nullptr ? settingsPath : ""),
      environment_(std::move(environment)),
      dispatcher_(environment_.now ? ZXRDispatcher::Clock(environment_.now) : ZXRDispatcher::Clock()),
      port_(port != 0 ? port : kDefaultPort),
      relayRetryDelay_(NewRelayRetryDelay()) {
  if (!environment_.now) environment_.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
  if (!environment_.wait) {
    environment_.wait = [](ZorvikSemaphore& semaphore, uint32_t ms) { return semaphore.WaitFor(ms); };
  }
  if (!environment_.isOnline) environment_.isOnline = ProbeOnline;
  if (!environment_.createManager) environment_.createManager = CreateZorvikManager;
  const CStr folder = environment_.dataFolder.IsEmpty() ? GetServiceDataFolder() : environment_.dataFolder;
  statusFilePath_ = ServiceStatusFilePath(folder);
  // The relay link's proxy is the front, unless the local endpoint is on:
  // then its own proxy is.
  ZVRelayLinkEnvironment relay = environment_.relayLink;
  if (!relay.frontClock) relay.frontClock = environment_.now;
  // Asked by the link's handshake on its receive thread, also while a pass
  // runs: only the manager's own lock and managerReadLock_, never the pass's
  // lock (a pass may wait for the receive thread).
  relay.configuration = [this]() -> std::unique_ptr<GlobalConfig> {
    std::lock_guard<std::mutex> hold(managerReadLock_);
    if (manager_ == nullptr || !manager_->IsConfigured()) return nullptr;
    return std::unique_ptr<GlobalConfig>(manager_->GetActiveConfiguration());
  };
  relayLink_ = std::make_unique<ZXRServiceGatewayConnection>(dispatcher_, std::move(relay));
  relayLink_->SetService(this);
  if (environment_.localEndpoint) {
    localFront_ = std::make_unique<ZVServiceProxy>(dispatcher_, environment_.now);
    localFront_->SetService(this);
    // One lock and one slowdown of guesses for both links.
    localFront_->ShareSecurityWith(relayLink_->GetFront());
    localHandler_ = std::make_unique<ZVFrontRequestHandler>(*localFront_, environment_.now);
    frontProxy_.store(localFront_.get());
  } else {
    frontProxy_.store(&relayLink_->GetFront());
  }
  if (environment_.useRelayLink && !environment_.relayAttempt) {
    environment_.relayAttempt = [this](int32_t& retryDelay) { return relayLink_->AttemptToConnect(retryDelay); };
  }
  if (environment_.useRelayLink && !environment_.relayUp) {
    environment_.relayUp = [this] { return relayLink_->IsConnected(); };
  }
  SetManager(environment_.createManager(frontProxy_.load(), this));
  // "--settings=<file>": the manager loads and saves that file.
  if (manager_ != nullptr && !settingsPath_.IsEmpty()) manager_->SetSettingsFileName(settingsPath_.c_str());
}

ZVService::~ZVService() {
  Stop();
  CloseLocalEndpoint();  // no local call runs from here on
  relayLink_->Shutdown();  // no relayed call or handshake runs from here on
  SetManager(nullptr);  // unregistered from the front before it is deleted
  UnlinkUTF8(statusFilePath_.c_str());
}

void ZVService::SetManager(ZorvikManager* manager) {
  std::lock_guard<std::recursive_mutex> hold(managerLock_);
  // The front takes the new manager before the old one goes: once its
  // SetManager has returned, no monitor call uses the old manager any more.
  ZorvikManager* old = nullptr;
  {
    // Readers outside the pass (the link's configuration) see the old
    // manager or the new one, and are done with the old one from here on.
    std::lock_guard<std::mutex> swap(managerReadLock_);
    old = manager_;
    manager_ = manager;
  }
  if (ZVServiceProxy* front = frontProxy_.load()) front->SetManager(manager);
  if (old != nullptr) {
    try {
      old->Shutdown();
    } catch (ZVException& e) {
      ZREPORT(2, 2, e, "%s", "Manager shutdown failed");
    }
    delete old;
  }
}

void ZVService::ReplaceManager() { SetManager(environment_.createManager(frontProxy_.load(), this)); }

int64_t ZVService::Now() const { return environment_.now(); }

int32_t ZVService::NewRelayRetryDelay() const {
  return environment_.relayLink.retryDelays ? environment_.relayLink.retryDelays()
                                            : ZVServiceGatewayConnection::DefaultRetryDelay();
}

void ZVService::SetStatus(int32_t code, const char* text) {
  {
    std::lock_guard<std::mutex> hold(statusLock_);
    if (shutdownStarted_.load()) return;  // invariant 1
    statusCode_ = code;
    statusText_ = text;
    WriteStatusLocked();
  }
  if (environment_.onStatus) environment_.onStatus(code, CStr(text));
}

CStr MonitorCommandFor(const CStr& dataFolder, int32_t servicePort) {
  // The monitor finds the service through its data folder: one other than
  // the default must be named to it, and so is a port of its own.
  CStr command("zorvik --local");
  if (dataFolder.View() != kServiceDataFolder) command += CStrFormat(" --datadir=%!", dataFolder);
  if (servicePort != ZVService::kDefaultPort) command += CStrFormat(" --servicePort=%d", servicePort);
  return command;
}

void ZVService::WriteStatusFile() {
  std::lock_guard<std::mutex> hold(statusLock_);
  WriteStatusLocked();
}

void ZVService::WriteStatusLocked() {
  if (WriteServiceStatusFile(statusFilePath_, statusCode_, statusText_.c_str(), port_)) {
    statusWriteFailed_ = false;
    return;
  }
  // A monitor of this computer finds the service (and its port) only
  // through the file: said once per run of failures, not only traced.
  if (statusWriteFailed_) return;
  statusWriteFailed_ = true;
  ReportServiceMessage(kServiceMessageError, "Cannot write the status file %!: monitors on this computer cannot find the service (status %d \"%!\", port %d)",
                       statusFilePath_, statusCode_, statusText_, port_);
}

int32_t ZVService::GetStatusCode() {
  std::lock_guard<std::mutex> hold(statusLock_);
  return statusCode_;
}

CStr ZVService::GetStatusText() {
  std::lock_guard<std::mutex> hold(statusLock_);
  return statusText_;
}

bool ZVService::StartServer() {
  SetStatus(kServiceStatusOK, "startup");
  bool loaded = false;
  // Why the settings did not load, naming the file; empty for a first start
  // without a settings file where the default one would be.
  CStr problem;
  CStr settingsFile;
  try {
    ConfigLoadProblems values;
    ZorvikConfigFile::SetLastConfigFileName("");
    loaded = manager_ != nullptr && manager_->LoadConfig("", false, nullptr);
    // The path the load resolved (a manager that loads nothing leaves the
    // name it would use).
    settingsFile = ZorvikConfigFile::GetLastConfigFileName();
    if (settingsFile.IsEmpty() && manager_ != nullptr) settingsFile = manager_->GetSettingsFileName();
    // Values read anyway (as far as they go) are named, file and reason.
    for (const CStr& value : values.GetProblems()) {
      ReportServiceMessage(kServiceMessageWarning, "Settings file %!: %!", settingsFile, value);
    }
    if (!loaded) {
      const bool found = GetFileAttributesUTF8(settingsFile.c_str()) != kInvalidFileAttributes;
      if (found || !settingsPath_.IsEmpty()) {
        problem = CStrFormat("settings file %!: %s", settingsFile, found ? "not a settings document" : "not found");
      }
      const CStr monitor = MonitorCommandFor(
          environment_.dataFolder.IsEmpty() ? GetServiceDataFolder() : environment_.dataFolder, port_);
      const CStr text = CStrFormat("%s%s%s To configure it, run the monitor on this computer (\"%!\"), or "
                                   "start the service with --settings=<file>.",
                                   "Zorvik Server Dazived has not been configured.",
                                   problem.IsEmpty() ? "" : " The ", problem.IsEmpty() ? "" : (problem + ".").c_str(),
                                   monitor);
      ZTRACE(3, "%!", text);
      // The first start without settings is expected, no error; a settings
      // file that is missing or wrong is one.
      ReportServiceMessage(problem.IsEmpty() ? kServiceMessageInformation : kServiceMessageError, "%!", text);
    }
  } catch (ZVException& e) {
    settingsFile = ZorvikConfigFile::GetLastConfigFileName();
    if (settingsFile.IsEmpty() && manager_ != nullptr) settingsFile = manager_->GetSettingsFileName();
    // One line: the summary's lines (one per exception of the chain) joined.
    std::string summary(ZVException::GetSummary(e).c_str());
    while (!summary.empty() && (summary.back() == '\n' || summary.back() == ' ')) summary.pop_back();
    for (size_t at = summary.find('\n'); at != std::string::npos; at = summary.find('\n', at)) summary.replace(at, 1, "; ");
    problem = CStrFormat("settings file %!: %s", settingsFile, summary.c_str());
    ReportServiceMessage(kServiceMessageError, "Exception while loading configuration: %!", problem);
    loaded = false;
  }
  // The lock of the loaded settings holds from the first call on, whatever
  // becomes of the manager.
  if (ZVServiceProxy* front = frontProxy_.load(); loaded && front != nullptr) front->RefreshSecurity();
  // With the relay link's proxy as the front the local endpoint stays closed.
  if (environment_.localEndpoint && !OpenLocalEndpoint()) return false;
  if (!loaded) {
    startupTime_.store(0);
    SetStatus(kServiceStatusUnconfigured,
              problem.IsEmpty() ? "unconfigured" : CStrFormat("unconfigured (%!)", problem).c_str());
  } else {
    std::unique_ptr<GlobalConfig> active(manager_->GetActiveConfiguration());
    if (active != nullptr && active->enableDebugMode.GetValue() && zorvikDebugLevel.load() < 5) zorvikDebugLevel.store(5);
  }
  return true;
}

bool ZVService::OpenLocalEndpoint() {
  std::lock_guard<std::mutex> hold(endpointLock_);
  if (localServer_ != nullptr) return true;
  if (shutdownStarted_.load()) return false;
  try {
    // A new token at each attempt: a token read from an earlier run opens
    // nothing. It is written only once the port is ours, so a monitor never
    // hands it to a program that held the port meanwhile; a bind that comes
    // late (a later attempt) comes with its own token.
    const CStr token = MakeLocalEndpointToken();
    // The front proves the service to monitors with the same token.
    localFront_->SetServiceProofKey(token);
    auto server = std::make_unique<ZVServiceServer>(localHandler_.get(), token);
    server->SetBodyLimits(ZVServiceServer::BodyLimitsFor(dispatcher_.GetLimits()));
    server->Open(port_);
    try {
      WriteLocalEndpointToken(environment_.dataFolder.IsEmpty() ? GetServiceDataFolder() : environment_.dataFolder,
                              token);
    } catch (ZVException&) {
      server->Stop();
      throw;
    }
    localServer_ = std::move(server);
    return true;
  } catch (ZVException& e) {
    ZREPORT(2, 2, e, "%s", "Bind to port failed");
    const CStr summary = ZVException::GetSummary(e);
    ReportServiceMessage(kServiceMessageWarning, "Bind to port %d failed: %!", port_, summary);
    SetStatus(kServiceStatusBindFailed, summary.c_str());
    return false;
  }
}

void ZVService::CloseLocalEndpoint() {
  std::unique_ptr<ZVServiceServer> server;
  {
    std::lock_guard<std::mutex> hold(endpointLock_);
    server = std::move(localServer_);
  }
  if (server != nullptr) server->Stop();
}

bool ZVService::RunStartupIfDue(int64_t now) {
  const int64_t due = startupTime_.load();
  if (due <= 0 || now < due) return true;
  try {
    CStr proxyURL;
    {
      std::unique_ptr<GlobalConfig> active(manager_->GetActiveConfiguration());
      if (active != nullptr) proxyURL = active->proxyServer.GetProxyURL();
    }
    if (!environment_.isOnline(proxyURL)) {
      ZTRACE(4, "%s", "Not online; deferring startup.");
      startupTime_.store(now + kOfflineRetrySeconds);
      SetStatus(kServiceStatusOffline, "offline");
      return false;
    }
    manager_->Startup();
    startupTime_.store(0);
    SetStatus(kServiceStatusOK, "running");
  } catch (ZVException& e) {
    // A start-up the stop cut short (its request ended) is no failure.
    if (shutdownStarted_.load()) return false;
    ZREPORT(4, 2, e, "%s", "Failed to startup");
    const CStr summary = ZVException::GetSummary(e);
    ReportServiceMessage(kServiceMessageWarning, "Exception on Startup: %!", summary);
    startupTime_.store(now + environment_.startupRetrySeconds);
    SetStatus(kServiceStatusFailed, summary.c_str());
    return false;
  }
  return true;
}

void ZVService::Think() {
  if (shutdownStarted_.load()) return;
  // The password guessing of the minute that ended is reported now, even
  // when no later guess comes (both fronts share the throttle).
  if (ZVServiceProxy* front = frontProxy_.load()) front->GetProofThrottle().ReportDue();
  // Every network wait of the pass (the relay attempt, the online check,
  // the manager's start-up with its login, and the same again in the
  // retries, the manager's own think) ends within about a second of
  // Shutdown, whatever the servers do; each keeps its own stall limit.
  const RequestDeadline stopWatch(std::chrono::hours(24), [this] { return shutdownStarted_.load(); });
  const int64_t now = Now();
  // The relay attempt waits for the relay's replies, which the link's
  // receive thread delivers; that thread also runs monitors' calls (a
  // "ClearConfig" takes the pass's lock): the attempt runs before the pass
  // takes it.
  NoticeRelayLoss();
  if (!relayConnected_.load() && now > lastRelayAttempt_.load() + relayRetryDelay_.load()) {
    lastRelayAttempt_.store(now);
    ConnectGateway();
  }
  if (shutdownStarted_.load()) return;
  // A monitor's "ClearConfig" replaces the manager from a call's thread: not
  // while a pass uses it.
  std::lock_guard<std::recursive_mutex> holdManager(managerLock_);
  if (!started_.load()) {
    started_.store(StartServer());
    if (!started_.load()) return;
  }
  if (manager_ == nullptr) return;
  if (!RunStartupIfDue(now)) return;
  try {
    manager_->Think(Now() + environment_.managerClockOffset);
  } catch (ZVException& e) {
    if (shutdownStarted_.load()) return;  // a wait the stop ended
    e.AddStackFrame("ZVService", 353, "ZVService::Think");
    ZREPORT(2, 2, e, "%s", "Error");
  }
}

int ZVService::ThinkUntilShutdown() {
  while (true) {
    try {
      Think();
    } catch (ZVException& e) {
      e.AddStackFrame("ZVService", 367, "ZVService::ThinkUntilShutdown");
      ZREPORT(2, 2, e, "%s", "Unhandled exception thrown (see inner exception for details)");
    }
    firstPassDone_.store(true);
    if (environment_.wait(shutdownSemaphore_, kThinkIntervalMs)) break;
  }
  return 0;
}

void ZVService::ExecuteAsyncThread() { ThinkUntilShutdown(); }

void ZVService::NoticeRelayLoss() {
  if (!relayConnected_.load() || !environment_.relayUp || environment_.relayUp()) return;
  // The receive loop ended (an error, a closed or refused poll): the link
  // has closed its sockets and dropped its guests; the attempts resume, the
  // first at once when the retry delay has passed since the last one.
  ZTRACE(3, "%s", "Connection to gateway lost; reconnecting.");
  relayConnected_.store(false);
  relayLost_ = true;
}

bool ZVService::ConnectGateway() {
  if (!environment_.relayAttempt) return false;
  int32_t delay = NewRelayRetryDelay();
  bool connected = false;
  try {
    connected = environment_.relayAttempt(delay);
    relayRetryDelay_.store(delay);
    if (connected && !relayConnected_.load()) {
      ReportServiceMessage(kServiceMessageInformation, "%s", "Connected to gateway.");
      // A failure reported before left status 5 behind while the manager
      // kept running: the reconnect clears it.
      bool managed = false;
      {
        std::lock_guard<std::mutex> hold(managerReadLock_);
        managed = manager_ != nullptr;
      }
      if (relayFailureReported_ && managed && startupTime_.load() == 0 && GetStatusCode() == kServiceStatusFailed) {
        SetStatus(kServiceStatusOK, "running");
      }
      relayFailureReported_ = false;
    }
    relayConnected_.store(connected);
    if (connected) relayLost_ = false;
  } catch (ZVException& e) {
    relayRetryDelay_.store(delay);
    // Only the first failure after the link was up is reported; an attempt
    // ended by Shutdown is not a failure.
    if ((relayConnected_.load() || relayLost_) && !shutdownStarted_.load()) {
      relayLost_ = false;
      const CStr summary = ZVException::GetSummary(e);
      ReportServiceMessage(kServiceMessageWarning, "Connection to gateway failed: %!", summary);
      SetStatus(kServiceStatusFailed, summary.c_str());
      relayFailureReported_ = true;
    }
    relayConnected_.store(false);
    return false;
  }
  return connected;
}

void ZVService::WriteShutdownStatus(const char* text) {
  std::lock_guard<std::mutex> hold(statusLock_);
  shutdownStarted_.store(true);
  statusCode_ = kServiceStatusOK;
  statusText_ = text;
  WriteStatusLocked();
}

void ZVService::Shutdown() {
  WriteShutdownStatus("shutdown");
  // A relay attempt in progress gives up at once (its joins stop waiting)
  // and no new one starts; the link's thread is joined by the destructor.
  relayLink_->EndAttempts();
  if (ZVServiceProxy* front = frontProxy_.load()) front->UnregisterManager();
  CloseLocalEndpoint();
  frontProxy_.store(nullptr);
  shutdownSemaphore_.Release();
  WriteShutdownStatus("stopped");
  if (IsJoinable()) Stop();
}

CStr ZVService::GetProxyServer() { return CStr(); }

void ZVService::ReportServiceException(int severity, const ZVException& e, const CStr& message) {
  const int entryType = severity >= 2 ? kServiceMessageError : severity == 1 ? kServiceMessageWarning
                                                                            : kServiceMessageInformation;
  ReportServiceMessageText(entryType, ZVException::GetDescription(severity, &e, message.c_str()));
}

bool PingLocalService(int32_t port) {
  try {
    ZXRHTTPTransport transport("127.0.0.1", port);
    // The service's token, when this process may read it; without it a
    // local endpoint answers 403, which still says something listens.
    const CStr token = ReadLocalEndpointToken(GetServiceDataFolder());
    if (!token.IsEmpty()) transport.SetAccessToken(token);
    ZXRMethodCall call("Ping");
    ZXRMethodResponse response;
    transport.Perform(call, response, kPingTimeoutSeconds);
    return true;
  } catch (ZVException& e) {
    return e.GetCode() != ZVCode::xServiceTransport;
  }
}
