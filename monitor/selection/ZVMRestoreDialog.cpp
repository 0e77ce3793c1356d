#include "monitor/selection/ZVMRestoreDialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/imaglist.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikUtil.h"
#include "manager/IZVManager.h"
#include "monitor/WxScrollBars.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMListColumns.h"
#include "monitor/dialogs/GenericPasswordDialog.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/RestoreNames.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMConfiguration.h"
#include "monitor/selection/ZVMRemoteFolderChooserDialog.h"

namespace {

uint32_t* const kFileTypeImages[19] = {
    ZVImages::filetype0_zpm,  ZVImages::filetype1_zpm,  ZVImages::filetype2_zpm,  ZVImages::filetype3_zpm,
    ZVImages::filetype4_zpm,  ZVImages::filetype5_zpm,  ZVImages::filetype6_zpm,  ZVImages::filetype7_zpm,
    ZVImages::filetype8_zpm,  ZVImages::filetype9_zpm,  ZVImages::filetype10_zpm, ZVImages::filetype11_zpm,
    ZVImages::filetype12_zpm, ZVImages::filetype13_zpm, ZVImages::filetype14_zpm, ZVImages::filetype15_zpm,
    ZVImages::filetype16_zpm, ZVImages::filetype17_zpm, ZVImages::filetype18_zpm};

// The add buttons' row: the arrow and the button.
wxBoxSizer* AddRow(wxWindow* parent, wxButton* button) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticBitmap(parent, wxID_ANY, wxBitmap(ImageFromZpm(ZVImages::down_arrow_zpm))), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  row->Add(button, 0, wxALIGN_CENTER_VERTICAL);
  return row;
}

}  // namespace

// --- RestoreFileListCtrl ----------------------------------------------------

RestoreFileListCtrl::RestoreFileListCtrl(wxWindow* parent, RestoreFileRows& rows)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL, wxDefaultValidator,
                 "listCtrl"),
      rows_(rows) {
  UseClassicScrollBars(this);
}

void RestoreFileListCtrl::ShowRows() {
  SetItemCount(static_cast<long>(rows_.Count()));
  // The size and times as wide as they are; the names' column takes the
  // room they leave (names are the user's, of any length).
  FitColumnsToContent(this);
  Refresh();
}

wxString RestoreFileListCtrl::OnGetItemText(long item, long column) const {
  const wxString text = Utf8ToWx(rows_.Text(item, static_cast<int32_t>(column)));
  // A long name keeps its end (the part that tells similar names apart).
  return column == 0 ? ShortenPathToWidth(this, 0, text) : text;
}

int RestoreFileListCtrl::OnGetItemImage(long item) const {
  const RestoreFileListData* record = rows_.At(item);
  return record != nullptr ? record->image : 0;
}

// --- RestoreOptionsDialog ---------------------------------------------------

RestoreOptionsDialog::RestoreOptionsDialog(wxWindow* parent, int32_t options)
    : RepairDialogBase(parent, wxID_ANY, "Restore Options", wxDefaultPosition, wxSize(500, 250),
                       wxDEFAULT_DIALOG_STYLE, "dialog"),
      options_(options) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  missingOnly_ = new wxCheckBox(this, wxID_ANY, "Only restore files that are missing from the destination folder");
  attributes_ = new wxCheckBox(this, wxID_ANY, "Restore owner, group, and security attributes for files");
  sizer->Add(missingOnly_, 0, wxALL, 10);
  sizer->Add(attributes_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
  sizer->Add(CreateOkCancelRow(this), 0, wxALIGN_RIGHT | wxALL, 10);
  SetSizer(sizer);
  Layout();
  CentreOnParent();
}

bool RestoreOptionsDialog::TransferDataToWindow() {
  missingOnly_->SetValue((options_ & ZVMRestoreDialog::kMissingFilesOnly) != 0);
  attributes_->SetValue((options_ & ZVMRestoreDialog::kNoSecurityAttributes) == 0);
  return true;
}

bool RestoreOptionsDialog::TransferDataFromWindow() {
  options_ &= ~(ZVMRestoreDialog::kMissingFilesOnly | ZVMRestoreDialog::kNoSecurityAttributes);
  if (missingOnly_->GetValue()) options_ |= ZVMRestoreDialog::kMissingFilesOnly;
  if (!attributes_->GetValue()) options_ |= ZVMRestoreDialog::kNoSecurityAttributes;
  return true;
}

// --- ZVMRestoreDialog -------------------------------------------------------

