#include "monitor/wizard/ZorvikAccountPage.h"

#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/SetupAccountModel.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"

ZorvikAccountPage::ZorvikAccountPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {
  Bind(wxEVT_WIZARD_PAGE_CHANGING, &ZorvikAccountPage::OnWizardPageChanging, this);
  Bind(wxEVT_WIZARD_PAGE_CHANGED, &ZorvikAccountPage::OnWizardPageChanged, this);
}

wxString ZorvikAccountPage::GetTitle() { return "Zorvik Server Dazived Account Information"; }

wxBitmap ZorvikAccountPage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::kgpg_identity_zpm)); }

void ZorvikAccountPage::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  contentSizer->Add(body, 1, wxEXPAND | wxALL, 20);
  body->Add(CreateStaticText(this, wxID_ANY,
                             "Please note that your Zorvik Server Dazived account is separate from your Amazon account.",
                             0, 0, 600),
            0, wxBOTTOM, 10);
  auto* grid = new wxFlexGridSizer(3, 10, 10);
  grid->AddGrowableCol(1);
  emailText_ = new wxTextCtrl(this, wxID_ANY);
  passwordText_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  grid->Add(new wxStaticText(this, wxID_ANY, "E-mail Address:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(emailText_, 1, wxEXPAND);
  grid->AddSpacer(0);
  grid->Add(new wxStaticText(this, wxID_ANY, "Password:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(passwordText_, 1, wxEXPAND);
  grid->AddSpacer(0);
  grid->AddSpacer(0);
  grid->Add(links_.Create(this, "Forgot password?", "passwordreset"));
  grid->AddSpacer(0);
  body->Add(grid, 0, wxEXPAND);

  errorArea_ = new wxBoxSizer(wxVERTICAL);
  errorText_ = new wxStaticText(this, wxID_ANY, "Error details here.");
  errorArea_->Add(errorText_, 0, wxTOP | wxBOTTOM, 10);
  resetLink_ = links_.Create(this, "Reset your Zorvik Server Dazived password", "passwordreset");
  errorArea_->Add(resetLink_);
  body->Add(errorArea_, 0, wxEXPAND);
  body->Show(errorArea_, false);
}

bool ZorvikAccountPage::TransferDataToWindow() {
  emailText_->ChangeValue(Utf8ToWx(email_));
  passwordText_->ChangeValue(Utf8ToWx(password_));
  return true;
}

bool ZorvikAccountPage::TransferDataFromWindow() {
  wxString email = emailText_->GetValue();
  wxString password = passwordText_->GetValue();
  email_ = WxToUtf8(email.Trim(true).Trim(false));
  password_ = WxToUtf8(password.Trim(true).Trim(false));
  return true;
}

void ZorvikAccountPage::OnWizardPageChanging(wxWizardEvent& event) {
  if (!event.GetDirection()) return;
  std::unique_ptr<ZVException> failure;
  if (LeaveZorvikAccountPage(*wizard, WxToUtf8(emailText_->GetValue()), WxToUtf8(passwordText_->GetValue()),
                             {email_, password_, domain_}, failure)) {
    return;
  }
  if (failure != nullptr) ShowLoginError(*failure);
  event.Veto();
}

void ZorvikAccountPage::OnWizardPageChanged(wxWizardEvent&) {
  GetSizer()->Show(errorArea_, false, true);
  Layout();
}

void ZorvikAccountPage::ShowLoginError(const ZVException& e) {
  GetSizer()->Show(errorArea_, true, true);
  const SetupLoginErrorText error = MakeSetupLoginErrorText(e, billingContact_);
  resetLink_->Show(error.showResetLink);
  errorText_->SetLabel(Utf8ToWx(error.text));
  SetControlFont(errorText_, 8, 0);
  errorText_->Wrap(400);
  Layout();
}
