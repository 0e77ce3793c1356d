// ZVMFrame: the monitor's main window, the "Activity Monitor".
//
// Made by the application once it holds the service's manager, and kept
// until the monitor leaves: the close box only hides it. From the top:
// status rows (offline, connecting, displaced by another monitor, no
// updates), the last and next backup, the operation panels, the pending
// network-drive area, the errors area. The menu bar holds one menu per
// online disk of the service's configuration, then "Logs" and "&Help".
//
// Dynamic menu items take their ids from the process-wide menuIdCounter
// and are never reused; menuAssocs maps each id to its online disk and job.
// An item whose command is not built in this program yet is created
// disabled and stays so; the enable rules only touch items with a command.
// DestroyBucketUI unbinds the dynamic ids, so handlers do not pile up.
//
// Once a second the application calls Think, which follows the connection
// and the snapshot through IMainWindowHost: status rows, toolbar, task-bar
// state, notifications, one ZVMActiveOperationPanel per running operation,
// the pending lines of the shown disk, the backup lines and the idle exit.
//
// Every menu item, tool, link and button turns into one call of
// MainWindowCommands (monitor/model) with the event's id; the window is its
// host: it opens the dialogs, pops up the menus and queues the finished
// backup searches. Commands run their modal dialogs through
// ShowModalDialog, which shows nothing once the window is closing; the
// windows of other parts of the monitor are made through ZVMFrameHooks
// (one factory seam), and a window this program does not have answers
// "This window is not available in this version.".
//
// Invariants:
//   1. monitorData is written by the connection thread under its own lock;
//      lastLoggerModifiedTime is one atomic value. Every other member is
//      GUI-thread only.
//   2. bucketMenus are exactly the menus at positions 0 .. n-1 of the menu
//      bar between CreateBucketUI and DestroyBucketUI.
//   3. closing goes from false to true once, in ConfirmExit.
//   4. activitySizer holds exactly one panel per operation id the last
//      refresh saw reported (while the window was shown).
//   5. operationsActive, onlineShown and backupRunning change only in the
//      refresh, and each change is notified once. A backup is running from
//      its search to its end: while its operation checks, packs and uploads
//      the vault's database (other types) on the same disk, it still runs.
//   6. configureDialog is set only while ShowConfiguration runs it.
//   7. longCallDialog is shown exactly while longCall_ has a current call;
//      meanwhile the window's commands are swallowed (TryBefore) and the
//      other windows are disabled. ReleaseResources and the destructor end
//      the calls still running (EndTransportCalls) and join every worker
//      before the manager can go.
#ifndef ZORVIK_MONITOR_ZVMFRAME_H
#define ZORVIK_MONITOR_ZVMFRAME_H

#include <wx/frame.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/CStr.h"
#include "monitor/ZVMLogViewerDialog.h"
#include "monitor/configure/AppPageSeams.h"
#include "monitor/configure/JobPageSeams.h"
#include "monitor/dialogs/RestoreSourceDialog.h"
#include "monitor/model/BackupRunState.h"
#include "monitor/model/LongCallRunner.h"
#include "monitor/model/MainWindowCommands.h"
#include "monitor/model/MonitorManager.h"
#include "monitor/model/SetupGatewayLink.h"
#include "monitor/selection/ZVMRestoreDialog.h"

class BackupThreadSearchData;
class BucketConfig;
class DeletedFileList;
class DirectoryList;
class GlobalConfig;
class IMainWindowHost;
class IMonitorTimerSource;
class IUserPrompter;
class IZVManager;
class OperationReport;
class ReluctantBoxSizer;
class ZVException;
class ZVMActiveOperationPanel;
class ZVMErrorBox;
class ZVMPendingOperationPanel;
class ZVManagerMonitorData;
class ZVMConfiguration;
class ZVMConfigureDialog;
class wxBoxSizer;
class wxHyperlinkEvent;
class wxButton;
class wxDialog;
class wxGauge;
class wxMenu;
class wxMenuBar;
class wxNotebook;
class wxPanel;
class wxToolBar;
class wxSizerItem;
class wxStaticText;
class wxTimer;
class wxWindowDisabler;

// Set first thing by the main window's destructor, cleared by its
// constructor.
extern std::atomic<bool> mainWindowDestroyed;
// The last window id given to a dynamic item (ids start at 10178).
extern std::atomic<int32_t> menuIdCounter;

