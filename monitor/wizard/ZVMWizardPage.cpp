#include "monitor/wizard/ZVMWizardPage.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/wizard.h>

#include "monitor/model/ZVMSetupWizard.h"
#include "monitor/wizard/ZVMWizard.h"

ZVMWizardPage::ZVMWizardPage(ZVMWizard* wizard) : wxPanel(wizard->GetPageParent()), frame(wizard) {}

bool ZVMWizardPage::PageChanging(bool forward) {
  wxWizardEvent event(wxEVT_WIZARD_PAGE_CHANGING, GetId(), forward, nullptr);
  event.SetEventObject(this);
  const bool handled = GetEventHandler()->ProcessEvent(event);
  return !handled || event.IsAllowed();
}

void ZVMWizardPage::PageChanged(bool forward) {
  wxWizardEvent event(wxEVT_WIZARD_PAGE_CHANGED, GetId(), forward, nullptr);
  event.SetEventObject(this);
  GetEventHandler()->ProcessEvent(event);
}

ZVMSetupWizardPage::ZVMSetupWizardPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMWizardPage(frame), manager(manager), wizard(wizard), currentBucket(&wizard->currentBucket) {}

void ZVMSetupWizardPage::CreatePageHeader() {
  topSizer = new wxBoxSizer(wxVERTICAL);
  SetSizer(topSizer);
  auto* header = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(100, 75), wxBORDER_SIMPLE, "panel");
  header->SetBackgroundColour(*wxWHITE);
  topSizer->Add(header, 0, wxEXPAND);

  auto* title = new wxStaticText(header, wxID_ANY, GetTitle(), wxPoint(15, 30), wxDefaultSize, 0, "staticText");
  wxFont font = title->GetFont();
  font.SetPointSize(12);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  title->SetFont(font);
  title->SetBackgroundColour(*wxWHITE);
  // In a sizer, so that the title's room follows its font once realised;
  // the icon at the header's right end, however wide the page area is (a
  // narrow one on a small screen gives the header no more than the title
  // and the icon need).
  auto* titleSizer = new wxBoxSizer(wxVERTICAL);
  titleSizer->AddSpacer(30);
  titleSizer->Add(title, 0, wxLEFT, 15);
  auto* headerRow = new wxBoxSizer(wxHORIZONTAL);
  headerRow->Add(titleSizer, 1);
  const wxBitmap icon = GetIcon();
  auto* picture = new wxStaticBitmap(header, wxID_ANY, icon, wxDefaultPosition, wxDefaultSize, 0, "staticBitmap");
  picture->SetBackgroundColour(*wxWHITE);
  headerRow->Add(picture, 0, wxTOP | wxLEFT | wxRIGHT, 15);
  header->SetSizer(headerRow);
  header->SetMinSize(wxSize(-1, 75));

  contentSizer = new wxBoxSizer(wxVERTICAL);
  topSizer->Add(contentSizer, 100, wxEXPAND);
}
