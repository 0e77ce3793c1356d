#include "monitor/configure/WhatToBackupPanel.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "backup/BackupJobOracleProxy.h"
#include "config/BackupJobConfig.h"
#include "monitor/WxText.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/ZVMConfiguration.h"
#include "monitor/selection/ZVMBackupSelectionDialog.h"

namespace {
const ConfigPageHeader& FoldersHeader() { return GetConfigPageHeader(ConfigPageClass::WhatToBackup); }
}  // namespace

WhatToBackupPanel::WhatToBackupPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                                     BucketConfig* bucket, BackupJobConfig* job, const JobPageSeams& seams)
    : SettingsPanel(parent, dialog, config, bucket, job), seams_(seams), timer_(this, kCountTimerId) {
  Bind(wxEVT_TIMER, &WhatToBackupPanel::OnTimer, this, kCountTimerId);
}

WhatToBackupPanel::~WhatToBackupPanel() {
  timer_.Stop();
  counting_.reset();
  oracle_.reset();
}

const char* WhatToBackupPanel::GetTitle() const { return FoldersHeader().title; }
wxBitmap WhatToBackupPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(FoldersHeader().icon)); }
const char* WhatToBackupPanel::GetDescription() const { return FoldersHeader().description; }

void WhatToBackupPanel::CreateControls() {
  SettingsPanel::CreateControls();
  list_ = new wxListCtrl(this, kFolderListId, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
  list_->InsertColumn(0, "Folder", wxLIST_FORMAT_LEFT, 300);
  list_->InsertColumn(1, "Files", wxLIST_FORMAT_LEFT, 100);
  list_->InsertColumn(2, "Size", wxLIST_FORMAT_LEFT, 100);
  // The columns take the page's width, not more: a long folder path gives
  // up room (cut with an ellipsis), and "Size" reaches the right edge.
  list_->SetMinSize(wxSize(250, -1));
  KeepLastColumnFilling(list_);
  ShareColumnWidth(list_, {0});
  content_->Add(list_, 1, wxEXPAND | wxALL, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kChangeFoldersId, "Add or Change Backup Folders"), 0, wxLEFT, 10);
  buttons->Add(new wxButton(this, kRemoveFolderId, "Remove Selected Folder"), 0, wxLEFT, 10);
  content_->Add(buttons);
  total_ = new wxStaticText(this, wxID_ANY, wxEmptyString);
  content_->Add(total_, 0, wxLEFT | wxTOP | wxEXPAND, 10);
  Bind(wxEVT_BUTTON, &WhatToBackupPanel::OnChangeFolders, this, kChangeFoldersId);
  Bind(wxEVT_BUTTON, &WhatToBackupPanel::OnRemoveFolder, this, kRemoveFolderId);

  if (job_ != nullptr) {
    auto copy = std::make_unique<BackupJobConfig>(*job_, false);
    if (seams_.makeOracle) {
      oracle_ = seams_.makeOracle(copy.release());
    } else {
      oracle_ = std::make_unique<BackupJobOracleProxy>(copy.release());
    }
    counting_ = std::make_unique<FolderCountMachine>(*oracle_);
  }
}

bool WhatToBackupPanel::TransferDataToWindow() {
  list_->DeleteAllItems();
  total_->SetLabel(wxEmptyString);
  if (job_ == nullptr || !counting_) return true;
  timer_.Stop();
  counting_->Start(*job_);
  const auto& rows = counting_->Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const long item = list_->InsertItem(static_cast<long>(i), Utf8ToWx(rows[i].name));
    list_->SetItemData(item, rows[i].folderID);
  }
  FitColumnsToContent(list_);
  if (counting_->IsRunning()) timer_.Start(kFolderCountIntervalMs, wxTIMER_CONTINUOUS);
  return true;
}

bool WhatToBackupPanel::TransferDataFromWindow() {
  timer_.Stop();
  if (counting_) counting_->Cancel();
  return true;
}

void WhatToBackupPanel::ShowRow(int32_t row) {
  if (row < 0 || row >= list_->GetItemCount()) return;
  const FolderCountRow& counted = counting_->Rows()[static_cast<size_t>(row)];
  list_->SetItem(row, 1, Utf8ToWx(FolderCountMachine::FilesText(counted)));
  list_->SetItem(row, 2, Utf8ToWx(FolderCountMachine::SizeText(counted)));
  WidenColumnsToContent(list_);
  list_->RefreshItem(row);
}

void WhatToBackupPanel::CountStep() {
  if (job_ == nullptr || !counting_) return;
  const FolderCountMachine::Step step = counting_->Tick(*job_);
  ShowRow(step.changedRow);
  if (step.totalChanged) {
    total_->SetLabel(Utf8ToWx(counting_->TotalText()));
    Layout();
  }
  if (!counting_->IsRunning()) timer_.Stop();
  if (!step.failed) return;
  switch (step.failurePath) {
    case SelectionFailurePath::AnotherClient:
      if (seams_.onAnotherClientConnected) seams_.onAnotherClientConnected();
      break;
    case SelectionFailurePath::ServiceLost:
      if (seams_.onServiceLost) seams_.onServiceLost(false);
      break;
    case SelectionFailurePath::CloseOnly: break;
  }
}

void WhatToBackupPanel::OnTimer(wxTimerEvent&) { CountStep(); }

void WhatToBackupPanel::OnRemoveFolder(wxCommandEvent&) {
  const long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0 || job_ == nullptr) return;
  const auto folderID = static_cast<int32_t>(list_->GetItemData(row));
  BackupDirectoryConfig* folder = job_->backupDirectories.FindFirst(
      [folderID](const BackupDirectoryConfig& f) { return f.backupDirectoryID.GetValue() == folderID; });
  if (folder != nullptr) {
    job_->backupDirectories.Remove(folder);
    delete folder;
    job_->backupDirectories.MarkModified();
  }
  list_->DeleteItem(row);
  TransferDataToWindow();
}

void WhatToBackupPanel::OnChangeFolders(wxCommandEvent&) {
  if (job_ == nullptr || dialog_ == nullptr) return;
  ZVMBackupSelectionDialog selection(this, wxID_ANY, "Select Folders for Backup", wxDefaultPosition,
                                     wxSize(800, 600), ZVMBackupSelectionDialog::kStyle, "dialogBox",
                                     seams_.selection);
  selection.Init(dialog_->GetManager(), job_);
  const long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row >= 0) selection.initialPath = WxToUtf8(list_->GetItemText(row, 0));
  const int result = selection.ShowModal();
  if (result != wxID_OK) return;
  std::unique_ptr<BackupJobConfig> chosen = selection.CreateBackupJobConfig();
  if (chosen) MoveConfigListItems(*job_, *chosen);
  TransferDataToWindow();
}
