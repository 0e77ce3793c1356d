#include "monitor/configure/BackupJobPanel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "config/BackupJobConfig.h"
#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/BackupJobFile.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/ZVImages.h"

namespace {

const ConfigPageHeader& BackupJobHeader() { return GetConfigPageHeader(ConfigPageClass::BackupJob); }

constexpr const char* kSimpleJobRemoveText =
    "You can remove backup jobs that are no longer needed. Note that this will not remove the backed up files from "
    "online storage, it will only prevent any new files or changes from being backed up in the future.";
constexpr const char* kVaultJobRemoveText =
    "You can remove backup jobs that are no longer needed. Any data currently stored in your Backup Vault for this "
    "backup job will be deleted once your backup retention period elapses.";

std::optional<CStr> ChooseExportFileInDialog(wxWindow* parent, const CStr& defaultName) {
  wxFileDialog chooser(parent, "Choose a location to save your backup configuration...", wxEmptyString,
                       Utf8ToWx(defaultName), kBackupJobFileFilter, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (chooser.ShowModal() != wxID_OK) return std::nullopt;
  return WxToUtf8(chooser.GetPath());
}

}  // namespace

const char* BackupJobPanel::GetTitle() const { return BackupJobHeader().title; }
wxBitmap BackupJobPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(BackupJobHeader().icon)); }
const char* BackupJobPanel::GetDescription() const { return BackupJobHeader().description; }

void BackupJobPanel::CreateControls() {
  SettingsPanel::CreateControls();
  run_ = new wxCheckBox(this, wxID_ANY, "Allow this backup job to run");
  content_->Add(run_);
  content_->AddSpacer(10);
  const bool simple = job_ == nullptr || job_->backupJobType.GetValue() == bjtFileLevel;
  const PictureGroup remove = MakePictureGroup(this, "Remove Backup Job", ZVImages::edit_remove32_zpm,
                                               simple ? kSimpleJobRemoveText : kVaultJobRemoveText);
  removeText_ = remove.text;
  AddGroupButton(remove, kRemoveId, "Remove this backup job");
  content_->Add(remove.box, 0, wxEXPAND);
  const PictureGroup exportGroup =
      MakePictureGroup(this, "Export Backup Job Configuration", ZVImages::filesave32_zpm,
                       "To move this backup job to a different machine you can export it to a local file, then "
                       "import it under the Automatic Backup settings on the new machine.");
  AddGroupButton(exportGroup, kExportId, "Export to file...");
  content_->Add(exportGroup.box, 0, wxEXPAND);
  Bind(wxEVT_BUTTON, &BackupJobPanel::OnRemove, this, kRemoveId);
  Bind(wxEVT_BUTTON, &BackupJobPanel::ExportBackupJob, this, kExportId);
}

bool BackupJobPanel::TransferDataToWindow() {
  if (job_ != nullptr) run_->SetValue(job_->enabled.GetValue());
  return true;
}

bool BackupJobPanel::TransferDataFromWindow() {
  if (job_ != nullptr) job_->enabled.SetValue(run_->GetValue());
  return true;
}

void BackupJobPanel::OnRemove(wxCommandEvent&) {
  if (job_ != nullptr) dialog_->RemoveBackupJob(job_);
}

void BackupJobPanel::ExportBackupJob(wxCommandEvent&) {
  if (job_ == nullptr) return;
  const CStr defaultName = BackupJobFileName(*job_);
  const std::optional<CStr> path = seams_.chooseExportFile ? seams_.chooseExportFile(this, defaultName)
                                                           : ChooseExportFileInDialog(this, defaultName);
  if (!path) return;
  try {
    WriteBackupJobFile(*job_, *path);
  } catch (ZVException& e) {
    ReportBackupPageFailure(seams_, e, "BackupJobPanel::ExportBackupJob", "Backup Job export error");
  }
}
