#include "monitor/wizard/CreateBucketPage.h"

#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include "config/GlobalConfig.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "monitor/wizard/AccountTypeLocationSelectionDialog.h"
#include "monitor/wizard/AmazonAccountDialog.h"

namespace {

constexpr const char* kFirstTimeIntro =
    "Your storage space is divided into multiple online disks. We'll create one disk now to get you started. Most "
    "users will only need a single disk, even if using Zorvik Server Dazived on multiple computers. However you can "
    "create more later if needed.";
constexpr const char* kAddDiskIntro =
    "Your online storage space is divided into multiple online disks. Most users only need a single disk but you "
    "can create as many as you like.";

// A row of the caption, a bold value (value) and, 10 pixels on, the link
// "Change" (link).
wxSizer* ChangeableRow(wxWindow* parent, const char* caption, wxStaticText*& value, wxHyperlinkCtrl*& link) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(parent, wxID_ANY, caption), 0, wxALIGN_CENTER_VERTICAL);
  value = new wxStaticText(parent, wxID_ANY, wxEmptyString);
  SetControlFont(value, 0, wxFONTWEIGHT_BOLD);
  row->Add(value, 0, wxALIGN_CENTER_VERTICAL);
  row->AddSpacer(10);
  link = new wxHyperlinkCtrl(parent, wxID_ANY, "Change", wxEmptyString);
  row->Add(link, 0, wxALIGN_CENTER_VERTICAL);
  return row;
}

wxStaticBitmap* Picture(wxWindow* parent, uint32_t* record) {
  return new wxStaticBitmap(parent, wxID_ANY, wxBitmap(ImageFromZpm(record)));
}

}  // namespace

CreateBucketPage::CreateBucketPage(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager), model_(*wizard) {}

wxBitmap CreateBucketPage::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::trashcan_empty_zpm)); }

