#include "monitor/configure/PrevVerIgnoreFoldersDialog.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "config/BucketConfig.h"
#include "core/ZorvikStringArray.h"
#include "monitor/WxText.h"
#include "monitor/configure/PrevVerIgnoreTypesDialog.h"
#include "monitor/configure/ZVMConfigurePanel.h"
#include "monitor/dialogs/BucketBrowserTreeCtrl.h"

PrevVerIgnoreFoldersDialog::PrevVerIgnoreFoldersDialog(wxWindow* parent, RepairErrorReporter reporter)
    : wxDialog(parent, wxID_ANY, "Previous Versions Configuration: Excluded Folders", wxDefaultPosition,
               wxSize(600, 400), wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER, "dialogBox"),
      reporter_(std::move(reporter)) {}

void PrevVerIgnoreFoldersDialog::Init(IZVManager* manager, BucketConfig* bucket) {
  CheckPrevVerDialogInputs(manager, bucket, "PrevVerIgnoreFoldersDialog::Init");
  manager_ = manager;
  bucket_ = bucket;

  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Choose Folders to exclude from previous version archiving.");
  auto* splitter = new wxSplitterWindow(box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                        wxSP_LIVE_UPDATE | wxSP_3D);
  splitter->SetMinimumPaneSize(50);

  auto* left = new wxPanel(splitter, wxID_ANY);
  auto* leftColumn = new wxBoxSizer(wxVERTICAL);
  leftColumn->Add(new wxStaticText(left, wxID_ANY, "Remote Online Disk Contents"), 0, wxALIGN_CENTER_HORIZONTAL);
  tree_ = new BucketBrowserTreeCtrl(left, "treeCtrl", reporter_);
  leftColumn->Add(tree_, 1, wxEXPAND);
  add_ = new wxButton(left, kAddId, "&Add");
  leftColumn->Add(add_, 0, wxALIGN_RIGHT | wxTOP, 5);
  left->SetSizer(leftColumn);

  auto* right = new wxPanel(splitter, wxID_ANY);
  auto* rightColumn = new wxBoxSizer(wxVERTICAL);
  rightColumn->Add(new wxStaticText(right, wxID_ANY, "Folders to ignore for versioning"), 0,
                   wxALIGN_CENTER_HORIZONTAL);
  list_ = new wxListBox(right, kListId);
  rightColumn->Add(list_, 1, wxEXPAND);
  remove_ = new wxButton(right, kRemoveId, "&Remove");
  rightColumn->Add(remove_, 0, wxTOP, 5);
  right->SetSizer(rightColumn);

  splitter->SplitVertically(left, right, 250);
  box->Add(splitter, 1, wxEXPAND | wxALL, kBoxPadding);
  top->Add(box, 1, wxEXPAND | wxALL, 10);
  top->Add(PrevVerDialogButtons(this), 0, wxALIGN_RIGHT);
  SetSizer(top);
  Layout();

  tree_->Init(manager, bucket->bucketID.GetValue());
  Bind(wxEVT_TREE_SEL_CHANGED, &PrevVerIgnoreFoldersDialog::OnTreeSelection, this, BucketBrowserTreeCtrl::kTreeId);
  Bind(wxEVT_LISTBOX, &PrevVerIgnoreFoldersDialog::OnListSelection, this, kListId);
  Bind(wxEVT_BUTTON, &PrevVerIgnoreFoldersDialog::OnAddOrRemove, this, kAddId);
  Bind(wxEVT_BUTTON, &PrevVerIgnoreFoldersDialog::OnAddOrRemove, this, kRemoveId);
}

int PrevVerIgnoreFoldersDialog::FindListed(const wxString& path) const { return list_->FindString(path, false); }

void PrevVerIgnoreFoldersDialog::ShowExcluded(const wxTreeItemId& item, bool excluded) {
  if (!item.IsOk()) return;
  tree_->SetItemImage(item, excluded ? BucketBrowserTreeCtrl::kFolderDeleteImage : BucketBrowserTreeCtrl::kFolderImage,
                      wxTreeItemIcon_Normal);
  tree_->SetItemImage(item, -1, wxTreeItemIcon_Selected);
}

