// ZVService: the service process object. Exactly one exists while a service
// runs (under systemd, on the console, or inside the monitor's process). It
// owns the manager, the dispatcher of incoming calls, the protocol front and
// the status file, and its think loop drives the manager: the first start
// (loading the settings), the manager's start-up once the machine is online
// (retried every 60 s while offline, every 300 s after a failure) and the
// manager's Think about once a second.
//
// Threads: the loop (ThinkUntilShutdown) runs on one thread, the caller's
// or the object's own ("ZVService", standalone). Shutdown may come from
// another thread while a pass runs: it only unregisters the manager,
// releases the loop's semaphore and writes the status; the pass in progress
// completes, its network waits (all under one RequestDeadline that watches
// for the stop) ended within about a second. SetManager with none and deleting the object belong to the
// loop's thread after ThinkUntilShutdown has returned (the object's own
// thread is joined first), so no pass ever uses a deleted manager. A
// monitor's "ClearConfig" replaces the manager from a call's thread
// (ReplaceManager): managerLock_ keeps it out of a running pass, and the
// front keeps the old manager until no call uses it. No relay round trip is
// made under managerLock_: the relay attempt runs before a pass takes it,
// and the link's receive thread reads the configuration under
// managerReadLock_ only (held for the pointer's swap, never across a wait).
//
// Status (see ServiceStatusFile.h), in order:
//   constructed (no file) -> "startup" -> "unconfigured" | "offline" (6) |
//   summary (5) | "running" -> "shutdown" -> "stopped" -> deleted (no file).
//
// Invariants:
//   1. Once Shutdown has begun, only "shutdown" and "stopped" are written: a
//      pass still running cannot bring back an earlier status.
//   2. "running" is written only after a successful manager start-up, and
//      again after a relay reconnect that follows a reported failure.
//   3. Every failure inside a pass is logged and the loop goes on.
//   4. relayConnected_ is true only while the link it reports is up: a pass
//      that finds the link ended clears it (the link has dropped its
//      guests), so the retries of the relay attempt resume.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/ZXRDispatcher.h"
#include "core/ZorvikManagerEvents.h"
#include "core/platform/ZorvikSemaphore.h"
#include "service/ZXRServiceGatewayConnection.h"

class ZorvikManager;
class ZVFrontRequestHandler;
class ZVServiceProxy;
class ZVServiceServer;

// What tests replace. Empty members get the real ones.
struct ZVServiceEnvironment {
  // Unix seconds.
  std::function<int64_t()> now;
  // The loop's wait on the shutdown semaphore: true when it was released.
  std::function<bool(ZorvikSemaphore& semaphore, uint32_t ms)> wait;
  // A fresh online probe through the proxy URL (empty: none).
  std::function<bool(const CStr& proxyURL)> isOnline;
  // Makes the manager with the front as its event sink and the service as
  // its delegate.
  std::function<ZorvikManager*(ZorvikManagerEvents* events, ZorvikManagerDelegate* delegate)> createManager;
  // One relay connection attempt; may change the retry delay. Null: the
  // relay link's own attempt when useRelayLink is set, else no attempt.
  std::function<bool(int32_t& retryDelay)> relayAttempt;
  // Whether the link the last successful attempt made is still up. Null:
  // the relay link's own state when useRelayLink is set, else up.
  std::function<bool()> relayUp;
  // The service logs in and keeps its relay link up (the program does;
  // tests that need no relay leave it off).
  bool useRelayLink = false;
  // The service answers monitors on its local HTTP endpoint (127.0.0.1 at
  // the port, guarded by the token it writes to the data folder at each
  // start): that endpoint's proxy is then the front.
  bool localEndpoint = false;
  // The relay link's seams; its configuration is always the manager's.
  ZVRelayLinkEnvironment relayLink;
  // Where the status file lies; empty: GetServiceDataFolder().
  CStr dataFolder;
  // Seconds added to the time Think hands the manager (test builds only).
  int64_t managerClockOffset = 0;
  // Seconds from a failed manager start-up to the next try
  // (ZVService::kStartupRetrySeconds).
  int64_t startupRetrySeconds = 300;
  // Told each status the service sets (code and text as in the status
  // file), after the file was written; null: nobody.
  std::function<void(int32_t code, const CStr& text)> onStatus;
};

// The monitor command that reaches a service of this computer whose data
// folder is dataFolder and whose port is servicePort ("zorvik --local", with
// "--datadir=" when not the default folder and "--servicePort=" when not the
// default port).
CStr MonitorCommandFor(const CStr& dataFolder, int32_t servicePort);

class ZVService : public AsyncThread, public ZorvikManagerDelegate, public IZVServiceExceptionReport {
 public:
  static constexpr int32_t kDefaultPort = 10909;
  static constexpr uint32_t kThinkIntervalMs = 1000;
  static constexpr int64_t kOfflineRetrySeconds = 60;
  static constexpr int64_t kStartupRetrySeconds = 300;
  // The longest delay between relay attempts (they are 31 to 150 s apart).
  static constexpr int64_t kMaxRelayRetrySeconds = 150;

