// The common base of the restore windows: the folder tree of the backed-up
// data (filled lazily), the file list of the selected folder, the restore
// list of what the person chose with its totals, the restore options, and
// the destination: a folder on the service's machine, picked in the remote
// folder chooser (the service may run under another account even on this
// machine, so the monitor's own folders are never offered) and checked for
// a network share before files are added for it.
//
// A subclass fills the six pure operations for its source. The caller
// creates the dialog, calls Init (false: destroy it unshown), shows it
// modally and on wxID_OK takes the list with TakeRestoreFileList.
//
// Invariants (with RestoreListModel's):
//   1. A row of fileList shows record n of fileRows; item data is not used.
//   2. Every folder item but placeholders carries a RestoreTreeData.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMRESTOREDIALOG_H
#define ZORVIK_MONITOR_SELECTION_ZVMRESTOREDIALOG_H

#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include <memory>

#include "backup/RestoreFileList.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/model/RestoreDestination.h"
#include "monitor/model/RestoreFileRows.h"
#include "monitor/model/RestoreListModel.h"

class BucketConfig;
class GlobalConfig;
class IZVManager;
class ZVMConfiguration;
struct DirectoryEntry;
class wxBoxSizer;
class wxButton;
class wxCheckBox;
class wxRadioButton;
class wxSplitterWindow;
class wxStaticText;
class wxTextCtrl;

// What the restore windows need of the application; every member may stay
// empty.
struct RestoreWindowSeams {
  ZVMConfiguration* uiState = nullptr;  // window placement and column widths
  CStr serviceName;                     // the gateway's name of the service
  IUserPrompter* prompter = nullptr;    // null: the toolkit's message boxes
  RepairErrorReporter reporter;         // null: ReportErrorToUser
  AskShareLogin askShareLogin;          // null: GenericPasswordDialog
};

// A folder item's path as the service names it; the root's is empty.
class RestoreTreeData : public wxTreeItemData {
 public:
  explicit RestoreTreeData(const CStr& path) : path(path) {}
  CStr path;
};

// The file list: a virtual report list showing the rows of a RestoreFileRows.
class RestoreFileListCtrl : public wxListCtrl {
 public:
  RestoreFileListCtrl(wxWindow* parent, RestoreFileRows& rows);
  // Shows the rows as they are now.
  void ShowRows();

 private:
  wxString OnGetItemText(long item, long column) const override;
  int OnGetItemImage(long item) const override;

  RestoreFileRows& rows_;
};

// "Restore Options": the two option bits the person may change.
class RestoreOptionsDialog : public RepairDialogBase {
 public:
  RestoreOptionsDialog(wxWindow* parent, int32_t options);
  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;
  int32_t GetOptions() const { return options_; }
  wxCheckBox* MissingOnly() const { return missingOnly_; }
  wxCheckBox* Attributes() const { return attributes_; }

 private:
  int32_t options_;
  wxCheckBox* missingOnly_ = nullptr;
  wxCheckBox* attributes_ = nullptr;
};

class ZVMRestoreDialog : public RepairDialogBase {
 public:
  static constexpr int32_t kBrowseId = 10066;
  static constexpr const char* kPlaceholder = "/--PLACEHOLDER--/";
  // Restore option bits.
  static constexpr int32_t kNoSecurityAttributes = 1;
  static constexpr int32_t kMissingFilesOnly = 4;

  ZVMRestoreDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& position,
                   const wxSize& size, long style, const wxString& name, RestoreWindowSeams seams);
  ~ZVMRestoreDialog() override;

  bool Init(IZVManager* manager, int32_t bucketID);

  // The list to restore, with the restore options; the dialog keeps an
  // empty one.
  std::unique_ptr<RestoreFileList> TakeRestoreFileList();

  int32_t GetRestoreType() const;
  int32_t GetRestoreDestination() const;
  void AddFileToList(const CStr& remotePath, const DirectoryEntry& entry, bool hasResourceFork);
  bool IsUnfilled(const wxTreeItemId& item) const;
  wxTreeItemId AddTreeFolder(const wxTreeItemId& parent, const CStr& path);
  void SelectTreePath(const CStr& path, bool expandLast);
  void RefreshFileList();
  void UpdateRestoreTotals();
  bool CheckRestoreDestination(CStr path);
  bool BrowseRestoreDestination();
  // The path of a tree item (empty for none).
  CStr ItemPath(const wxTreeItemId& item) const;

  // Controls and state, for subclasses and window tests.
  wxTreeCtrl* folderTree = nullptr;
  RestoreFileListCtrl* fileList = nullptr;
  wxListCtrl* restoreList = nullptr;
  wxTextCtrl* destinationText = nullptr;
  wxButton* startRestoreButton = nullptr;
  wxButton* addFolderButton = nullptr;  // "Add Folder to Restore"
  wxStaticText* totalsLabel = nullptr;
  wxRadioButton* restoreFromCurrentRadio = nullptr;
  wxRadioButton* restoreFromAsOfRadio = nullptr;
  wxRadioButton* restoreFromVersionsRadio = nullptr;
  wxRadioButton* restoreToOriginalRadio = nullptr;
  wxRadioButton* restoreToFolderRadio = nullptr;
  wxRadioButton* restoreToRemoteBackupRadio = nullptr;
  RestoreFileRows fileRows;
  RestoreListModel restoreRows;
  CStr originalFolder;
  CStr lastExpandedPath;
  bool hasExpandedPath = false;
  int32_t restoreOptions = 0;
  int32_t platform = 0;

  // Handlers of the base.
  void OnTreeItemExpanding(wxTreeEvent& event);
  void OnFileListActivated(wxListEvent& event);
  void OnFileListColumnClick(wxListEvent& event);
  void OnRemoveSelectedItem(wxCommandEvent& event);
  void OnBrowse(wxCommandEvent& event);
  void OnRestoreOptions(wxCommandEvent& event);

  virtual void OnTreeSelChanged(wxTreeEvent& event) = 0;
  virtual void OnRestoreFolder(wxCommandEvent& event) = 0;
  virtual void OnRestoreFiles(wxCommandEvent& event) = 0;
  virtual void FillViews(const wxTreeItemId& item, bool fillFolders, bool fillFiles) = 0;
  virtual void ResetViews() = 0;

 protected:
  virtual void CreateSourceControls(wxBoxSizer* row) = 0;
  // The selected file-list rows, in row order.
  std::vector<long> SelectedFileRows() const;
  // The same; without any, tells the person to select files first.
  std::vector<long> SelectedFileRowsOrTell();
  // The selected folders (their number); without any, tells the person to
  // select one first.
  size_t SelectedFoldersOrTell(wxArrayTreeItemIds& selected);
  // Shows a restore-list row the model just added.
  void ShowRestoreRow(const RestoreListRow& row);
  IUserPrompter& Prompter() { return seams_.prompter != nullptr ? *seams_.prompter : ownPrompter_; }
  const RepairErrorReporter& Reporter() const { return reporter_; }
  const RestoreWindowSeams& Seams() const { return seams_; }

  IZVManager* manager = nullptr;
  int32_t bucketID = 0;
  std::unique_ptr<GlobalConfig> configuration;
  BucketConfig* bucketConfig = nullptr;

 private:
  void CreateControls();

  RestoreWindowSeams seams_;
  RepairErrorReporter reporter_;
  WxUserPrompter ownPrompter_;
  wxSplitterWindow* splitter_ = nullptr;
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMRESTOREDIALOG_H
