#include "monitor/wizard/SetupStartPage.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/wizard.h>

#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"

SetupStartPage::SetupStartPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {
  Bind(wxEVT_WIZARD_PAGE_CHANGING, [this](wxWizardEvent& event) { OnWizardPageChanging(event); });
}

wxString SetupStartPage::GetTitle() { return "Welcome to Zorvik Server Dazived"; }

wxBitmap SetupStartPage::GetStartIcon() { return wxBitmap(ImageFromZpm(ZVImages::setup_start_zpm)); }

wxBitmap SetupStartPage::GetIcon() { return GetStartIcon(); }

void SetupStartPage::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  contentSizer->Add(body, 1, wxEXPAND | wxALL, kBodyMargin);
  body->AddSpacer(20);
  body->Add(CreateStaticText(this, wxID_ANY,
                             "This wizard will guide you through the initial setup process for your online backup.",
                             0, 0, kBodyTextWidth));
  body->AddSpacer(5);
  body->Add(CreateStaticText(
      this, wxID_ANY,
      "Zorvik Server Dazived has many advanced features and options available. We've included the most important "
      "ones in this initial setup process. After completing the initial setup you can see all of the options and "
      "change your settings at any time in the Zorvik Server Dazived configuration dialog.",
      0, 0, kBodyTextWidth));
  body->AddSpacer(20);
  auto* steps = new wxStaticText(this, wxID_ANY, "Zorvik Server Dazived Setup Steps");
  SetControlFont(steps, 12, wxFONTWEIGHT_BOLD);
  body->Add(steps);
  body->AddSpacer(10);
  auto* grid = new wxFlexGridSizer(2, 10, 10);
  const struct {
    uint32_t* picture;
    const char* text;
  } rows[] = {{ZVImages::trashcan_empty_zpm, "1. Connect to or create an Online Disk"},
              {ZVImages::autobackup_zpm, "2. Configure Automatic Backup"}};
  for (const auto& row : rows) {
    grid->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(ImageFromZpm(row.picture))), 0, wxALIGN_CENTER_VERTICAL);
    auto* text = new wxStaticText(this, wxID_ANY, row.text);
    SetControlFont(text, 12, 0);
    grid->Add(text, 0, wxALIGN_CENTER_VERTICAL);
  }
  body->Add(grid);
  body->AddSpacer(10);
}

void SetupStartPage::OnWizardPageChanging(wxWizardEvent& event) {
  if (event.GetDirection()) networkTest_.Run(*wizard);
}
