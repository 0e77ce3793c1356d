#include "monitor/ZorvikMonitorApp.h"

#include <unistd.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/evtloop.h>
#include <wx/snglinst.h>

#include <chrono>
#include <ctime>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "config/GlobalConfig.h"
#include "config/ZorvikConfigFile.h"
#include "config/ZVConfiguration.h"
#include "core/CStrMgr.h"
#include "core/ECCKeyManager.h"
#include "core/ZVException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "core/ZXRValue.h"
#include "core/ZorvikLocalTime.h"
#include "core/ZorvikPortIcon.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "monitor/WxText.h"
#include "monitor/WxTimerSource.h"
#include "monitor/StartupWindows.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/ZVMFrame.h"
#include "monitor/ZVMGatewayConnector.h"
#include "monitor/ZVMGatewayServiceConnectPanel.h"
#include "monitor/ZVMUpdater.h"
#include "monitor/dialogs/PasswordPromptDialog.h"
#include "monitor/dialogs/ZVMDebugDialog.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/model/AppPageRules.h"
#include "monitor/model/GntpClient.h"
#include "monitor/model/IUrlOpener.h"
#include "monitor/model/MonitorStartup.h"
#include "monitor/model/SyncedFileTrash.h"
#include "monitor/model/UpdateOffer.h"
#include "monitor/model/ZVMServiceConnection.h"
#include "monitor/model/ZorvikGrowlWin32.h"
#include "monitor/wizard/ZVMSetupWizardWindows.h"
#include "net/ZVGatewayConnection.h"
#include "service/ZVManagerProxy.h"

wxDEFINE_EVENT(AppThinkEvent, wxCommandEvent);
wxDEFINE_EVENT(AppShutdownEvent, wxCommandEvent);
wxDEFINE_EVENT(AppConnectionEvent, wxThreadEvent);

namespace {

ProgramOptions programOptions;
int exitCode = ZorvikMonitorApp::kExitDone;
bool started = false;

// The user's runtime folder: $XDG_RUNTIME_DIR, else the user's data folder
// (both private to the user).
CStr RuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return CStr(runtime);
  std::string folder = GetUserAppDataDirectory().c_str();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return CStr(folder.c_str());
}

// Log-off and the session's end, as the toolkit hands the signal over on
// the GUI thread.
void OnSessionSignal(int) {
  if (auto* app = dynamic_cast<ZorvikMonitorApp*>(wxTheApp)) app->OnEndSession();
}

}  // namespace

// The application's side of the start-up: its main window, its connection
// and the program's settings and command line.
class ZorvikMonitorApp::StartupHost : public IStartupHost {
 public:
  explicit StartupHost(ZorvikMonitorApp& app) : app_(app) {}

  bool HasMainFrame() override { return app_.mainFrame != nullptr; }
  void ShowMainFrame() override {
    if (app_.mainFrame == nullptr) return;
    app_.SetTopWindow(app_.mainFrame);
    app_.mainFrame->Show();
    app_.mainFrame->Raise();
  }
  void UpdateMainFrameForConfig(GlobalConfig* configuration) override {
    if (app_.mainFrame == nullptr) {
      delete configuration;
      return;
    }
    app_.mainFrame->UpdateForConfig(configuration);
  }
  // The transports of this program stamp their failures with no activity id
  // of their own: the error list holds no entry to take back.
  void ClearTransportErrors() override {}
  void SetMainFrameIdleExit(int64_t seconds) override {
    if (app_.mainFrame != nullptr) app_.mainFrame->SetIdleExitSeconds(static_cast<int32_t>(seconds));
  }
  void SetPendingRestoreBucket(int32_t bucketID) override {
    if (app_.mainFrame != nullptr) app_.mainFrame->SetPendingRestore(bucketID);
  }
  void SetTraceLevel(int32_t level) override { zorvikDebugLevel.store(level); }
  void EnableNotifications(bool enabled) override { ZorvikGrowl::GetInstance()->SetEnabled(enabled); }
  CStr GetLastConfigFileName() override { return ::GetLastConfigFileName(); }
  void ReportException(int severity, const ZVException& e, const CStr& text) override {
    app_.OnException(severity, e, text);
  }
  void ReportErrorToUser(int severity, const ZVException& e, const CStr& headline) override {
    app_.ReportErrorToUser(severity, e, headline);
  }
  void SetStartupPending(bool pending) override {
    if (app_.connection) app_.connection->SetStartupPending(pending);
  }
  void ShutdownApp(bool exit) override { app_.ShutdownApp(exit); }
  bool IsStandalone() override { return app_.IsStandalone(); }
  bool IsManagerRetained() override { return app_.connection && app_.connection->IsManagerRetained(); }
  void SendClearConfig() override {
    ZXRMethodCall call("ClearConfig");
    call.Finish();
    ZXRMethodResponse response;
    GetTransport()->Perform(call, response, ZXRTransport::kDefaultTimeout);
    if (app_.connection) app_.connection->ForgetManager();
  }
  CStr GetSettingsPathOverride() override { return programOptions.settingsPath; }
  bool PreviousConfigurationExists() override {
    return ZorvikConfigFile::ConfigFileExists(kDefaultConfigFileName) ||
           ZorvikConfigFile::ConfigFileExists(kLegacySettingsFileName);
  }
  GlobalConfig* ImportConfiguration(const char* password) override {
    return ZorvikConfigFile::ImportGlobalConfigFromFile(password);
  }
  // Linux has no drive letters mapped to network shares.
  bool GetNetworkConnection(char, CStr&) override { return false; }
  bool StartAllBackups() override { return app_.commandLine.startAllBackups; }
  std::vector<CStr> BackupsToStart() override {
    std::vector<CStr> names;
    ZorvikStringArray& given = app_.commandLine.backupsToStart;
    for (int32_t i = 0; i < given.GetCount(); ++i) names.push_back(*given.GetAt(i));
    return names;
  }
  int32_t ExitDelayMinutes() override { return app_.commandLine.exitDelayMinutes; }
  CStr GetProxyUrl() override { return app_.GetAccountWebAccess().proxyUrl; }