wxDECLARE_EVENT(rebuildToolbarEvent, wxCommandEvent);
// A finished backup search of a preview or a cleanup; the event's client
// object holds its BackupFileListRecord. Their values are the notify
// parameters of the two searches.
wxDECLARE_EVENT(previewSearchCompleteEvent, wxCommandEvent);
wxDECLARE_EVENT(cleanupSearchCompleteEvent, wxCommandEvent);
class IConfigPasswordCheck;
class IUrlOpener;
class ZVMFrame;
// What the main window's commands need of the application; every member
// may stay empty.
struct ZVMFrameHooks {
  // "View Debug Log": the application's debug-log window.
  std::function<void()> showDebugLog;
  // The application's quit request (the configuration dialog's exit).
  std::function<void(bool force)> requestQuit;
  // The first-time setup wizard, run after the configuration dialog's
  // "Remove Configuration".
  std::function<void()> runFirstTimeSetup;
  // Erases the service's configuration ("Remove Configuration"); throws
  // ZVException. Empty: erasing is not available.
  std::function<void()> clearConfig;
  // The welcome, application settings and account pages; null members: the
  // window's prompter and opener.
  AppPageSeams appPages;
  // The configuration dialog's clock; null: the toolkit's timers.
  IMonitorTimerSource* time = nullptr;
  // Messages of the commands; null: the toolkit's message boxes.
  IUserPrompter* prompter = nullptr;
  // The log viewer's logger; empty: the service's.
  ZVMLogViewerDialog::LoggerFactory loggerFactory;
  RestoreSourceSeams restoreSource;
  RestoreWindowSeams restoreWindow;
  // Web pages and folders the commands open; null: the application's (or
  // the desktop's) opener.
  IUrlOpener* urlOpener = nullptr;
  // The error dialog of a failed command; empty: ReportErrorToUser.
  std::function<void(int severity, const ZVException& e, const CStr& headline)> showError;
  // The configuration lock's check; null: the service's.
  IConfigPasswordCheck* configPasswordCheck = nullptr;
  // The preview and cleanup dialogs (their results); empty: the program's
  // own dialogs.
  std::function<int(ZVMFrame& frame, const BackupFileListRecord& record)> backupPreview;
  std::function<int(ZVMFrame& frame, const DeletedFileList& deletedFiles)> backupCleanup;
  // A read-only text window was opened (tests look at it).
  std::function<void(wxDialog* window)> textWindowShown;
  // The application's connection paths, taken by the windows opened here
  // when a call finds the service gone (109, 134) or the manager held by
  // another monitor; may stay empty.
  std::function<void()> onAnotherClientConnected;
  std::function<void(bool force)> onServiceLost;
  // The pages of the configuration dialog's backup jobs; their connection
  // paths (and their selection dialog's) are the two above.
  JobPageSeams jobPages;
  // The relay link the service is reached through, for the configuration
  // dialog's add-online-disk wizard; empty: none.
  std::function<SetupGatewayLink()> setupGatewayLink;
};

class ZVMFrame : public wxFrame, private IMainWindowCommandHost {
 public:
  static constexpr int kWindowId = 10048;
  static constexpr int kReconnectId = 10134;
  static constexpr int kCheckNowId = 10131;
  static constexpr int kOfflineLinkId = 10051;
  static constexpr int kToolbarId = 10108;
  static constexpr int kStartStopToolId = 10109;
  static constexpr int kEnableBackupsToolId = 10110;
  static constexpr int kRestoreToolId = 10111;
  static constexpr int kConfigureToolId = 10113;
  static constexpr int kShowMonitorId = 10001;
  static constexpr int kActivityLogId = 10041;
  static constexpr int kShutdownToolId = 10112;
  static constexpr int kSyncPauseToolId = 10114;

  // A command of a menu item; null for those whose handlers this program
  // does not have yet (their items stay disabled).
  using Command = void (ZVMFrame::*)(wxCommandEvent&);

  // title (UTF-8), size and window name as the application gives them.
  // standalone: the application runs the service in its own process.
  // settings: the UI state the placement is restored from and saved to
  // (not owned; null: none). host: the application the refresh reads and
  // tells (not owned; null: Think does nothing).
  ZVMFrame(const CStr& title, const wxSize& size, const char* windowName, bool standalone,
           ZVMConfiguration* settings, IMainWindowHost* host = nullptr);
  ~ZVMFrame() override;

