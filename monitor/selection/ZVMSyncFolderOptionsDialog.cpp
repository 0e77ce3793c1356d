#include "monitor/selection/ZVMSyncFolderOptionsDialog.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "config/BackupDirectoryConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikStringArray.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMErrorReporter.h"
#include "monitor/dialogs/ZVMPathValidator.h"
#include "monitor/model/SyncFolderOptionsModel.h"
#include "monitor/selection/FileTypesList.h"
#include "monitor/selection/ZVMBackupAdvancedOptionsDialog.h"
#include "monitor/selection/ZVMRemoteFolderChooserDialog.h"
#include "monitor/selection/ZVMRemoteSyncFolderDialog.h"

namespace {

constexpr int kSyncHelpWrap = 292;
constexpr int kFileTypeGroups = 13;
// Room around the boxes and the buttons.
constexpr int kMargin = 10;

wxFlexGridSizer* NewOptionsGrid() {
  auto* grid = new wxFlexGridSizer(3, 10, 10);
  grid->AddGrowableCol(1);
  return grid;
}

// The help text's width, or the control's own when its entries need more.
void AtLeastWide(wxWindow* control, int width) {
  control->SetMinSize(wxSize(std::max(width, control->GetBestSize().GetWidth()), -1));
}

}  // namespace

ZVMSyncFolderOptionsDialog::ZVMSyncFolderOptionsDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                                       const wxPoint& position, const wxSize& size, long style,
                                                       const wxString& name)
    : wxDialog(parent, id, title, position, size, style, name), ownPrompter_(this) {}

