#include "monitor/configure/BackupOptionsPanel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "config/BackupJobConfig.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BackupScriptsDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/IUrlOpener.h"
#include "net/ZVWebServices.h"

namespace {

const ConfigPageHeader& OptionsHeader() { return GetConfigPageHeader(ConfigPageClass::BackupOptions); }

// A borderless panel in a static box titled title, added to content, with
// a column sizer whose first line is the wrapped text intro (when given).
wxPanel* BoxedPanel(wxWindow* parent, wxBoxSizer* content, const char* title, const char* intro) {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, title);
  auto* panel = new wxPanel(box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                            wxNO_BORDER | wxTAB_TRAVERSAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  panel->SetSizer(column);
  if (intro != nullptr) column->Add(CreateStaticText(panel, wxID_ANY, intro, 0, 0, 475));
  AddBoxContent(box)->Add(panel, 0, wxEXPAND);
  content->Add(box, 0, wxEXPAND);
  return panel;
}

}  // namespace

BackupOptionsPanel::BackupOptionsPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                                       BucketConfig* bucket, BackupJobConfig* job, const JobPageSeams& seams)
    : SettingsPanel(parent, dialog, config, bucket, job), seams_(seams) {}

const char* BackupOptionsPanel::GetTitle() const { return OptionsHeader().title; }
wxBitmap BackupOptionsPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(OptionsHeader().icon)); }
const char* BackupOptionsPanel::GetDescription() const { return OptionsHeader().description; }

void BackupOptionsPanel::CreateControls() {
  SettingsPanel::CreateControls();
  IZVManager* manager = dialog_ != nullptr ? dialog_->GetManager() : nullptr;
  const int32_t platform = manager != nullptr ? manager->GetPlatform() : 2;
  const int32_t jobType = job_ != nullptr ? job_->backupJobType.GetNumber() : bjtFileLevel;
  groups_ = VisibleOptionGroups(jobType, platform);

  if (groups_.removeDeleted) {
    removeDeleted_ = new wxCheckBox(this, wxID_ANY, "Remove locally deleted files from my remote backup");
    content_->Add(removeDeleted_);
    content_->Add(CreateStaticText(this, wxID_ANY, "Copies will be kept in your Previous Versions archive, if enabled.",
                                   0, 0, 450),
                  0, wxLEFT, 20);
    content_->AddSpacer(5);
  }
  if (groups_.inUseFiles) {
    inUse_ = new wxCheckBox(this, wxID_ANY, kInUseFilesLabel);
    if (manager != nullptr && !manager->HasBackupPrivilege()) {
      inUse_->Enable(false);
      inUse_->SetLabel(kInUseFilesNoPrivilegeLabel);
    }
    content_->Add(inUse_);
    content_->AddSpacer(5);
  }
  timezone_ = new wxCheckBox(this, wxID_ANY, "Ignore timezone shifts when detecting changed files");
  content_->Add(timezone_);
  if (groups_.previousVersions) CreatePreviousVersions();
  if (groups_.vault) CreateVaultOptions();
  CreateReporting();
  CreateScripts();
}

