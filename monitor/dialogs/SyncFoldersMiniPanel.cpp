#include "monitor/dialogs/SyncFoldersMiniPanel.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include <memory>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/model/SyncFolderRows.h"
#include "monitor/selection/ZVMBackupDirectoryListCtrl.h"
#include "monitor/selection/ZVMSyncFolderOptionsDialog.h"
#include "onlinedisk/DirectoryList.h"

SyncFoldersMiniPanel::SyncFoldersMiniPanel(wxWindow* parent, IUserPrompter* prompter)
    : wxPanel(parent, wxID_ANY), prompter_(prompter) {
  CreateControls();
  list_->Bind(CheckListToggledEvent, &SyncFoldersMiniPanel::OnItemCheckToggled, this);
  list_->Bind(wxEVT_LIST_ITEM_SELECTED, &SyncFoldersMiniPanel::OnItemSelected, this);
  list_->Bind(wxEVT_LIST_ITEM_DESELECTED, &SyncFoldersMiniPanel::OnItemDeselected, this);
  add_->Bind(wxEVT_BUTTON, &SyncFoldersMiniPanel::OnAddSyncFolder, this);
  options_->Bind(wxEVT_BUTTON, &SyncFoldersMiniPanel::OnFolderOptions, this);
}

void SyncFoldersMiniPanel::CreateControls() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  list_ = new SyncFoldersList(this, kListId);
  list_->InsertColumn(0, "Sync Folder", wxLIST_FORMAT_LEFT, 150);
  list_->InsertColumn(1, "Local Folder", wxLIST_FORMAT_LEFT, 250);
  sizer->Add(list_, 1, wxEXPAND);
  sizer->AddSpacer(5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  add_ = new wxButton(this, kAddId, "Add Sync Folder");
  buttons->Add(add_, 0);
  buttons->AddSpacer(10);
  options_ = new wxButton(this, kOptionsId, "Folder Options");
  options_->Disable();
  buttons->Add(options_, 0);
  sizer->Add(buttons, 0);
  sizer->AddSpacer(5);
  SetSizer(sizer);
  SetMinSize(wxSize(420, 200));
}

void SyncFoldersMiniPanel::SetSyncFolders(IZVManager* manager, int32_t bucketID,
                                          const ConfigList<BackupDirectoryConfig>& folders) {
  list_->RemoveAllDirectories();
  manager_ = manager;
  bucketID_ = bucketID;
  std::unique_ptr<DirectoryList> listing;
  try {
    if (manager != nullptr) listing.reset(manager->GetDirectoryListing(bucketID, "/sync"));
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "SyncFoldersMiniPanel::SetSyncFolders");
    ZREPORT(3, 2, e, "Unable to list the sync folders of the online disk");
    ReportErrorToUser(2, e, "Unable to list the sync folders of the online disk");
  }
  for (auto& folder : MergeSyncFolders(folders, listing.get())) list_->SetDirectory(folder.release());
  list_->Refresh();
}

int SyncFoldersMiniPanel::ShowFolderOptions(BackupDirectoryConfig* config, bool newFolder) {
  ZVMSyncFolderOptionsDialog dialog(this, wxID_ANY, "Sync Folder Configuration", wxDefaultPosition, wxDefaultSize,
                                    wxDEFAULT_DIALOG_STYLE, "dialogBox");
  dialog.Init(manager_, config, &list_->Rows(), bucketID_, newFolder, prompter_);
  dialog.CentreOnParent();
  return dialog.ShowModal();
}

void SyncFoldersMiniPanel::OnItemCheckToggled(wxListEvent& event) {
  BackupDirectoryItem* row = list_->Rows().GetRow(static_cast<int32_t>(event.GetIndex()));
  if (row == nullptr) return;
  if (row->unticked == 0) {
    row->unticked = 1;
  } else {
    if (row->config->directoryName.IsEmpty()) ShowFolderOptions(row->config.get(), false);
    row->unticked = row->config->directoryName.IsEmpty() ? 1 : 0;
  }
  list_->Refresh();
}

void SyncFoldersMiniPanel::OnItemSelected(wxListEvent& event) {
  options_->Enable();
  event.Skip();
}

void SyncFoldersMiniPanel::OnItemDeselected(wxListEvent& event) {
  options_->Disable();
  event.Skip();
}

void SyncFoldersMiniPanel::OnAddSyncFolder(wxCommandEvent&) {
  auto config = std::make_unique<BackupDirectoryConfig>();
  if (ShowFolderOptions(config.get(), true) != wxID_OK) return;
  list_->SetDirectory(config.release());
  list_->Refresh();
}

void SyncFoldersMiniPanel::OnFolderOptions(wxCommandEvent&) {
  const long selected = list_->GetFirstSelected();
  BackupDirectoryItem* row = list_->Rows().GetRow(static_cast<int32_t>(selected));
  if (row == nullptr) return;
  ShowFolderOptions(row->config.get(), false);
  list_->Refresh();
}
