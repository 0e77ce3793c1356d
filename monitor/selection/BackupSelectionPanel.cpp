#include "monitor/selection/BackupSelectionPanel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>

#include "backup/IBackupSelectionController.h"
#include "core/ZorvikStringArray.h"
#include "monitor/selection/ZVMBackupAdvancedOptionsDialog.h"
#include "monitor/selection/ZVMBackupSelectionDialog.h"

BackupSelectionPanel::BackupSelectionPanel(wxWindow* parent, ZVMBackupSelectionDialog* host,
                                           IBackupSelectionController* controller,
                                           IZVManager* manager, int32_t bucketID, int32_t backupJobType)
    : SelectionPanelBase(parent, controller),
      host_(host),
      manager_(manager),
      bucketID_(bucketID),
      backupJobType_(backupJobType) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  notBackedUp_ = new wxRadioButton(this, kRadioId, "Do not backup this folder", wxDefaultPosition, wxDefaultSize,
                                   wxRB_GROUP);
  sizer->Add(notBackedUp_, 0, wxBOTTOM, 5);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  backup_ = new wxRadioButton(this, kRadioId, "Backup:");
  const wxString entries[] = {"All the files in this folder", "Only certain types of files",
                              "All files, except certain types", "Only the files I select in this folder"};
  choice_ = new wxComboBox(this, kChoiceId, entries[0], wxDefaultPosition, wxDefaultSize, 4, entries, wxCB_READONLY);
  choice_->SetSelection(kChoiceAllFiles);
  row->Add(backup_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  row->Add(choice_, 1, wxALIGN_CENTER_VERTICAL);
  sizer->Add(row, 0, wxEXPAND | wxBOTTOM, 5);
  subdirs_ = new wxCheckBox(this, kSubdirsId, "Backup files in sub-folders");
  sizer->Add(subdirs_, 0, wxLEFT | wxBOTTOM, 20);
  advanced_ = new wxButton(this, wxID_ANY, "Advanced Options...");
  sizer->Add(advanced_, 0, wxLEFT, 20);
  SetSizer(sizer);

  Bind(wxEVT_RADIOBUTTON, &BackupSelectionPanel::OnChange, this, kRadioId);
  Bind(wxEVT_COMBOBOX, &BackupSelectionPanel::OnChange, this, kChoiceId);
  Bind(wxEVT_CHECKBOX, &BackupSelectionPanel::OnChange, this, kSubdirsId);
  advanced_->Bind(wxEVT_BUTTON, &BackupSelectionPanel::OnAdvancedOptions, this);
}

SelectionPanelState BackupSelectionPanel::ReadState() const {
  SelectionPanelState state;
  state.backupSelected = backup_->GetValue();
  state.choice = choice_->GetSelection();
  state.includeSubdirs = subdirs_->GetValue();
  return state;
}

void BackupSelectionPanel::ShowState(const SelectionPanelState& state) {
  notBackedUp_->SetValue(!state.backupSelected);
  backup_->SetValue(state.backupSelected);
  if (choice_->GetSelection() != state.choice) choice_->SetSelection(state.choice);
  subdirs_->SetValue(state.includeSubdirs);
  choice_->Enable(state.choiceEnabled);
  subdirs_->Enable(state.subdirsEnabled);
  advanced_->Enable(state.advancedEnabled);
  advanced_->Show(state.advancedShown);
  Layout();
}

void BackupSelectionPanel::OnChange(wxCommandEvent& event) {
  ShowState(ApplySelectionPanelChange(ReadState(), event.GetEventType() == wxEVT_RADIOBUTTON));
  // The dialog sends the change (its table has the same ids).
  event.Skip();
}

void BackupSelectionPanel::SetIncludeType(int32_t includeType, bool includeSubdirs) {
  ShowState(SelectionPanelStateFor(includeType, includeSubdirs, choice_->GetSelection()));
}

int32_t BackupSelectionPanel::GetIncludeType() const {
  return IncludeTypeForChoice(backup_->GetValue(), choice_->GetSelection());
}

bool BackupSelectionPanel::GetIncludeSubdirs() const { return subdirs_->GetValue(); }

void BackupSelectionPanel::OnAdvancedOptions(wxCommandEvent&) {
  FolderTreeNode* node = host_->FindSelectedNode();
  if (node == nullptr || node->nodeID < 0) return;
  const int32_t nodeID = node->nodeID;
  const int32_t kind = backupJobType_ == 0 ? ZVMBackupAdvancedOptionsDialog::kFileBackupFolder
                                           : ZVMBackupAdvancedOptionsDialog::kBlockBackupFolder;
  ZVMBackupAdvancedOptionsDialog dialog(this, wxID_ANY, "Advanced Options", GetScreenPosition(), wxSize(400, 500));
  dialog.Init(manager_, bucketID_, kind);
  dialog.Layout();

  CStr path;
  ZorvikStringArray folders;
  ZorvikStringArray files;
  bool backupUnchanged = false;
  selectionController->GetBackupAdvancedOptions(nodeID, path, folders, files, backupUnchanged);
  host_->RequestFastThink();
  if (kind == ZVMBackupAdvancedOptionsDialog::kFileBackupFolder) dialog.SetRemotePath(path);
  dialog.SetFolderWildcards(folders);
  dialog.SetFileWildcards(files);
  if (dialog.UnchangedBox() != nullptr) dialog.UnchangedBox()->SetValue(backupUnchanged);

  if (dialog.ShowModal() != wxID_OK) return;
  const std::unique_ptr<ZorvikStringArray> newFolders = dialog.GetWildcards(dialog.FolderWildcardsText());
  const std::unique_ptr<ZorvikStringArray> newFiles = dialog.GetWildcards(dialog.FileWildcardsText());
  const bool unchanged = dialog.UnchangedBox() != nullptr && dialog.UnchangedBox()->GetValue();
  selectionController->OnBackupAdvancedOptionsChanged(nodeID, NormaliseRemoteBackupPath(dialog.GetRemotePath()),
                                                      *newFolders, *newFiles, unchanged);
  host_->RequestFastThink();
}
