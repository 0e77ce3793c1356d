#include "monitor/configure/BackupVaultPanel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BackupVaultStatsDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/ConfigureActions.h"
#include "monitor/model/VaultPageRules.h"
#include "monitor/model/ZVImages.h"

namespace {

const ConfigPageHeader& BackupVaultHeader() { return GetConfigPageHeader(ConfigPageClass::BackupVault); }

constexpr const char* kVaultPlaceholder =
    "Zorvik Server Dazived can backup your important files automatically.  Zorvik Server Dazived can backup your "
    "important files automatically.  Zorvik Server Dazived can backup your important files automatically.  ";

}  // namespace

const char* BackupVaultPanel::GetTitle() const { return BackupVaultHeader().title; }
wxBitmap BackupVaultPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(BackupVaultHeader().icon)); }
const char* BackupVaultPanel::GetDescription() const { return kVaultPlaceholder; }

void BackupVaultPanel::CreateControls() {
  SettingsPanel::CreateControls();
  const VaultPageForm form = bucket_ != nullptr ? MakeVaultPageForm(vault_, *bucket_) : VaultPageForm{};
  if (form.createVaultGroup) {
    const PictureGroup group = MakePictureGroup(
        this, "Create Backup Vault", ZVImages::backupstart32_zpm,
        "You have existing Backup Jobs configured from a previous Backup Vault. To create a new Backup Vault click the "
        "button below. If you are replacing another computer that already has a Backup Vault, select the existing "
        "Vault in the list to the left.");
    createVault_ = AddGroupButton(group, kCreateVaultId, "Create new Backup Vault");
    content_->Add(group.box, 0, wxEXPAND);
  } else {
    CreateJobControls();
  }
  content_->AddSpacer(5);

  if (form.deleteGroup) {
    const PictureGroup group = MakePictureGroup(this, "Delete Backup Vault", ZVImages::cancel32_zpm, kVaultDeleteText);
    wxWindow* boxWindow = group.window;
    wxBoxSizer* column = group.column;
    column->AddSpacer(10);
    if (form.removeJobsBox) {
      removeJobs_ = new wxCheckBox(boxWindow, wxID_ANY,
                                   "Remove the configuration settings for all backup jobs under this Vault");
      column->Add(removeJobs_);
      column->AddSpacer(10);
    }
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(boxWindow, wxID_ANY, "Confirmation:"), 0, wxALIGN_CENTER_VERTICAL);
    row->AddSpacer(5);
    confirmation_ = new wxTextCtrl(boxWindow, wxID_ANY);
    row->Add(confirmation_, 0, wxALIGN_CENTER_VERTICAL);
    row->AddSpacer(5);
    delete_ = new wxButton(boxWindow, kDeleteId, "Delete this Backup Vault");
    row->Add(delete_, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(row);
    content_->Add(group.box, 0, wxEXPAND);
    content_->AddSpacer(10);
    usage_ = new wxHyperlinkCtrl(this, kUsageId, "View Backup Vault Usage Information", wxEmptyString);
    usage_->SetVisitedColour(wxColour(0, 0, 255));
    content_->Add(usage_);
  }

  Bind(wxEVT_BUTTON, &BackupVaultPanel::OnDeleteVault, this, kDeleteId);
  Bind(wxEVT_BUTTON, &BackupVaultPanel::OnCreateVault, this, kCreateVaultId);
  Bind(wxEVT_HYPERLINK, &BackupVaultPanel::OnShowUsage, this, kUsageId);
}

bool BackupVaultPanel::TransferDataToWindow() {
  if (bucket_ == nullptr) return true;
  const VaultPageForm form = MakeVaultPageForm(vault_, *bucket_);
  title_->SetLabel(Utf8ToWx(form.title));
  description_->SetLabel(Utf8ToWx(form.description));
  description_->Wrap(460);
  Layout();
  return true;
}

void BackupVaultPanel::VaultCallFailed(ZVException& e, const char* function, const char* text) {
  if (IsConfigServiceLost(e)) {
    dialog_->EndDialog(wxID_CANCEL);
    return;
  }
  ReportBackupPageFailure(seams_, e, function, text);
}

void BackupVaultPanel::OnCreateVault(wxCommandEvent&) {
  if (bucket_ == nullptr) return;
  try {
    dialog_->PersistConfigChanges(0, 0);
    dialog_->GetManager()->CreateBackupVault(bucket_->bucketID.GetValue());
    dialog_->NoteActionSent();
  } catch (ZVException& e) {
    VaultCallFailed(e, "BackupVaultPanel::OnCreateVault", "Unexpected error while creating backup vault");
  }
}

void BackupVaultPanel::OnDeleteVault(wxCommandEvent&) {
  if (bucket_ == nullptr || confirmation_ == nullptr) return;
  if (!ConfirmVaultDelete(Prompter(), WxToUtf8(confirmation_->GetValue()))) return;
  try {
    DeleteVault(*dialog_->GetManager(), *bucket_, vault_.backupGUID, removeJobs_ != nullptr && removeJobs_->GetValue(),
                [this] { dialog_->PersistConfigChanges(0, 0); });
    dialog_->NoteActionSent();
  } catch (ZVException& e) {
    VaultCallFailed(e, "BackupVaultPanel::OnDeleteVault", "Unexpected error while deleting backup vault");
  }
}

void BackupVaultPanel::OnShowUsage(wxHyperlinkEvent&) {
  if (bucket_ == nullptr) return;
  BackupVaultStatsDialog stats(this, dialog_->GetManager(), bucket_->bucketID.GetValue(), vault_.backupGUID,
                               config_->proxyServer.GetProxyURL(), seams_.reporter);
  if (seams_.showStats) {
    seams_.showStats(stats);
  } else {
    stats.ShowModal();
  }
}