  // The close box: hides the window.
  void OnClose(wxCloseEvent& event);
  void OnFrameSize(wxSizeEvent& event);
  // The application's close check; false means stay. Asks only in
  // standalone mode with operations active and without force.
  bool ConfirmExit(bool force);
  // The connection was lost or another monitor took the manager.
  void OnConnectionLost();
  // Saves the placement ("monitor"), empties the map, drops the copies.
  void ReleaseResources();
  // Takes over configuration (owned); null asks the service for it.
  void UpdateForConfig(GlobalConfig* configuration);
  // Ends the modal dialog the window runs, if any.
  void CloseModalDialog();
  // Runs dialog modally as the window's current one and answers its result;
  // wxID_CANCEL without showing it while the window is closing.
  int ShowModalDialog(wxDialog* dialog);
  // Opens the configuration dialog on the page of pageKind (in the disk's
  // branch when bucketID is not 0), unless one is open or no configuration
  // arrived yet; OK sends its changes to the service.
  void ShowConfiguration(int32_t pageKind, int32_t bucketID) override;
  // Restores from one of the disk's backup vaults, chosen in the restore
  // source dialog.
  void ShowRestoreDialog(int32_t bucketID) override;
  void SetHooks(ZVMFrameHooks hooks);
  // A restore asked for before the configuration arrived: it opens once,
  // right after the next configuration's menus are built.
  void SetPendingRestore(int32_t bucketID) { pendingRestoreBucketID = bucketID; }
  // The service's answer to a backup search (the application's event
  // dispatch): queued for the preview or cleanup handler.
  void OnBackupFileList(BackupThreadSearchData* searchData, DeletedFileList* deletedFiles, int32_t bucketID,
                        int32_t backupJobID, int32_t notifyParam);
  MainWindowCommands& GetCommands() { return *commands_; }
  // A long manager call (the restore's listings, writing out the logs)
  // runs: its progress dialog is up and the commands do nothing.
  bool IsLongCallRunning() const { return longCall_ && longCall_->IsBusy(); }
  wxDialog* GetLongCallDialog() const { return longCallDialog; }
  const LongCallRunner& GetLongCallRunner() const { return *longCall_; }

  // The once-a-second refresh (GUI thread). Failures of the activity and
  // backup lines pass on to the application, the window thawed first.
  void Think();
  // The operation panels and the pending list; answers the snapshot's
  // isActive afterwards. Nothing while the window is hidden.
  bool UpdateActivity();
  void UpdateBackupInfoText();
  // Every exception reported in the monitor; any thread. The notification
  // (one per 60 s) and the attention mark follow on the GUI thread when the
  // error list takes the change.
  void AddException(int severity, const ZVException& e, const CStr& text);
  void ClearException(int32_t activityID);
  // The application was activated: the error mark of the task-bar goes.
  void ClearErrorAttention() { errorAttention = false; }

  // The toolbar (rebuilt from backupRunning and the manager's switch) and
  // the enable rules of the refresh.
  void UpdateToolbar();
  void EnableToolbarTools(bool enable);
  void EnableMenus(bool enable);
  void EnableMenuItems(const std::vector<int32_t>& ids, bool enable);

  // The two cancel commands.
  void OnCancelOperation(wxCommandEvent& event);
  void OnCancelAll(wxCommandEvent& event);
  // "Configure Automatic Backup..." of a disk without jobs.
  void OnMenuConfigureBackup(wxCommandEvent& event);


  ZVManagerMonitorData* GetMonitorData() const { return monitorData.get(); }
  std::atomic<int64_t>& GetLastLoggerModifiedTime() { return lastLoggerModifiedTime; }
  const GlobalConfig* GetConfiguration() const { return configuration.get(); }
  const std::map<int32_t, MenuAssoc>& GetMenuAssocs() const { return menuAssocs; }
  bool IsClosing() const { return closing; }
  bool IsOnlineShown() const { return onlineShown; }
  bool IsBackupRunning() const { return backupRunning; }
  bool HasErrorAttention() const { return errorAttention; }
  wxToolBar* GetToolBar() const { return toolBar; }
  wxMenu* GetStartBackupPopup() const { return startBackupPopup.get(); }
  wxMenu* GetStartRestorePopup() const { return startRestorePopup.get(); }
  wxNotebook* GetPendingNotebook() const { return pendingNotebook; }
  const std::map<int32_t, ZVMPendingOperationPanel*>& GetPendingPanels() const { return pendingPanels; }
  ZVMErrorBox* GetErrorBox() const { return errorBox; }
  const ReluctantBoxSizer* GetActivitySizer() const { return activitySizer; }
  // The operation panels in column order.
  std::vector<ZVMActiveOperationPanel*> GetActivePanels() const;
  const wxStaticText* GetLastBackupText() const { return lastBackupText; }
  const wxStaticText* GetNextBackupText() const { return nextBackupText; }
  // Whether a status row is shown: "offline", "connecting", "disabled",
  // "noUpdates" or "info".
  bool IsRowShown(const char* row) const;
  ZVMConfigureDialog* GetConfigureDialog() const { return configureDialog; }
  void SetOperationsActive(bool active) { operationsActive = active; }
  void SetIdleExitSeconds(int32_t seconds) { idleExitSeconds = seconds; }