 private:
  ZorvikMonitorApp& app_;
};

void ZorvikMonitorApp::SetProgramOptions(const ProgramOptions& options) { programOptions = options; }
int ZorvikMonitorApp::GetExitCode() { return exitCode; }
bool ZorvikMonitorApp::WasStarted() { return started; }

ZorvikMonitorApp::ZorvikMonitorApp() : timer(this, kTimerId) {
  // The toolkit's assertion reports are not shown to the people using it.
  wxSetAssertHandler(nullptr);
  const CStr folder = RuntimeFolder();
  instanceGuard.checker = std::make_unique<wxSingleInstanceChecker>();
  if (!instanceGuard.checker->Create(kInstanceName, Utf8ToWx(folder)) && !instanceGuard.checker->CreateDefault()) {
    instanceGuard.checker.reset();
  }
  instanceGuard.knock.Open(folder + "/" + kKnockLockName);
  HoldMonitorRunningLock(instanceGuard.monitorRuns);
  if (instanceGuard.session.Open(folder + "/" + kSessionLockName)) instanceGuard.session.TryLock(false);

  Bind(wxEVT_TIMER, &ZorvikMonitorApp::OnTimer, this, kTimerId);
  Bind(AppThinkEvent, &ZorvikMonitorApp::OnThinkEvent, this);
  Bind(AppShutdownEvent, &ZorvikMonitorApp::OnShutdownEvent, this);
  Bind(AppConnectionEvent, &ZorvikMonitorApp::OnConnectionEvent, this);
  Bind(updaterEvent, &ZorvikMonitorApp::OnUpdaterEvent, this);
  Bind(wxEVT_MENU, &ZorvikMonitorApp::OnCheckForUpdates, this, kCheckForUpdatesId);
  Bind(GatewayServiceChosenEvent, &ZorvikMonitorApp::OnGatewayServiceChosen, this);
  Bind(GatewayLoginCancelledEvent, &ZorvikMonitorApp::OnGatewayLoginCancelled, this);
  Bind(wxEVT_ACTIVATE_APP, &ZorvikMonitorApp::OnActivate, this);
  Bind(wxEVT_CLOSE_WINDOW, &ZorvikMonitorApp::OnCloseWindow, this);
  // The main window's Reconnect button travels up to the application.
  Bind(wxEVT_BUTTON, &ZorvikMonitorApp::OnReconnect, this, ZVMFrame::kReconnectId);
}

void ZorvikMonitorApp::OnReconnect(wxCommandEvent&) {
  if (connection) connection->RequestReconnect();
}

ZorvikMonitorApp::~ZorvikMonitorApp() {
  ZorvikProcessSinks::SetApplicationEvents(nullptr);
  ReleaseResources();
  SetMonitorManagerSource(nullptr);
}

