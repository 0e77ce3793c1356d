// The configuration dialog: a tree of pages on the left, the page of the
// selected node on the right, OK and Cancel below. It edits a working copy
// of the service's settings (ConfigureDialogModel) and sends it in one place
// only, PersistConfigChanges, which the main window calls after OK and which
// actions and pages call before they ask the service to do something. When
// the service reports a changed configuration, the main window hands it to
// RefreshConfiguration, which replaces the working copy, rebuilds the tree
// and selects again the page remembered by the last persist.
//
// Invariants:
//   1. The current page is never null after Init; pages left are retired
//      (hidden, never shown again) and at most two retired pages are kept:
//      the oldest is destroyed when a third is retired.
//   2. Every tree node carries a TreeConfigData whose disk and job point into
//      the working copy, or, for a disconnected disk, into the dialog's own
//      list of their configurations, which lives as long as the dialog.
//   3. At most one online-disk lister is current; a result of an earlier one
//      is dropped. Listers never block the GUI thread: a retired one is asked
//      to exit and joined on a thread of its own; the destructor waits for
//      them, as they post to the dialog.
// GUI thread only.
#ifndef ZORVIK_MONITOR_CONFIGURE_ZVMCONFIGUREDIALOG_H
#define ZORVIK_MONITOR_CONFIGURE_ZVMCONFIGUREDIALOG_H

#include <wx/dialog.h>
#include <wx/treectrl.h>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/ConfigureActions.h"
#include "monitor/model/ConfigureDialogModel.h"
#include "monitor/model/IUserPrompter.h"
#include "monitor/model/SetupGatewayLink.h"
#include "onlinedisk/BackupUtil.h"

class BackgroundBucketLister;
class BackupJobConfig;
class BucketConfig;
class GlobalConfig;
class IZVManager;
class ZVMConfigurePanel;
class ZVMConfiguration;
class wxButton;
class wxScrolledWindow;
class wxStaticText;
struct ConfigTreeNode;

inline constexpr int kConfigureTreeId = 10079;
inline constexpr int kConfigureResultRestartSetup = kConfigureResultErase;
inline constexpr const char* kConfigureDialogPlacement = "config2";

// What a tree node shows: its page kind and the disk, job and vault record
// the page is about.
class TreeConfigData : public wxTreeItemData {
 public:
  TreeConfigData(int32_t pageKind, BucketConfig* bucket, BackupJobConfig* job) :
      pageKind(pageKind), bucket(bucket), job(job) {}

  int32_t pageKind;
  BucketConfig* bucket;    // not owned
  BackupJobConfig* job;    // not owned
  BackupVaultInfo vault;   // empty except on vault nodes
};

// What the dialog needs of the monitor application.
struct ZVMConfigureDialogServices {
  // The clock and timers (the wait for a refresh). Required.
  IMonitorTimerSource* time = nullptr;
  // The UI-state store for the dialog's placement; may be null.
  ZVMConfiguration* uiState = nullptr;
  // The desktop notifier's switch; may be empty.
  std::function<void(bool enabled)> setDesktopNotifications;
  // The client area of the first display, empty without one; empty
  // function: the toolkit's (wxDisplay).
  std::function<wxRect()> displayArea;
  // The relay link the service is reached through (the add-online-disk
  // wizard names new disks after the service's name there); empty: none.
  std::function<SetupGatewayLink()> setupGatewayLink;
};

// What a page creator gets from the factory.
struct ConfigPageArgs {
  wxWindow* parent;
  GlobalConfig* config;
  BucketConfig* bucket;      // the node's disk when the page takes one, else null
  BackupJobConfig* job;      // the node's job when the page takes one, else null
  int32_t newJobType;        // -1 when the page makes no jobs
  const BackupVaultInfo* vault;  // the node's vault record for vault pages, else null
};

// Receives the online-disk listers' results, so that those still queued
// when the dialog ends can be taken (and freed) without handling anything
// else.
class BucketListReceiver : public wxEvtHandler {
 public:
  // Handles every queued result; only once no lister runs any more.
  void TakeQueued() {
    while (m_pendingEvents != nullptr && !m_pendingEvents->IsEmpty()) ProcessPendingEvents();
  }
};

class ZVMConfigureDialog : public wxDialog {
 public:
  using PageCreator = std::function<ZVMConfigurePanel*(ZVMConfigureDialog& dialog, const ConfigPageArgs& args)>;

  ZVMConfigureDialog(wxWindow* parent, const wxString& title, const wxString& name,
                     ZVMConfigureDialogServices services);
  ~ZVMConfigureDialog() override;