void BackupOptionsPanel::CreatePreviousVersions() {
  content_->AddSpacer(10);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Previous Versions");
  wxWindow* owner = box->GetStaticBox();
  diskSettings_ = new wxRadioButton(owner, kArchiveChoiceId,
                                    "Use the online disk's previous version settings for this backup job",
                                    wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  customSettings_ =
      new wxRadioButton(owner, kArchiveChoiceId, "Use customized previous version settings for this backup job");
  wxBoxSizer* boxContent = AddBoxContent(box);
  boxContent->Add(diskSettings_);
  boxContent->Add(customSettings_);
  archivePanel_ = new wxPanel(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxNO_BORDER | wxTAB_TRAVERSAL);
  auto* archive = new wxBoxSizer(wxVERTICAL);
  archivePanel_->SetSizer(archive);
  keepChanged_ = new wxCheckBox(archivePanel_, wxID_ANY, "Keep previous versions of changed files");
  keepDeleted_ = new wxCheckBox(archivePanel_, wxID_ANY, "Keep previous versions of deleted files");
  archive->Add(keepChanged_);
  archive->Add(keepDeleted_);
  archive->Add(CheckSpinRow(archivePanel_, "Don't keep previous versions for files over", sizeBox_, sizeSpin_, 1,
                            1000000, 100, "MB in size"));
  archive->Add(CheckSpinRow(archivePanel_, "Keep at most", countBox_, countSpin_, 1, 1000, 5,
                            "previous versions of each file (regardless of age)"));
  boxContent->Add(archivePanel_, 0, wxLEFT, 20);
  content_->Add(box, 0, wxEXPAND);
  diskSettings_->Bind(wxEVT_RADIOBUTTON, &BackupOptionsPanel::OnArchiveChoice, this);
  customSettings_->Bind(wxEVT_RADIOBUTTON, &BackupOptionsPanel::OnArchiveChoice, this);
}

void BackupOptionsPanel::CreateVaultOptions() {
  content_->AddSpacer(5);
  auto* uploads = new wxBoxSizer(wxHORIZONTAL);
  uploads->Add(new wxStaticText(this, wxID_ANY, "Number of simultaneous uploads: "), 0, wxALIGN_CENTER_VERTICAL);
  uploadsSpin_ = new wxSpinCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS,
                                1, 10, 5);
  uploads->Add(uploadsSpin_, 0, wxALIGN_CENTER_VERTICAL);
  content_->Add(uploads);

  wxPanel* panel = BoxedPanel(this, content_, "Backup Retention",
                              "Once a week, Zorvik Server Dazived checks for expired data and removes it from the "
                              "vault. You can choose how long to keep deleted files and previous versions before "
                              "they expire.\n\nNote: If you uncheck the option your old backups will be kept "
                              "indefinitely.");
  panel->GetSizer()->Add(CheckSpinRow(panel, "Expire previous versions and deleted files after", expireBox_,
                                      daysSpin_, 1, 5000, 5, "days"));
}

void BackupOptionsPanel::CreateReporting() {
  content_->AddSpacer(5);
  reportingPanel_ = BoxedPanel(this, content_, "Backup Reporting",
                               "Backup reporting allows you to view summaries of backup jobs on the web, as well as "
                               "receive e-mail alerts and RSS updates.");
  wxSizer* column = reportingPanel_->GetSizer();
  wxArrayString choices;
  choices.Add("Do not report backup job results");
  choices.Add("Report backup summaries");
  choices.Add("Report backup summaries and detailed logs");
  reporting_ = new wxComboBox(reportingPanel_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, choices,
                              wxCB_READONLY);
  column->Add(reporting_, 0, wxEXPAND);
  const CStr url = BackupReportingUrl(ZVWebServices::GetAccountServiceHost());
  reportingLink_ = new wxHyperlinkCtrl(reportingPanel_, wxID_ANY, "Backup Reporting/Management Website",
                                       Utf8ToWx(url));
  reportingLink_->Bind(wxEVT_HYPERLINK, &BackupOptionsPanel::OnReportingLink, this);
  column->Add(reportingLink_);
}

void BackupOptionsPanel::CreateScripts() {
  scriptsPanel_ = BoxedPanel(this, content_, "Backup Scripts",
                              "Scripts allow custom processing before and after backup jobs and in case of a backup "
                              "job failure.");
  wxSizer* column = scriptsPanel_->GetSizer();
  scriptsBox_ = new wxCheckBox(scriptsPanel_, kScriptsCheckId, "Enable pre and post backup scripts");
  column->Add(scriptsBox_);
  configureScripts_ = new wxButton(scriptsPanel_, kConfigureScriptsId, "Configure");
  column->Add(configureScripts_, 0, wxALIGN_RIGHT);
  scriptsBox_->Bind(wxEVT_CHECKBOX, &BackupOptionsPanel::OnScriptsCheck, this);
  configureScripts_->Bind(wxEVT_BUTTON, &BackupOptionsPanel::OnConfigureScripts, this);
}