void PrevVerIgnoreFoldersDialog::ToggleFolder(const CStr& path, wxTreeItemId item) {
  if (path.IsEmpty() || tree_ == nullptr) return;
  if (!item.IsOk()) {
    bool listingFailed = false;
    item = tree_->SearchForPath(tree_->GetRootItem(), path.c_str(), &listingFailed);
    if (!item.IsOk()) {
      // A folder behind a failed listing may well exist: it stays excluded.
      if (listingFailed && FindListed(Utf8ToWx(path)) == wxNOT_FOUND) list_->Append(Utf8ToWx(path));
      return;
    }
  }
  const wxString shown = Utf8ToWx(path);
  const int listed = FindListed(shown);
  if (listed == wxNOT_FOUND) {
    list_->Append(shown);
  } else {
    list_->Delete(static_cast<unsigned int>(listed));
  }
  ShowExcluded(item, listed == wxNOT_FOUND);
}

void PrevVerIgnoreFoldersDialog::UpdateButtons() {
  remove_->Enable(list_->GetSelection() != wxNOT_FOUND);
  const wxTreeItemId selected = tree_->GetSelection();
  const bool folder = selected.IsOk() && selected != tree_->GetRootItem();
  add_->Enable(folder && !tree_->GetSelectedPath().empty() && FindListed(tree_->GetSelectedPath()) == wxNOT_FOUND);
}

void PrevVerIgnoreFoldersDialog::OnTreeSelection(wxTreeEvent&) {
  const wxString path = tree_->GetSelectedPath();
  const int listed = path.empty() ? wxNOT_FOUND : FindListed(path);
  if (listed == wxNOT_FOUND) {
    list_->SetSelection(wxNOT_FOUND);
  } else {
    list_->SetSelection(listed);
  }
  UpdateButtons();
}

void PrevVerIgnoreFoldersDialog::OnListSelection(wxCommandEvent&) {
  const int selected = list_->GetSelection();
  if (selected == wxNOT_FOUND) {
    tree_->UnselectAll();
  } else {
    const wxTreeItemId item = tree_->SearchForPath(tree_->GetRootItem(), WxToUtf8(list_->GetString(selected)).c_str());
    if (item.IsOk()) {
      tree_->SelectItem(item);
    } else {
      tree_->UnselectAll();  // kept after a failed listing: no item to show
    }
    // Selecting in the tree follows with the list; keep this entry chosen.
    list_->SetSelection(selected);
  }
  UpdateButtons();
}

void PrevVerIgnoreFoldersDialog::OnAddOrRemove(wxCommandEvent&) {
  const wxTreeItemId selected = tree_->GetSelection();
  const CStr path = WxToUtf8(tree_->GetSelectedPath());
  const int listed = list_->GetSelection();
  if ((!selected.IsOk() || path.IsEmpty()) && listed != wxNOT_FOUND) {
    // An entry without a tree item (its listing failed): take it out.
    list_->Delete(static_cast<unsigned int>(listed));
  } else if (selected.IsOk() && selected != tree_->GetRootItem()) {
    ToggleFolder(path, selected);
  }
  UpdateButtons();
}

bool PrevVerIgnoreFoldersDialog::TransferDataToWindow() {
  if (bucket_ == nullptr) return true;
  // Shown again: start from an empty list.
  while (list_->GetCount() > 0) {
    ShowExcluded(tree_->SearchForPath(tree_->GetRootItem(), WxToUtf8(list_->GetString(0)).c_str()), false);
    list_->Delete(0);
  }
  const ZorvikStringArray& stored = bucket_->archiveConfig.archiveExcludeFolders.GetValues();
  for (int32_t i = 0; i < stored.GetCount(); ++i) {
    ToggleFolder(*const_cast<ZorvikStringArray&>(stored).GetAt(i));
  }
  UpdateButtons();
  return true;
}

bool PrevVerIgnoreFoldersDialog::TransferDataFromWindow() {
  if (bucket_ == nullptr) return true;
  ZorvikStringArray folders;
  for (unsigned int i = 0; i < list_->GetCount(); ++i) folders.Add(WxToUtf8(list_->GetString(i)));
  bucket_->archiveConfig.archiveExcludeFolders.SetValues(folders);
  return true;
}
