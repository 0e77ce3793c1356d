#include "monitor/configure/AppOptionsPanel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "config/GlobalConfig.h"
#include "manager/IZVManager.h"
#include "monitor/WxText.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/dialogs/ZVMPathValidator.h"
#include "monitor/model/AppPageRules.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/selection/ZVMRemoteFolderChooserDialog.h"

namespace {

const ConfigPageHeader& AppOptionsHeader() { return GetConfigPageHeader(ConfigPageClass::AppOptions); }

constexpr const char* kRemoveConfigurationNote =
    "Removing the configuration will remove all of your Zorvik Server Dazived configuration settings from this "
    "computer and run the First Time Setup Wizard.";

}  // namespace

void AddRemoveConfigurationRow(wxWindow* parent, wxFlexGridSizer* grid) {
  grid->Add(new wxStaticText(parent, wxID_ANY, "Remove Configuration:"), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxButton(parent, AppOptionsPanel::kRemoveConfigurationId, "Remove Configuration"));
  column->AddSpacer(5);
  column->Add(CreateStaticText(parent, wxID_ANY, kRemoveConfigurationNote, 8, 0, 350));
  grid->Add(column);
}

AppOptionsPanel::AppOptionsPanel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                                 AppPageSeams seams)
    : SettingsPanel(parent, dialog, config, nullptr, nullptr), seams_(std::move(seams)) {}

AppOptionsPanel::~AppOptionsPanel() = default;

const char* AppOptionsPanel::GetTitle() const { return AppOptionsHeader().title; }
wxBitmap AppOptionsPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(AppOptionsHeader().icon)); }
const char* AppOptionsPanel::GetDescription() const { return AppOptionsHeader().description; }

IUserPrompter& AppOptionsPanel::Prompter() {
  if (seams_.prompter != nullptr) return *seams_.prompter;
  if (ownPrompter_ == nullptr) ownPrompter_ = std::make_unique<WxUserPrompter>(this);
  return *ownPrompter_;
}

void AppOptionsPanel::CreateControls() {
  SettingsPanel::CreateControls();
  IZVManager* manager = dialog_->GetManager();
  const int32_t platform = manager->GetPlatform();

  auto* grid = new wxFlexGridSizer(2, 5, 5);
  grid->AddGrowableCol(1);
  grid->Add(new wxStaticText(this, wxID_ANY, "Computer Name:"), 0, wxALIGN_CENTER_VERTICAL);
  computerName_ = new wxTextCtrl(this, wxID_ANY);
  computerName_->SetMinSize(wxSize(200, -1));
  grid->Add(computerName_, 1, wxEXPAND);
  grid->AddSpacer(10);
  grid->AddSpacer(10);

  grid->Add(new wxStaticText(this, wxID_ANY, "Keep Activity Log:"), 0, wxALIGN_CENTER_VERTICAL);
  wxArrayString durations;
  for (int i = 0; i < kLogDurationChoiceCount; ++i) durations.Add(LogDurationChoiceText(i));
  logDuration_ = new wxComboBox(this, wxID_ANY, durations[LogDurationChoiceOf(30)], wxDefaultPosition, wxDefaultSize,
                                durations, wxCB_READONLY);
  grid->Add(logDuration_, 0);
  grid->AddSpacer(10);
  grid->AddSpacer(10);

  grid->Add(new wxStaticText(this, wxID_ANY, "Cache Directory:"), 0, wxALIGN_CENTER_VERTICAL);
  auto* cacheRow = new wxBoxSizer(wxHORIZONTAL);
  cacheDirectory_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                   ZVMPathValidator(ZVMPathValidator::kNoForbiddenCharacters, manager, seams_.prompter));
  cacheRow->Add(cacheDirectory_, 1, wxALIGN_CENTER_VERTICAL);
  cacheRow->AddSpacer(5);
  cacheRow->Add(new wxButton(this, kBrowseId, "Browse..."), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(cacheRow, 1, wxEXPAND);
  grid->AddSpacer(0);
  grid->Add(CreateStaticText(this, wxID_ANY,
                             "Copies of recently accessed files are stored in this directory so that they don't need "
                             "to be downloaded again. You can change the location to a different drive with more "
                             "space if desired.",
                             8, 0, 350));
  grid->AddSpacer(10);
  grid->AddSpacer(10);
  AddRemoveConfigurationRow(this, grid);
  content_->Add(grid, 0, wxEXPAND);

  content_->AddSpacer(10);
  updateCheck_ = new wxCheckBox(this, wxID_ANY, "Check for updates automatically");
  content_->Add(updateCheck_);
  if (platform == 0) {
    content_->AddSpacer(10);
    updateInstall_ = new wxCheckBox(this, wxID_ANY, "Download and install updates automatically");
    content_->Add(updateInstall_, 0, wxLEFT, 10);
  }
  Bind(wxEVT_BUTTON, &AppOptionsPanel::OnBrowse, this, kBrowseId);
  Bind(wxEVT_BUTTON, &AppOptionsPanel::OnRemoveConfiguration, this, kRemoveConfigurationId);
}

bool AppOptionsPanel::TransferDataToWindow() {
  if (cacheDirectory_ != nullptr) cacheDirectory_->ChangeValue(Utf8ToWx(config_->cacheDirectory.GetValue()));
  if (logDuration_ != nullptr) logDuration_->SetSelection(LogDurationChoiceOf(config_->logDuration.GetValue()));
  if (updateCheck_ != nullptr) updateCheck_->SetValue(config_->enableUpdateCheck.GetValue());
  if (updateInstall_ != nullptr) updateInstall_->SetValue(config_->enableUpdateInstall.GetValue());
  if (computerName_ != nullptr) computerName_->ChangeValue(Utf8ToWx(config_->computerName.GetValue()));
  return true;
}

bool AppOptionsPanel::TransferDataFromWindow() {
  if (cacheDirectory_ != nullptr) {
    ManagerCacheFolderHost host(*dialog_->GetManager());
    const CacheFolderCheck check =
        CheckCacheFolder(WxToUtf8(cacheDirectory_->GetValue()), config_->cacheDirectory.GetValue(), host);
    if (!check.accepted) {
      Prompter().ShowMessage(check.refusal, kInvalidCacheCaption, PromptButtons::Ok, PromptIcon::Error);
      return false;
    }
    config_->cacheDirectory.SetValue(check.path);
  }
  if (logDuration_ != nullptr) config_->logDuration.SetValue(LogDurationDaysOf(logDuration_->GetSelection()));
  if (updateCheck_ != nullptr) config_->enableUpdateCheck.SetValue(updateCheck_->GetValue());
  if (updateInstall_ != nullptr) config_->enableUpdateInstall.SetValue(updateInstall_->GetValue());
  if (computerName_ != nullptr) config_->computerName.SetValue(WxToUtf8(computerName_->GetValue()));
  return true;
}

void AppOptionsPanel::OnBrowse(wxCommandEvent&) {
  ZVMRemoteFolderChooserDialog chooser(dialog_->GetManager(), dialog_, "Cache Folder Selection",
                                       "Select a folder to store the Zorvik Server Dazived cache files:",
                                       wxSize(400, 400), "dialog", CStr(), seams_.reporter, seams_.prompter);
  if (chooser.ShowModal() == wxID_OK) cacheDirectory_->ChangeValue(chooser.GetSelectedPath());
}

void AppOptionsPanel::OnRemoveConfiguration(wxCommandEvent&) { dialog_->Logout(); }
