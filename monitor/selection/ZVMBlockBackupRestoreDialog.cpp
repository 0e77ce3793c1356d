#include "monitor/selection/ZVMBlockBackupRestoreDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/RestoreNames.h"

ZVMBlockBackupRestoreDialog::ZVMBlockBackupRestoreDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                                         const wxPoint& position, const wxSize& size, long style,
                                                         const wxString& name, RestoreWindowSeams seams)
    : ZVMRestoreDialog(parent, id, title, position, size, style, name, std::move(seams)) {}

ZVMBlockBackupRestoreDialog::~ZVMBlockBackupRestoreDialog() = default;

void ZVMBlockBackupRestoreDialog::CreateSourceControls(wxBoxSizer* row) {
  model_ = std::make_unique<BlockRestoreModel>(*manager, bucketID, vaultGUID, platform, Reporter());

  auto* fromBox = new wxStaticBoxSizer(wxVERTICAL, this, "Restore From");
  restoreFromCurrentRadio = new wxRadioButton(fromBox->GetStaticBox(), wxID_ANY, "Most recent backup",
                                              wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  restoreFromCurrentRadio->SetValue(true);
  fromBox->Add(restoreFromCurrentRadio, 0, wxALL, kStaticBoxPadding / 2);
  auto* asOfRow = new wxBoxSizer(wxHORIZONTAL);
  restoreFromAsOfRadio = new wxRadioButton(fromBox->GetStaticBox(), wxID_ANY, "Backup as of:", wxDefaultPosition,
                                           wxDefaultSize, 0);
  asOfRow->Add(restoreFromAsOfRadio, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  backupChoice_ = new wxChoice(fromBox->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                               wxDefaultValidator, "choice");
  asOfRow->Add(backupChoice_, 0, wxALIGN_CENTER_VERTICAL);
  fromBox->Add(asOfRow, 0, wxALL, kStaticBoxPadding / 2);
  row->Add(fromBox, 0, wxEXPAND | wxRIGHT, 5);

  auto* toBox = new wxStaticBoxSizer(wxVERTICAL, this, "Restore To");
  auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
  restoreToFolderRadio = new wxRadioButton(toBox->GetStaticBox(), wxID_ANY, "This remote folder:", wxDefaultPosition,
                                           wxDefaultSize, wxRB_GROUP);
  restoreToFolderRadio->SetValue(true);
  folderRow->Add(restoreToFolderRadio, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  destinationText = new wxTextCtrl(toBox->GetStaticBox(), wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "text");
  folderRow->Add(destinationText, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  browse_ = new wxButton(toBox->GetStaticBox(), kBrowseId, "Browse...");
  folderRow->Add(browse_, 0, wxALIGN_CENTER_VERTICAL);
  toBox->Add(folderRow, 0, wxEXPAND | wxALL, kStaticBoxPadding / 2);
  restoreToOriginalRadio = new wxRadioButton(toBox->GetStaticBox(), wxID_ANY, "Original remote folder",
                                             wxDefaultPosition, wxDefaultSize, 0);
  restoreToOriginalRadio->Disable();
  toBox->Add(restoreToOriginalRadio, 0, wxALL, kStaticBoxPadding / 2);
  row->Add(toBox, 1, wxEXPAND);

  restoreFromCurrentRadio->Bind(wxEVT_RADIOBUTTON, &ZVMBlockBackupRestoreDialog::OnRestoreFromRadio, this);
  restoreFromAsOfRadio->Bind(wxEVT_RADIOBUTTON, &ZVMBlockBackupRestoreDialog::OnRestoreFromRadio, this);
  backupChoice_->Bind(wxEVT_CHOICE, &ZVMBlockBackupRestoreDialog::OnBackupChoice, this);
  restoreToFolderRadio->Bind(wxEVT_RADIOBUTTON, &ZVMBlockBackupRestoreDialog::OnRestoreToRadio, this);
  restoreToOriginalRadio->Bind(wxEVT_RADIOBUTTON, &ZVMBlockBackupRestoreDialog::OnRestoreToRadio, this);

  model_->LoadBackups();
  for (const BackupInfo& backup : model_->Backups()) {
    backupChoice_->Append(Utf8ToWx(BlockRestoreModel::BackupLabel(backup)));
  }
  mostRecentBackupID = model_->MostRecentBackupID();
  if (backupChoice_->GetCount() > 0) backupChoice_->SetSelection(0);
}

void ZVMBlockBackupRestoreDialog::SelectRestoreFrom(bool asOf) {
  restoreFromCurrentRadio->SetValue(!asOf);
  restoreFromAsOfRadio->SetValue(asOf);
  if (asOf) {
    model_->SelectBackupAt(backupChoice_->GetSelection());
  } else {
    model_->SelectMostRecent();
  }
  RefreshFileList();
}

void ZVMBlockBackupRestoreDialog::OnRestoreFromRadio(wxCommandEvent& event) {
  SelectRestoreFrom(event.GetEventObject() == restoreFromAsOfRadio);
}

void ZVMBlockBackupRestoreDialog::OnBackupChoice(wxCommandEvent&) {
  restoreFromCurrentRadio->SetValue(false);
  restoreFromAsOfRadio->SetValue(true);
  model_->SelectBackupAt(backupChoice_->GetSelection());
  RefreshFileList();
}

void ZVMBlockBackupRestoreDialog::CheckRestoreTo(bool thisFolder) {
  restoreToFolderRadio->SetValue(thisFolder);
  restoreToOriginalRadio->SetValue(!thisFolder);
  destinationText->Enable(thisFolder);
  browse_->Enable(thisFolder);
}

void ZVMBlockBackupRestoreDialog::OnRestoreToRadio(wxCommandEvent& event) {
  CheckRestoreTo(event.GetEventObject() == restoreToFolderRadio);
}

void ZVMBlockBackupRestoreDialog::OnTreeSelChanged(wxTreeEvent& event) {
  const wxTreeItemId item = event.GetItem();
  if (!item.IsOk()) return;
  SetOriginalFolder(ItemPath(item));
  RefreshFileList();
}

void ZVMBlockBackupRestoreDialog::SetOriginalFolder(const CStr& path) {
  originalFolder = OriginalFolderFor(path, platform);
  if (!originalFolder.IsEmpty()) {
    if (destinationText->GetValue().IsEmpty()) CheckRestoreTo(false);
    restoreToOriginalRadio->Enable();
  } else {
    CheckRestoreTo(true);
    restoreToOriginalRadio->Disable();
  }
  restoreToOriginalRadio->SetToolTip(Utf8ToWx(originalFolder));
}

CStr ZVMBlockBackupRestoreDialog::GetDestinationFolder() {
  CStr destination;
  if (GetRestoreDestination() == 1) {
    if (destinationText->GetValue().IsEmpty() && !BrowseRestoreDestination()) return CStr();
    destination = WxToUtf8(destinationText->GetValue());
  } else {
    destination = originalFolder;
  }
  if (destination.IsEmpty() || !CheckRestoreDestination(destination)) return CStr();
  return destination;
}

void ZVMBlockBackupRestoreDialog::FillViews(const wxTreeItemId& item, bool fillFolders, bool fillFiles) {
  wxBusyCursor busy;
  const bool unfilled = IsUnfilled(item);
  const CStr path = ItemPath(item);
  std::unique_ptr<DirectoryList> listing = model_->List(path, fillFolders, fillFiles);
  if (fillFolders && unfilled) folderTree->DeleteChildren(item);
  if (fillFiles) fileRows.Clear();
  if (fillFiles) fileRows.Reserve(static_cast<size_t>(listing->GetCount()));
  for (DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = listing->Next(entry)) {
    const CStr name(entry->fileName != nullptr ? entry->fileName : "");
    if (entry->isDirectory) {
      if (fillFolders && unfilled) AddTreeFolder(item, name);
    } else if (fillFiles) {
      AddFileToList(JoinListedFilePath(path, name), *entry, false);
    }
  }
  if (fillFiles) fileList->ShowRows();
}

void ZVMBlockBackupRestoreDialog::ResetViews() {
  folderTree->DeleteAllItems();
  fileRows.Clear();
  fileList->ShowRows();
  const wxTreeItemId root = folderTree->AddRoot("Zorvik Server Dazived", 0, -1, new RestoreTreeData(CStr()));
  folderTree->AppendItem(root, kPlaceholder);
  FillViews(root, true, true);
  folderTree->SelectItem(root);
  folderTree->Expand(root);
}

void ZVMBlockBackupRestoreDialog::OnRestoreFolder(wxCommandEvent&) {
  wxArrayTreeItemIds selected;
  const size_t count = SelectedFoldersOrTell(selected);
  if (count == 0) return;
  const bool thisFolder = GetRestoreDestination() == 1;
  CStr destination;
  if (thisFolder || count == 1) {
    destination = GetDestinationFolder();
    if (destination.IsEmpty()) return;
    if (destination.EndsWith('/') || destination.EndsWith('\\')) destination.Delete(destination.Length() - 1, 1);
  }
  for (size_t i = 0; i < count; ++i) {
    const auto* data = dynamic_cast<RestoreTreeData*>(folderTree->GetItemData(selected[i]));
    if (data == nullptr) continue;
    const CStr target =
        model_->FolderTarget(thisFolder ? RestoreTo::ThisFolder : RestoreTo::OriginalFolder, destination, data->path,
                             count > 1);
    if (target.IsEmpty()) continue;  // a name that cannot be a target
    CheckRestoreDestination(target);
    model_->AddFolder(restoreRows, data->path, target);
    ShowRestoreRow(restoreRows.Rows().back());
  }
  UpdateRestoreTotals();
}

void ZVMBlockBackupRestoreDialog::OnRestoreFiles(wxCommandEvent&) {
  const std::vector<long> rows = SelectedFileRowsOrTell();
  if (rows.empty()) return;
  const CStr destination = GetDestinationFolder();
  if (destination.IsEmpty()) return;
  for (long row : rows) {
    const RestoreFileListData* record = fileRows.At(row);
    if (record == nullptr) continue;
    if (model_->AddFile(restoreRows, record->remotePath, record->name, record->size, destination)) {
      ShowRestoreRow(restoreRows.Rows().back());
    }
  }
  UpdateRestoreTotals();
}