bool BackupOptionsPanel::TransferDataToWindow() {
  if (job_ == nullptr) return true;
  IZVManager* manager = dialog_ != nullptr ? dialog_->GetManager() : nullptr;
  const bool privilege = manager == nullptr || manager->HasBackupPrivilege();
  BackupOptionFields f;
  if (sizeSpin_ != nullptr) f.sizeMB = sizeSpin_->GetValue();
  if (countSpin_ != nullptr) f.count = countSpin_->GetValue();
  LoadBackupOptions(*job_, privilege, f);
  if (removeDeleted_ != nullptr) removeDeleted_->SetValue(f.autoCleanup);
  if (inUse_ != nullptr) inUse_->SetValue(f.inUseFiles);
  timezone_->SetValue(f.ignoreTZ);
  if (customSettings_ != nullptr) {
    customSettings_->SetValue(f.customArchive);
    diskSettings_->SetValue(!f.customArchive);
    keepChanged_->SetValue(f.keepChanged);
    keepDeleted_->SetValue(f.keepDeleted);
    sizeBox_->SetValue(f.sizeChecked);
    sizeSpin_->SetValue(f.sizeMB);
    countBox_->SetValue(f.countChecked);
    countSpin_->SetValue(f.count);
    FollowArchiveChoice();
  }
  scriptsBox_->SetValue(f.scriptsEnabled);
  FollowScriptsBox();
  if (expireBox_ != nullptr) {
    expireBox_->SetValue(f.expireChecked);
    daysSpin_->SetValue(f.days);
    uploadsSpin_->SetValue(f.uploads);
  }
  reporting_->SetSelection(f.reportingIndex);
  reportingPanel_->Enable();
  return true;
}

bool BackupOptionsPanel::TransferDataFromWindow() {
  if (job_ == nullptr) return true;
  BackupOptionFields f;
  if (removeDeleted_ != nullptr) f.autoCleanup = removeDeleted_->GetValue();
  if (inUse_ != nullptr) f.inUseFiles = inUse_->GetValue();
  f.ignoreTZ = timezone_->GetValue();
  if (customSettings_ != nullptr) {
    f.customArchive = customSettings_->GetValue();
    f.keepChanged = keepChanged_->GetValue();
    f.keepDeleted = keepDeleted_->GetValue();
    f.sizeChecked = sizeBox_->GetValue();
    f.sizeMB = sizeSpin_->GetValue();
    f.countChecked = countBox_->GetValue();
    f.count = countSpin_->GetValue();
  }
  if (expireBox_ != nullptr) {
    f.expireChecked = expireBox_->GetValue();
    f.days = daysSpin_->GetValue();
    f.uploads = uploadsSpin_->GetValue();
  }
  f.scriptsEnabled = scriptsBox_->GetValue();
  f.reportingIndex = reporting_->GetSelection();
  CStr message;
  if (StoreBackupOptions(*job_, groups_, f, message)) return true;
  WxUserPrompter fallback(nullptr);
  IUserPrompter& prompter = seams_.prompter != nullptr ? *seams_.prompter : fallback;
  prompter.ShowMessage(message, "Message", PromptButtons::Ok, PromptIcon::None);
  return false;
}

void BackupOptionsPanel::FollowArchiveChoice() {
  if (archivePanel_ != nullptr) archivePanel_->Enable(customSettings_->GetValue());
}

void BackupOptionsPanel::FollowScriptsBox() { configureScripts_->Enable(scriptsBox_->GetValue()); }

void BackupOptionsPanel::OnArchiveChoice(wxCommandEvent&) { FollowArchiveChoice(); }

void BackupOptionsPanel::OnScriptsCheck(wxCommandEvent&) { FollowScriptsBox(); }

void BackupOptionsPanel::OnConfigureScripts(wxCommandEvent&) {
  BackupScriptsDialog scripts(this, job_);
  if (scripts.ShowModal() == wxID_OK) scripts.TransferDataFromWindow();
}

void BackupOptionsPanel::OnReportingLink(wxHyperlinkEvent&) {
  XdgUrlOpener desktop;
  IUrlOpener& opener = seams_.urlOpener != nullptr ? *seams_.urlOpener : desktop;
  opener.Open(WxToUtf8(reportingLink_->GetURL()));
}
