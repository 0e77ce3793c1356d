#include "monitor/wizard/NewPasswordPage.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/wizard.h>

#include "monitor/dialogs/BucketPasswordPanel.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/CreateBucketModel.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"

NewPasswordPage::NewPasswordPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {}

wxBitmap NewPasswordPage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::encrypted_zpm)); }

void NewPasswordPage::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  body->Add(CreateStaticText(this, wxID_ANY,
                             "Your data will be encrypted using a random, 256-bit encryption key. This encryption "
                             "key will be protected by the password you provide below. You are responsible for "
                             "remembering your password.",
                             8, wxFONTWEIGHT_NORMAL, 600),
            0, wxBOTTOM, 10);
  body->Add(CreateStaticText(this, wxID_ANY,
                             "If you forget or lose your password you will not be able to retrieve your data.", 0,
                             wxFONTWEIGHT_BOLD, 600),
            0, wxBOTTOM, 10);
  body->Add(CreateStaticText(this, wxID_ANY,
                             "Remember that it may be months or years before you need to restore your data. Be sure "
                             "to choose a password that you can remember. We recommend writing it down and keeping "
                             "it in a secure location.",
                             8, wxFONTWEIGHT_NORMAL, 600),
            0, wxBOTTOM, 10);
  body->Add(CreateStaticText(this, wxID_ANY,
                             "If you prefer to use standard security instead, you can go back and change your "
                             "selection at this time.",
                             8, wxFONTWEIGHT_NORMAL, 640),
            0, wxBOTTOM, 10);
  panel_ = new BucketPasswordPanel(this);
  // Typed passwords start masked; the panel's box shows them on request.
  panel_->GetShowBox()->SetValue(false);
  wxCommandEvent masked(wxEVT_CHECKBOX, BucketPasswordPanel::kShowPasswordId);
  panel_->OnShowPassword(masked);
  body->Add(panel_, 0, wxEXPAND);
  contentSizer->Add(body, 0, wxEXPAND | wxALL, 15);
  Bind(wxEVT_WIZARD_PAGE_CHANGING, &NewPasswordPage::OnWizardPageChanging, this);
}

bool NewPasswordPage::TransferDataToWindow() {
  panel_->SetPassword((*currentBucket)->password.c_str());
  return true;
}

bool NewPasswordPage::TransferDataFromWindow() {
  CStr password;
  if (panel_->GetPassword(password)) (*currentBucket)->password = password;
  return true;
}

void NewPasswordPage::OnWizardPageChanging(wxWizardEvent& event) {
  if (!event.GetDirection()) return;
  CStr password;
  const bool confirmed = panel_->GetPassword(password);
  if (!LeaveNewPasswordPage(*wizard, password, confirmed)) event.Veto();
}