ZVMRestoreDialog::ZVMRestoreDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                                   const wxSize& size, long style, const wxString& name, RestoreWindowSeams seams)
    : RepairDialogBase(parent, id, title, position, size, style | wxRESIZE_BORDER, name),
      seams_(std::move(seams)),
      reporter_(ReporterOrErrorDialog(seams_.reporter)),
      ownPrompter_(this) {}

ZVMRestoreDialog::~ZVMRestoreDialog() {
  if (seams_.uiState != nullptr && folderTree != nullptr) {
    seams_.uiState->SaveWindowPlacement("restore", this);
    seams_.uiState->SaveColumnWidths("restore.filelist", fileList);
    seams_.uiState->SaveColumnWidths("restore.restorelist", restoreList);
  }
}

bool ZVMRestoreDialog::Init(IZVManager* managerIn, int32_t bucketIDIn) {
  ZV_ASSERT_TEXT(managerIn != nullptr, "manager != NULL");
  manager = managerIn;
  bucketID = bucketIDIn;
  configuration.reset(manager->GetActiveConfiguration());
  bucketConfig = nullptr;
  if (configuration != nullptr) {
    for (BucketConfig* bucket = configuration->buckets.GetHead(); bucket != nullptr; bucket = bucket->next) {
      if (bucket->bucketID.GetValue() == bucketID) {
        bucketConfig = bucket;
        break;
      }
    }
  }
  platform = manager->GetPlatform();
  if (bucketConfig == nullptr) return false;
  CreateControls();
  if (seams_.uiState != nullptr) {
    seams_.uiState->RestoreWindowPlacement("restore", this);
    seams_.uiState->RestoreColumnWidths("restore.filelist", fileList);
    seams_.uiState->RestoreColumnWidths("restore.restorelist", restoreList);
  }
  ResetViews();
  return true;
}