 private:
  void CreateControls();
  // Runs call on a worker behind a progress dialog with Cancel; done
  // follows on the GUI thread unless the person cancelled. False when
  // another long call runs.
  bool RunLongCall(const char* message, LongCallRunner::Call call, LongCallRunner::Done done);
  void EndLongCall();
  void OnLongCallCancel(wxCommandEvent& event);
  // Swallows the commands while a long call runs.
  bool TryBefore(wxEvent& event) override;
  // The rest of ShowRestoreDialog once the listings are in.
  void ShowRestoreSource(int32_t bucketID, std::unique_ptr<BackupVaultInfoList> vaults,
                         std::unique_ptr<DirectoryList> listing);
  void CreateBucketUI();
  void DestroyBucketUI();
  // Builds one disk's menu and inserts it at position 0.
  void CreateBucketMenu(BucketConfig& disk, const CStr& displayName, bool severalDisks);
  wxMenu* CreateJobMenu(BucketConfig& disk, bool withAll, bool simpleOnly, Command handler);
  void AddMenuAssoc(Command handler, wxEventType type, int32_t id, int32_t bucketID, int32_t backupJobID);
  // Appends a dynamic item bound to handler for (disk, job).
  void AppendCommand(wxMenu* menu, const char* label, Command handler, int32_t bucketID, int32_t backupJobID);
  // Binds a fixed menu item to its command; only such items are enabled.
  void WireCommand(int32_t id, Command handler);
  void InitPendingActivity();
  // Every entry also goes to backupRun_.
  void UpdateOperationPanels(const OperationReport& report, int32_t bucketID,
                             std::vector<ZVMActiveOperationPanel*>& stale, bool& isActive, bool& layout);
  ZVMActiveOperationPanel* CreateActivePanel(const CStr& label, int32_t bucketID, int32_t operationID,
                                             bool backupLike, int32_t type);
  void UpdatePendingList();
  void OnRebuildToolbar(wxCommandEvent& event);
  void OnErrorsChanged(int32_t frontSeverity);
  void LayoutColumn();
  void Notify(const char* text, const char* name);
  // The commands that open windows.
  void OnMenuConfigure(wxCommandEvent& event);
  void OnToolbarConfigure(wxCommandEvent& event);
  void OnMenuAbout(wxCommandEvent& event);
  void OnMenuShowMonitor(wxCommandEvent& event);
  void OnMenuDebugLog(wxCommandEvent& event);
  void OnMenuViewLogs(wxCommandEvent& event);
  void OnMenuRestore(wxCommandEvent& event);
  // The rest turn into MainWindowCommands calls.
  void OnStartBackup(wxCommandEvent& event);
  void OnCancelBackup(wxCommandEvent& event);
  void OnMenuBackupPreview(wxCommandEvent& event);
  void OnMenuBackupCleanup(wxCommandEvent& event);
  void OnMenuBackupGC(wxCommandEvent& event);
  void OnMenuBackupOptimization(wxCommandEvent& event);
  void OnMenuOpenWebInterface(wxCommandEvent& event);
  void OnMenuOpenNetworkDrive(wxCommandEvent& event);
  void OnMenuRemapNetworkDrive(wxCommandEvent& event);
  void OnMenuExpireCache(wxCommandEvent& event);
  void OnMenuDeleteDirCache(wxCommandEvent& event);
  void OnMenuDeleteFileCache(wxCommandEvent& event);
  void OnMenuCheckConsistency(wxCommandEvent& event);
  void OnMenuActivityReport(wxCommandEvent& event);
  void OnMenuOnlineManual(wxCommandEvent& event);
  void OnMenuHelp(wxCommandEvent& event);
  void OnCheckOnlineStatus(wxCommandEvent& event);
  void OnOfflineClick(wxHyperlinkEvent& event);
  void OnToolbarStart(wxCommandEvent& event);
  void OnToolbarPause(wxCommandEvent& event);
  void OnToolbarRestore(wxCommandEvent& event);
  void OnToolbarShutdown(wxCommandEvent& event);
  void OnToolbarSyncPause(wxCommandEvent& event);
  void OnPreviewSearchComplete(wxCommandEvent& event);
  void OnCleanupSearchComplete(wxCommandEvent& event);
  void OnNoAction(wxCommandEvent&) {}
  // The seams of the configuration dialog's job pages: the hooks' pages
  // with the window's prompter, opener, settings and connection paths.
  JobPageSeams JobPageSeamsOfWindow();
  // The prompter and the opener of the commands.
  IUserPrompter& Prompter();
  IUrlOpener& Opener();
  // "This window is not available in this version." under title.
  void ReportNotAvailable(const char* title);

