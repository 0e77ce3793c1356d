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
// disabled and stays so.
//
// The commands that open windows run their modal dialogs through
// ShowModalDialog, which shows nothing once the window is closing; what they
// need of the application comes through ZVMFrameHooks.
//
// Invariants:
//   1. monitorData is written by the connection thread under its own lock;
//      lastLoggerModifiedTime is one atomic value. Every other member is
//      GUI-thread only.
//   2. bucketMenus are exactly the menus at positions 0 .. n-1 of the menu
//      bar between CreateBucketUI and DestroyBucketUI.
//   3. closing goes from false to true once, in ConfirmExit.
//   4. configureDialog is set only while ShowConfiguration runs it.
#ifndef ZORVIK_MONITOR_ZVMFRAME_H
#define ZORVIK_MONITOR_ZVMFRAME_H

#include <wx/frame.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/CStr.h"
#include "monitor/ZVMLogViewerDialog.h"
#include "monitor/dialogs/RestoreSourceDialog.h"
#include "monitor/selection/ZVMRestoreDialog.h"

class BucketConfig;
class GlobalConfig;
class IMonitorTimerSource;
class IUserPrompter;
class IZVManager;
class ReluctantBoxSizer;
class ZVManagerMonitorData;
class ZVMConfiguration;
class ZVMConfigureDialog;
class wxBoxSizer;
class wxButton;
class wxDialog;
class wxGauge;
class wxListCtrl;
class wxMenu;
class wxMenuBar;
class wxPanel;
class wxSizerItem;
class wxStaticText;

// The manager the monitor's windows call: the application's proxy while it
// holds the service's manager. Throws 129 "xManagerNotAvailable" otherwise.
IZVManager* GetManager();
// Where GetManager looks: set by the application for its life (a window
// test sets its own); the source answers null while no manager is held.
void SetMonitorManagerSource(std::function<IZVManager*()> source);

// Set first thing by the main window's destructor, cleared by its
// constructor.
extern std::atomic<bool> mainWindowDestroyed;
// The last window id given to a dynamic item (ids start at 10178).
extern std::atomic<int32_t> menuIdCounter;

// One entry of the menu-command map: which disk and job an item stands for
// (backupJobID 0: none in particular).
struct MenuAssoc {
  int32_t id = 0;
  int32_t bucketID = 0;
  int32_t backupJobID = 0;
};

// What the main window's commands need of the application; every member
// may stay empty.
struct ZVMFrameHooks {
  // "View Debug Log": the application's debug-log window.
  std::function<void()> showDebugLog;
  // The application's quit request (the configuration dialog's exit).
  std::function<void(bool force)> requestQuit;
  // The first-time setup (the configuration dialog's restart of it).
  std::function<void()> runFirstTimeSetup;
  // The configuration dialog's clock; null: the toolkit's timers.
  IMonitorTimerSource* time = nullptr;
  // Messages of the commands; null: the toolkit's message boxes.
  IUserPrompter* prompter = nullptr;
  // The log viewer's logger; empty: the service's.
  ZVMLogViewerDialog::LoggerFactory loggerFactory;
  RestoreSourceSeams restoreSource;
  RestoreWindowSeams restoreWindow;
};

class ZVMFrame : public wxFrame {
 public:
  static constexpr int kWindowId = 10048;
  static constexpr int kReconnectId = 10134;
  static constexpr int kCheckNowId = 10131;
  static constexpr int kOfflineLinkId = 10051;
  static constexpr int kShowMonitorId = 10001;
  static constexpr int kActivityLogId = 10041;
  static constexpr int kToolbarConfigureId = 10113;

  // A command of a menu item; null for those whose handlers this program
  // does not have yet (their items stay disabled).
  using Command = void (ZVMFrame::*)(wxCommandEvent&);

  // title (UTF-8), size and window name as the application gives them.
  // standalone: the application runs the service in its own process.
  // settings: the UI state the placement is restored from and saved to
  // (not owned; null: none).
  ZVMFrame(const CStr& title, const wxSize& size, const char* windowName, bool standalone,
           ZVMConfiguration* settings);
  ~ZVMFrame() override;

  // The close box: hides the window.
  void OnClose(wxCloseEvent& event);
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
  void ShowConfiguration(int32_t pageKind, int32_t bucketID);
  // Restores from one of the disk's backup vaults, chosen in the restore
  // source dialog.
  void ShowRestoreDialog(int32_t bucketID);
  void SetHooks(ZVMFrameHooks hooks);

  // The status rows the refresh switches (also set by the application).
  void ShowConnectingRow(bool show);
  void ShowDisabledRow(bool show);

  ZVManagerMonitorData* GetMonitorData() const { return monitorData.get(); }
  std::atomic<int64_t>& GetLastLoggerModifiedTime() { return lastLoggerModifiedTime; }
  const GlobalConfig* GetConfiguration() const { return configuration.get(); }
  const std::map<int32_t, MenuAssoc>& GetMenuAssocs() const { return menuAssocs; }
  bool IsClosing() const { return closing; }
  ZVMConfigureDialog* GetConfigureDialog() const { return configureDialog; }
  void SetOperationsActive(bool active) { operationsActive = active; }
  void SetIdleExitSeconds(int32_t seconds) { idleExitSeconds = seconds; }

 private:
  void CreateControls();
  void CreateBucketUI();
  void DestroyBucketUI();
  // Builds one disk's menu and inserts it at position 0.
  void CreateBucketMenu(BucketConfig& disk, const CStr& displayName, bool severalDisks);
  wxMenu* CreateJobMenu(BucketConfig& disk, bool withAll, bool simpleOnly, Command handler);
  void AddMenuAssoc(Command handler, wxEventType type, int32_t id, int32_t bucketID, int32_t backupJobID);
  // Appends a dynamic item bound to handler for (disk, job).
  void AppendCommand(wxMenu* menu, const char* label, Command handler, int32_t bucketID, int32_t backupJobID);
  void EnableMenuItems(const std::vector<int32_t>& ids, bool enable);
  void ShowRow(wxSizer* row, bool show);
  // The commands that open windows.
  void OnMenuConfigure(wxCommandEvent& event);
  void OnToolbarConfigure(wxCommandEvent& event);
  void OnMenuAbout(wxCommandEvent& event);
  void OnMenuShowMonitor(wxCommandEvent& event);
  void OnMenuDebugLog(wxCommandEvent& event);
  void OnMenuViewLogs(wxCommandEvent& event);
  void OnMenuRestore(wxCommandEvent& event);

  bool standalone_;
  ZVMConfiguration* settings_;
  std::unique_ptr<ZVManagerMonitorData> monitorData;
  std::atomic<int64_t> lastLoggerModifiedTime{0};
  std::unique_ptr<GlobalConfig> configuration;
  wxMenuBar* menuBar = nullptr;
  wxPanel* mainPanel = nullptr;
  wxPanel* errorPanel = nullptr;
  wxListCtrl* errorBox = nullptr;
  wxDialog* currentModalDialog = nullptr;
  ZVMConfigureDialog* configureDialog = nullptr;
  ZVMFrameHooks hooks_;
  bool closing = false;
  bool operationsActive = false;
  int32_t idleExitSeconds = 0;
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
  std::map<int32_t, MenuAssoc> menuAssocs;
  std::vector<wxMenu*> bucketMenus;
};

#endif  // ZORVIK_MONITOR_ZVMFRAME_H