bool ZorvikMonitorApp::OnInit() {
  started = true;
  EndApplicationOnlyWhenTold(*this);
  // The trace lines and reports of this process come here from now on.
  ZorvikProcessSinks::SetApplicationEvents(this);
  // 1. (The switches start cleared.) 2. The UI state.
  settings.Load();
  const CStr notifierServer = settings.GetString(kNotifierServerKey);
  if (!notifierServer.IsEmpty()) GntpSetServer(notifierServer);
  // 3. The command line.
  ZorvikStringArray words;
  for (int i = 0; i < argc; ++i) words.Add(WxToUtf8(argv[i]));
  if (!ParseCommandLine(words)) {
    exitCode = commandLine.helpShown ? kExitDone : kExitBadCommandLine;
    ShutdownApp(true);
    return false;
  }
  // 4. One instance per desktop.
  if (!CheckSingleInstance()) return false;
  ownsSettings = true;
  // 5. The mode: a direct connection to this computer's service with
  // "--local" and in standalone mode (whose service runs in this process),
  // else the gateway login.
  runMode = programOptions.mode;
  ZVMServiceConnection::Options options;
  options.connectionMode = (commandLine.localConnection || runMode == kModeStandalone)
                               ? ZVMServiceConnection::kModeLocal
                               : ZVMServiceConnection::kModeGatewayLogin;
  options.serviceDataFolder = GetServiceDataFolder();
  options.servicePort = runMode == kModeStandalone ? programOptions.servicePort : commandLine.servicePort;
  prompter = std::make_unique<WxUserPrompter>(nullptr);
  connection = std::make_unique<ZVMServiceConnection>(*this, *prompter, std::move(options));
  ZVMServiceConnection* link = connection.get();
  SetMonitorManagerSource([link]() -> IZVManager* {
    return link->IsManagerRetained() ? link->GetManagerProxy() : nullptr;
  });
  startupHost = std::make_unique<StartupHost>(*this);
  StartupWindows::Seams windows;
  windows.mainWindow = [this]() -> wxWindow* { return mainFrame; };
  windows.proxyUrl = [this] { return GetAccountWebAccess().proxyUrl; };
  windows.urlOpener = &GetUrlOpener();
  windows.setupWizard = [this](wxWindow* parent) {
    return RunFirstTimeServerSetupWizard(parent, GetManager(), GetAccountWebAccess().proxyUrl, GetSetupGatewayLink());
  };
  startupWindows = std::make_unique<StartupWindows>(std::move(windows));
  startup = std::make_unique<MonitorStartup>(*startupHost, *startupWindows, *prompter);
  // Log-off: the session's signals.
  SetSignalHandler(SIGTERM, OnSessionSignal);
  SetSignalHandler(SIGHUP, OnSessionSignal);
  // 6. The task-bar icon, where the desktop has a notification area.
  taskBar = std::make_unique<ZVMTaskBar>(this);
  // 7. The connection thread polls every 5 s once connected.
  connection->GetThread().SetPollInterval(ZVMServiceConnection::kNormalPollInterval);
  // 8. The first tick.
  thinkGuard = true;
  Think();
  thinkGuard = false;
  // 9. The tick, once a second.
  if (!exitFlag) timer.Start(1000);
  return !exitFlag;
}

int ZorvikMonitorApp::OnExit() {
  taskBar.reset();
  return wxApp::OnExit();
}

void ZorvikMonitorApp::HandleEvent(wxEvtHandler* handler, wxEventFunction function, wxEvent& event) const {
  try {
    wxApp::HandleEvent(handler, function, event);
  } catch (ZVException& e) {
    ZVException copy(e);
    copy.AddStackFrame(__FILE__, __LINE__, "ZorvikMonitorApp::HandleEvent");
    ZREPORT(3, 2, copy, "Unexpected exception from event %d", event.GetId());
  }
}

bool ZorvikMonitorApp::ParseCommandLine(ZorvikStringArray& words) { return commandLine.Parse(words, stderr); }

bool ZorvikMonitorApp::CheckSingleInstance() {
  if (commandLine.bypassInstanceCheck || !instanceGuard.checker || !instanceGuard.checker->IsAnotherRunning()) {
    return true;
  }
  // The knock: the running instance sees the held lock on its next tick.
  if (instanceGuard.knock.TryLock(true)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kKnockMilliseconds));
    instanceGuard.knock.Unlock();
  }
  exitCode = kExitDone;
  return false;
}

void ZorvikMonitorApp::OnTimer(wxTimerEvent&) { QueueEvent(new wxCommandEvent(AppThinkEvent)); }

void ZorvikMonitorApp::OnThinkEvent(wxCommandEvent&) {
  if (thinkGuard) return;
  thinkGuard = true;
  try {
    Think();
  } catch (...) {
    thinkGuard = false;
    throw;
  }
  thinkGuard = false;
}