  // settingsPath: null or empty for the settings file's default place; port
  // 0 becomes 10909. Makes the manager (CreateZorvikManager).
  ZVService(int32_t mode, const char* settingsPath, int32_t port, ZVServiceEnvironment environment = {});
  // Shuts down and deletes a manager still installed, deletes the status
  // file and joins the object's thread when it was started.
  ~ZVService() override;

  // Shuts down and deletes the current manager, installs the new one (or
  // none) and registers it through the front.
  void SetManager(ZorvikManager* manager);
  // A fresh manager (not loaded, not started) in place of the current one;
  // the monitor's "ClearConfig". Any thread but a pass's.
  void ReplaceManager();
  ZorvikManager* GetManager() const { return manager_; }

  // The first start; false only when the local endpoint could not be opened.
  bool StartServer();
  // One pass of the loop.
  void Think();
  // Passes about every 1000 ms until Shutdown; returns 0.
  int ThinkUntilShutdown();
  // The orderly stop; any thread but the object's own.
  void Shutdown();
  bool IsShutdownStarted() const { return shutdownStarted_.load(); }
  // The loop's first pass (the start: settings, endpoint) has ended.
  bool IsFirstPassDone() const { return firstPassDone_.load(); }
  // One relay connection attempt.
  bool ConnectGateway();

  void WriteStatusFile();
  int32_t GetStatusCode();
  CStr GetStatusText();
  const CStr& GetStatusFilePath() const { return statusFilePath_; }
  int32_t GetPort() const { return port_; }
  int32_t GetMode() const { return mode_; }
  int64_t GetStartupTime() const { return startupTime_.load(); }
  int32_t GetRelayRetryDelay() const { return relayRetryDelay_.load(); }
  ZXRDispatcher& GetDispatcher() { return dispatcher_; }
  ZVServiceProxy* GetFrontProxy() const { return frontProxy_.load(); }
  ZXRServiceGatewayConnection& GetRelayLink() { return *relayLink_; }

  // ZorvikManagerDelegate: the proxy the relay link uses (none yet).
  CStr GetProxyServer() override;
  // The process's exception sink: one system-log entry per report.
  void ReportServiceException(int severity, const ZVException& e, const CStr& message) override;

 protected:
  void ExecuteAsyncThread() override;

 private:
  int64_t Now() const;
  // The link's retry delays when the environment gives them, else the
  // default ones (31 to 150 s).
  int32_t NewRelayRetryDelay() const;
  // Writes the status unless Shutdown has begun (invariant 1).
  void SetStatus(int32_t code, const char* text);
  void WriteShutdownStatus(const char* text);
  // Writes the file; the first failure of a run of them goes to the system
  // log and the console. Caller holds statusLock_.
  void WriteStatusLocked();
  // A pass's look at the link: one that ended since it came up counts as
  // down from now on (invariant 4).
  void NoticeRelayLoss();
  // Start-up step of a pass; false when the pass ends here.
  bool RunStartupIfDue(int64_t now);
  // Writes a new token and opens the local endpoint; false (status 4) when
  // it cannot listen.
  bool OpenLocalEndpoint();
  void CloseLocalEndpoint();

  const int32_t mode_;
  const CStr settingsPath_;
  ZVServiceEnvironment environment_;
  std::atomic<bool> started_{false};
  std::atomic<int64_t> lastRelayAttempt_{0};
  ZXRDispatcher dispatcher_;
  std::unique_ptr<ZXRServiceGatewayConnection> relayLink_;  // its front is the front proxy
  std::atomic<ZVServiceProxy*> frontProxy_{nullptr};
  // With environment_.localEndpoint: the endpoint's own proxy (the front),
  // its handler and, once opened, the server. endpointLock_ guards
  // localServer_ (opened by a pass, closed by Shutdown from any thread).
  std::unique_ptr<ZVServiceProxy> localFront_;
  std::unique_ptr<ZVFrontRequestHandler> localHandler_;
  std::mutex endpointLock_;
  std::unique_ptr<ZVServiceServer> localServer_;
  std::atomic<bool> relayConnected_{false};
  bool relayFailureReported_ = false;  // loop thread only
  bool relayLost_ = false;  // loop thread only: a link that was up ended; not yet back
  // Held by a pass and by SetManager, so a pass never sees its manager go.
  std::recursive_mutex managerLock_;
  ZorvikManager* manager_ = nullptr;  // owned; changed under managerLock_ and managerReadLock_
  // Read by threads outside a pass (the relay link's configuration, taken on
  // its receive thread); taken inside managerLock_, never the other way.
  std::mutex managerReadLock_;
  std::atomic<int64_t> startupTime_{1};
  ZorvikSemaphore shutdownSemaphore_{0};
  CStr statusFilePath_;
  const int32_t port_;
  std::atomic<int32_t> relayRetryDelay_;
  std::atomic<bool> shutdownStarted_{false};
  std::atomic<bool> firstPassDone_{false};
  std::mutex statusLock_;  // guards statusCode_, statusText_ and the file's writes
  int32_t statusCode_ = 0;
  CStr statusText_;
  bool statusWriteFailed_ = false;
};

// The process's service object: set by the start operations, cleared by
// whoever deletes the object.
ZVService* GetCurrentService();
void SetCurrentService(ZVService* service);

// True when something answers "Ping" on 127.0.0.1 at port: the call
// completes, or fails with any code but 109 (a transport failure).
bool PingLocalService(int32_t port);