void ZVMSyncFolderOptionsDialog::Init(IZVManager* manager, BackupDirectoryConfig* config,
                                      const BackupDirectoryRows* rows, int32_t bucketID, bool newFolder,
                                      IUserPrompter* prompter) {
  ZV_ASSERT_TEXT(manager != nullptr, "manager != NULL");
  manager_ = manager;
  config_ = config;
  rows_ = rows;
  bucketID_ = bucketID;
  autoName_ = newFolder;
  prompter_ = prompter != nullptr ? prompter : &ownPrompter_;
  platform_ = manager->GetPlatform();

  auto* sizer = new wxBoxSizer(wxVERTICAL);

  auto* folders = new wxStaticBoxSizer(wxVERTICAL, this, "Sync Folders");
  wxFlexGridSizer* grid = NewOptionsGrid();
  auto* remoteLabel = new wxStaticText(folders->GetStaticBox(), wxID_ANY, "Remote Sync Name:");
  grid->Add(new wxStaticText(folders->GetStaticBox(), wxID_ANY, "Local Sync Folder:"), 0, wxALIGN_CENTER_VERTICAL);
  localText_ = new wxTextCtrl(folders->GetStaticBox(), kLocalFolderId, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                              ZVMPathValidator(ZVMPathValidator::kNoForbiddenCharacters, manager, prompter_));
  grid->Add(localText_, 1, wxEXPAND);
  // "Browse..." and "Advanced..." take the width of the wider one.
  grid->Add(new wxButton(folders->GetStaticBox(), kBrowseLocalId, "Browse..."), 0, wxEXPAND);
  grid->AddSpacer(0);
  grid->Add(CreateStaticText(folders->GetStaticBox(), wxID_ANY,
                             "This is the folder on your local system where your synced files are stored.", 8, 0,
                             kSyncHelpWrap),
            0);
  grid->AddSpacer(0);
  grid->Add(remoteLabel, 0, wxALIGN_CENTER_VERTICAL);
  remoteText_ = new wxTextCtrl(folders->GetStaticBox(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                               wxTE_READONLY,
                               ZVMPathValidator(ZVMPathValidator::kNoForbiddenCharacters, manager, prompter_));
  grid->Add(remoteText_, 1, wxEXPAND);
  advanced_ = new wxButton(folders->GetStaticBox(), kAdvancedId, "Advanced...");
  advanced_->Enable(newFolder);
  grid->Add(advanced_, 0, wxEXPAND);
  grid->AddSpacer(0);
  auto* remoteHelp = CreateStaticText(
      folders->GetStaticBox(), wxID_ANY,
      "This name identifies your sync folder on this network drive. After the sync folder is created the name cannot "
      "be changed.\n\nUse the Advanced button to choose a different name or use any folder on your network drive.",
      8, 0, kSyncHelpWrap);
  grid->Add(remoteHelp, 0);
  grid->AddSpacer(0);
  AddStaticBoxContent(folders, grid);
  sizer->Add(folders, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kMargin);
  const int helpWidth = remoteHelp->GetBestSize().GetWidth();

  auto* what = new wxStaticBoxSizer(wxVERTICAL, this, "What to Sync");
  grid = NewOptionsGrid();
  grid->Add(new wxStaticText(what->GetStaticBox(), wxID_ANY, "Sync:", wxDefaultPosition, remoteLabel->GetBestSize(),
                             wxALIGN_RIGHT),
            0, wxALIGN_CENTER_VERTICAL);
  const wxString whatChoices[] = {"All the files in this folder", "Only certain types of files",
                                  "All files, except certain types"};
  whatToSync_ = new wxComboBox(what->GetStaticBox(), kWhatToSyncId, wxString(), wxDefaultPosition, wxDefaultSize, 3,
                               whatChoices, wxCB_READONLY);
  AtLeastWide(whatToSync_, helpWidth);
  grid->Add(whatToSync_, 0);
  grid->Add(new wxButton(what->GetStaticBox(), kEditWildcardsId, "Edit Wildcards..."), 0);
  grid->AddSpacer(0);
  typesArea_ = new wxBoxSizer(wxVERTICAL);
  typesLabel_ = new wxStaticText(what->GetStaticBox(), wxID_ANY, "File types to sync");
  typesArea_->Add(typesLabel_, 0, wxBOTTOM, 5);
  typesList_ = new FileTypesList(what->GetStaticBox(), wxSize(helpWidth, 200));
  typesList_->InsertColumn(0, "File Type", wxLIST_FORMAT_LEFT, 200);
  typesArea_->Add(typesList_, 0);
  grid->Add(typesArea_, 0);
  grid->AddSpacer(0);
  AddStaticBoxContent(what, grid);
  sizer->Add(what, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kMargin);

  auto* how = new wxStaticBoxSizer(wxVERTICAL, this, "How to Sync");
  const wxString howChoices[] = {"Merge this folder with the network drive", "Make the network drive match this folder",
                                 "Make this folder match the network drive"};
  howToSync_ = new wxComboBox(how->GetStaticBox(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 3,
                              howChoices, wxCB_READONLY);
  AtLeastWide(howToSync_, helpWidth);
  auto* howRow = new wxBoxSizer(wxHORIZONTAL);
  howRow->Add(howToSync_, 0);
  AddStaticBoxContent(how, howRow);
  sizer->Add(how, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kMargin);

  sizer->Add(CreateOkCancelRow(this), 0, wxALIGN_RIGHT | wxALL, kMargin);
  SetSizerAndFit(sizer);

  Bind(wxEVT_TEXT, &ZVMSyncFolderOptionsDialog::OnLocalFolderChanged, this, kLocalFolderId);
  Bind(wxEVT_BUTTON, &ZVMSyncFolderOptionsDialog::OnBrowseLocal, this, kBrowseLocalId);
  Bind(wxEVT_BUTTON, &ZVMSyncFolderOptionsDialog::OnAdvanced, this, kAdvancedId);
  Bind(wxEVT_BUTTON, &ZVMSyncFolderOptionsDialog::OnEditWildcards, this, kEditWildcardsId);
  Bind(wxEVT_COMBOBOX, &ZVMSyncFolderOptionsDialog::OnWhatToSyncChanged, this, kWhatToSyncId);
  Bind(CheckListToggledEvent, &ZVMSyncFolderOptionsDialog::OnFileTypeToggled, this, FileTypesList::kId);
}

bool ZVMSyncFolderOptionsDialog::TransferDataToWindow() {
  localText_->ChangeValue(Utf8ToWx(config_->directoryName.GetValue()));
  remoteText_->ChangeValue(Utf8ToWx(SyncPathToDisplayName(config_->basePath.GetValue())));
  SetWhatToSync(config_->includeType.GetValue());
  typesList_->ClearTypesList();
  for (int32_t group = 1; group <= kFileTypeGroups; ++group) {
    typesList_->AddGroup(group, IsFileTypeGroupChecked(*config_, group) ? 0 : 1);
  }
  const int32_t direction = config_->syncDirection.GetValue();
  howToSync_->SetSelection(direction >= 0 && direction <= 2 ? direction : wxNOT_FOUND);
  return true;
}

bool ZVMSyncFolderOptionsDialog::TransferDataFromWindow() {
  const CStr local = WxToUtf8(localText_->GetValue());
  const CStr remoteName = WxToUtf8(remoteText_->GetValue());
  SyncFolderCheck check;
  try {
    static const BackupDirectoryRows kNoRows;
    check = CheckSyncFolderEntries(*manager_, *prompter_, rows_ != nullptr ? *rows_ : kNoRows, config_, local,
                                   remoteName);
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMSyncFolderOptionsDialog::TransferDataFromWindow");
    return false;
  }
  if (!check.passed) {
    if (check.focus == SyncFolderField::Local) localText_->SetFocus();
    if (check.focus == SyncFolderField::Remote) (advanced_->IsEnabled() ? advanced_ : static_cast<wxWindow*>(remoteText_))->SetFocus();
    return false;
  }
  config_->basePath.SetValue(check.remotePath);
  config_->directoryName.SetValue(local);
  config_->includeType.SetValue(static_cast<IncludeTypeSetting>(GetWhatToSync()));
  const int direction = howToSync_->GetSelection();
  config_->syncDirection.SetValue(static_cast<DirectionSetting>(direction == wxNOT_FOUND ? 3 : direction));
  typesList_->GetCheckedGroups(*config_);
  return true;
}

int32_t ZVMSyncFolderOptionsDialog::GetWhatToSync() const { return IncludeTypeOfWhatToSync(whatToSync_->GetSelection()); }

void ZVMSyncFolderOptionsDialog::SetWhatToSync(int32_t includeType) {
  const int32_t index = WhatToSyncIndex(includeType);
  whatToSync_->SetSelection(index >= 0 ? index : wxNOT_FOUND);
  ShowTypesArea();
}

bool ZVMSyncFolderOptionsDialog::TypesAreaShown() const { return typesList_->IsShown(); }

void ZVMSyncFolderOptionsDialog::ShowTypesArea() {
  const int index = whatToSync_->GetSelection();
  if (index == 1) typesLabel_->SetLabel("File types to sync");
  if (index == 2) typesLabel_->SetLabel("File types to exclude");
  const bool show = index == 1 || index == 2;
  const bool changed = show != typesList_->IsShown();
  GetSizer()->Show(typesArea_, show, true);
  Layout();
  // Fitted only when the area came or went, so a size the user gave stays.
  if (changed) Fit();
}

void ZVMSyncFolderOptionsDialog::OnWhatToSyncChanged(wxCommandEvent&) { ShowTypesArea(); }

void ZVMSyncFolderOptionsDialog::OnFileTypeToggled(wxListEvent& event) {
  FileTypeRows& rows = typesList_->Rows();
  FileTypeCounts* row = rows.GetRow(static_cast<int32_t>(event.GetIndex()));
  if (row != nullptr) row->checkState = row->checkState == 0 ? 1 : 0;
  typesList_->Refresh();
}

void ZVMSyncFolderOptionsDialog::OnLocalFolderChanged(wxCommandEvent&) {
  if (!autoName_) return;
  remoteText_->ChangeValue(Utf8ToWx(ProposeRemoteName(WxToUtf8(localText_->GetValue()), platform_)));
}

void ZVMSyncFolderOptionsDialog::OnBrowseLocal(wxCommandEvent&) {
  ZVMRemoteFolderChooserDialog chooser(manager_, this, "Select local folder", "Choose the local sync folder:",
                                       wxSize(400, 400), "dialogBox", CStr(), nullptr, prompter_);
  if (chooser.ShowModal() == wxID_OK) localText_->SetValue(chooser.GetSelectedPath());
}

void ZVMSyncFolderOptionsDialog::OnAdvanced(wxCommandEvent&) {
  ZVMRemoteSyncFolderDialog remote(this, wxID_ANY, "Remote Sync Folder", GetScreenPosition(), wxSize(400, 200),
                                   wxDEFAULT_DIALOG_STYLE, "dialogBox");
  remote.Init(manager_, bucketID_, WxToUtf8(remoteText_->GetValue()), prompter_);
  remote.Layout();
  if (remote.ShowModal() != wxID_OK) return;
  remoteText_->ChangeValue(Utf8ToWx(SyncPathToDisplayName(remote.GetRemotePath())));
  autoName_ = false;
}

void ZVMSyncFolderOptionsDialog::OnEditWildcards(wxCommandEvent&) {
  ZVMBackupAdvancedOptionsDialog wildcards(this, wxID_ANY, "Edit Wildcards", GetScreenPosition(), wxSize(400, 400),
                                           wxDEFAULT_DIALOG_STYLE, "dialogBox");
  try {
    wildcards.Init(manager_, bucketID_, ZVMBackupAdvancedOptionsDialog::kSyncFolder);
    wildcards.Layout();
    wildcards.SetFolderWildcards(config_->excludeDirectoriesWildcard.GetValues());
    wildcards.SetFileWildcards(config_->excludeFilesWildcard.GetValues());
    if (wildcards.ShowModal() != wxID_OK) return;
    const auto folders = wildcards.GetWildcards(wildcards.FolderWildcardsText());
    const auto files = wildcards.GetWildcards(wildcards.FileWildcardsText());
    config_->excludeDirectoriesWildcard.SetValues(*folders);
    config_->excludeFilesWildcard.SetValues(*files);
  } catch (ZVException& e) {
    ReportFailure(e, "ZVMSyncFolderOptionsDialog::OnEditWildcards");
  }
}

void ZVMSyncFolderOptionsDialog::ReportFailure(const ZVException& caught, const char* method) {
  ZVException e(caught);
  e.AddStackFrame(__FILE__, __LINE__, method);
  ZREPORT(3, 2, e, "Sync folder options failed");
  ReportErrorToUser(2, e, "Sync folder options failed");
}