void CreateBucketPage::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  body->AddSpacer(20);
  body->Add(CreateStaticText(this, wxID_ANY, wizard->IsFirstTimeSetup() ? kFirstTimeIntro : kAddDiskIntro, 8,
                             wxFONTWEIGHT_NORMAL, 600));
  body->AddSpacer(20);

  body->Add(ChangeableRow(this, "Online Disk Location: ", locationLabel_, locationLink_));

  auto* accountPanel = new wxPanel(this);
  auto* accountSizer = new wxBoxSizer(wxVERTICAL);
  accountSizer->AddSpacer(10);
  accountSizer->Add(ChangeableRow(accountPanel, "Amazon Account: ", accountLabel_, accountLink_));
  accountPanel->SetSizer(accountSizer);
  accountRow_ = accountPanel;
  body->Add(accountPanel, 0, wxEXPAND);
  body->AddSpacer(10);

  auto* namePanel = new wxPanel(this);
  auto* nameLine = new wxBoxSizer(wxHORIZONTAL);
  nameLine->Add(new wxStaticText(namePanel, wxID_ANY, "Online Disk Name: "), 0, wxALIGN_CENTER_VERTICAL);
  nameLine->AddSpacer(5);
  nameField_ = new wxTextCtrl(namePanel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(200, -1));
  nameField_->Disable();
  nameLine->Add(nameField_, 0, wxALIGN_CENTER_VERTICAL);
  nameLine->AddSpacer(10);
  nameLink_ = new wxHyperlinkCtrl(namePanel, wxID_ANY, "Change", wxEmptyString);
  nameLine->Add(nameLink_, 0, wxALIGN_CENTER_VERTICAL);
  nameHint_ = CreateStaticText(namePanel, wxID_ANY, "Use only lowercase letters (a-z), numbers, and dashes (-).", 8,
                               wxFONTWEIGHT_NORMAL, 0);
  nameLine->Add(nameHint_, 0, wxALIGN_CENTER_VERTICAL);
  nameHint_->Hide();
  namePanel->SetSizer(nameLine);
  nameRow_ = namePanel;
  body->Add(namePanel, 0, wxEXPAND);
  body->AddSpacer(20);

  auto* security = new wxStaticBoxSizer(wxVERTICAL, this, "Online Disk Security");
  wxWindow* box = security->GetStaticBox();
  auto* securityContent = new wxBoxSizer(wxVERTICAL);
  auto* standardRow = new wxBoxSizer(wxHORIZONTAL);
  standard_ = new wxRadioButton(box, wxID_ANY, "Standard", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  standard_->SetValue(true);
  standardRow->Add(standard_, 0, wxALIGN_CENTER_VERTICAL);
  standardRow->Add(Picture(box, ZVImages::encrypted16_zpm), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  securityContent->Add(standardRow);
  securityContent->AddSpacer(5);
  securityContent->Add(
      CreateStaticText(box, wxID_ANY,
                       "With standard security, your data is encrypted over the network using SSL. Once "
                       "uploaded, your data is protected by your account password.",
                       8, wxFONTWEIGHT_NORMAL, 500),
      0, wxLEFT, 20);
  securityContent->AddSpacer(10);
  auto* highRow = new wxBoxSizer(wxHORIZONTAL);
  high_ = new wxRadioButton(box, wxID_ANY, "High");
  highRow->Add(high_, 0, wxALIGN_CENTER_VERTICAL);
  highRow->Add(Picture(box, ZVImages::encrypted16_zpm), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  highRow->Add(Picture(box, ZVImages::key_zpm), 0, wxALIGN_CENTER_VERTICAL);
  securityContent->Add(highRow);
  securityContent->AddSpacer(5);
  securityContent->Add(
      CreateStaticText(box, wxID_ANY,
                       "With high security, your data is encrypted at all times using a personal, secret "
                       "password known only to you.",
                       8, wxFONTWEIGHT_NORMAL, 500),
      0, wxLEFT, 20);
  securityContent->AddSpacer(5);
  securityContent->Add(
      CreateStaticText(box, wxID_ANY,
                       "If you forget or lose your password you will not be able to recover your stored "
                       "files.",
                       0, wxFONTWEIGHT_BOLD, 500),
      0, wxLEFT, 20);
  AddStaticBoxContent(security, securityContent);
  body->Add(security, 0, wxEXPAND);
  contentSizer->Add(body, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 15);

  locationLink_->Bind(wxEVT_HYPERLINK, &CreateBucketPage::OnChangeLocation, this);
  accountLink_->Bind(wxEVT_HYPERLINK, &CreateBucketPage::OnChangeAmazonAccount, this);
  nameLink_->Bind(wxEVT_HYPERLINK, &CreateBucketPage::OnChangeBucketName, this);
  Bind(wxEVT_WIZARD_PAGE_CHANGING, &CreateBucketPage::OnWizardPageChanging, this);
}

bool CreateBucketPage::TransferDataToWindow() {
  const CreateBucketModel::NameProposal proposal = model_.PrepareShowing();
  nameField_->ChangeValue(Utf8ToWx(proposal.name));
  if (proposal.openField) OpenNameField();
  UpdateLocationDisplay();
  UpdateForBucketType();
  nameRow_->Show();
  return true;
}

bool CreateBucketPage::TransferDataFromWindow() {
  model_.TakeEntries(WxToUtf8(nameField_->GetValue()), high_->GetValue());
  return true;
}

void CreateBucketPage::OpenNameField() {
  nameField_->Enable();
  nameLink_->Hide();
  nameHint_->Show();
  nameRow_->Layout();
  Layout();
}

void CreateBucketPage::UpdateAccountDisplay() {
  accountLabel_->SetLabel(Utf8ToWx(model_.GetAccountDisplayName()));
  accountRow_->Layout();
  contentSizer->Layout();
  Refresh();
}

void CreateBucketPage::UpdateLocationDisplay() {
  UpdateAccountDisplay();
  accountRow_->Show(model_.IsAccountRowShown());
  locationLabel_->SetLabel(Utf8ToWx(model_.GetLocationText()));
  Layout();
  Refresh();
}

void CreateBucketPage::UpdateForBucketType() {
  nameField_->SetValidator(MakeBucketNameValidator());
  nameHint_->Show(nameField_->IsEnabled());
  high_->Enable(model_.IsHighSecurityOffered());
  nameRow_->Layout();
}

void CreateBucketPage::OnChangeLocation(wxHyperlinkEvent&) {
  AccountTypeLocationSelectionDialog dialog(this, "Select Location", model_.GetS3AccountType(), model_.UsesEurope(),
                                            (*currentBucket)->bucketType, model_.IsCloudFilesDisabled(), opener_);
  if (dialog.ShowModal() != wxID_OK) return;
  model_.ApplyLocation(dialog.GetResult());
  UpdateLocationDisplay();
}

void CreateBucketPage::OnChangeAmazonAccount(wxHyperlinkEvent&) {
  AmazonAccountDialog dialog(this, "Select Amazon Account", Utf8ToWx(model_.GetAccountDisplayName()), manager);
  if (dialog.ShowModal() != wxID_OK) return;
  model_.ApplyAccountChoice(dialog.GetChoices(), dialog.GetChosenAccount());
  UpdateLocationDisplay();
}

void CreateBucketPage::OnChangeBucketName(wxHyperlinkEvent&) { OpenNameField(); }

void CreateBucketPage::OnWizardPageChanging(wxWizardEvent& event) {
  if (event.GetDirection() && !model_.Leave()) event.Veto();
}
