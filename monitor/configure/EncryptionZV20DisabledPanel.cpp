#include "monitor/configure/EncryptionZV20DisabledPanel.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "monitor/WxUserPrompter.h"
#include "monitor/configure/EncryptionZV20Panel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BucketPasswordPanel.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/EncryptionPageRules.h"

namespace {

const ConfigPageHeader& ZV20OffHeader() { return GetConfigPageHeader(ConfigPageClass::EncryptionZV20Disabled); }

constexpr const char* kEnableExplanation =
    "Encryption is currently disabled on this online disk. You can enable encryption and choose a password below, "
    "however any files you have already uploaded will not be encrypted unless you upload them again.";
constexpr const char* kKeepPasswordWarning =
    "Keep a copy of your online disk password in a safe location. If you forget or lose your password you will not "
    "be able to access your files.";

}  // namespace

EncryptionZV20DisabledPanel::EncryptionZV20DisabledPanel(wxWindow* parent, ZVMConfigureDialog* dialog,
                                                         GlobalConfig* config, BucketConfig* bucket,
                                                         const DiskPageSeams& seams)
    : SettingsPanel(parent, dialog, config, bucket, nullptr), seams_(seams) {}

const char* EncryptionZV20DisabledPanel::GetTitle() const { return ZV20OffHeader().title; }
wxBitmap EncryptionZV20DisabledPanel::GetIcon() const { return wxBitmap(ImageFromRecordName(ZV20OffHeader().icon)); }
const char* EncryptionZV20DisabledPanel::GetDescription() const { return ZV20OffHeader().description; }

void EncryptionZV20DisabledPanel::CreateControls() {
  SettingsPanel::CreateControls();
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, "Enable Encryption");
  wxWindow* boxWindow = box->GetStaticBox();
  box->Add(CreateStaticText(boxWindow, wxID_ANY, kEnableExplanation, 8, 0, 430), 0, wxALL, 5);
  password_ = new BucketPasswordPanel(boxWindow);
  password_->SetMinSize(wxSize(400, -1));
  box->Add(password_, 0, wxEXPAND | wxLEFT | wxRIGHT, kBoxPadding);
  box->Add(new wxButton(boxWindow, kEnableId, "Enable Encryption"), 0, wxALIGN_RIGHT | wxALL, 5);
  content_->Add(box, 0, wxEXPAND);
  content_->AddSpacer(10);
  content_->Add(CreateStaticText(this, wxID_ANY, kKeepPasswordWarning, 0, wxFONTWEIGHT_BOLD, 430));
  content_->AddSpacer(5);
  content_->Add(new wxHyperlinkCtrl(this, kLegacyKeysId,
                                    "Manage decryption keys for upgraded Zorvik Server Dazived 1.0 online disks",
                                    wxEmptyString, wxDefaultPosition, wxDefaultSize, wxHL_CONTEXTMENU | wxNO_BORDER | wxHL_ALIGN_LEFT),
                0, wxALIGN_LEFT);

  Bind(wxEVT_BUTTON, &EncryptionZV20DisabledPanel::OnEnableEncryption, this, kEnableId);
  Bind(wxEVT_HYPERLINK, &EncryptionZV20DisabledPanel::OnLegacyKeys, this, kLegacyKeysId);
}

void EncryptionZV20DisabledPanel::OnEnableEncryption(wxCommandEvent&) {
  if (bucket_ == nullptr) return;
  CStr password;
  const bool matches = password_->GetPassword(password);
  WxUserPrompter fallback(this);
  EnableZV20Encryption(MakeEncryptionActionHooks(*dialog_, seams_, fallback), *bucket_, password, matches);
}

void EncryptionZV20DisabledPanel::OnLegacyKeys(wxHyperlinkEvent&) { dialog_->ManageLegacyKeys(bucket_); }
