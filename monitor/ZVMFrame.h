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
// Invariants:
//   1. monitorData is written by the connection thread under its own lock;
//      lastLoggerModifiedTime is one atomic value. Every other member is
//      GUI-thread only.
//   2. bucketMenus are exactly the menus at positions 0 .. n-1 of the menu
//      bar between CreateBucketUI and DestroyBucketUI.
//   3. closing goes from false to true once, in ConfirmExit.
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

class BucketConfig;
class GlobalConfig;
class IZVManager;
class ReluctantBoxSizer;
class ZVManagerMonitorData;
class ZVMConfiguration;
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

class ZVMFrame : public wxFrame {
 public:
  static constexpr int kWindowId = 10048;
  static constexpr int kReconnectId = 10134;
  static constexpr int kCheckNowId = 10131;
  static constexpr int kOfflineLinkId = 10051;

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

  // The status rows the refresh switches (also set by the application).
  void ShowConnectingRow(bool show);
  void ShowDisabledRow(bool show);

  ZVManagerMonitorData* GetMonitorData() const { return monitorData.get(); }
  std::atomic<int64_t>& GetLastLoggerModifiedTime() { return lastLoggerModifiedTime; }
  const GlobalConfig* GetConfiguration() const { return configuration.get(); }
  const std::map<int32_t, MenuAssoc>& GetMenuAssocs() const { return menuAssocs; }
  bool IsClosing() const { return closing; }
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