void ZVMRestoreDialog::CreateControls() {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* top = new wxBoxSizer(wxHORIZONTAL);
  CreateSourceControls(top);
  sizer->Add(top, 0, wxEXPAND | wxALL, 5);

  splitter_ = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D | wxSP_LIVE_UPDATE,
                                   "splitter");
  splitter_->SetMinimumPaneSize(216);
  // A larger window gives the folder tree a share of the new room too.
  splitter_->SetSashGravity(0.3);
  auto* left = new wxPanel(splitter_);
  auto* leftSizer = new wxBoxSizer(wxVERTICAL);
  folderTree = new wxTreeCtrl(left, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxTR_HAS_BUTTONS | wxTR_MULTIPLE | wxTR_LINES_AT_ROOT, wxDefaultValidator, "treeCtrl");
  auto* folderImages = new wxImageList(16, 16, true, 1);
  folderImages->Add(wxBitmap(ImageFromZpm(ZVImages::folder_zpm)));
  folderTree->AssignImageList(folderImages);
  // The tree and the lists show bars that can be seen where their rows and
  // columns go beyond their edges.
  UseClassicScrollBars(folderTree);
  leftSizer->Add(folderTree, 1, wxEXPAND);
  addFolderButton = new wxButton(left, wxID_ANY, "Add Folder to Restore");
  leftSizer->Add(AddRow(left, addFolderButton), 0, wxALL, 5);
  left->SetSizer(leftSizer);

  auto* right = new wxPanel(splitter_);
  auto* rightSizer = new wxBoxSizer(wxVERTICAL);
  fileList = new RestoreFileListCtrl(right, fileRows);
  fileList->InsertColumn(0, "Name", wxLIST_FORMAT_LEFT, 200);
  fileList->InsertColumn(1, "Size", wxLIST_FORMAT_LEFT, 100);
  fileList->InsertColumn(2, restoreToRemoteBackupRadio != nullptr ? "Backed Up" : "Modified", wxLIST_FORMAT_LEFT,
                         175);
  fileList->InsertColumn(3, "Deleted", wxLIST_FORMAT_LEFT, 150);
  auto* typeImages = new wxImageList(16, 16, true, 19);
  for (uint32_t* record : kFileTypeImages) typeImages->Add(wxBitmap(ImageFromZpm(record)));
  fileList->AssignImageList(typeImages, wxIMAGE_LIST_SMALL);
  KeepLastColumnFilling(fileList);
  ShareColumnWidthOfPaths(
      fileList, {0}, [this](long row, int column) { return Utf8ToWx(fileRows.Text(row, column)); }, false);
  rightSizer->Add(fileList, 1, wxEXPAND);
  auto* addFiles = new wxButton(right, wxID_ANY, "Add File to Restore");
  rightSizer->Add(AddRow(right, addFiles), 0, wxALL, 5);
  right->SetSizer(rightSizer);
  splitter_->SplitVertically(left, right, 216);
  // Fixed minimum heights: the tree's best size grows with every expanded
  // folder and would otherwise take the restore list's share of the window.
  splitter_->SetMinSize(wxSize(-1, ListHeightForRows(fileList, 5) + addFolderButton->GetBestSize().y + 10));
  sizer->Add(splitter_, 70, wxEXPAND | wxLEFT | wxRIGHT, 5);

  restoreList = new wxListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT, wxDefaultValidator,
                               "listCtrl");
  restoreList->InsertColumn(0, "Item to Restore", wxLIST_FORMAT_LEFT, 280);
  restoreList->InsertColumn(1, "Restore To", wxLIST_FORMAT_LEFT, 280);
  // The counts are short: as wide as their titles; the rows widen them.
  for (const char* title : {"File Count", "Total Size"}) {
    const int column = restoreList->GetColumnCount();
    restoreList->InsertColumn(column, title, wxLIST_FORMAT_LEFT, ColumnWidthForTitle(restoreList, title));
  }
  auto* rowImages = new wxImageList(16, 16, true, 2);
  rowImages->Add(wxBitmap(ImageFromZpm(ZVImages::folder_zpm)));
  rowImages->Add(wxBitmap(ImageFromZpm(ZVImages::file_zpm)));
  restoreList->AssignImageList(rowImages, wxIMAGE_LIST_SMALL);
  UseClassicScrollBars(restoreList);
  // The paths share the room the counts leave, so that every column's
  // title stays in view whatever the paths' length.
  KeepLastColumnFilling(restoreList);
  ShareColumnWidthOfPaths(
      restoreList, {0, 1},
      [this](long row, int column) {
        const std::vector<RestoreListRow>& rows = restoreRows.Rows();
        if (row < 0 || static_cast<size_t>(row) >= rows.size()) return wxString();
        return Utf8ToWx(column == 0 ? RestoreItemText(rows[static_cast<size_t>(row)]) : rows[static_cast<size_t>(row)].target);
      },
      false);
  restoreList->SetMinSize(wxSize(-1, ListHeightForRows(restoreList, 4)));
  sizer->Add(restoreList, 30, wxEXPAND | wxALL, 5);

  totalsLabel = new wxStaticText(this, wxID_ANY, "Total files to restore: 0");
  wxFont bold = totalsLabel->GetFont();
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  totalsLabel->SetFont(bold);
  sizer->Add(totalsLabel, 0, wxLEFT | wxRIGHT, 5);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* remove = new wxButton(this, wxID_ANY, "Remove Selected Item");
  auto* options = new wxButton(this, wxID_ANY, "Restore Options...");
  buttons->Add(remove, 0, wxRIGHT, 5);
  buttons->Add(options, 0);
  buttons->AddStretchSpacer();
  startRestoreButton = new wxButton(this, wxID_OK, "Start Restore");
  startRestoreButton->Disable();
  auto* startCancel = new wxStdDialogButtonSizer();
  startCancel->AddButton(startRestoreButton);
  startCancel->AddButton(new wxButton(this, wxID_CANCEL, "Cancel"));
  startCancel->Realize();
  buttons->Add(startCancel, 0);
  sizer->Add(buttons, 0, wxEXPAND | wxALL, 5);
  SetSizer(sizer);
  Layout();

  folderTree->Bind(wxEVT_TREE_ITEM_EXPANDING, &ZVMRestoreDialog::OnTreeItemExpanding, this);
  folderTree->Bind(wxEVT_TREE_SEL_CHANGED, [this](wxTreeEvent& event) { OnTreeSelChanged(event); });
  addFolderButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { OnRestoreFolder(event); });
  addFiles->Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { OnRestoreFiles(event); });
  fileList->Bind(wxEVT_LIST_ITEM_ACTIVATED, &ZVMRestoreDialog::OnFileListActivated, this);
  fileList->Bind(wxEVT_LIST_COL_CLICK, &ZVMRestoreDialog::OnFileListColumnClick, this);
  remove->Bind(wxEVT_BUTTON, &ZVMRestoreDialog::OnRemoveSelectedItem, this);
  options->Bind(wxEVT_BUTTON, &ZVMRestoreDialog::OnRestoreOptions, this);
  Bind(wxEVT_BUTTON, &ZVMRestoreDialog::OnBrowse, this, kBrowseId);
}

