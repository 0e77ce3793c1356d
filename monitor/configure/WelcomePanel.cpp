#include "monitor/configure/WelcomePanel.h"

#include "monitor/dialogs/ZVMControls.h"

void WelcomePanel::CreateControls() {
  ZVMConfigurePanel::CreateControls();
  content_->AddSpacer(20);
  content_->Add(CreateStaticText(this, wxID_ANY, "Zorvik Server Dazived Configuration", 12, wxFONTWEIGHT_BOLD, 0), 0,
                wxLEFT | wxRIGHT, 20);
  content_->AddSpacer(10);
  content_->Add(CreateStaticText(this, wxID_ANY, "Select a settings page on the left.", 0, 0, 460), 0,
                wxLEFT | wxRIGHT, 20);
}