void ZorvikMonitorApp::Think() {
  // 1.
  if (exitFlag) return;
  // 2.
  if (++tickCount % 10 == 0) CStrMgr::TrimFreeLists();
  // 3.
  if (closeMainFramePending) CloseMainFrame();
  // 4. The knock of a second instance.
  if (instanceGuard.knock.IsOpen()) {
    if (instanceGuard.knock.TryLock(true)) {
      instanceGuard.knock.Unlock();
    } else if (mainFrame != nullptr) {
      mainFrame->Show();
      mainFrame->Raise();
    }
  }
  // 5.
  if (connection->GetConnectionMode() == ZVMServiceConnection::kModeGatewayLogin) {
    StartGatewayLogin();
    return;
  }
  // 6. to 8.
  connection->ThinkConnect();
  if (exitFlag) return;
  // 9. The main window follows the connection and the snapshot.
  if (mainFrame != nullptr) {
    try {
      mainFrame->Think();
    } catch (ZVException& e) {
      // Another monitor took the manager: the reconnect step takes it from here.
      if (e.FindCode(ZVCode::xBadObjectHandle) == nullptr) throw;
      connection->MarkDisplaced();
    }
  }
  // 11. The trace lines that arrived meanwhile.
  if (connection->IsManagerRetained()) FlushDebugText();
  // 10. to 12.
  connection->ThinkReconnect();
  if (exitFlag || !connection->IsManagerRetained()) return;
  try {
    UpdateCheckThink();
  } catch (ZVException& e) {
    ZVException copy(e);
    copy.AddStackFrame(__FILE__, __LINE__, "ZorvikMonitorApp::Think");
    ZREPORT(3, 2, copy, "Checking for updates");
  }
}

ZVMUpdater& ZorvikMonitorApp::MakeUpdater() {
  if (!urlOpener) urlOpener = std::make_unique<XdgUrlOpener>();
  if (!updater) updater = std::make_unique<ZVMUpdater>(this, settings, *prompter, *urlOpener);
  return *updater;
}

