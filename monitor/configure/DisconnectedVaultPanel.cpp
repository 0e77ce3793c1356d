#include "monitor/configure/DisconnectedVaultPanel.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikLocalTime.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/configure/BackupVaultPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/VaultPageRules.h"
#include "monitor/model/ZVImages.h"

namespace {

const ConfigPageHeader& OtherVaultHeader() { return GetConfigPageHeader(ConfigPageClass::DisconnectedVault); }

}  // namespace

const char* DisconnectedVaultPanel::GetTitle() const { return OtherVaultHeader().title; }
wxBitmap DisconnectedVaultPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(OtherVaultHeader().icon)); }
const char* DisconnectedVaultPanel::GetDescription() const { return ""; }

void DisconnectedVaultPanel::CreateControls() {
  SettingsPanel::CreateControls();
  const PictureGroup takeOver = MakePictureGroup(
      this, "Backup To This Backup Vault", ZVImages::kfm32_zpm,
      "This Backup Vault is currently assigned to a different computer. If you have changed or upgraded computers "
      "and want the current computer to backup to your existing backup vault, you can take it over now. This will "
      "remove the need to re-upload any files that are already stored in the Backup Vault.");
  AddGroupButton(takeOver, kTakeOverId, "Take Over Backup Vault");
  takeOver.box->SetMinSize(450, -1);
  content_->Add(takeOver.box, 0, wxEXPAND);
  content_->AddSpacer(5);

  const PictureGroup remove = MakePictureGroup(this, "Delete Backup Vault", ZVImages::cancel32_zpm, kVaultDeleteText);
  confirmation_ = AddConfirmationRow(remove, kDeleteId, "Delete this Backup Vault");
  remove.box->SetMinSize(450, -1);
  content_->Add(remove.box, 0, wxEXPAND);

  Bind(wxEVT_BUTTON, &DisconnectedVaultPanel::OnTakeOverVault, this, kTakeOverId);
  Bind(wxEVT_BUTTON, &DisconnectedVaultPanel::OnDeleteVault, this, kDeleteId);
}

bool DisconnectedVaultPanel::TransferDataToWindow() {
  title_->SetLabel(Utf8ToWx(CStrFormat("Backup Vault for %s", vault_.computerName)));
  description_->SetLabel(Utf8ToWx(
      CStrFormat("Each computer you backup has its own Backup Vault inside your Online Disk.\nVault ID: %s (created %s)",
                 vault_.backupGUID, FormatLocalDateTime(vault_.timeStamp))));
  description_->Wrap(460);
  Layout();
  return true;
}

void DisconnectedVaultPanel::OnTakeOverVault(wxCommandEvent&) {
  if (bucket_ == nullptr) return;
  ZVMConfigureDialog* dialog = dialog_;
  try {
    bucket_->blockBackupGUID.SetValue(vault_.backupGUID);  // marked only when it changes
    dialog->PersistConfigChanges(pkBackupVault, bucket_->bucketID.GetValue());
    dialog->NoteActionSent();
  } catch (ZVException& e) {
    ReportPageCallFailure(*dialog, seams_.reporter, e, "DisconnectedVaultPanel::OnTakeOverVault", 2,
                          "Unable to take over Backup Vault.", "Unable to take over Backup Vault.");
  }
}

void DisconnectedVaultPanel::OnDeleteVault(wxCommandEvent&) {
  if (bucket_ == nullptr) return;
  if (!ConfirmVaultDelete(DiskPagePrompter(seams_, this, fallbackPrompter_), WxToUtf8(confirmation_->GetValue()))) {
    return;
  }
  ZVMConfigureDialog* dialog = dialog_;
  try {
    dialog->GetManager()->DeleteBackupVault(bucket_->bucketID.GetValue(), vault_.backupGUID.c_str());
    dialog->NoteActionSent();
  } catch (ZVException& e) {
    ReportPageCallFailure(*dialog, seams_.reporter, e, "DisconnectedVaultPanel::OnDeleteVault", 3,
                          "Unexpected error while deleting backup vault", "Unable to delete the Backup Vault");
    if (IsConfigServiceLost(e)) return;
  }
  RefreshAfterPageAction(*dialog, "DisconnectedVaultPanel::OnDeleteVault");
}
