// The backup selection dialog: where a person chooses what a backup job
// takes (folders in a tree with check boxes, each folder's options, file
// types and single files). The selection lives in the service's selection
// controller; the dialog is a live view of it:
//   - every user action is one controller call (through the proxy), ending
//     with RequestFastThink;
//   - the think thread ("BackupSelectionDialogThink") fetches what the
//     controller wants shown ("backupsel.Think"), at once after a request
//     and every 200 ms for five passes, else every second;
//   - a 100 ms timer of the dialog replays the fetched events on the
//     IBackupSelectionView operations below, on the GUI thread.
//
// The opener constructs it, calls Init (manager, job), may set initialPath,
// shows it modally, on wxID_OK takes CreateBackupJobConfig, and destroys
// it. The destructor stops the think thread (waiting for a fetch in
// progress) before anything it uses goes, stores the layout and ends the
// remote controller ("backupsel.Delete").
//
// A failure of the timer's replay closes the dialog with wxID_CANCEL and
// hands 110 (own or nested) to the application's another-client path, else
// the own codes 109 and 134 to its service-lost path.
//
// GUI thread only, but for the think pace (SelectionThinkPacer) and the
// controller's reply queue, which the think thread shares.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMBACKUPSELECTIONDIALOG_H
#define ZORVIK_MONITOR_SELECTION_ZVMBACKUPSELECTIONDIALOG_H

#include <wx/dialog.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

#include "backup/IBackupSelectionController.h"
#include "backup/IBackupSelectionView.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/model/FolderTreeModel.h"
#include "monitor/model/SelectionThinkPacer.h"
#include "monitor/model/SelectionThinkThread.h"
#include "monitor/selection/CheckTreeCtrl.h"
#include "monitor/selection/FolderTreeView.h"

class AddNetworkSharePanel;
class BackupJobConfig;
class BackupSelectionPanel;
class ChildFolderPanel;
class ExcludedFolderPanel;
class FileTypesList;
class IZVManager;
class InformationPanel;
class SelectedFileList;
class UpdateNetworkSharePanel;
class ZVMConfiguration;
class wxListEvent;
class wxPanel;
class wxScrolledWindow;
class wxStaticText;

// What the dialog needs of the application; every member may stay empty.
struct SelectionDialogSeams {
  ZVMConfiguration* uiState = nullptr;  // placement, column widths, expanded node
  IUserPrompter* prompter = nullptr;    // null: the toolkit's message boxes
  // The remote controller; empty: BackupSelectionProxy::Create.
  std::function<std::unique_ptr<IBackupSelectionController>()> makeController;
  // The think thread's wait; empty: the semaphore with the pacer's interval.
  SelectionThinkPacer::WaitFunction thinkWait;
  // The application's connection paths.
  std::function<void()> onAnotherClientConnected;
  std::function<void(bool)> onServiceLost;
};

class ZVMBackupSelectionDialog : public wxDialog, public IBackupSelectionView {
 public:
  static constexpr wxWindowID kTreeId = 10055;
  static constexpr wxWindowID kTimerId = 10078;
  static constexpr int kTimerIntervalMs = 100;
  static constexpr long kStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxRESIZE_BORDER;

  ZVMBackupSelectionDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                           long style = kStyle, const wxString& name = "dialogBox",
                           SelectionDialogSeams seams = SelectionDialogSeams());
  ~ZVMBackupSelectionDialog() override;

  // Creates and initialises the remote controller with a copy of job (only
  // read), builds the controls and starts the timer and the think thread.
  // Throws the failure of "backupsel.Create" or "backupsel.Init".
  void Init(IZVManager* manager, const BackupJobConfig* job);
  // The edited job, the caller's; a share login edited and not yet sent
  // goes first. Throws the failure of "backupsel.CreateBackupJobConfig".
  std::unique_ptr<BackupJobConfig> CreateBackupJobConfig();

  // Lets the think thread fetch the controller's answer at once and then
  // poll fast for five passes. Every handler that called the controller
  // ends with it.
  void RequestFastThink() { think.RequestFastThink(); }

  // Makes the folder tree (its image list, its hidden root) in parent.
  CheckTreeCtrl* CreateFolderTree(wxWindow* parent, const wxSize& size = wxDefaultSize);
  CheckTreeCtrl* GetFolderTree() { return tree_; }

  // --- IBackupSelectionView (GUI thread, from the timer's replay) ---
  int32_t AddFolderTreeNode(int32_t nodeID, int32_t parent, int32_t type, const char* name, const char* path,
                            bool placeholder, int32_t checkState, int32_t folderType, const char* data) override {
    return model_->AddFolderTreeNode(nodeID, parent, type, name, path, placeholder, checkState, folderType, data);
  }
  void AddFile(const char* fileName, int64_t size, int32_t checkState) override;
  void AddFiles(const ZFoundBackupFileList& files) override;
  void ExpandDefaultTreeNode() override;
  void SelectTreeNode(int32_t nodeID) override { model_->SelectTreeNode(nodeID); }
  void SetBackupView(int32_t view) override;
  void SetBackupOptionsExcludedReason(int32_t reason) override;
  void SetBackupOptionsIncludeType(int32_t includeType, bool includeSubdirs) override;
  void SetBackupOptionsExcludeFolder(bool excluded) override;
  void SetBackupOptionsNetworkShareLogin(const char* userName, bool passwordStored) override;
  void CollapseToPlaceholder(int32_t nodeID) override { model_->CollapseToPlaceholder(nodeID); }
  void SetFolderTreeNodeCheckState(int32_t nodeID, int32_t checkState) override {
    model_->SetFolderTreeNodeCheckState(nodeID, checkState);
  }
  void SetFileCheckState(const char* fileName, int32_t checkState) override;
  void UpdateFileTypeCount(const char* typeName, int32_t count, int64_t totalSize,
                           const ZorvikStringArray* extensions) override;
  void UpdateFileTypeChecked(const char* typeName, int32_t checkState) override;
  void ClearFileList() override;
  void ClearTypesList() override;
  void DisplayErrorMessage(const char* message, const char* title) override;

  // --- the folder tree (see FolderTreeModel) ---
  FolderTreeNode* GetTreeNodeData(const wxTreeItemId& item) { return model_->GetTreeNodeData(item.GetID()); }
  FolderTreeNode* GetSelectedTreeNodeData() { return model_->GetSelectedTreeNodeData(); }
  // The selected item's node; null without a selected item or node.
  FolderTreeNode* FindSelectedNode();
  bool HasOnlyPlaceholder(const wxTreeItemId& item) { return model_->HasOnlyPlaceholder(item.GetID()); }
  static int GetImageIndex(int32_t type, int32_t checkState, int32_t folderType) {
    return FolderTreeModel::GetImageIndex(type, checkState, folderType);
  }
  FolderTreeModel& GetFolderTreeModel() { return *model_; }

  // --- network shares (on a Windows service only) ---
  bool IsNetworkShareNodeSelected();
  // Connects the share on the service's machine with the login; userName
  // then holds the form that worked.
  bool TryAddNetworkShare(const CStr& path, CStr& userName, const CStr& password);
  void SaveNetworkShareCredentials(const CStr& userName, const CStr& password);

  // --- handlers ---
  void OnTreeItemExpanding(wxTreeEvent& event);
  void OnTreeSelChanged(wxTreeEvent& event);
  void OnTreeSelChanging(wxTreeEvent& event);
  void OnTreeItemToggled(wxTreeEvent& event);
  void OnFileListToggled(wxListEvent& event);
  void OnFileTypeListToggled(wxListEvent& event);
  void OnOptionsControlChanged(wxCommandEvent& event);
  void OnExcludeFolderClicked(wxCommandEvent& event);
  void OnThinkTimer(wxTimerEvent& event);
  void OnAddNetworkShare(wxCommandEvent& event);
  void OnUpdateNetworkShare(wxCommandEvent& event);

  // --- state, for the opener and tests ---
  CStr initialPath;
  IZVManager* manager = nullptr;
  int32_t servicePlatform = 0;
  // The remote controller; deleting it ends the controller at the service.
  std::unique_ptr<IBackupSelectionController> selectionProxy;
  // thinkSemaphore, thinkInterval and fastThinkRounds.
  SelectionThinkPacer think;

  wxTimer& ThinkTimer() { return thinkTimer_; }
  BackupSelectionPanel* OptionsPanel() const { return backupPanel_; }
  InformationPanel* Information() const { return informationPanel_; }
  AddNetworkSharePanel* AddSharePanel() const { return addSharePanel_; }
  ChildFolderPanel* ChildPanel() const { return childPanel_; }
  ExcludedFolderPanel* ExcludedPanel() const { return excludedPanel_; }
  UpdateNetworkSharePanel* ShareLoginPanel() const { return shareLoginPanel_; }
  wxWindow* CurrentOptionPanel() const { return currentOptionPanel_; }
  FileTypesList* FileTypes() const { return fileTypes_; }
  SelectedFileList* SelectedFiles() const { return selectedFiles_; }
  wxPanel* FileTypesSection() const { return fileTypesSection_; }
  wxPanel* SelectedFilesSection() const { return selectedFilesSection_; }
  wxStaticText* FileTypesTitle() const { return fileTypesTitle_; }
  bool IsFileTypesShown() const { return fileTypesShown_; }

 private:
  void CreateControls(int32_t bucketID, int32_t backupJobType);
  void OnTreeDestroyed(wxWindowDestroyEvent& event);
  // The dialog's run ends with code (modal or not).
  void EndRun(int code);
  IUserPrompter& Prompter() { return seams_.prompter != nullptr ? *seams_.prompter : ownPrompter_; }
  void RelayoutOptions();

  SelectionDialogSeams seams_;
  WxUserPrompter ownPrompter_;
  CheckTreeCtrl* tree_ = nullptr;
  std::unique_ptr<FolderTreeView> view_;
  std::unique_ptr<FolderTreeModel> model_;
  std::unique_ptr<SelectionThinkThread> thinkThread_;
  wxTimer thinkTimer_;
  bool timerBusy_ = false;
  bool fileTypesShown_ = false;

  wxScrolledWindow* optionsColumn_ = nullptr;
  BackupSelectionPanel* backupPanel_ = nullptr;
  InformationPanel* informationPanel_ = nullptr;
  AddNetworkSharePanel* addSharePanel_ = nullptr;
  ChildFolderPanel* childPanel_ = nullptr;
  ExcludedFolderPanel* excludedPanel_ = nullptr;
  UpdateNetworkSharePanel* shareLoginPanel_ = nullptr;
  wxWindow* currentOptionPanel_ = nullptr;
  wxPanel* fileTypesSection_ = nullptr;
  wxStaticText* fileTypesTitle_ = nullptr;
  FileTypesList* fileTypes_ = nullptr;
  wxPanel* selectedFilesSection_ = nullptr;
  SelectedFileList* selectedFiles_ = nullptr;
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMBACKUPSELECTIONDIALOG_H
