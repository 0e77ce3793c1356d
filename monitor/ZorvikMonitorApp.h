// ZorvikMonitorApp: the monitor's application object. It owns everything
// the monitor has: its UI-state settings, the single-instance guard, the
// one-second tick, the connection to the service (ZVMServiceConnection:
// the connection thread and the manager proxy), the main window, and the
// shutdown, out of the process or back to the start. The process ends only
// through ShutdownApp (or the session's end), never because its last window
// closed (EndApplicationOnlyWhenTold, monitor/StartupWindows.h).
//
// One instance per desktop: a wxSingleInstanceChecker in the user's runtime
// folder ($XDG_RUNTIME_DIR); a second instance holds the knock lock (A) for
// 1001 ms and leaves, and the running one shows and raises its main window
// on its next tick. While it runs the monitor also holds the machine-wide
// "a monitor runs" lock (B) and a lock of its own (C).
//
// Log-off: SIGTERM and SIGHUP, taken on the GUI thread through the toolkit's
// signal handling, save the UI state, release the manager and end the
// process with 0 at once, without asking about running operations.
//
// The task-bar icon (ZVMTaskBar, only where the desktop has a notification
// area) lives from start-up to OnExit; the debug-log window is made with the
// main window and destroyed with it by ShutdownApp. Trace lines wait in the
// pending debug text until a tick moves them into that window.
//
// Threads: everything here runs on the GUI thread, but for
// PostConnectionEvent and GetPollTarget (the connection thread, see
// IServiceConnectionHost) and AppendDebugText (any thread). The main window
// is destroyed only after the connection thread was stopped.
#ifndef ZORVIK_MONITOR_ZORVIKMONITORAPP_H
#define ZORVIK_MONITOR_ZORVIKMONITORAPP_H

#include <wx/app.h>
#include <wx/timer.h>

#include <memory>

class ECCKeyManager;
class ZVGatewayConnection;
class ZVMGatewayConnector;

#include "core/ZorvikManagerEvents.h"
#include "core/platform/ZorvikMonitorLock.h"
#include "monitor/model/IMainWindowHost.h"
#include "monitor/ZVMTaskBarIcon.h"
#include "monitor/model/DebugLogText.h"
#include "monitor/model/IServiceConnectionHost.h"
#include "monitor/model/AmazonAccountModel.h"
#include "monitor/model/IUrlOpener.h"
#include "monitor/model/MonitorCommandLine.h"
#include "monitor/model/ZVMConfiguration.h"
#include "monitor/model/SetupGatewayLink.h"
#include "monitor/model/ZVMGatewayLoginModel.h"
#include "service/ProgramOptions.h"

class MonitorStartup;
class StartupWindows;
class WxUserPrompter;
class XdgUrlOpener;
class ZVMDebugDialog;
class ZVMFrame;
class ZVMUpdater;
class ZVMServiceConnection;
class wxSingleInstanceChecker;

wxDECLARE_EVENT(AppThinkEvent, wxCommandEvent);
wxDECLARE_EVENT(AppShutdownEvent, wxCommandEvent);
wxDECLARE_EVENT(AppConnectionEvent, wxThreadEvent);

// The locks of one instance per desktop. Each part that could not be made
// stays empty and only the checks that need it are skipped.
struct SingleInstanceGuard {
  std::unique_ptr<wxSingleInstanceChecker> checker;
  ZLockFile knock;        // A: a second instance holds it for a moment
  ZLockFile monitorRuns;  // B: machine-wide, shared by every monitor
  ZLockFile session;      // C: held for the life of the process
};

