// ZVMServiceConnection: the monitor application's connection to its
// service, window-free. It owns the connection thread and the manager
// proxy, keeps the connection flags, and runs the GUI thread's side: the
// tick's connect and reconnect steps, the handlers of the thread's
// notifications, the failure handling by code, the monitor password prompt
// and fast polling. What it needs of the application (windows, start-up,
// shutdown) goes through IServiceConnectionHost; message boxes through
// IUserPrompter.
//
// Connection modes: 0 a service on this machine (its data folder's status
// file gives the port, its "localendpoint.token" the key of the endpoint and
// of the service's proof), 1 gateway login needed, 2 connected through the
// gateway (the transport the chooser installed carries the calls). A lost
// connection turns 2 into 1; mode 0 stays and the ticks reconnect quietly.
//
// The application's tick calls ThinkConnect (password prompt, connect,
// fast-poll count down) before the main window's refresh and ThinkReconnect
// after it; the handler of each posted ConnectionEvent calls HandleEvent.
//
// Invariants:
//   1. Flags the connection thread writes or reads (connected, manager
//      retained, displaced, reconnect requested, startup pending, connection
//      mode, fast polls left) are atomics; everything else is GUI-thread only.
//   2. The proxy is made on the first successful connection and kept until
//      ReleaseManager (or the end), whose deletion sends "ManagerRelease".
//   3. The typed monitor password is never stored, sent or traced: only its
//      verifier is kept, in memory, for the next "Hello"s.
#ifndef ZORVIK_MONITOR_MODEL_ZVMSERVICECONNECTION_H
#define ZORVIK_MONITOR_MODEL_ZVMSERVICECONNECTION_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/CStr.h"
#include "monitor/model/IServiceConnectionHost.h"
#include "monitor/model/ZVMAsyncServiceConnection.h"

class IUserPrompter;
class ZVException;
class ZVManagerProxy;
class ZXRTransport;

class ZVMServiceConnection {
 public:
  static constexpr int32_t kModeLocal = 0;
  static constexpr int32_t kModeGatewayLogin = 1;
  static constexpr int32_t kModeGateway = 2;
  static constexpr int32_t kNormalPollInterval = 5000;  // ms
  static constexpr int32_t kFastPollInterval = 500;     // ms
  static constexpr int32_t kFastPolls = 5;              // ticks
  static constexpr int32_t kDefaultServicePort = 10909;

  // Builds the transport to the local service at 127.0.0.1:port that sends
  // the endpoint's token.
  using LocalTransportMaker = std::function<ZXRTransport*(int32_t port, const CStr& token)>;

  struct Options {
    int32_t connectionMode = kModeGatewayLogin;
    // Mode 0: the service's data folder (its status file and token).
    CStr serviceDataFolder;
    // Seeds the port of mode 0 until the status file gives one.
    int32_t servicePort = kDefaultServicePort;
    // Mode 0's transport; null builds the HTTP transport of the program.
    LocalTransportMaker makeLocalTransport;
    // The connection thread's options (clock, stepping by hand).
    ZVMAsyncServiceConnection::Options thread;
  };

  // host and prompter are not owned and outlive the connection.
  ZVMServiceConnection(IServiceConnectionHost& host, IUserPrompter& prompter, Options options);
  // Stops the thread, then deletes the proxy ("ManagerRelease").
  ~ZVMServiceConnection();
  ZVMServiceConnection(const ZVMServiceConnection&) = delete;
  ZVMServiceConnection& operator=(const ZVMServiceConnection&) = delete;

  // --- the application's tick (GUI thread) ---
  // The tick's steps before the main window's refresh (nothing in mode 1):
  // the monitor password prompt when due, ConnectToService when not connected (a mode 0 failure
  // is handled as a failed "Hello"), the fast-poll count down.
  void ThinkConnect();
  // After the main window's refresh: when connected without the manager
  // and a reconnect was requested, connect again. True when the manager is
  // retained (the tick's update check runs then).
  bool ThinkReconnect();

  // --- the connection ---
  // Nothing when connected, connecting or exiting; else StartConnection
  // (mode 0 first reads the service's port and token). Throws 108 when the
  // status file says the service could not bind, 97 when the token cannot
  // be read; nothing happens when there is no status file.
  void ConnectToService();
  // Starts the thread when needed and asks it for "Hello".
  void StartConnection();
  // Poll at 500 ms for the next five ticks, waking the thread now.
  void RequestFastPolling();
  // The main window's Reconnect.
  void RequestReconnect() { reconnectRequested_.store(true); }
  // The tick saw code 110 from the main window's refresh.
  void MarkDisplaced();
  // Stops and joins the connection thread (closing the main window,
  // shutting down).
  void StopThread();
  // Deletes the proxy: "ManagerRelease".
  void ReleaseManager();
  // The service dropped its manager ("ClearConfig"): none is retained any
  // more, and none was taken by another monitor.
  void ForgetManager() {
    managerRetained_.store(false);
    displaced_.store(false);
  }
  // Set by the shutdown in progress: nothing starts any more.
  void SetExiting(bool exiting) { exiting_.store(exiting); }

  // --- notifications (GUI thread) ---
  void HandleEvent(ConnectionEvent event);
  // Takes the notice of a password check wait away when one is shown.
  void HidePasswordCheckWait();
  void OnServiceConnected();
  void OnConnectToServiceException();
  void OnConnectionLost();
  void PromptMonitorPassword();

  // --- from either thread ---
  void OnServiceLost(bool force);
  void OnAnotherClientConnected();

  // --- state ---
  ZVManagerProxy* GetManagerProxy() const { return proxy_.get(); }
  ZVMAsyncServiceConnection& GetThread() { return thread_; }
  IServiceConnectionHost& GetHost() { return host_; }
  int32_t GetConnectionMode() const { return connectionMode_.load(); }
  void SetConnectionMode(int32_t mode) { connectionMode_.store(mode); }
  int32_t GetServicePort() const { return servicePort_; }
  bool IsConnected() const { return connected_.load(); }
  void SetConnected(bool connected) { connected_.store(connected); }
  bool IsEverConnected() const { return everConnected_; }
  bool IsManagerRetained() const { return managerRetained_.load(); }
  bool IsDisplaced() const { return displaced_.load(); }
  bool IsReconnectRequested() const { return reconnectRequested_.load(); }
  bool IsConnecting() const { return connecting_; }
  bool IsConnectFailureReported() const { return connectFailureReported_; }
  bool IsPasswordPromptDue() const { return passwordPromptDue_; }
  int32_t GetFastPollsLeft() const { return fastPollsLeft_.load(); }
  bool IsStartupPending() const { return startupPending_.load(); }
  void SetStartupPending(bool pending) { startupPending_.store(pending); }

 private:
  // Mode 0: the port from the status file and the transport with the token;
  // false when there is no status file yet.
  bool PrepareLocalService();
  // The handling of a failed "Hello" (or a failed start in mode 0) by code.
  void HandleConnectFailure(ZVException& e);
  // 120 and a first connection's failure: report, then shut down.
  void ReportFatalConnectFailure(ZVException& e, const char* text);

  IServiceConnectionHost& host_;
  IUserPrompter& prompter_;
  Options options_;
  ZVMAsyncServiceConnection thread_;
  std::unique_ptr<ZVManagerProxy> proxy_;

  std::atomic<int32_t> connectionMode_;
  int32_t servicePort_;
  CStr installedToken_;
  // The monitor password's verifier once the person gave one (invariant 3).
  std::optional<ZVMAsyncServiceConnection::Verifier> verifier_;
  int32_t installedPort_ = -1;

  std::atomic<bool> exiting_{false};
  std::atomic<bool> connected_{false};
  bool everConnected_ = false;
  std::atomic<bool> managerRetained_{false};
  std::atomic<bool> displaced_{false};
  std::atomic<bool> reconnectRequested_{false};
  std::atomic<bool> startupPending_{false};
  std::atomic<int32_t> fastPollsLeft_{0};
  bool connecting_ = false;
  bool connectFailureReported_ = false;
  bool passwordPromptDue_ = false;
  // The last "Hello" carried a typed password's proof and was refused.
  bool passwordRefused_ = false;
  bool passwordCheckWaitShown_ = false;  // the host shows a wait for the password check (GUI thread)
};

#endif  // ZORVIK_MONITOR_MODEL_ZVMSERVICECONNECTION_H