std::unique_ptr<RestoreFileList> ZVMRestoreDialog::TakeRestoreFileList() {
  std::unique_ptr<RestoreFileList> list = restoreRows.TakeList(restoreOptions);
  if (restoreList != nullptr) restoreList->DeleteAllItems();
  if (totalsLabel != nullptr) UpdateRestoreTotals();
  return list;
}

int32_t ZVMRestoreDialog::GetRestoreType() const {
  if (restoreFromAsOfRadio != nullptr && restoreFromAsOfRadio->GetValue()) return 1;
  if (restoreFromCurrentRadio != nullptr && restoreFromCurrentRadio->GetValue()) return 0;
  if (restoreFromVersionsRadio != nullptr && restoreFromVersionsRadio->GetValue()) return 2;
  ZV_THROW_PLAIN(xNotImplemented);
}

int32_t ZVMRestoreDialog::GetRestoreDestination() const {
  if (restoreToFolderRadio != nullptr && restoreToFolderRadio->GetValue()) return 1;
  if (restoreToOriginalRadio != nullptr && restoreToOriginalRadio->GetValue()) return 0;
  if (restoreToRemoteBackupRadio != nullptr && restoreToRemoteBackupRadio->GetValue()) return 2;
  ZV_THROW_PLAIN(xNotImplemented);
}

void ZVMRestoreDialog::AddFileToList(const CStr& remotePath, const DirectoryEntry& entry, bool hasResourceFork) {
  fileRows.Add(MakeFileListRecord(remotePath, entry, hasResourceFork));
}

bool ZVMRestoreDialog::IsUnfilled(const wxTreeItemId& item) const {
  if (!item.IsOk() || folderTree->GetChildrenCount(item, false) != 1) return false;
  wxTreeItemIdValue cookie;
  const wxTreeItemId child = folderTree->GetFirstChild(item, cookie);
  return folderTree->GetItemText(child) == kPlaceholder;
}

wxTreeItemId ZVMRestoreDialog::AddTreeFolder(const wxTreeItemId& parent, const CStr& path) {
  const CStr label = OwnNameOf(path);
  const wxTreeItemId item =
      folderTree->AppendItem(parent, Utf8ToWx(label.IsEmpty() ? path : label), 0, -1, new RestoreTreeData(path));
  folderTree->AppendItem(item, kPlaceholder);
  return item;
}

CStr ZVMRestoreDialog::ItemPath(const wxTreeItemId& item) const {
  if (!item.IsOk()) return CStr();
  const auto* data = dynamic_cast<RestoreTreeData*>(folderTree->GetItemData(item));
  return data != nullptr ? data->path : CStr();
}

void ZVMRestoreDialog::SelectTreePath(const CStr& path, bool expandLast) {
  CStr rest = path;
  const CStr archivePath = bucketConfig->archivePath.GetValue();
  if (!archivePath.IsEmpty() && rest.View().substr(0, archivePath.Length()) == archivePath.View()) {
    rest = CStr(rest.View().substr(std::min<size_t>(archivePath.Length(), rest.Length())));
  }
  std::unique_ptr<ZorvikStringArray> parts(rest.Split("/", false));
  if (parts == nullptr || parts->GetCount() == 0) return;
  wxBusyCursor busy;
  wxTreeItemId current = folderTree->GetRootItem();
  bool all = true;
  for (int32_t i = 0; i < parts->GetCount(); ++i) {
    const wxString part = Utf8ToWx(*parts->GetAt(i));
    wxTreeItemIdValue cookie;
    wxTreeItemId match;
    for (wxTreeItemId child = folderTree->GetFirstChild(current, cookie); child.IsOk();
         child = folderTree->GetNextChild(current, cookie)) {
      if (folderTree->GetItemText(child) == part) {
        match = child;
        break;
      }
    }
    folderTree->Expand(current);
    if (!match.IsOk()) {
      all = false;
      break;
    }
    folderTree->UnselectAll();
    folderTree->SelectItem(match);
    current = match;
  }
  if (all && expandLast) folderTree->Expand(current);
}

void ZVMRestoreDialog::RefreshFileList() {
  wxArrayTreeItemIds selected;
  const size_t count = folderTree->GetSelections(selected);
  if (count == 0) return;
  if (count == 1) {
    FillViews(selected[0], false, true);
    return;
  }
  fileRows.Clear();
  fileList->ShowRows();
  FillViews(selected[count - 1], true, false);
}

