#include "monitor/wizard/ExistingPassword1Page.h"

#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wizard.h>

#include "core/ZVException.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/dialogs/ZVMTextConversion.h"
#include "monitor/model/SetupDiskModel.h"
#include "monitor/model/ZVImages.h"
#include "monitor/model/ZVMSetupWizard.h"

ExistingPassword1Page::ExistingPassword1Page(ZVMWizard* frame, ZVMSetupWizard* wizard, IZVManager* manager)
    : ZVMSetupWizardPage(frame, wizard, manager) {
  Bind(wxEVT_WIZARD_PAGE_CHANGING, &ExistingPassword1Page::OnWizardPageChanging, this);
}

wxString ExistingPassword1Page::GetTitle() { return "File Encryption"; }

wxBitmap ExistingPassword1Page::GetIcon() { return wxBitmap(ImageFromZpm(ZVImages::encrypted_zpm)); }

void ExistingPassword1Page::CreateControls() {
  CreatePageHeader();
  auto* body = new wxBoxSizer(wxVERTICAL);
  contentSizer->Add(body, 1, wxEXPAND | wxALL, 20);
  body->Add(CreateStaticText(
                this, wxID_ANY,
                "Zorvik Server Dazived can optionally encrypt files you store in this online disk using a personal "
                "encryption key. Note that if you lose or forget your personal key you will not be able to retrieve "
                "your stored files. If you do not use a personal key, your data will still be encrypted over the "
                "network using SSL and will be protected when stored by your Amazon secret key.",
                8, 0, 550),
            0, wxBOTTOM, 10);
  noKey_ = new wxRadioButton(this, wxID_ANY, "Do not use a personal key", wxDefaultPosition, wxDefaultSize,
                             wxRB_GROUP);
  useKey_ = new wxRadioButton(this, wxID_ANY, "Encrypt my files using a personal key");
  body->Add(noKey_, 0, wxBOTTOM, 5);
  body->Add(useKey_, 0, wxBOTTOM, 10);
  auto* keyRow = new wxBoxSizer(wxHORIZONTAL);
  keyRow->Add(new wxStaticText(this, wxID_ANY, "Personal Encryption Key:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
  key_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  keyRow->Add(key_, 1, wxALIGN_CENTER_VERTICAL);
  keyRow->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(ImageFromZpm(ZVImages::key_zpm))), 0,
              wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  body->Add(keyRow, 0, wxEXPAND | wxBOTTOM, 10);

  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Additional Decryption Keys");
  box->SetMinSize(wxSize(400, 200));
  auto* boxContent = new wxBoxSizer(wxVERTICAL);
  boxContent->Add(CreateStaticText(box->GetStaticBox(), wxID_ANY,
                                   "If you have changed encryption keys in the past, you need to keep your previous "
                                   "encryption keys in the list below so that files encrypted using those keys can be "
                                   "properly decrypted. Enter one key per line.",
                                   8, 0, 500),
                  0, wxBOTTOM, 10);
  keys_ = new wxTextCtrl(box->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         wxTE_MULTILINE);
  boxContent->Add(keys_, 1, wxEXPAND);
  AddStaticBoxContent(box, boxContent);
  body->Add(box, 1, wxEXPAND);

  noKey_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateEnabling(); });
  useKey_->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { UpdateEnabling(); });
}

void ExistingPassword1Page::UpdateEnabling() { key_->Enable(useKey_->GetValue()); }

bool ExistingPassword1Page::TransferDataToWindow() {
  WizardBucket* bucket = *currentBucket;
  const bool encrypted = !bucket->password.IsEmpty();
  useKey_->SetValue(encrypted);
  noKey_->SetValue(!encrypted);
  key_->ChangeValue(CStrToWx(bucket->password));
  UpdateEnabling();
  keys_->ChangeValue(CStrToWx(JoinDecryptionKeys(bucket->legacyKeys)));
  return true;
}

bool ExistingPassword1Page::TransferDataFromWindow() {
  WizardBucket* bucket = *currentBucket;
  CStr password;
  CStr keysText;
  try {
    if (useKey_->GetValue()) password = WxToCStr(key_->GetValue());
    keysText = WxToCStr(keys_->GetValue());
  } catch (ZVException&) {
    wizard->GetPrompter().ShowMessage("A key or the list of decryption keys is too long to be used.", "Key too long",
                                      PromptButtons::Ok, PromptIcon::Error);
    return false;
  }
  ZorvikStringArray keys;
  if (!SplitDecryptionKeys(keysText, keys)) {
    wizard->GetPrompter().ShowMessage("At most 20 additional decryption keys can be entered.",
                                      "Too many decryption keys", PromptButtons::Ok, PromptIcon::Error);
    return false;
  }
  bucket->password = password;
  bucket->legacyKeys.RemoveAll();
  bucket->legacyKeys.AppendAll(keys);
  return true;
}

void ExistingPassword1Page::OnWizardPageChanging(wxWizardEvent& event) {
  if (!event.GetDirection()) return;
  if (useKey_->GetValue() && key_->GetValue().IsEmpty()) {
    wizard->GetPrompter().ShowMessage("You must enter a password if you wish to enable encryption.\nPlease try again.",
                                      "No password supplied", PromptButtons::Ok, PromptIcon::Error);
    event.Veto();
  }
}