  // --- IMainWindowCommandHost ---
  void RequestFastPolling() override;
  void PopupStartBackupMenu() override;
  void PopupRestoreMenu() override;
  void PostToolbarRefresh() override;
  void ShowError(int severity, const ZVException& e, const CStr& headline) override;
  void PostSearchComplete(int32_t kind, std::unique_ptr<BackupFileListRecord> record) override;
  int ShowBackupPreview(const BackupFileListRecord& record) override;
  int ShowBackupCleanup(const DeletedFileList& deletedFiles) override;
  void ShowTextWindow(const CStr& title, const CStr& text, int32_t width, int32_t height) override;
  bool PassConfigurationLock() override;
  // The configuration lock's question (MainWindowCommands.h); a failure to
  // ask the service is reported with handler and text.
  bool PassLock(const char* handler, const char* text);

  bool standalone_;
  ZVMConfiguration* settings_;
  std::unique_ptr<ZVManagerMonitorData> monitorData;
  std::atomic<int64_t> lastLoggerModifiedTime{0};
  std::unique_ptr<GlobalConfig> configuration;
  wxMenuBar* menuBar = nullptr;
  wxPanel* mainPanel = nullptr;
  wxPanel* errorPanel = nullptr;
  IMainWindowHost* host_;
  ZVMErrorBox* errorBox = nullptr;
  wxToolBar* toolBar = nullptr;
  wxDialog* currentModalDialog = nullptr;
  ZVMConfigureDialog* configureDialog = nullptr;
  ZVMFrameHooks hooks_;
  std::unique_ptr<IUserPrompter> ownPrompter_;
  std::unique_ptr<IUrlOpener> ownOpener_;
  std::unique_ptr<MainWindowCommands> commands_;
  std::unique_ptr<LongCallRunner> longCall_;
  wxDialog* longCallDialog = nullptr;
  wxGauge* longCallGauge = nullptr;
  std::unique_ptr<wxWindowDisabler> longCallDisabler;
  std::unique_ptr<wxTimer> longCallPulse;
  int32_t pendingRestoreBucketID = 0;
  bool closing = false;
  bool operationsActive = false;
  bool onlineShown = true;
  bool errorAttention = false;
  bool backupRunning = false;
  int32_t runningOperationType = 18;
  // The window manager's frame last added to the minimum size.
  wxSize minimumFrame_;
  // Whether a backup runs, decided from each refresh's operation lists.
  BackupRunState backupRun_;
  // The disks whose backup the last refresh saw running.
  std::set<int32_t> backupDisks_;
  int32_t idleExitSeconds = 0;
  int64_t idleSince = 0;
  CStr lastBackupStatus;
  int64_t lastErrorNotificationTime = 0;
  wxBoxSizer* frameSizer = nullptr;
  wxBoxSizer* panelSizer = nullptr;
  wxBoxSizer* offlineRow = nullptr;
  wxBoxSizer* connectingRow = nullptr;
  wxBoxSizer* disabledRow = nullptr;
  wxBoxSizer* noUpdatesRow = nullptr;
  wxGauge* noUpdatesGauge = nullptr;
  wxBoxSizer* backupInfoRow = nullptr;
  wxStaticText* lastBackupText = nullptr;
  wxStaticText* nextBackupText = nullptr;
  ReluctantBoxSizer* activitySizer = nullptr;
  wxBoxSizer* pendingSizer = nullptr;
  wxSizerItem* pendingSizerItem = nullptr;
  wxPanel* pendingActivityPanel = nullptr;
  wxNotebook* pendingNotebook = nullptr;
  // Keyed by notebook page (0 without a notebook); the windows own them.
  std::map<int32_t, ZVMPendingOperationPanel*> pendingPanels;
  std::map<int32_t, MenuAssoc> menuAssocs;
  // The dynamic bindings, unbound by DestroyBucketUI.
  struct BoundAssoc {
    wxEventType type;
    int32_t id;
    Command handler;
  };
  std::vector<BoundAssoc> boundAssocs_;
  std::set<int32_t> wiredIds_;
  std::vector<wxMenu*> bucketMenus;
  std::unique_ptr<wxMenu> startBackupPopup;
  std::unique_ptr<wxMenu> startRestorePopup;
};

#endif  // ZORVIK_MONITOR_ZVMFRAME_H
