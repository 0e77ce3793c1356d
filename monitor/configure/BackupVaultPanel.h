// The page of this computer's backup vault on one online disk: creates and
// imports vault jobs (its base's groups), creates a new vault when vault
// jobs remain from an earlier one, deletes the vault after the typed word
// CONFIRM and a last question, and opens the vault's usage statistics. Its
// form (monitor/model/VaultPageRules.h) is fixed when it is built; the
// dialog builds a new page after the refresh a vault change causes.
#ifndef ZORVIK_MONITOR_CONFIGURE_BACKUPVAULTPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_BACKUPVAULTPANEL_H

#include "monitor/configure/BaseBackupPanel.h"
#include "onlinedisk/BackupUtil.h"

class wxCheckBox;
class wxHyperlinkCtrl;
class wxHyperlinkEvent;

class BackupVaultPanel : public BaseBackupPanel {
 public:
  static constexpr wxWindowID kDeleteId = 10088;
  static constexpr wxWindowID kCreateVaultId = 10092;
  static constexpr wxWindowID kUsageId = 10160;

  BackupVaultPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                   const BackupVaultInfo& vault, const BackupPageSeams& seams)
      : BaseBackupPanel(parent, dialog, config, bucket, 1, seams), vault_(vault) {}

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;
  bool TransferDataToWindow() override;

  wxButton* GetCreateVaultButton() const { return createVault_; }
  wxTextCtrl* GetConfirmationField() const { return confirmation_; }
  wxCheckBox* GetRemoveJobsBox() const { return removeJobs_; }
  wxButton* GetDeleteButton() const { return delete_; }
  wxHyperlinkCtrl* GetUsageLink() const { return usage_; }

 private:
  void OnCreateVault(wxCommandEvent& event);
  void OnDeleteVault(wxCommandEvent& event);
  void OnShowUsage(wxHyperlinkEvent& event);
  // A failed vault call: a lost service closes the dialog as cancelled.
  void VaultCallFailed(ZVException& e, const char* function, const char* text);

  BackupVaultInfo vault_;
  wxButton* createVault_ = nullptr;
  wxTextCtrl* confirmation_ = nullptr;
  wxCheckBox* removeJobs_ = nullptr;
  wxButton* delete_ = nullptr;
  wxHyperlinkCtrl* usage_ = nullptr;
};

// The delete group's text of the vault pages (this computer's and another's).
inline constexpr const char* kVaultDeleteText =
    "You can delete this Backup Vault and remove all of the backups it contains. Once deleted you cannot recover the "
    "Backup Vault or its contents. To confirm that you want to delete this Backup Vault, type the word CONFIRM in the "
    "box below.";

#endif  // ZORVIK_MONITOR_CONFIGURE_BACKUPVAULTPANEL_H
