// The dialog that edits an online disk's excluded folders for previous
// versions: the disk's folder tree on the left (read through the service),
// the excluded folders on the right, "&Add" and "&Remove" between them. An
// excluded folder shows the crossed-out folder picture in the tree. The list
// is written into the disk's archiveExcludeFolders on OK only.
//
// A stored folder that the listings show absent (deleted, moved, or stored
// in another letter case) is left out of the list, so OK drops it; one that
// cannot be looked up because a listing failed stays in the list, without a
// tree item, so OK keeps it and "&Remove" still takes it out.
#ifndef ZORVIK_MONITOR_CONFIGURE_PREVVERIGNOREFOLDERSDIALOG_H
#define ZORVIK_MONITOR_CONFIGURE_PREVVERIGNOREFOLDERSDIALOG_H

#include <wx/dialog.h>
#include <wx/treebase.h>

#include "core/CStr.h"
#include "monitor/model/RepairDialogResults.h"

class BucketBrowserTreeCtrl;
class BucketConfig;
class IZVManager;
class wxButton;
class wxCommandEvent;
class wxListBox;
class wxTreeEvent;

class PrevVerIgnoreFoldersDialog : public wxDialog {
 public:
  static constexpr wxWindowID kListId = 10101;
  static constexpr wxWindowID kAddId = 10103;
  static constexpr wxWindowID kRemoveId = 10104;

  // reporter: how failed folder listings are shown; null: ReportErrorToUser.
  explicit PrevVerIgnoreFoldersDialog(wxWindow* parent, RepairErrorReporter reporter = nullptr);

  // Builds the controls and starts listing the disk's top folder. The
  // manager and the disk (not owned) must be given: a missing one throws 89
  // "xAssertFailed".
  void Init(IZVManager* manager, BucketConfig* bucket);

  // Lists each stored folder from the tree's root (listing folders on the way).
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  // Adds the folder at path to the list, or removes it when listed (letter
  // case aside); item is its tree item, looked up from the root when not
  // given. A path the tree does not show is left alone.
  void ToggleFolder(const CStr& path, wxTreeItemId item = wxTreeItemId());
  void UpdateButtons();

  BucketBrowserTreeCtrl* GetTree() const { return tree_; }
  wxListBox* GetList() const { return list_; }
  wxButton* GetAddButton() const { return add_; }
  wxButton* GetRemoveButton() const { return remove_; }

 private:
  void OnTreeSelection(wxTreeEvent& event);
  void OnListSelection(wxCommandEvent& event);
  void OnAddOrRemove(wxCommandEvent& event);
  // Marks item excluded (picture 1) or not (picture 0).
  void ShowExcluded(const wxTreeItemId& item, bool excluded);
  // The list entry of path ignoring case, or wxNOT_FOUND.
  int FindListed(const wxString& path) const;

  RepairErrorReporter reporter_;
  IZVManager* manager_ = nullptr;
  BucketConfig* bucket_ = nullptr;
  BucketBrowserTreeCtrl* tree_ = nullptr;
  wxListBox* list_ = nullptr;
  wxButton* add_ = nullptr;
  wxButton* remove_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_PREVVERIGNOREFOLDERSDIALOG_H
