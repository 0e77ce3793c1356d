// Restore from a backup vault: the vault's folders as of the most recent or
// a chosen backup, added folder by folder and file by file to the restore
// list with their destination on the service's machine (a folder picked
// there, or the folder they came from). The caller sets vaultGUID before
// Init and on "Start Restore" hands TakeRestoreFileList() to
// StartBlockBackupRestore.
//
// Listings, sizes and adds go through BlockRestoreModel, which keeps the
// backup chosen and leaves out names a listing may not show.
#ifndef ZORVIK_MONITOR_SELECTION_ZVMBLOCKBACKUPRESTOREDIALOG_H
#define ZORVIK_MONITOR_SELECTION_ZVMBLOCKBACKUPRESTOREDIALOG_H

#include <memory>

#include "monitor/model/BlockRestoreModel.h"
#include "monitor/selection/ZVMRestoreDialog.h"

class wxChoice;

class ZVMBlockBackupRestoreDialog : public ZVMRestoreDialog {
 public:
  ZVMBlockBackupRestoreDialog(wxWindow* parent, wxWindowID id, const wxString& title,
                              const wxPoint& position = wxDefaultPosition, const wxSize& size = wxSize(864, 550),
                              long style = wxDEFAULT_DIALOG_STYLE, const wxString& name = "dialogBox",
                              RestoreWindowSeams seams = RestoreWindowSeams());
  ~ZVMBlockBackupRestoreDialog() override;

  CStr vaultGUID;
  int32_t mostRecentBackupID = 0;
  int32_t SelectedBackupID() const { return model_ != nullptr ? model_->SelectedBackupID() : 0; }

  void SelectRestoreFrom(bool asOf);
  void SetOriginalFolder(const CStr& path);
  CStr GetDestinationFolder();

  void OnTreeSelChanged(wxTreeEvent& event) override;
  void OnRestoreFolder(wxCommandEvent& event) override;
  void OnRestoreFiles(wxCommandEvent& event) override;
  void FillViews(const wxTreeItemId& item, bool fillFolders, bool fillFiles) override;
  void ResetViews() override;

  void OnRestoreFromRadio(wxCommandEvent& event);
  void OnBackupChoice(wxCommandEvent& event);
  void OnRestoreToRadio(wxCommandEvent& event);

  wxChoice* BackupChoice() const { return backupChoice_; }
  wxButton* BrowseButton() const { return browse_; }

 protected:
  void CreateSourceControls(wxBoxSizer* row) override;

 private:
  // Checks one "Restore To" radio and enables the folder text with its own.
  void CheckRestoreTo(bool thisFolder);

  std::unique_ptr<BlockRestoreModel> model_;
  wxChoice* backupChoice_ = nullptr;
  wxButton* browse_ = nullptr;
};

#endif  // ZORVIK_MONITOR_SELECTION_ZVMBLOCKBACKUPRESTOREDIALOG_H
