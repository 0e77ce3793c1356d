#include "monitor/configure/BaseBackupPanel.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>

#include "config/BackupJobConfig.h"
#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/BackupJobFile.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/ZVImages.h"

namespace {

const ConfigPageHeader& SimpleBackupHeader() { return GetConfigPageHeader(ConfigPageClass::SimpleBackup); }

}  // namespace

BaseBackupPanel::BaseBackupPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                                 BucketConfig* bucket, int32_t newJobType, const BackupPageSeams& seams)
    : SettingsPanel(parent, dialog, config, bucket, nullptr), seams_(seams), newJobType_(newJobType) {}

IUserPrompter& BaseBackupPanel::Prompter() {
  if (seams_.prompter != nullptr) return *seams_.prompter;
  if (ownPrompter_ == nullptr) ownPrompter_ = std::make_unique<WxUserPrompter>(this);
  return *ownPrompter_;
}

void BaseBackupPanel::CreateJobControls() {
  const PictureGroup create = MakePictureGroup(
      this, "Create a new Backup Job", ZVImages::newjob32_zpm,
      "Usually you will only need a single backup job, but you can create additional backup jobs if needed.");
  create.column->AddSpacer(5);
  auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
  nameRow->Add(new wxStaticText(create.window, wxID_ANY, "Job Name:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  name_ = new wxTextCtrl(create.window, kNameId, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  nameRow->Add(name_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  create_ = new wxButton(create.window, kCreateId, "Create");
  nameRow->Add(create_, 0, wxALIGN_CENTER_VERTICAL);
  create.column->Add(nameRow, 0, wxEXPAND);
  content_->Add(create.box, 0, wxEXPAND);
  content_->AddSpacer(10);

  const PictureGroup importGroup =
      MakePictureGroup(this, "Import a Backup Job", ZVImages::filesave32_zpm,
                       "If you have previously exported a backup job configuration to a file you can import it again "
                       "here. A new backup job will be created with the imported settings.");
  import_ = AddGroupButton(importGroup, kImportId, "Import from file...");
  content_->Add(importGroup.box, 0, wxEXPAND);

  Bind(wxEVT_BUTTON, &BaseBackupPanel::OnCreateJob, this, kCreateId);
  Bind(wxEVT_TEXT_ENTER, &BaseBackupPanel::OnCreateJob, this, kNameId);
  Bind(wxEVT_BUTTON, &BaseBackupPanel::OnImportBackup, this, kImportId);
}

void BaseBackupPanel::OnCreateJob(wxCommandEvent&) {
  const CStr name = WxToUtf8(name_->GetValue());
  if (name.IsEmpty()) {
    Prompter().ShowMessage("Please enter a name for your Backup Job", "No Backup Job name provided",
                           PromptButtons::Ok, PromptIcon::Warning);
    return;
  }
  auto* job = new BackupJobConfig();
  job->jobName.SetValue(name);
  dialog_->CreateBackupJobWithConfig(bucket_, job, newJobType_);
  // The page may have been replaced meanwhile; the field is still this one.
  name_->SetValue(wxEmptyString);
}

void BaseBackupPanel::OnImportBackup(wxCommandEvent&) {
  const std::optional<CStr> path =
      Prompter().ChooseFile("Choose a backup configuration to import...", CStr(), kBackupJobFileFilter, false);
  if (!path) return;
  try {
    std::unique_ptr<BackupJobConfig> job(ReadBackupJobFile(*path));
    if (job->scriptsEnabled.GetValue() && !BackupJobScripts(*job).empty() &&
        Prompter().ShowMessage(ImportScriptsQuestion(*job), "Import a Backup Job", PromptButtons::YesNo,
                               PromptIcon::Question) != PromptAnswer::Yes) {
      job->scriptsEnabled.SetValue(false);
    }
    if (dialog_->CreateBackupJobWithConfig(bucket_, job.release(), newJobType_)) {
      Prompter().ShowMessage("Backup Configuration Imported Successfully", "Import successful", PromptButtons::Ok,
                             PromptIcon::None);
    }
  } catch (ZVException& e) {
    ReportBackupPageFailure(seams_, e, "BaseBackupPanel::OnImportBackup", "Backup Import Error");
  }
}

void SimpleBackupPanel::CreateControls() {
  SettingsPanel::CreateControls();
  CreateJobControls();
}

const char* SimpleBackupPanel::GetTitle() const { return SimpleBackupHeader().title; }
wxBitmap SimpleBackupPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(SimpleBackupHeader().icon)); }
const char* SimpleBackupPanel::GetDescription() const { return SimpleBackupHeader().description; }
