#include "monitor/wizard/AmazonAccountPage.h"

#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/SetupAccountModel.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "net/ZVWebServices.h"

AmazonAccountPage::AmazonAccountPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {
  Bind(wxEVT_WIZARD_PAGE_CHANGING, &AmazonAccountPage::OnWizardPageChanging, this);
  Bind(wxEVT_WIZARD_PAGE_CHANGED, &AmazonAccountPage::OnWizardPageChanged, this);
}

wxString AmazonAccountPage::GetTitle() { return "Amazon Account Information"; }

wxBitmap AmazonAccountPage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::aws_logo_small_zpm)); }

void AmazonAccountPage::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  contentSizer->Add(body, 1, wxEXPAND | wxALL, 20);
  for (const char* text :
       {"Zorvik Server Dazived has detected that you have one or more personal Amazon S3 accounts.",
        "You can configure one of these accounts below or click Next to use Cloud Files or a Zorvik Managed Amazon S3 "
        "account.",
        "Use the link below to retrieve your keys from the Amazon site.  Copy and paste the keys from the Amazon site "
        "to the boxes below."}) {
    body->Add(CreateStaticText(this, wxID_ANY, text, 0, 0, 550), 0, wxBOTTOM, 5);
  }
  body->Add(links_.Create(this, "Retrieve your Amazon S3 keys from the Amazon site", "2"), 0, wxBOTTOM, 10);

  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Amazon S3 Account Keys");
  box->SetMinSize(wxSize(450, -1));
  wxWindow* boxWindow = box->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, 10, 10);
  grid->AddGrowableCol(1);
  combo_ = new wxComboBox(boxWindow, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                          wxCB_DROPDOWN);
  secret_ = new wxTextCtrl(boxWindow, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  grid->Add(new wxStaticText(boxWindow, wxID_ANY, "Access Key ID:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(combo_, 1, wxEXPAND);
  grid->Add(new wxStaticText(boxWindow, wxID_ANY, "Secret Key:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(secret_, 1, wxEXPAND);
  auto* boxContent = new wxBoxSizer(wxVERTICAL);
  boxContent->Add(grid, 0, wxEXPAND | wxBOTTOM, 10);
  auto* note = new wxBoxSizer(wxHORIZONTAL);
  note->Add(new wxStaticBitmap(boxWindow, wxID_ANY, wxBitmap(ImageFromZpm(ZVImages::key_zpm))), 0,
            wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  note->Add(new wxStaticText(boxWindow, wxID_ANY,
                             "Your keys are kept in the service's settings and used only to reach your storage."),
            0, wxALIGN_CENTER_VERTICAL);
  boxContent->Add(note);
  AddStaticBoxContent(box, boxContent);
  body->Add(box, 0, wxEXPAND);

  errorArea_ = new wxBoxSizer(wxVERTICAL);
  auto* heading = new wxStaticText(this, wxID_ANY, "Unable to validate your Amazon Account Keys");
  heading->SetForegroundColour(*wxRED);
  SetControlFont(heading, 12, wxFONTWEIGHT_BOLD);
  errorArea_->Add(heading, 0, wxTOP, 10);
  errorText_ = new wxStaticText(this, wxID_ANY, "Error details here.");
  errorArea_->Add(errorText_, 0, wxTOP | wxBOTTOM, 5);
  errorArea_->Add(links_.Create(this, "Verify your Amazon S3 account sign up", "1"));
  errorArea_->Add(links_.Create(this, "Verify your Amazon S3 billing information", "s3billing"));
  body->Add(errorArea_, 0, wxEXPAND);
  body->Show(errorArea_, false);
}

bool AmazonAccountPage::IsErrorShown() const { return errorText_->IsShown(); }

bool AmazonAccountPage::TransferDataToWindow() {
  combo_->Clear();
  int noted = -1;
  if (wizard->awsAccounts != nullptr) {
    for (FoundAwsAccountInfo* info = wizard->awsAccounts->GetHead(); info != nullptr;
         info = wizard->awsAccounts->Next(info)) {
      if (info->accessKey == account_.accessKey.GetValue().c_str()) noted = static_cast<int>(combo_->GetCount());
      combo_->Append(Utf8ToWx(AmazonAccountLabel(*info)), static_cast<void*>(info));
    }
  }
  if (combo_->GetCount() == 0) {
    combo_->SetValue(Utf8ToWx((*currentBucket)->accessKey));
  } else {
    combo_->SetSelection(noted >= 0 ? noted : 0);
  }
  secret_->ChangeValue(account_.secretKey.IsEmpty() ? wxString() : wxString(kSecretMask));
  return true;
}

bool AmazonAccountPage::TransferDataFromWindow() {
  AmazonKeyFields fields;
  fields.comboText = WxToUtf8(combo_->GetValue());
  const int selection = combo_->GetSelection();
  fields.hasSelection = selection != wxNOT_FOUND;
  if (fields.hasSelection) {
    fields.selectedLabel = WxToUtf8(combo_->GetString(static_cast<unsigned>(selection)));
    fields.selected = static_cast<const FoundAwsAccountInfo*>(combo_->GetClientData(static_cast<unsigned>(selection)));
  }
  fields.secretText = WxToUtf8(secret_->GetValue());
  TakeAmazonKeyFields(fields, account_);
  return true;
}

void AmazonAccountPage::OnWizardPageChanging(wxWizardEvent& event) {
  if (!event.GetDirection()) return;
  std::unique_ptr<ZVException> searchFailure;
  if (LeaveAmazonAccountPage(*wizard, account_, searchFailure)) return;
  if (searchFailure != nullptr) ShowKeyError(*searchFailure);
  event.Veto();
}

void AmazonAccountPage::OnWizardPageChanged(wxWizardEvent&) {
  GetSizer()->Show(errorArea_, false, true);
  Layout();
}

void AmazonAccountPage::ShowKeyError(const ZVException& e) {
  errorText_->SetLabel(Utf8ToWx(AmazonKeyErrorText(e)));
  errorText_->Wrap(550);
  GetSizer()->Show(errorArea_, true, true);
  Layout();
}
