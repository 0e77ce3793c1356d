#include "monitor/selection/ZVMBackupSelectionDialog.h"


ZVMBackupSelectionDialog::ZVMBackupSelectionDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                                   const wxPoint& position, const wxSize& size, long style,
                                                   const wxString& name)
    : wxDialog(parent, id, title, position, size, style, name) {}

ZVMBackupSelectionDialog::~ZVMBackupSelectionDialog() {
  // The items point at the model's nodes: they go first.
  if (tree_ != nullptr) {
    tree_->Unbind(wxEVT_DESTROY, &ZVMBackupSelectionDialog::OnTreeDestroyed, this);
    tree_->DeleteAllItems();
  }
}

void ZVMBackupSelectionDialog::OnTreeDestroyed(wxWindowDestroyEvent& event) {
  if (event.GetEventObject() == tree_) tree_ = nullptr;
  event.Skip();
}

CheckTreeCtrl* ZVMBackupSelectionDialog::CreateFolderTree(wxWindow* parent, const wxSize& size) {
  tree_ = new CheckTreeCtrl(parent, kTreeId, wxDefaultPosition, size,
                            wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT);
  tree_->AssignImageList(CreateFolderTreeImageList());
  // A tree that goes first (its parent destroyed before the dialog) takes
  // its items along; the dialog must not reach it afterwards.
  tree_->Bind(wxEVT_DESTROY, &ZVMBackupSelectionDialog::OnTreeDestroyed, this);
  view_ = std::make_unique<FolderTreeView>(*tree_);
  model_ = std::make_unique<FolderTreeModel>(*view_);
  return tree_;
}
