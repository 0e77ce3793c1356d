// What the monitor's service connection needs of the application that owns
// it: a way to post its notifications to the GUI thread, the main window's
// poll data, and the application's steps it runs after a connection, a
// failure or a loss (making the main window, start-up, shutting down).
//
// ZVMServiceConnection calls every operation on the GUI thread, except
// PostConnectionEvent (any thread) and GetPollTarget (the connection
// thread). The application implements it; model tests implement it with a
// recording host.
#ifndef ZORVIK_MONITOR_MODEL_ISERVICECONNECTIONHOST_H
#define ZORVIK_MONITOR_MODEL_ISERVICECONNECTIONHOST_H

#include <atomic>
#include <cstdint>

#include "core/CStr.h"

class ZVException;
class ZVManagerMonitorData;
class ZorvikManagerEvents;

// The notifications the connection thread (and the connection's own
// handlers) post to the GUI thread. The application's handler of each hands
// it back to ZVMServiceConnection::HandleEvent.
enum class ConnectionEvent {
  ServiceConnected,        // a "Hello" succeeded
  ConnectToServiceFailed,  // a "Hello" failed; the kept exception says why
  EventsPending,           // a poll left events in the proxy's queue
  Startup,                 // start-up is pending and the service is online
  ConnectionLost,          // the service is gone (OnServiceLost)
  AnotherClientConnected,  // another monitor took the manager
  PasswordCheckWaiting,    // the service did not check the password yet; the thread asks again after the wait
};

// The main window's part in a poll: its snapshot and its last logger time.
// Both null without a main window. The main window is destroyed only after
// the connection thread has been stopped, so the pointers stay valid for
// the poll that read them.
struct ConnectionPollTarget {
  ZVManagerMonitorData* snapshot = nullptr;
  std::atomic<int64_t>* lastLoggerModifiedTime = nullptr;
};

// The person's answer to the monitor password prompt. text is the typed
// password for Ok, empty otherwise; the connection keeps only the verifier
// derived from it.
struct MonitorPasswordAnswer {
  enum class Kind { Ok, Cancel, Clear };
  Kind kind = Kind::Cancel;
  CStr text;
};

class IServiceConnectionHost {
 public:
  virtual ~IServiceConnectionHost() = default;

  // --- any thread ---
  // Queues event for the GUI thread (never handled inside this call).
  virtual void PostConnectionEvent(ConnectionEvent event) = 0;

  // --- the connection thread ---
  virtual ConnectionPollTarget GetPollTarget() = 0;

  // --- the GUI thread ---
  // The application's manager events: the sink of the manager proxy.
  virtual ZorvikManagerEvents* GetManagerEventSink() = 0;
  // First-time setup for a service without settings; false when it has
  // already shut the application down.
  virtual bool ConfigureUnconfiguredService() = 0;
  // Makes and shows the main window (nothing when it exists).
  virtual void CreateMainFrame() = 0;
  virtual bool HasMainFrame() = 0;
  // The main window's own handling of a lost or taken connection (closes
  // the dialog it shows, drops its snapshot); only called when it exists.
  virtual void OnFrameConnectionLost() = 0;
  // Marks the main window to be closed by a later tick, once its dialogs
  // are gone.
  virtual void RequestCloseMainFrame() = 0;
  // Start-up after a connection; false when the application must shut down.
  virtual bool StartupApp() = 0;
  // Shuts the monitor down: out of the process (exit) or back to the login.
  virtual void ShutdownApp(bool exit) = 0;
  virtual void SetTaskBarState(int32_t state) = 0;
  // The error dialog: severity 0 information, 1 warning, 2 error.
  virtual void ReportErrorToUser(int severity, const ZVException& e, const CStr& headline) = 0;
  // The monitor password prompt ("Password required to start"), modal.
  virtual MonitorPasswordAnswer AskMonitorPassword() = 0;
  // Shows that the service checks the password only after seconds more
  // (other attempts on it go first) and that the monitor asks again by
  // itself; 0 takes the notice away.
  virtual void ShowPasswordCheckWait(int32_t seconds) = 0;
};

#endif  // ZORVIK_MONITOR_MODEL_ISERVICECONNECTIONHOST_H
