// The page of a backup vault in a connected online disk that belongs to
// another computer: takes the vault over (this computer then backs up into
// it, without uploading again what it holds) or deletes it with its
// backups after the typed word CONFIRM.
#ifndef ZORVIK_MONITOR_CONFIGURE_DISCONNECTEDVAULTPANEL_H
#define ZORVIK_MONITOR_CONFIGURE_DISCONNECTEDVAULTPANEL_H

#include <memory>

#include "monitor/configure/DiskPageSeams.h"
#include "monitor/configure/ZVMConfigurePanel.h"
#include "onlinedisk/BackupUtil.h"

class wxTextCtrl;

class DisconnectedVaultPanel : public SettingsPanel {
 public:
  static constexpr wxWindowID kTakeOverId = 10132;
  static constexpr wxWindowID kDeleteId = 10088;

  DisconnectedVaultPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config, BucketConfig* bucket,
                         const BackupVaultInfo& vault, const DiskPageSeams& seams)
      : SettingsPanel(parent, dialog, config, bucket, nullptr), vault_(vault), seams_(seams) {}

  void CreateControls() override;
  const char* GetTitle() const override;
  wxBitmap GetIcon() const override;
  const char* GetDescription() const override;
  bool TransferDataToWindow() override;

  wxTextCtrl* GetConfirmationField() const { return confirmation_; }

  // Names the vault in the disk's blockBackupGUID and sends the working
  // copy (with every other pending edit); the changed name stays in the
  // working copy when sending fails.
  void OnTakeOverVault(wxCommandEvent& event);
  // Asks the service to delete the vault, then rebuilds the dialog from the
  // service's configuration (also after a failure).
  void OnDeleteVault(wxCommandEvent& event);

 private:
  BackupVaultInfo vault_;
  DiskPageSeams seams_;
  std::unique_ptr<IUserPrompter> fallbackPrompter_;
  wxTextCtrl* confirmation_ = nullptr;
};

#endif  // ZORVIK_MONITOR_CONFIGURE_DISCONNECTEDVAULTPANEL_H