void ZorvikMonitorApp::UpdateCheckThink() {
  if (runMode == kModeStandalone) return;
  ZVException* lastException = nullptr;
  const bool online = GetManager()->IsOnline(true, lastException);
  delete lastException;
  if (!online) return;
  const int64_t lastCheck = settings.GetInt(kUpdaterLastCheckKey, 0);
  const int64_t period = settings.GetInt(kUpdaterCheckPeriodKey, kUpdaterDefaultCheckPeriod);
  if (updater && updater->GetDialog() != nullptr) return;  // no automatic check while an offer is shown
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (!IsUpdateCheckDue(firstUpdateCheck, now, lastCheck, period)) return;
  firstUpdateCheck = false;
  std::unique_ptr<GlobalConfig> active;
  try {
    active.reset(GetManager()->GetActiveConfiguration());
    settings.SetString(kUpdaterLastCheckKey, CStrFormat("%lld", static_cast<long long>(now)).c_str());
    if (active != nullptr && active->enableUpdateCheck.GetValue()) MakeUpdater().Start(false);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikMonitorApp::CheckForUpdatesNow() {
  if (runMode == kModeStandalone) return;
  settings.SetString(kUpdaterSkipKey, "0");
  MakeUpdater().Start(true);
}

void ZorvikMonitorApp::OnUpdaterEvent(wxThreadEvent& event) {
  if (updater) updater->HandleUpdaterEvent(event.GetString());
}

void ZorvikMonitorApp::StartGatewayLogin() {
  if (gatewayLoginStarted || mainFrame != nullptr) return;
  gatewayLoginStarted = true;
  if (!gatewayKeys) gatewayKeys = std::make_unique<ECCKeyManager>();
  if (!gatewayConnection) gatewayConnection = std::make_unique<ZVGatewayConnection>();
  gatewayConnector = new ZVMGatewayConnector(gatewayConnection.get(), settings, *gatewayKeys);
  if (!gatewayConnector->CheckNetwork()) {
    EndGatewayLogin();
    ShutdownApp(true);
    return;
  }
  gatewayConnector->Show();
}

AmazonAccountWebAccess ZorvikMonitorApp::GetAccountWebAccess() const {
  AmazonAccountWebAccess web;
  if (gatewayConnection) {
    web.loginTicket = gatewayConnection->GetTicket();
    web.proxyUrl = gatewayConnection->GetProxy();
  }
  return web;
}

SetupGatewayLink ZorvikMonitorApp::GetSetupGatewayLink() const {
  SetupGatewayLink link;
  if (gatewayConnection && connection && connection->GetConnectionMode() == ZVMServiceConnection::kModeGateway) {
    link.throughGateway = true;
    link.ticket = gatewayConnection->GetTicket();
    link.serviceName = gatewayServiceName;
  }
  return link;
}

void ZorvikMonitorApp::EndGatewayLogin() {
  if (gatewayConnector != nullptr) {
    gatewayConnector->ForgetLogin();
    gatewayConnector->Destroy();
    gatewayConnector = nullptr;
  }
}

void ZorvikMonitorApp::OnGatewayServiceChosen(wxCommandEvent& event) {
  if (gatewayConnector == nullptr || !connection) return;
  gatewayServiceName = WxToUtf8(event.GetString());
  if (gatewayLogin) gatewayLogin->Forget();
  gatewayLogin = std::make_shared<ZVMGatewayLogin>(gatewayConnector->GetLogin());
  EndGatewayLogin();
  gatewayLoginStarted = false;  // a logout or a lost service opens a new login window
  std::weak_ptr<ZVMGatewayLogin> login = gatewayLogin;
  connection->GetThread().SetServiceKeyForAccount([login](const CStr& account) {
    const std::shared_ptr<ZVMGatewayLogin> held = login.lock();
    if (!held) ZV_THROW(xFailed, "%s", kAnotherAccountMessage);
    return GatewayServiceKey(*held, account);
  });
  connection->SetConnectionMode(ZVMServiceConnection::kModeGateway);
  connection->SetConnected(false);
  QueueEvent(new wxCommandEvent(AppThinkEvent));
}

void ZorvikMonitorApp::OnGatewayLoginCancelled(wxCommandEvent&) {
  gatewayConnector = nullptr;  // the window destroys itself
  ShutdownApp(true);
}

void ZorvikMonitorApp::PostConnectionEvent(ConnectionEvent event) {
  auto* posted = new wxThreadEvent(AppConnectionEvent);
  posted->SetInt(static_cast<int>(event));
  QueueEvent(posted);
}

void ZorvikMonitorApp::OnConnectionEvent(wxThreadEvent& event) {
  if (connection) connection->HandleEvent(static_cast<ConnectionEvent>(event.GetInt()));
}

ConnectionPollTarget ZorvikMonitorApp::GetPollTarget() {
  ConnectionPollTarget target;
  if (mainFrame != nullptr) {
    target.snapshot = mainFrame->GetMonitorData();
    target.lastLoggerModifiedTime = &mainFrame->GetLastLoggerModifiedTime();
  }
  return target;
}

bool ZorvikMonitorApp::ConfigureUnconfiguredService() { return startup->ConfigureUnconfiguredService(); }

bool ZorvikMonitorApp::ClearConfig() { return startup->ClearConfig(); }

bool ZorvikMonitorApp::RunFirstTimeSetupWizard() { return startup->RunFirstTimeSetupWizard(); }

int ZorvikMonitorApp::GetDefaultStorageKind(bool& cloudFilesDisabled) {
  return startup->GetDefaultStorageKind(cloudFilesDisabled);
}

void ZorvikMonitorApp::CreateMainFrame() {
  if (mainFrame != nullptr) return;
  CStr title("Zorvik Server Dazived Activity Monitor");
  if (IsStandalone()) title += " - Standalone";
  mainFrame = new ZVMFrame(title, wxSize(600, 400), "frame", IsStandalone(), &settings, this);
  ZVMFrameHooks hooks;
  hooks.showDebugLog = [this] { ShowDebugDialog(); };
  hooks.requestQuit = [this](bool force) { RequestQuit(force); };
  hooks.restoreWindow.uiState = &settings;
  hooks.onServiceLost = [this](bool force) {
    if (connection) connection->OnServiceLost(force);
  };
  hooks.onAnotherClientConnected = [this] {
    if (connection) connection->OnAnotherClientConnected();
  };
  // The configuration dialog's "Remove Configuration": the dialog erases
  // the settings, then the first-time setup runs on the emptied service.
  hooks.clearConfig = [this] { startup->EraseConfig(); };
  hooks.runFirstTimeSetup = [this] { startup->RunFirstTimeSetupWizard(true); };
  hooks.appPages.accountWeb = [this] { return GetAccountWebAccess(); };
  hooks.setupGatewayLink = [this] { return GetSetupGatewayLink(); };
  mainFrame->SetHooks(std::move(hooks));
  if (debugWindow == nullptr) {
    debugWindow = new ZVMDebugDialog(nullptr, "Zorvik Server Dazived Debug Log", wxSize(600, 400));
    debugWindow->Init();
    debugWindow->SetDebugLevelSetter([this](int level) { SetDebugLevel(level); });
    debugWindow->SetPrompter(prompter.get());
  }
  SetTopWindow(mainFrame);
  mainFrame->Show();
  mainFrame->Raise();
}

void ZorvikMonitorApp::OnFrameConnectionLost() {
  if (mainFrame != nullptr) mainFrame->OnConnectionLost();
}

void ZorvikMonitorApp::CloseMainFrame() {
  if (mainFrame != nullptr) {
    // Dialogs of the main window first; a modal one still running keeps the
    // window for a later tick.
    bool dialogsLeft = false;
    for (wxWindow* child : mainFrame->GetChildren()) {
      if (child->IsTopLevel()) {
        child->Close(true);
        dialogsLeft = true;
      }
    }
    if (dialogsLeft) return;
    StopConnectionThread();
    mainFrame->Destroy();
    mainFrame = nullptr;
  }
  closeMainFramePending = false;
}

bool ZorvikMonitorApp::StartupApp() { return startup->StartupApp(); }

void ZorvikMonitorApp::StopConnectionThread() {
  if (connection) connection->StopThread();
}

void ZorvikMonitorApp::ShutdownApp(bool exit) {
  exitFlag = exit;
  if (connection) connection->SetExiting(exit);
  if (exit) {
    ZTRACE(5, "Stoping the update timer...");
    timer.Stop();
  }
  if (connection && connection->GetManagerProxy() != nullptr && connection->IsManagerRetained()) {
    ZTRACE(5, "BEGIN: Telling the manager to shut down some drives");
    GlobalConfig* active = nullptr;
    try {
      active = GetManager()->GetActiveConfiguration();
      if ((active->securityFlags.GetValue() & 1) != 0) GetManager()->ShutdownDrives();
    } catch (ZVException&) {
      // Dropped: the monitor leaves either way.
    }
    delete active;
    ZTRACE(5, "END: Telling the manager to shut down some drives");
  }
  ZTRACE(5, "BEGIN: shutting down the service connection");
  StopConnectionThread();
  ZTRACE(5, "END: shutting down the service connection");
  // Logout or exit: the typed password goes.
  if (gatewayLogin) gatewayLogin->Forget();
  gatewayLogin.reset();
  gatewayServiceName.Empty();
  EndGatewayLogin();
  ZTRACE(5, "Closing dialogs...");
  if (mainFrame != nullptr) {
    mainFrame->Destroy();
    mainFrame = nullptr;
  }
  if (debugWindow != nullptr) {
    debugWindow->Destroy();
    debugWindow = nullptr;
  }
  if (exit) {
    ZTRACE(5, "Bye!");
    ExitMainLoop();
  } else {
    if (connection) {
      connection->SetConnectionMode(ZVMServiceConnection::kModeGatewayLogin);
      connection->SetConnected(false);
    }
    QueueEvent(new wxCommandEvent(AppThinkEvent));
  }
}

void ZorvikMonitorApp::RequestQuit(bool force) {
  if (mainFrame != nullptr && !mainFrame->ConfirmExit(force)) return;
  QueueEvent(new wxCommandEvent(AppShutdownEvent));
}

void ZorvikMonitorApp::OnShutdownEvent(wxCommandEvent&) {
  ZTRACE(5, "Shutting down the application...");
  ShutdownApp(true);
}

void ZorvikMonitorApp::OnCloseWindow(wxCloseEvent&) { OnEndSession(); }

void ZorvikMonitorApp::OnEndSession() {
  // Window events already sent to the monitor (a resize just before the
  // log-off) are taken first, so that the placement saved is the window's
  // last one: the toolkit gives a window its new size at its next frame, a
  // few milliseconds after the event, so it is given a tenth of a second.
  // Only window events run meanwhile.
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (loop != nullptr && !loop->IsYielding()) {
    for (int round = 0; round < 10; ++round) {
      loop->YieldFor(wxEVT_CATEGORY_UI);
      wxMilliSleep(10);
    }
    loop->YieldFor(wxEVT_CATEGORY_UI);
  }
  // The connection thread polls into the main window's snapshot: it stops
  // before the window lets its snapshot go.
  StopConnectionThread();
  if (mainFrame != nullptr) {
    mainFrame->ReleaseResources();
    mainFrame = nullptr;
  }
  RequestQuit(true);
  ReleaseResources();
  std::fflush(nullptr);
  // At once: the windows and the toolkit are left to the end of the process.
  _exit(kExitDone);
}

void ZorvikMonitorApp::ReleaseResources() {
  StopConnectionThread();
  if (!resourcesReleased && ownsSettings) settings.Save();
  resourcesReleased = true;
  if (updater) {
    updater->Stop();
    updater.reset();
  }
  ZorvikGrowl::StopInstance();
  if (connection) connection->ReleaseManager();
  SetTransport(nullptr);  // before the relay link it may run over
  gatewayConnection.reset();
}

void ZorvikMonitorApp::OnActivate(wxActivateEvent& event) {
  if (event.GetActive() && mainFrame != nullptr) mainFrame->ClearErrorAttention();
  event.Skip();
}

MainWindowConnectionState ZorvikMonitorApp::GetConnectionState() {
  MainWindowConnectionState state;
  if (!connection) return state;
  state.connected = connection->IsConnected();
  state.everConnected = connection->IsEverConnected();
  state.managerRetained = connection->IsManagerRetained();
  state.displaced = connection->IsDisplaced();
  ZVMAsyncServiceConnection& thread = connection->GetThread();
  state.polling = thread.GetState() == ZVMAsyncServiceConnection::kStatePoll;
  state.lastPollTime = thread.GetLastPollTime();
  state.lastWaitMs = thread.GetLastWait();
  return state;
}

int64_t ZorvikMonitorApp::NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

IMonitorTimerSource& ZorvikMonitorApp::GetTimerSource() { return WxTimerSource::Instance(); }

void ZorvikMonitorApp::RequestFastPolling() {
  if (connection) connection->RequestFastPolling();
}

void ZorvikMonitorApp::Notify(const CStr& title, const CStr& text, const CStr& name) {
  ZorvikGrowl::GetInstance()->Notify(title, text, name, 0);
}

IUrlOpener& ZorvikMonitorApp::GetUrlOpener() {
  if (!urlOpener) urlOpener = std::make_unique<XdgUrlOpener>();
  return *urlOpener;
}

void ZorvikMonitorApp::ReportErrorToUser(int severity, const ZVException& e, const CStr& headline) {
  ::ReportErrorToUser(severity, e, headline.c_str());
}

MonitorPasswordAnswer ZorvikMonitorApp::AskMonitorPassword() {
  PasswordPromptDialog dialog(mainFrame, "Password required to start", wxDefaultPosition, wxSize(430, 250),
                              "dialogBox");
  MonitorPasswordAnswer answer;
  switch (dialog.ShowModal()) {
    case wxID_OK:
      answer.kind = MonitorPasswordAnswer::Kind::Ok;
      answer.text = WxToUtf8(dialog.password);
      break;
    case wxID_CLEAR:
      answer.kind = MonitorPasswordAnswer::Kind::Clear;
      break;
    default:
      break;
  }
  return answer;
}

void ZorvikMonitorApp::ShowPasswordCheckWait(int32_t seconds) {
  const CStr note = seconds > 0 ? CStrFormat("the service checks the password in %d seconds (other password attempts on "
                                             "it go first); the monitor asks again by itself",
                                             seconds)
                                : CStr();
  if (!note.IsEmpty()) ZTRACE(3, "%!", note);
  if (taskBar) taskBar->SetNote(note);
}

bool ZorvikMonitorApp::HasNotificationArea() { return taskBar != nullptr && taskBar->GetIcon() != nullptr; }

void ZorvikMonitorApp::SetTaskBarState(int32_t state) {
  taskBarState = state;
  if (taskBar) taskBar->SetState(state);
}

wxTopLevelWindow* ZorvikMonitorApp::GetMainWindow() { return mainFrame; }

void ZorvikMonitorApp::ShowConfiguration() {
  if (mainFrame != nullptr) mainFrame->ShowConfiguration(1, 0);
}

void ZorvikMonitorApp::AppendDebugText(const CStr& text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  pendingDebugText.Append(FormatLocalTime(local.tm_hour, local.tm_min, local.tm_sec, true), text);
}

void ZorvikMonitorApp::FlushDebugText() {
  const std::string text = pendingDebugText.Take();
  if (text.empty()) return;
  if (debugWindow != nullptr) debugWindow->AppendLogText(wxString::FromUTF8(text.data(), text.size()));
}

void ZorvikMonitorApp::ShowDebugDialog() {
  if (debugWindow == nullptr) return;
  std::unique_ptr<GlobalConfig> active;
  try {
    active.reset(GetManager()->GetActiveConfiguration());
    if (!active) return;
    if (active->enableDebugMode.GetValue()) {
      // Debug mode keeps the trace at its most verbose.
      if (zorvikDebugLevel.load() < LEVEL_VERBOSE) ZV_THROW(xAssertFailed, "%s", "zorvikDebugLevel >= LEVEL_VERBOSE");
      debugWindow->GetVerboseCheckBox()->Hide();
    } else {
      debugWindow->GetVerboseCheckBox()->Show();
    }
    debugWindow->GetClearButton()->Show();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZorvikMonitorApp::ShowDebugDialog");
    debugWindow->GetVerboseCheckBox()->Hide();
  }
  debugWindow->Layout();
  debugWindow->Show();
  debugWindow->Raise();
}

void ZorvikMonitorApp::SetDebugLevel(int32_t level) {
  zorvikDebugLevel.store(level);
  try {
    ZXRMethodCall call("SetDebugLevel");
    call.AddIntParam("level", level);
    call.Finish();
    ZXRMethodResponse response;
    GetTransport()->Perform(call, response, ZXRTransport::kDefaultTimeout);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZorvikMonitorApp::SetDebugLevel");
    ZREPORT(3, 1, e, "%s", "Error while setting debug level");
  }
}

void ZorvikMonitorApp::OnConfigurationChanged() {
  std::unique_ptr<GlobalConfig> changed;
  try {
    changed.reset(GetManager()->GetActiveConfiguration());
  } catch (ZVException&) {
    return;
  }
  if (!changed) ZV_THROW(xAssertFailed, "%s", "newGlobalConfig != NULL");
  if (mainFrame != nullptr) mainFrame->UpdateForConfig(changed.release());
}

void ZorvikMonitorApp::OnDebugPrint(const CStr& line) { AppendDebugText(line); }

void ZorvikMonitorApp::OnException(int severity, const ZVException& e, const CStr& message) {
  AppendDebugText(ZVException::GetDescription(severity, &e, message.c_str()));
  // Reports of other threads reach the error list on the GUI thread, which
  // alone makes and destroys the main window.
  if (!wxIsMainThread()) {
    CallAfter([this, severity, copy = ZVException(e), message] {
      if (mainFrame != nullptr) mainFrame->AddException(severity, copy, message);
    });
    return;
  }
  if (mainFrame != nullptr) mainFrame->AddException(severity, e, message);
}

void ZorvikMonitorApp::OnClearException(uint32_t exceptionActivityID) {
  if (!wxIsMainThread()) {
    CallAfter([this, exceptionActivityID] {
      if (mainFrame != nullptr) mainFrame->ClearException(static_cast<int32_t>(exceptionActivityID));
    });
    return;
  }
  if (mainFrame != nullptr) mainFrame->ClearException(static_cast<int32_t>(exceptionActivityID));
}

void ZorvikMonitorApp::OnBackupFileList(BackupThreadSearchData* searchData, DeletedFileList* deletedFiles,
                                        int32_t bucketID, int32_t backupJobID, int32_t notifyParam) {
  if (mainFrame != nullptr) mainFrame->OnBackupFileList(searchData, deletedFiles, bucketID, backupJobID, notifyParam);
}

void ZorvikMonitorApp::OnMapDrive(const CStr& skipPrefix, int32_t port, const CStr& localPath, bool) {
  ZTRACE(4, "Drive mapping of %! (port %d) to %! left to the service", skipPrefix, port, localPath);
}

void ZorvikMonitorApp::OnUnmapDrive(const CStr& path) { ZTRACE(4, "Drive unmapping of %! left to the service", path); }

void ZorvikMonitorApp::OnFileSync(const CStr& path, int32_t fse, int32_t fso) {
  RefreshFileOverlayIcons(path.c_str(), fse, fso);
}

void ZorvikMonitorApp::OnRefreshSyncFolderIcon(const CStr& path) { RefreshShellIcon(path.c_str()); }

void ZorvikMonitorApp::OnMoveToTrashOrDelete(const CStr& path) {
  // Only a service of this computer names this computer's files.
  const bool local =
      IsStandalone() || (connection && connection->GetConnectionMode() == ZVMServiceConnection::kModeLocal);
  DeleteSyncedFile(path, mainFrame != nullptr ? mainFrame->GetConfiguration() : nullptr, local);
}

void ZorvikMonitorApp::OnShowConfiguration(int32_t flag) {
  if (mainFrame == nullptr) return;
  if (flag != 0) ZV_THROW(xNotImplemented, "%s", "showConfiguration");
  // A page kind that no node has: the dialog opens on its welcome page.
  mainFrame->ShowConfiguration(21, 0);
}