class ZorvikMonitorApp : public wxApp,
                         public ZorvikManagerEvents,
                         public IServiceConnectionHost,
                         public IMainWindowHost,
                         public ITaskBarOwner {
 public:
  static constexpr int kTimerId = 10078;
  // The main window's "Check for Updates..." item; its command travels up
  // to the application.
  static constexpr int kCheckForUpdatesId = 10137;
  static constexpr int kKnockMilliseconds = 1001;
  static constexpr const char* kInstanceName = ".zorvikserverinstance";
  static constexpr const char* kKnockLockName = "1A2A019E-4C60-410a-B4E0-46798F9E0DF5.zorvikserverinstance";
  static constexpr const char* kSessionLockName = "939FEA20-CBAE-44e2-9E07-00E416483B00";

  // Process exit codes of the role.
  static constexpr int kExitDone = 0;
  static constexpr int kExitCannotRun = 1;
  static constexpr int kExitBadCommandLine = 2;

  ZorvikMonitorApp();
  ~ZorvikMonitorApp() override;

  // The program's options, set by program entry before the toolkit starts.
  static void SetProgramOptions(const ProgramOptions& options);
  // The exit code the role ends with.
  static int GetExitCode();
  // Whether OnInit ran (the toolkit started).
  static bool WasStarted();

  bool OnInit() override;
  int OnExit() override;
  // Every handler of the monitor's windows runs behind this barrier.
  void HandleEvent(wxEvtHandler* handler, wxEventFunction function, wxEvent& event) const override;

  bool ParseCommandLine(ZorvikStringArray& words);
  void Think();
  // Asks the main window's close check (unless there is none), then posts
  // AppShutdownEvent.
  void RequestQuit(bool force) override;
  void CloseMainFrame();
  void ReleaseResources();
  // The end of the session (log-off, SIGTERM, SIGHUP): see the header.
  void OnEndSession();

  ZVMConfiguration& GetSettings() { return settings; }
  // The automatic update check of the tick, while the manager is retained.
  void UpdateCheckThink();
  // The main window's "Check for Updates...": an interactive check (none in
  // standalone mode), the skipped version forgotten.
  void CheckForUpdatesNow();
  ZVMUpdater* GetUpdater() const { return updater.get(); }
  ZVMFrame* GetMainFrame() const { return mainFrame; }
  ZVMServiceConnection* GetConnection() const { return connection.get(); }
  // How dialogs reach the account service: the ticket of the gateway login
  // (empty on a direct link) and its proxy.
  AmazonAccountWebAccess GetAccountWebAccess() const;
  // The name of the service chosen in the gateway's service list (empty
  // before one is chosen, and on a direct link).
  const CStr& GetGatewayServiceName() const { return gatewayServiceName; }
  // What the setup wizards take from the relay link; empty on a direct link.
  SetupGatewayLink GetSetupGatewayLink() const;
  bool IsStandalone() const { return runMode == kModeStandalone; }

  // The start-up and first-time setup (monitor/model/MonitorStartup.h).
  MonitorStartup& GetStartup() { return *startup; }
  bool ClearConfig();
  bool RunFirstTimeSetupWizard();
  int GetDefaultStorageKind(bool& cloudFilesDisabled);

  // Any thread: a trace line for the debug-log window, after the local time.
  void AppendDebugText(const CStr& text);
  // The main window's "View Debug Log".
  void ShowDebugDialog();
  // The debug-log window's verbose switch: this process's trace level and
  // the service's.
  void SetDebugLevel(int32_t level);

  // --- IServiceConnectionHost ---
  void PostConnectionEvent(ConnectionEvent event) override;
  ConnectionPollTarget GetPollTarget() override;
  ZorvikManagerEvents* GetManagerEventSink() override { return this; }
  bool ConfigureUnconfiguredService() override;
  void CreateMainFrame() override;
  bool HasMainFrame() override { return mainFrame != nullptr; }
  void OnFrameConnectionLost() override;
  void RequestCloseMainFrame() override { closeMainFramePending = true; }
  bool StartupApp() override;
  void ShutdownApp(bool exit) override;
  void SetTaskBarState(int32_t state) override;
  void ReportErrorToUser(int severity, const ZVException& e, const CStr& headline) override;
  MonitorPasswordAnswer AskMonitorPassword() override;
  void ShowPasswordCheckWait(int32_t seconds) override;

  // --- IMainWindowHost (SetTaskBarState and RequestQuit above) ---
  MainWindowConnectionState GetConnectionState() override;
  int64_t NowSeconds() override;
  IMonitorTimerSource& GetTimerSource() override;
  IUrlOpener& GetUrlOpener() override;
  void RequestFastPolling() override;
  void Notify(const CStr& title, const CStr& text, const CStr& name) override;
  bool IsApplicationActive() override { return IsActive(); }
  bool HasNotificationArea() override;
  // --- ITaskBarOwner ---
  wxTopLevelWindow* GetMainWindow() override;
  void ShowConfiguration() override;
  void RequestQuit() override { RequestQuit(false); }

  // --- ZorvikManagerEvents: the service's events (GUI thread) and the trace
  // lines and reports of this process (any thread) ---
  void OnBackupFileList(BackupThreadSearchData* searchData, DeletedFileList* deletedFiles, int32_t bucketID,
                        int32_t backupJobID, int32_t notifyParam) override;
  void OnConfigurationChanged() override;
  void OnDebugPrint(const CStr& line) override;
  void OnException(int severity, const ZVException& e, const CStr& message) override;
  void OnClearException(uint32_t exceptionActivityID) override;
  void OnShowConfiguration(int32_t flag) override;
  // The service mounts its drives itself: mapping requests are only traced.
  void OnMapDrive(const CStr& skipPrefix, int32_t port, const CStr& localPath, bool localhostDriveMapping) override;
  void OnUnmapDrive(const CStr& path) override;
  void OnFileSync(const CStr& path, int32_t fse, int32_t fso) override;
  void OnRefreshSyncFolderIcon(const CStr& path) override;
  // The sync engine's removal of a local file: to the trash, under the
  // rules of monitor/model/SyncedFileTrash.h.
  void OnMoveToTrashOrDelete(const CStr& path) override;

 private:
  // The application's side of the start-up (IStartupHost).
  class StartupHost;
  friend class StartupHost;

  // False: another instance runs on this desktop (after the knock).
  bool CheckSingleInstance();
  void OnTimer(wxTimerEvent& event);
  void OnThinkEvent(wxCommandEvent& event);
  void OnShutdownEvent(wxCommandEvent& event);
  void OnConnectionEvent(wxThreadEvent& event);
  // The updater's reports (updaterEvent), handed back to it.
  void OnUpdaterEvent(wxThreadEvent& event);
  void OnCheckForUpdates(wxCommandEvent&) { CheckForUpdatesNow(); }
  ZVMUpdater& MakeUpdater();
  void OnActivate(wxActivateEvent& event);
  void OnCloseWindow(wxCloseEvent& event);
  // The main window's Reconnect: the next tick takes the manager back.
  void OnReconnect(wxCommandEvent& event);
  // Mode 1: opens the gateway login window (after its network check).
  void StartGatewayLogin();
  // The login window chose a service: connect to it as in mode 2.
  void OnGatewayServiceChosen(wxCommandEvent& event);
  // The login window was cancelled or closed: the application ends.
  void OnGatewayLoginCancelled(wxCommandEvent& event);
  // Closes the login window and overwrites the kept password.
  void EndGatewayLogin();
  void StopConnectionThread();
  // Moves the pending debug text into the debug-log window.
  void FlushDebugText();

  ZVMConfiguration settings;
  MonitorCommandLine commandLine;
  SingleInstanceGuard instanceGuard;
  wxTimer timer;
  bool thinkGuard = false;
  int32_t taskBarState = 0;
  std::unique_ptr<ZVMTaskBar> taskBar;
  ZVMDebugDialog* debugWindow = nullptr;
  PendingDebugText pendingDebugText;
  std::unique_ptr<WxUserPrompter> prompter;
  std::unique_ptr<XdgUrlOpener> urlOpener;
  // Made on the first check; stopped and deleted by ReleaseResources.
  std::unique_ptr<ZVMUpdater> updater;
  // Set at start: the first tick with a retained manager checks at once.
  bool firstUpdateCheck = true;
  std::unique_ptr<ZVMServiceConnection> connection;
  ZVMFrame* mainFrame = nullptr;
  bool closeMainFramePending = false;
  int32_t runMode = kModeMonitor;
  bool exitFlag = false;
  int32_t tickCount = 0;
  bool gatewayLoginStarted = false;
  // The relay link and the account's keys outlive the login window: the
  // relay transport to the chosen service runs over the link.
  std::unique_ptr<ECCKeyManager> gatewayKeys;
  std::unique_ptr<ZVGatewayConnection> gatewayConnection;
  ZVMGatewayConnector* gatewayConnector = nullptr;
  // The login that chose the service; its password stays in memory only,
  // for the service's proof, and is overwritten at logout and exit.
  std::shared_ptr<ZVMGatewayLogin> gatewayLogin;
  CStr gatewayServiceName;
  bool resourcesReleased = false;
  // Set once this process is the desktop's monitor: only that one writes the
  // UI-state file (a second start that hands over to the first, or a bad
  // command line, leaves the running monitor's file alone).
  bool ownsSettings = false;
  // Made with the connection; the windows and the host outlive the start-up.
  std::unique_ptr<StartupHost> startupHost;
  std::unique_ptr<StartupWindows> startupWindows;
  std::unique_ptr<MonitorStartup> startup;
};

#endif  // ZORVIK_MONITOR_ZORVIKMONITORAPP_H