  // Fetches the working copy, builds the dialog and the tree, and starts
  // the online-disk lister when online. Throws what the manager throws.
  void Init(IZVManager* manager);
  // Selects the first node of pageKind (in the disk's branch when bucketID
  // is not 0); nothing when the tree has none.
  void SelectPanel(int32_t pageKind, int32_t bucketID);
  // Selects the disk's node; nothing when neither working copy nor tree
  // has it.
  void SelectBucketNode(int32_t bucketID);
  // The only path to the service; see ConfigureDialogModel.
  void PersistConfigChanges(int32_t pageKind, int32_t bucketID);
  // Replaces the working copy (null: fetched from the service) and rebuilds;
  // ignored while initialising or after OK.
  void RefreshConfiguration(const GlobalConfig* configuration);
  // An action sent a change the service applies itself: OK waits for the
  // refresh it causes.
  void NoteActionSent();
  bool IsWaitingForRefresh() const { return model_.IsWaitingForRefresh(); }
  // Whether the current online-disk lister has delivered its result (or
  // none was started).
  bool HasListed() const { return listed_; }

  // The page factory: the page of a node (none, or a node without data: the
  // welcome page).
  virtual ZVMConfigurePanel* CreatePanel(const wxTreeItemId& item);
  // Sets the creator of a page class; a class without one shows the
  // welcome page. A backup job's pages have creators from the start
  // (configure/JobPageSeams.h, with the production seams).
  void SetPageCreator(ConfigPageClass pageClass, PageCreator creator);

  // The actions the pages offer that the service applies at once (see
  // monitor/model/ConfigureActions.h). They catch their own failures; a lost
  // service ends the dialog with 5101.
  void RemoveBackupJob(BackupJobConfig* job);
  // True when the service removed the disk.
  bool RemoveBucket(BucketConfig* disk);
  void UpgradeBucket(BucketConfig* disk, const CStr& name, bool highSecurity, const CStr& password,
                     bool encryptNames, bool deleteOld);
  void AddBucket(BucketConfig* disk);
  // Takes job. True when the service added it.
  bool CreateBackupJobWithConfig(BucketConfig* disk, BackupJobConfig* job, int32_t jobType);
  void ManageLegacyKeys(BucketConfig* disk);
  void Logout();
  // What the actions need of the application; empty members take the
  // production forms.
  void SetActionSeams(ConfigureActionSeams seams);
  // Ends the modal loop with code (hides a dialog shown without one).
  void EndDialog(int code);

  IZVManager* GetManager() const { return model_.GetManager(); }
  SetupGatewayLink GetSetupGatewayLink() const {
    return services_.setupGatewayLink ? services_.setupGatewayLink() : SetupGatewayLink();
  }
  GlobalConfig* GetWorkingCopy() const { return model_.GetWorkingCopy(); }
  bool IsOnline() const { return model_.IsOnline(); }
  wxTreeCtrl* GetTree() const { return tree_; }
  ZVMConfigurePanel* GetCurrentPanel() const { return current_; }
  wxScrolledWindow* GetPageArea() const { return pageArea_; }
  wxButton* GetOkButton() const { return ok_; }

 private:
  ConfigureDialogModel::Hooks MakeModelHooks();  // services_ must be set
  ConfigureActions& Actions();
  wxRect DisplayArea() const;
  // The tree is kTreeWidth (220) pixels wide, or as wide as its labels need
  // up to a third of the dialog's width; past that it scrolls sideways.
  // Fitted when the tree is built (before its first page is made) and
  // checked again whenever the dialog is idle (found disks, a branch opened
  // or closed, a resize).
  void FitTreeWidth();
  void BuildTree();
  void AddNodes(const wxTreeItemId& parent, const ConfigTreeNode& node);
  void ShowPanel(const wxTreeItemId& item);
  // Wraps the shown page's texts to the page area's width.
  void FitPageTexts();
  void RetireLister();
  void UpdateWaitingNote();
  wxTreeItemId FindKind(const wxTreeItemId& start, int32_t pageKind) const;
  wxTreeItemId FindBucketNode(int32_t bucketID) const;
  TreeConfigData* DataOf(const wxTreeItemId& item) const;

  void OnActivate(wxActivateEvent& event);
  void OnOk(wxCommandEvent& event);
  void OnSelectionChanging(wxTreeEvent& event);
  void OnSelectionChanged(wxTreeEvent& event);
  void OnBucketList(wxCommandEvent& event);

  ZVMConfigureDialogServices services_;
  ConfigureDialogModel model_;
  std::array<PageCreator, kConfigPageClassCount> creators_;
  ConfigureActionSeams actionSeams_;
  std::unique_ptr<IUserPrompter> actionPrompter_;
  std::unique_ptr<ConfigureActions> actions_;  // made on first use

  wxTreeCtrl* tree_ = nullptr;
  wxScrolledWindow* pageArea_ = nullptr;
  wxBoxSizer* pageSizer_ = nullptr;
  wxButton* ok_ = nullptr;
  wxStaticText* waitingNote_ = nullptr;
  wxTreeItemId addBucketNode_;
  ZVMConfigurePanel* current_ = nullptr;
  std::deque<ZVMConfigurePanel*> retired_;
  bool rebuilding_ = false;

  BucketListReceiver listReceiver_;
  std::unique_ptr<BackgroundBucketLister> lister_;
  long listerTag_ = 0;
  bool listed_ = true;
  std::vector<std::thread> retiredListers_;
  std::vector<std::unique_ptr<BucketConfig>> disconnected_;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_ZVMCONFIGUREDIALOG_H