void ZVMRestoreDialog::ShowRestoreRow(const RestoreListRow& row) {
  const long index = restoreList->InsertItem(restoreList->GetItemCount(), Utf8ToWx(RestoreItemText(row)),
                                            row.folder ? 0 : 1);
  restoreList->SetItem(index, 1, Utf8ToWx(row.target));
  restoreList->SetItem(index, 2, wxString::Format("%d", row.fileCount));
  restoreList->SetItem(index, 3, Utf8ToWx(FormatByteSize(row.size, false)));
  restoreList->SetItemData(index, row.group);
  WidenColumnsToContent(restoreList);
}

void ZVMRestoreDialog::UpdateRestoreTotals() {
  totalsLabel->SetLabel(Utf8ToWx(restoreRows.TotalsText()));
  // Red only while it warns of files left out.
  totalsLabel->SetForegroundColour(restoreRows.HasSkipped() ? *wxRED : wxNullColour);
  totalsLabel->Refresh();
  startRestoreButton->Enable(restoreRows.CanStart());
  Layout();
}

bool ZVMRestoreDialog::CheckRestoreDestination(CStr path) {
  AskShareLogin ask = seams_.askShareLogin;
  if (!ask) {
    ask = []() -> std::optional<std::pair<CStr, CStr>> {
      GenericPasswordDialog dialog;
      if (dialog.ShowModal() != wxID_OK) return std::nullopt;
      return std::make_pair(dialog.GetUserName(), dialog.GetPassword());
    };
  }
  return ::CheckRestoreDestination(*manager, std::move(path), platform, ConfiguredShares(bucketConfig), ask);
}

bool ZVMRestoreDialog::BrowseRestoreDestination() {
  // The destination is a folder of the service's machine, whoever runs the
  // service there: always the remote chooser.
  ZVMRemoteFolderChooserDialog chooser(manager, this, "Select restore directory",
                                       "Choose a remote directory to restore to:", wxSize(400, 400), "dialogBox",
                                       seams_.serviceName, seams_.reporter, seams_.prompter);
  if (chooser.ShowModal() != wxID_OK) return false;
  destinationText->SetValue(chooser.GetSelectedPath());
  return true;
}

std::vector<long> ZVMRestoreDialog::SelectedFileRows() const {
  std::vector<long> rows;
  for (long row = fileList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = fileList->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    rows.push_back(row);
  }
  return rows;
}

std::vector<long> ZVMRestoreDialog::SelectedFileRowsOrTell() {
  std::vector<long> rows = SelectedFileRows();
  if (rows.empty()) {
    Prompter().ShowMessage("Please select one or more files to restore", "No files selected", PromptButtons::Ok,
                           PromptIcon::None);
  }
  return rows;
}

size_t ZVMRestoreDialog::SelectedFoldersOrTell(wxArrayTreeItemIds& selected) {
  const size_t count = folderTree->GetSelections(selected);
  if (count == 0) {
    Prompter().ShowMessage("Please select a folder to restore", "No folder selected", PromptButtons::Ok,
                           PromptIcon::None);
  }
  return count;
}

void ZVMRestoreDialog::OnTreeItemExpanding(wxTreeEvent& event) {
  const wxTreeItemId item = event.GetItem();
  if (IsUnfilled(item)) FillViews(item, true, false);
  lastExpandedPath = ItemPath(item);
  hasExpandedPath = true;
}

void ZVMRestoreDialog::OnFileListActivated(wxListEvent&) {
  wxCommandEvent empty;
  OnRestoreFiles(empty);
}

void ZVMRestoreDialog::OnFileListColumnClick(wxListEvent& event) {
  // The selection belongs to rows, which move: it is dropped.
  for (long row : SelectedFileRows()) fileList->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  fileRows.ClickColumn(event.GetColumn());
  fileList->ShowRows();
}

void ZVMRestoreDialog::OnRemoveSelectedItem(wxCommandEvent&) {
  std::vector<int32_t> selected;
  for (long row = restoreList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = restoreList->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    selected.push_back(static_cast<int32_t>(row));
  }
  const int32_t select = restoreRows.RemoveRows(selected);
  for (auto row = selected.rbegin(); row != selected.rend(); ++row) restoreList->DeleteItem(*row);
  for (long row = 0; row < restoreList->GetItemCount(); ++row) restoreList->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  if (select >= 0 && select < restoreList->GetItemCount()) {
    restoreList->SetItemState(select, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
  UpdateRestoreTotals();
}

void ZVMRestoreDialog::OnBrowse(wxCommandEvent&) { BrowseRestoreDestination(); }

void ZVMRestoreDialog::OnRestoreOptions(wxCommandEvent&) {
  RestoreOptionsDialog dialog(this, restoreOptions);
  if (dialog.ShowModal() == wxID_OK) restoreOptions = dialog.GetOptions();
}
