// The backup selection dialog's core: what its option panels and handlers
// reach the service through (the manager, the service's platform, the remote
// selection controller's proxy), the wake-up of its think thread, and the
// folder tree's operations, which it forwards to the window-free
// FolderTreeModel. The dialog's controls, handlers and view events build on
// this.
//
// GUI thread only, but for the think pace (SelectionThinkPacer), which the
// think thread shares.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMBACKUPSELECTIONDIALOG_H
#define ZORVIK_MONITOR_SELECTION_ZVMBACKUPSELECTIONDIALOG_H

#include <wx/dialog.h>

#include <memory>

#include "backup/BackupSelectionProxy.h"
#include "core/ZXRMethodResponse.h"  // the proxy keeps responses by value
#include "monitor/model/FolderTreeModel.h"
#include "monitor/model/SelectionThinkPacer.h"
#include "monitor/selection/CheckTreeCtrl.h"
#include "monitor/selection/FolderTreeView.h"

class IZVManager;

class ZVMBackupSelectionDialog : public wxDialog {
 public:
  static constexpr wxWindowID kTreeId = 10055;

  ZVMBackupSelectionDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                           const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                           long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER, const wxString& name = "dialogBox");
  ~ZVMBackupSelectionDialog() override;

  // Lets the think thread fetch the controller's answer at once and then
  // poll fast for five passes. Every handler that called the controller
  // ends with it.
  void RequestFastThink() { think.RequestFastThink(); }

  // Makes the folder tree (its image list, its hidden root) in parent.
  CheckTreeCtrl* CreateFolderTree(wxWindow* parent, const wxSize& size = wxDefaultSize);
  CheckTreeCtrl* GetFolderTree() { return tree_; }

  // The tree operations (see FolderTreeModel); the tree must exist.
  int32_t AddFolderTreeNode(int32_t nodeID, int32_t parent, int32_t type, const char* name, const char* path,
                            bool placeholder, int32_t checkState, int32_t folderType, const char* data) {
    return model_->AddFolderTreeNode(nodeID, parent, type, name, path, placeholder, checkState, folderType, data);
  }
  void SelectTreeNode(int32_t nodeID) { model_->SelectTreeNode(nodeID); }
  void SetFolderTreeNodeCheckState(int32_t nodeID, int32_t checkState) {
    model_->SetFolderTreeNodeCheckState(nodeID, checkState);
  }
  void CollapseToPlaceholder(int32_t nodeID) { model_->CollapseToPlaceholder(nodeID); }
  FolderTreeNode* GetTreeNodeData(const wxTreeItemId& item) { return model_->GetTreeNodeData(item.GetID()); }
  FolderTreeNode* GetSelectedTreeNodeData() { return model_->GetSelectedTreeNodeData(); }
  bool HasOnlyPlaceholder(const wxTreeItemId& item) { return model_->HasOnlyPlaceholder(item.GetID()); }
  static int GetImageIndex(int32_t type, int32_t checkState, int32_t folderType) {
    return FolderTreeModel::GetImageIndex(type, checkState, folderType);
  }
  FolderTreeModel& GetFolderTreeModel() { return *model_; }

  // The opener's manager (not owned) and its service's platform (0 lets
  // the network-share functions work).
  IZVManager* manager = nullptr;
  int32_t servicePlatform = 0;
  // The remote controller; deleting it ends the controller at the service.
  std::unique_ptr<BackupSelectionProxy> selectionProxy;
  // thinkSemaphore, thinkInterval and fastThinkRounds.
  SelectionThinkPacer think;

 private:
  void OnTreeDestroyed(wxWindowDestroyEvent& event);

  CheckTreeCtrl* tree_ = nullptr;
  std::unique_ptr<FolderTreeView> view_;
  std::unique_ptr<FolderTreeModel> model_;
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMBACKUPSELECTIONDIALOG_H
