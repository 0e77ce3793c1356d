#include "monitor/selection/ZVMNetworkDriveRestoreDialog.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/progdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <ctime>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikLocalTime.h"
#include "core/ZorvikTrace.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/model/BlockRestoreModel.h"
#include "monitor/model/RepairDialogResults.h"
#include "monitor/model/RestoreNames.h"

namespace {

constexpr const char* kOriginalLocalLabel = "Original local backup folder";
constexpr const char* kOriginalRemoteLabel = "Original remote backup folder";

// The progress of a folder add in a progress dialog, made at the first
// pulse and closed with this object.
class ProgressDialogPulse : public IFolderAddProgress {
 public:
  explicit ProgressDialogPulse(wxWindow* parent) : parent_(parent) {}

  bool Pulse(const CStr& message) override {
    if (dialog_ == nullptr) {
      dialog_ = std::make_unique<wxProgressDialog>("Add Folder to Restore", "Adding Folder to Restore...", 100,
                                                   parent_, wxPD_CAN_ABORT | wxPD_AUTO_HIDE | wxPD_APP_MODAL);
      dialog_->SetSize(wxSize(400, 160));
    }
    return dialog_->Pulse(Utf8ToWx(message));
  }

 private:
  wxWindow* parent_;
  std::unique_ptr<wxProgressDialog> dialog_;
};

// text without one trailing '/' or backslash (a text of one such character
// becomes empty).
CStr DropOneTrailingSeparator(CStr text) {
  if (text.EndsWith('/') || text.EndsWith('\\')) text.Delete(text.Length() - 1, 1);
  return text;
}

// A radio of one of the two sets; first starts the set. The handlers check
// exactly one radio of a set themselves.
wxRadioButton* NewRadio(wxWindow* parent, int id, const char* label, bool first = false) {
  return new wxRadioButton(parent, id, label, wxDefaultPosition, wxDefaultSize, first ? wxRB_GROUP : 0);
}

}  // namespace

ZVMNetworkDriveRestoreDialog::ZVMNetworkDriveRestoreDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                                                           const wxPoint& position, const wxSize& size, long style,
                                                           const wxString& name, RestoreWindowSeams seams)
    : ZVMRestoreDialog(parent, id, title, position, size, style, name, std::move(seams)) {}

ZVMNetworkDriveRestoreDialog::~ZVMNetworkDriveRestoreDialog() = default;

int64_t ZVMNetworkDriveRestoreDialog::Now() const {
  return clock ? clock() : static_cast<int64_t>(std::time(nullptr));
}

void ZVMNetworkDriveRestoreDialog::CreateSourceControls(wxBoxSizer* row) {
  model_ = std::make_unique<NetworkDriveRestoreModel>(*manager, bucketID, *bucketConfig, platform);

  // The current local time, read once.
  const time_t now = static_cast<time_t>(Now());
  struct tm local {};
  localtime_r(&now, &local);
  const LocalTimeFormatter format = timeFormatter ? timeFormatter : LocalTimeFormatter(&FormatLocalTime);
  const AsOfChoices choices = MakeAsOfChoices(UsesTwentyFourHourClock(format), local.tm_hour, local.tm_min);

  auto* fromBox = new wxStaticBoxSizer(wxVERTICAL, this, "Restore From");
  wxWindow* from = fromBox->GetStaticBox();
  restoreFromCurrentRadio = NewRadio(from, kRestoreFromId, "Current backup", true);
  restoreFromCurrentRadio->SetValue(true);
  fromBox->Add(restoreFromCurrentRadio, 0, wxALL, kStaticBoxPadding / 2);
  auto* asOfRow = new wxBoxSizer(wxHORIZONTAL);
  restoreFromAsOfRadio = NewRadio(from, kRestoreFromId, "Backup as of:");
  asOfRow->Add(restoreFromAsOfRadio, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  // The picker starts on today's date, so the as-of moment is always one
  // the person can see.
  datePicker_ = new wxDatePickerCtrl(from, kDateId, wxDateTime(now), wxDefaultPosition, wxDefaultSize,
                                     wxDP_DROPDOWN | wxDP_SHOWCENTURY);
  datePicker_->SetRange(wxDefaultDateTime, wxDateTime(now));
  asOfRow->Add(datePicker_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  asOfRow->Add(new wxStaticText(from, wxID_ANY, "at"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  auto combo = [from](int id, const std::vector<CStr>& entries, const CStr& shown) {
    wxArrayString texts;
    for (const CStr& entry : entries) texts.Add(Utf8ToWx(entry));
    return new wxComboBox(from, id, Utf8ToWx(shown), wxDefaultPosition, wxDefaultSize, texts, wxCB_READONLY);
  };
  hourCombo_ = combo(kHourId, choices.hours, choices.hour);
  asOfRow->Add(hourCombo_, 0, wxALIGN_CENTER_VERTICAL);
  asOfRow->Add(new wxStaticText(from, wxID_ANY, ":"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 3);
  minuteCombo_ = combo(kMinuteId, choices.minutes, choices.minute);
  asOfRow->Add(minuteCombo_, 0, wxALIGN_CENTER_VERTICAL);
  if (choices.hasAmPm) {
    amPmCombo_ = combo(kAmPmId, {CStr("AM"), CStr("PM")}, choices.amPm);
    asOfRow->Add(amPmCombo_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  }
  fromBox->Add(asOfRow, 0, wxALL, kStaticBoxPadding / 2);
  restoreFromVersionsRadio = NewRadio(from, kRestoreFromId, "A deleted file or previous version");
  fromBox->Add(restoreFromVersionsRadio, 0, wxALL, kStaticBoxPadding / 2);
  row->Add(fromBox, 1, wxEXPAND | wxRIGHT, 5);

  auto* toBox = new wxStaticBoxSizer(wxVERTICAL, this, "Restore To");
  wxWindow* to = toBox->GetStaticBox();
  auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
  restoreToFolderRadio = NewRadio(to, kRestoreToId, "This local folder:", true);
  restoreToFolderRadio->SetValue(true);
  folderRow->Add(restoreToFolderRadio, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  destinationText = new wxTextCtrl(to, kDestinationTextId, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                   wxDefaultValidator, "text");
  folderRow->Add(destinationText, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  browse_ = new wxButton(to, kBrowseId, "Browse...");
  folderRow->Add(browse_, 0, wxALIGN_CENTER_VERTICAL);
  toBox->Add(folderRow, 0, wxEXPAND | wxALL, kStaticBoxPadding / 2);
  restoreToOriginalRadio = NewRadio(to, kRestoreToId, kOriginalLocalLabel);
  restoreToOriginalRadio->Disable();
  toBox->Add(restoreToOriginalRadio, 0, wxALL, kStaticBoxPadding / 2);
  restoreToRemoteBackupRadio = NewRadio(to, kRestoreToId, kOriginalRemoteLabel);
  restoreToRemoteBackupRadio->Disable();
  toBox->Add(restoreToRemoteBackupRadio, 0, wxALL, kStaticBoxPadding / 2);
  row->Add(toBox, 1, wxEXPAND);

  Bind(wxEVT_RADIOBUTTON, &ZVMNetworkDriveRestoreDialog::OnRestoreFromRadio, this, kRestoreFromId);
  Bind(wxEVT_RADIOBUTTON, &ZVMNetworkDriveRestoreDialog::OnDestinationRadio, this, kRestoreToId);
  datePicker_->Bind(wxEVT_DATE_CHANGED, [this](wxDateEvent& event) { OnAsOfChanged(event); });
  for (int id : {kHourId, kMinuteId, kAmPmId}) {
    Bind(wxEVT_COMBOBOX, &ZVMNetworkDriveRestoreDialog::OnAsOfChanged, this, id);
  }
}

int64_t ZVMNetworkDriveRestoreDialog::GetAsOfTime() const {
  wxDateTime date = datePicker_->GetValue();
  if (!date.IsValid()) date = wxDateTime(static_cast<time_t>(Now()));
  const CStr amPm = amPmCombo_ != nullptr ? WxToUtf8(amPmCombo_->GetValue()) : CStr();
  return AsOfTime(date.GetYear(), static_cast<int>(date.GetMonth()) + 1, date.GetDay(),
                  WxToUtf8(hourCombo_->GetValue()), WxToUtf8(minuteCombo_->GetValue()),
                  amPmCombo_ != nullptr ? &amPm : nullptr);
}

CStr ZVMNetworkDriveRestoreDialog::GetAutoRestoreLocation(const CStr& path, bool remoteForm) {
  const CStr result = AutoRestoreLocation(*bucketConfig, platform, GetRestoreType(), path, remoteForm);
  wxRadioButton* radio = remoteForm ? restoreToRemoteBackupRadio : restoreToOriginalRadio;
  // An empty result leaves the radio with its own name (it is disabled then).
  radio->SetLabel(Utf8ToWx(result.IsEmpty() ? CStr(remoteForm ? kOriginalRemoteLabel : kOriginalLocalLabel) : result));
  return result;
}

void ZVMNetworkDriveRestoreDialog::SelectDestination(wxRadioButton* source) {
  restoreToFolderRadio->SetValue(source == restoreToFolderRadio);
  restoreToOriginalRadio->SetValue(source == restoreToOriginalRadio);
  restoreToRemoteBackupRadio->SetValue(source != restoreToFolderRadio && source != restoreToOriginalRadio);
  const bool thisFolder = restoreToFolderRadio->GetValue();
  destinationText->Enable(thisFolder);
  browse_->Enable(thisFolder);
}

void ZVMNetworkDriveRestoreDialog::OnDestinationRadio(wxCommandEvent& event) {
  SelectDestination(dynamic_cast<wxRadioButton*>(event.GetEventObject()));
  // The original folder takes the form of the destination chosen (a local
  // folder or the disk's own), so single files never go to the other one.
  wxArrayTreeItemIds selected;
  if (folderTree->GetSelections(selected) == 1) {
    originalFolder = GetAutoRestoreLocation(ItemPath(selected[0]), restoreToRemoteBackupRadio->GetValue());
  }
  RefreshFileList();
}

void ZVMNetworkDriveRestoreDialog::OnRestoreFromRadio(wxCommandEvent& event) {
  const wxObject* source = event.GetEventObject();
  SetRestoreType(source == restoreFromCurrentRadio ? kRestoreCurrent
                 : source == restoreFromAsOfRadio  ? kRestoreAsOf
                                                   : kRestoreVersions);
}

void ZVMNetworkDriveRestoreDialog::OnAsOfChanged(wxCommandEvent&) { SetRestoreType(kRestoreAsOf); }

void ZVMNetworkDriveRestoreDialog::SetRestoreType(int32_t type) {
  restoreFromCurrentRadio->SetValue(type == kRestoreCurrent);
  restoreFromAsOfRadio->SetValue(type == kRestoreAsOf);
  restoreFromVersionsRadio->SetValue(type == kRestoreVersions);
  if (type == kRestoreCurrent) {
    restoreToRemoteBackupRadio->Disable();
    if (restoreToRemoteBackupRadio->GetValue()) SelectDestination(restoreToFolderRadio);
  } else {
    restoreToRemoteBackupRadio->Enable();
  }
  addFolderButton->Enable(type != kRestoreVersions);
  const bool thisFolder = restoreToFolderRadio->GetValue();
  destinationText->Enable(thisFolder);
  browse_->Enable(thisFolder);
  ResetViews();
  SelectTreePath(lastExpandedPath, hasExpandedPath);
}

void ZVMNetworkDriveRestoreDialog::ResetViews() {
  folderTree->DeleteAllItems();
  fileRows.Clear();
  fileList->ShowRows();
  const bool versions = GetRestoreType() == kRestoreVersions;
  const wxTreeItemId root =
      versions ? folderTree->AddRoot("Zorvik Server Dazived Archive", 0, -1, new RestoreTreeData(model_->ArchivePath()))
               : folderTree->AddRoot("Zorvik Server Dazived", 0, -1, new RestoreTreeData(CStr()));
  folderTree->AppendItem(root, kPlaceholder);
  FillViews(root, true, true);
  // Selecting and opening the root would make it the folder to show again.
  const CStr keptPath = lastExpandedPath;
  const bool keptExpanded = hasExpandedPath;
  folderTree->SelectItem(root);
  folderTree->Expand(root);
  lastExpandedPath = keptPath;
  hasExpandedPath = keptExpanded;
}

void ZVMNetworkDriveRestoreDialog::FillViews(const wxTreeItemId& item, bool fillTree, bool fillFiles) {
  wxBusyCursor busy;
  const bool unfilled = IsUnfilled(item);
  if (fillFiles) {
    fileRows.Clear();
    fileList->ShowRows();
  }
  const CStr path = ItemPath(item);
  const int32_t type = GetRestoreType();
  std::unique_ptr<DirectoryList> listing;
  try {
    listing = model_->GetDirectoryList(path, fillFiles, type, type == kRestoreAsOf ? GetAsOfTime() : 0);
  } catch (ZVException& e) {
    // The placeholder stays, so the folder can be opened again.
    ReportRepairFailure(e, "ZVMNetworkDriveRestoreDialog::FillViews", "Failed to obtain directory listing",
                        Reporter());
    return;
  }
  DropUnshowableEntries(*listing);
  if (fillTree && unfilled) folderTree->DeleteChildren(item);
  const CStr& archive = model_->ArchivePath();
  for (DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = listing->Next(entry)) {
    const CStr entryPath(entry->fileName != nullptr ? entry->fileName : "");
    if (entry->isDirectory) {
      // The version archive never shows as a folder of the disk.
      if (fillTree && unfilled && !(entryPath == archive)) AddTreeFolder(item, entryPath);
    } else if (fillFiles) {
      AddFileToList(entryPath, *entry, entry->hasResourceFork);
    }
  }
  if (fillFiles) {
    fileRows.SortRows();
    fileList->ShowRows();
  }
}

void ZVMNetworkDriveRestoreDialog::OnTreeSelChanged(wxTreeEvent& event) {
  const wxTreeItemId item = event.GetItem();
  if (!item.IsOk()) return;
  const CStr path = ItemPath(item);
  lastExpandedPath = path;
  hasExpandedPath = folderTree->IsExpanded(item);
  const bool remote = restoreToRemoteBackupRadio->GetValue();
  originalFolder = GetAutoRestoreLocation(path, remote);
  if (remote) {
    restoreToOriginalRadio->Enable(!GetAutoRestoreLocation(path, false).IsEmpty());
  } else if (!originalFolder.IsEmpty()) {
    if (destinationText->GetValue().IsEmpty()) SelectDestination(restoreToOriginalRadio);
    restoreToOriginalRadio->Enable();
  } else {
    SelectDestination(restoreToFolderRadio);
    restoreToOriginalRadio->Disable();
  }
  RefreshFileList();
}

bool ZVMNetworkDriveRestoreDialog::AddFolderToRestoreList(const CStr& target, const CStr& folder, int32_t group,
                                                          int32_t& fileCount, int64_t& totalSize, int32_t& skipped) {
  const int32_t type = GetRestoreType();
  if (type == kRestoreVersions) {
    Prompter().ShowMessage(
        "This restore mode lists multiple versions of the same file in the folder, so it is not possible to add an "
        "entire folder.",
        "Add Folder Not Supported", PromptButtons::Ok, PromptIcon::None);
    addFolderButton->Disable();
    return false;
  }
  std::unique_ptr<IFolderAddProgress> progress =
      makeProgress ? makeProgress() : std::make_unique<ProgressDialogPulse>(this);
  const FolderAddResult result =
      model_->AddFolder(restoreRows, target, folder, group, type, GetRestoreDestination(),
                        type == kRestoreAsOf ? GetAsOfTime() : 0, *progress);
  fileCount += result.fileCount;
  totalSize += result.totalSize;
  skipped += result.skipped;
  return result.added;
}

void ZVMNetworkDriveRestoreDialog::AddRestoreRow(const CStr& itemPath, const CStr& target, bool isFolder,
                                                 int32_t group, int32_t fileCount, int64_t size, int32_t skipped) {
  RestoreListRow row;
  row.item = itemPath;
  row.target = target;
  row.folder = isFolder;
  row.group = group;
  row.fileCount = fileCount;
  row.size = size;
  row.skipped = skipped;
  ShowRestoreRow(restoreRows.AddGroupRow(std::move(row)));
}

std::optional<CStr> ZVMNetworkDriveRestoreDialog::LocalDestination() {
  if (destinationText->GetValue().IsEmpty() && !BrowseRestoreDestination()) return std::nullopt;
  return WxToUtf8(destinationText->GetValue());
}

void ZVMNetworkDriveRestoreDialog::OnRestoreFolder(wxCommandEvent&) {
  wxArrayTreeItemIds selected;
  const size_t count = SelectedFoldersOrTell(selected);
  if (count == 0) return;
  const int32_t to = GetRestoreDestination();
  CStr destination;
  if (to == kRestoreToThisFolder) {
    std::optional<CStr> typed = LocalDestination();
    if (!typed) return;
    destination = DropOneTrailingSeparator(*typed);
  }
  for (size_t i = 0; i < count; ++i) {
    const auto* data = dynamic_cast<RestoreTreeData*>(folderTree->GetItemData(selected[i]));
    if (data == nullptr) continue;
    const CStr folder = data->path;
    CStr target;
    if (to == kRestoreToThisFolder) {
      const size_t slash = folder.View().rfind('/');
      const CStr name(slash == std::string_view::npos ? folder.View() : folder.View().substr(slash + 1));
      if (name.IsEmpty()) {
        target = destination;  // the top of the disk: its folders go straight in
      } else if (std::optional<CStr> joined = model_->FileTarget(destination, name, to)) {
        target = *joined;
      } else {
        restoreRows.CountSkippedFile();
        continue;
      }
    } else {
      target = DropOneTrailingSeparator(GetAutoRestoreLocation(folder, to == kRestoreToOriginalRemote));
    }
    const int32_t group = restoreRows.BeginGroup();
    totalsLabel->SetLabel("Scanning folder...");
    Layout();
    wxSafeYield(nullptr, true);
    wxBusyCursor busy;
    int32_t fileCount = 0;
    int64_t size = 0;
    int32_t skipped = 0;
    try {
      if (AddFolderToRestoreList(target, folder, group, fileCount, size, skipped)) {
        AddRestoreRow(folder, target, true, group, fileCount, size, skipped);
      }
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "ZVMNetworkDriveRestoreDialog::OnRestoreFolder");
      ZREPORT(3, 2, e, "Failed to obtain directory listing for %s", folder.c_str());
      Prompter().ShowMessage(
          "Any error occurred while obtaining the list of remote files. Please see the errors list for more "
          "information",
          "Error obtaining directory listing", PromptButtons::Ok, PromptIcon::Error);
    }
  }
  UpdateRestoreTotals();
}

void ZVMNetworkDriveRestoreDialog::OnRestoreFiles(wxCommandEvent&) {
  const std::vector<long> rows = SelectedFileRowsOrTell();
  if (rows.empty()) return;
  const int32_t to = GetRestoreDestination();
  CStr destination = originalFolder;
  if (to == kRestoreToThisFolder) {
    std::optional<CStr> typed = LocalDestination();
    if (!typed) return;
    destination = *typed;
  }
  if (!CheckRestoreDestination(destination)) return;
  for (long row : rows) {
    const RestoreFileListData* record = fileRows.At(row);
    if (record == nullptr) continue;
    const std::optional<CStr> target = model_->FileTarget(destination, record->name, to);
    if (!target) {
      restoreRows.CountSkippedFile();
      continue;
    }
    const int32_t group = restoreRows.BeginGroup();
    restoreRows.AddGroupEntry(group, record->remotePath, *target, record->hasResourceFork, record->time,
                              to != kRestoreToOriginalRemote, record->size);
    // A version is shown under its file's own path, not the archive's.
    const CStr versionTime = record->archiveTime > 0 ? FormatListDateTime(record->archiveTime) : CStr();
    AddRestoreRow(ShownRestoreItem(record->remotePath, model_->ArchivePath(), versionTime), *target, false, group, 1,
                  record->size);
  }
  UpdateRestoreTotals();
}
