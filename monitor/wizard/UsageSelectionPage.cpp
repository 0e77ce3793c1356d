#include "monitor/wizard/UsageSelectionPage.h"

#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/wizard.h>

#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/SetupDiskModel.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "monitor/wizard/SetupStartPage.h"
#include "monitor/wizard/ZVMWizard.h"

UsageSelectionPage::UsageSelectionPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {
  Bind(wxEVT_WIZARD_PAGE_CHANGING, [this](wxWizardEvent& event) { OnWizardPageChanging(event); });
  Bind(wxEVT_WIZARD_PAGE_CHANGED, [this](wxWizardEvent& event) { OnWizardPageChanged(event); });
  Bind(wxEVT_BUTTON, &UsageSelectionPage::OnOptionClicked, this, kOptionIdBase, kOptionIdBase + 2);
}

wxString UsageSelectionPage::GetTitle() { return "Zorvik Server Dazived Configuration"; }

wxBitmap UsageSelectionPage::GetIcon() { return SetupStartPage::GetStartIcon(); }

void UsageSelectionPage::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  contentSizer->Add(body, 1, wxEXPAND | wxALL, 20);
  introOne_ = CreateStaticText(this, wxID_ANY,
                               "Zorvik Server Dazived provides several ways to use your online disk.\n\nPlease read "
                               "more about each option below and enable the options that best fit how you plan to use "
                               "the software.  You can always configure the other features later.",
                               8, 0, 600);
  introTwo_ = CreateStaticText(this, wxID_ANY,
                               "The following features are available for you to configure for the online disk. If you "
                               "do not configure a feature right now, you can always do it later.",
                               8, 0, 600);
  introTwo_->Hide();
  body->Add(introOne_, 0, wxBOTTOM, 10);
  body->Add(introTwo_, 0, wxBOTTOM, 10);

  const bool driveSupported = PlatformOffersNetworkDrive(wizard->platform, wizard->windowsVersion);
  const struct {
    uint32_t* picture;
    const char* title;
    const char* description;
  } options[] = {
      {ZVImages::kfm_zpm, "Automatic Backup",
       "When configured for automatic backup, Zorvik Server Dazived allows you to select the files and folders you "
       "want backed up to your online storage space. You can select which files are protected and how often they are "
       "backed up. When a backup runs, only new or changed files are uploaded. An easy to use restore feature allows "
       "you to restore any files back to your local machine."},
      {ZVImages::nfs_unmount_zpm, "Network Drive",
       "When configured as a network drive, Zorvik Server Dazived makes your online storage space appear as a network "
       "drive on your computer. You can copy files to the drive using drag and drop or 3rd party backup programs."},
      {ZVImages::filesync_zpm, "Sync",
       "When configured for sync, Zorvik Server Dazived will synchronize the contents of local folders with folders "
       "on your online disk. Any changes you make locally will automatically be copied to your online disk.  You can "
       "synchronize folders with multiple computers as well to make sure your data is available everywhere you "
       "work."}};
  for (int i = 0; i < 3; ++i) {
    const int id = kOptionIdBase + i;
    auto* panel = new wxPanel(this, wxID_ANY);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* left = new wxBoxSizer(wxVERTICAL);
    checks_[i] = new wxCheckBox(panel, wxID_ANY, wxEmptyString);
    left->Add(checks_[i], 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, 5);
    left->Add(new ZVStaticBitmap(panel, id, wxBitmap(ImageFromZpm(options[i].picture))));
    row->Add(left, 0, wxRIGHT, 10);
    auto* right = new wxBoxSizer(wxVERTICAL);
    right->Add(CreateStaticText(panel, id, options[i].title, 0, wxFONTWEIGHT_BOLD, 0), 0, wxBOTTOM, 3);
    if (i == kNetworkDrive && !driveSupported) {
      checks_[i]->SetValue(false);
      checks_[i]->Disable();
      right->Add(CreateStaticText(panel, wxID_ANY,
                                  "(Network Drive support requires Windows 2000 or later. You can use the Zorvik "
                                  "Server Dazived Web Folder to access your files.)",
                                  8, 0, 550));
    } else {
      right->Add(CreateStaticText(panel, id, options[i].description, 8, 0, 550));
    }
    row->Add(right, 1);
    panel->SetSizer(row);
    panels_[i] = panel;
    body->Add(panel, 0, wxEXPAND | wxBOTTOM, 10);
  }
}

bool UsageSelectionPage::TransferDataToWindow() {
  for (int i = 0; i < 3; ++i) checks_[i]->SetValue(choices_[i]);
  if (choices_[0] || choices_[1] || choices_[2]) return true;
  introOne_->Hide();
  introTwo_->Show();
  const bool backup = BucketOffersBackup(**currentBucket);
  panels_[kBackup]->Show(backup);
  panels_[kSync]->Hide();
  panels_[kNetworkDrive]->Hide();
  checks_[kBackup]->SetValue(backup);
  Layout();
  return true;
}

bool UsageSelectionPage::TransferDataFromWindow() {
  for (int i = 0; i < 3; ++i) choices_[i] = checks_[i]->GetValue();
  ApplyUsageChoices(**currentBucket, choices_[kNetworkDrive], choices_[kBackup], choices_[kSync]);
  return true;
}

void UsageSelectionPage::OnWizardPageChanging(wxWizardEvent&) {}

void UsageSelectionPage::OnWizardPageChanged(wxWizardEvent& event) {
  int shown = 0;
  int ticked = 0;
  for (int i = 0; i < 3; ++i) {
    if (!panels_[i]->IsShown()) continue;
    ++shown;
    if (checks_[i]->GetValue()) ++ticked;
  }
  if (ShouldSkipUsagePage(shown, ticked)) frame->PressBackOrNext(event.GetDirection());
}

void UsageSelectionPage::OnOptionClicked(wxCommandEvent& event) {
  const int option = event.GetId() - kOptionIdBase;
  if (option < 0 || option > 2) return;
  wxCheckBox* check = checks_[option];
  if (option == kNetworkDrive && !check->IsEnabled()) return;
  check->SetValue(!check->GetValue());
}
