#include "monitor/wizard/ExistingPassword2Page.h"

#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/SetupDiskModel.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"

ExistingPassword2Page::ExistingPassword2Page(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {
  Bind(wxEVT_WIZARD_PAGE_CHANGING, &ExistingPassword2Page::OnWizardPageChanging, this);
}

wxString ExistingPassword2Page::GetTitle() { return "Online Disk Password"; }

wxBitmap ExistingPassword2Page::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::encrypted_zpm)); }

void ExistingPassword2Page::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  contentSizer->Add(body, 1, wxEXPAND | wxALL, 20);
  body->Add(CreateStaticText(this, wxID_ANY,
                             "The online disk you selected is encrypted and protected by a password. Enter the "
                             "password below to access it. If you have lost or forgotten your password we cannot "
                             "help you recover it, and you will not be able to access your files.",
                             8, 0, 500),
            0, wxBOTTOM, 10);
  body->Add(new wxStaticText(this, wxID_ANY, "Online Disk Password:"));
  rowsArea_ = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL);
  rowsArea_->SetScrollRate(5, 5);
  body->Add(rowsArea_, 1, wxEXPAND);
}

wxTextCtrl* ExistingPassword2Page::GetPasswordField(const CStr& bucketName) const {
  const auto found = rows_.find(bucketName.c_str());
  return found == rows_.end() ? nullptr : found->second;
}

bool ExistingPassword2Page::TransferDataToWindow() {
  std::vector<WizardBucket*> needing;
  std::vector<std::string> names;
  for (WizardBucket* b = wizard->buckets.GetHead(); b != nullptr; b = wizard->buckets.Next(b)) {
    if (!b->BucketNeedsPassword()) continue;
    needing.push_back(b);
    names.emplace_back(b->bucketName.c_str());
  }
  if (built_ && names == rowNames_) return true;
  built_ = true;
  rowNames_ = names;
  rows_.clear();
  rowsArea_->DestroyChildren();
  auto* grid = new wxFlexGridSizer(3, 10, 5);
  grid->AddGrowableCol(1);
  for (WizardBucket* b : needing) {
    auto* field = new wxTextCtrl(rowsArea_, wxID_ANY, Utf8ToWx(b->password), wxDefaultPosition, wxDefaultSize,
                                 wxTE_PASSWORD);
    grid->Add(field, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
    auto* label = new wxBoxSizer(wxHORIZONTAL);
    label->Add(new wxStaticBitmap(rowsArea_, wxID_ANY, wxBitmap(ImageFromZpm(ZVImages::key_zpm))), 0,
               wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    label->Add(new wxStaticText(rowsArea_, wxID_ANY, "for "), 0, wxALIGN_CENTER_VERTICAL);
    // The configuration the disk page made for it, or one made now.
    std::unique_ptr<BucketConfig> made;
    const BucketConfig* configuration = b->bucketConfig.get();
    if (configuration == nullptr) {
      made.reset(b->MakeBucketConfig(nullptr, false));
      configuration = made.get();
    }
    const CStr name = configuration != nullptr ? configuration->GetDisplayName() : b->bucketName;
    auto* nameText = new wxStaticText(rowsArea_, wxID_ANY, Utf8ToWx(name));
    SetControlFont(nameText, 0, wxFONTWEIGHT_BOLD);
    label->Add(nameText, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(1, 1);
    rows_[b->bucketName.c_str()] = field;
  }
  auto* border = new wxBoxSizer(wxVERTICAL);
  border->Add(grid, 1, wxEXPAND | wxALL, 10);
  rowsArea_->SetSizer(border, true);
  rowsArea_->FitInside();
  Layout();
  return true;
}

bool ExistingPassword2Page::TransferDataFromWindow() {
  for (WizardBucket* b = wizard->buckets.GetHead(); b != nullptr; b = wizard->buckets.Next(b)) {
    if (!b->BucketNeedsPassword()) continue;
    wxTextCtrl* field = GetPasswordField(b->bucketName);
    if (field != nullptr) b->password = WxToUtf8(field->GetValue());
  }
  return true;
}

void ExistingPassword2Page::OnWizardPageChanging(wxWizardEvent& event) {
  if (!event.GetDirection()) return;
  const bool allowed = CheckExistingPasswords(*wizard, [this](const CStr& bucketName) {
    if (wxTextCtrl* field = GetPasswordField(bucketName)) field->ChangeValue(wxEmptyString);
  });
  if (!allowed) event.Veto();
}
