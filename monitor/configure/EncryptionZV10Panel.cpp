#include "monitor/configure/EncryptionZV10Panel.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/hyperlink.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/WxTimerSource.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/dialogs/ZVMTextConversion.h"
#include "monitor/model/AmazonAccountModel.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/ConfigureActions.h"
#include "monitor/model/IUserPrompter.h"
#include "monitor/model/TextConversion.h"

namespace {

const ConfigPageHeader& ZV10Header() { return GetConfigPageHeader(ConfigPageClass::EncryptionZV10); }

constexpr const char* kVerifyExplanation =
    "For security purposes, re-enter your Secret Access Key to view or edit encryption settings:";
constexpr const char* kPreviousKeysExplanation =
    "If you ever change your encryption key, you need to keep a list of the previous keys you have used so that "
    "files encrypted using those keys can still be accessed. Add any previous encryption keys to the list below, one "
    "per line.";
constexpr const char* kKeyTooLong = "An encryption key can have at most 1023 characters.";

wxHyperlinkCtrl* RedirectLink(wxWindow* parent, const char* label, const char* pathAndQuery) {
  auto* link = new wxHyperlinkCtrl(parent, wxID_ANY, label, Utf8ToWx(WebServicesPageUrl(pathAndQuery)),
                                   wxDefaultPosition, wxDefaultSize, wxHL_CONTEXTMENU | wxNO_BORDER | wxHL_ALIGN_LEFT);
  link->SetVisitedColour(wxColour(0, 0, 255));
  return link;
}

// The previous keys go through the key conversion one by one (each key, not
// the whole list, has the conversion's limit).
wxString PreviousKeysToWx(const CStr& lines) {
  wxString text;
  for (const CStr& key : SplitKeyLines(lines)) {
    if (!text.empty()) text += "\n";
    text += CStrToWx(key);
  }
  return text;
}

CStr PreviousKeysFromWx(const wxString& text) {
  CStr lines;
  wxStringTokenizer tokens(text, "\n", wxTOKEN_RET_EMPTY_ALL);
  while (tokens.HasMoreTokens()) {
    if (!lines.IsEmpty()) lines.Append("\n");
    lines.Append(WxToCStr(tokens.GetNextToken()));
  }
  return lines;
}

}  // namespace

EncryptionZV10Panel::EncryptionZV10Panel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                                         BucketConfig* bucket, const DiskPageSeams& seams)
    : SettingsPanel(parent, dialog, config, bucket, nullptr),
      seams_(seams),
      time_(seams.time != nullptr ? *seams.time : WxTimerSource::Instance()),
      unlock_(bucket != nullptr ? SecretKeyUnlock(*bucket) : SecretKeyUnlock(BucketConfig())) {}

EncryptionZV10Panel::~EncryptionZV10Panel() = default;

const char* EncryptionZV10Panel::GetTitle() const { return ZV10Header().title; }
wxBitmap EncryptionZV10Panel::GetIcon() const { return wxBitmap(ImageFromRecordName(ZV10Header().icon)); }
const char* EncryptionZV10Panel::GetDescription() const { return ZV10Header().description; }

IUserPrompter& EncryptionZV10Panel::Prompter() {
  if (seams_.prompter != nullptr) return *seams_.prompter;
  if (ownPrompter_ == nullptr) ownPrompter_ = std::make_unique<WxUserPrompter>(this);
  return *ownPrompter_;
}

void EncryptionZV10Panel::CreateControls() {
  SettingsPanel::CreateControls();

  verifyGroup_ = new wxBoxSizer(wxVERTICAL);
  verifyGroup_->Add(CreateStaticText(this, wxID_ANY, kVerifyExplanation, 0, 0, 430));
  auto* secretRow = new wxBoxSizer(wxHORIZONTAL);
  secret_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  secretRow->Add(secret_, 1, wxALIGN_CENTER_VERTICAL);
  secretRow->AddSpacer(5);
  verify_ = new wxButton(this, kVerifyId, "Verify");
  secretRow->Add(verify_, 0, wxALIGN_CENTER_VERTICAL);
  secretRow->AddSpacer(50);
  verifyGroup_->Add(secretRow, 0, wxEXPAND);
  verifyGroup_->AddSpacer(20);
  verifyGroup_->Add(RedirectLink(this, "Retrieve your Secret Access Key from the Amazon site", "/redir.ashx?urlindex=2"),
                    0, wxALIGN_LEFT);
  content_->Add(verifyGroup_, 0, wxEXPAND);

  settingsGroup_ = new wxBoxSizer(wxVERTICAL);
  noEncryption_ = new wxRadioButton(this, kNoEncryptionId, "Do not encrypt my files before uploading",
                                    wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  settingsGroup_->Add(noEncryption_);
  encrypt_ = new wxRadioButton(this, kEncryptId, "Encrypt my files using a personal key");
  settingsGroup_->Add(encrypt_);
  keyPanel_ = new wxPanel(this, wxID_ANY);
  auto* keyColumn = new wxBoxSizer(wxVERTICAL);
  auto* keyRow = new wxBoxSizer(wxHORIZONTAL);
  keyRow->AddSpacer(20);
  keyRow->Add(new wxStaticText(keyPanel_, wxID_ANY, "Personal Encryption Key:"), 0, wxALIGN_CENTER_VERTICAL);
  maskedKey_ = new wxTextCtrl(keyPanel_, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  plainKey_ = new wxTextCtrl(keyPanel_, wxID_ANY);
  plainKey_->Hide();
  // The fields take the row's room: narrow dialogs keep "Show" in view.
  for (wxTextCtrl* field : {maskedKey_, plainKey_}) field->SetMinSize(wxSize(120, -1));
  keyRow->Add(maskedKey_, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  keyRow->Add(plainKey_, 1, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  showKey_ = new wxCheckBox(keyPanel_, wxID_ANY, "Show");
  keyRow->Add(showKey_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 5);
  keyRow->AddSpacer(50);
  keyColumn->Add(keyRow, 0, wxEXPAND);
  keyStoredNote_ = new wxStaticText(keyPanel_, wxID_ANY, "A personal key is stored. Leave the field empty to keep it.");
  keyColumn->Add(keyStoredNote_, 0, wxLEFT | wxTOP, 20);
  keyPanel_->SetSizer(keyColumn);
  settingsGroup_->Add(keyPanel_, 0, wxEXPAND);
  settingsGroup_->AddSpacer(10);

  auto* previousBox = new wxStaticBoxSizer(wxVERTICAL, this, "Previous Encryption Keys");
  previousBox->SetMinSize(-1, 200);
  wxWindow* boxWindow = previousBox->GetStaticBox();
  previousBox->Add(CreateStaticText(boxWindow, wxID_ANY, kPreviousKeysExplanation, 0, 0, 400), 0, wxALL, 5);
  previousBox->AddSpacer(5);
  previousStoredNote_ = new wxStaticText(boxWindow, wxID_ANY, "Previous keys are stored");
  previousBox->Add(previousStoredNote_, 0, wxLEFT, 5);
  removePrevious_ = new wxCheckBox(boxWindow, wxID_ANY, "Remove the stored previous keys");
  previousBox->Add(removePrevious_, 0, wxLEFT | wxTOP, 5);
  previous_ = new wxTextCtrl(boxWindow, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                             wxTE_MULTILINE | wxHSCROLL | wxTE_DONTWRAP);
  previousBox->Add(previous_, 1, wxEXPAND | wxALL, 5);
  previousBox->Add(RedirectLink(boxWindow, "Important note for users of Zorvik Server Dazived prior to November 2007",
                                "/redir.ashx?urlindex=awsencryptionkeynotice"),
                   0, wxLEFT, 5);
  settingsGroup_->Add(previousBox, 1, wxEXPAND);
  content_->Add(settingsGroup_, 1, wxEXPAND);

  if (unlock_.IsUnlocked()) {
    ShowSettings();
  } else {
    content_->Hide(settingsGroup_, true);
  }

  Bind(wxEVT_BUTTON, &EncryptionZV10Panel::OnVerify, this, kVerifyId);
  Bind(wxEVT_RADIOBUTTON, &EncryptionZV10Panel::OnEncryptChoice, this, kEncryptId);
  Bind(wxEVT_RADIOBUTTON, &EncryptionZV10Panel::OnEncryptChoice, this, kNoEncryptionId);
  showKey_->Bind(wxEVT_CHECKBOX, &EncryptionZV10Panel::OnShowKey, this);
}

wxTextCtrl* EncryptionZV10Panel::GetKeyField() const { return showKey_->GetValue() ? plainKey_ : maskedKey_; }

void EncryptionZV10Panel::ShowSettings() {
  content_->Hide(verifyGroup_, true);
  content_->Show(settingsGroup_, true, true);
  keyStoredNote_->Show(loaded_.keyStored);
  previousStoredNote_->Show(loaded_.previousStored);
  removePrevious_->Show(loaded_.previousStored);
  Layout();
}

void EncryptionZV10Panel::OnShowKey(wxCommandEvent&) {
  wxTextCtrl* shown = GetKeyField();
  wxTextCtrl* hidden = shown == plainKey_ ? maskedKey_ : plainKey_;
  shown->ChangeValue(hidden->GetValue());
  hidden->ChangeValue(wxEmptyString);
  hidden->Hide();
  shown->Show();
  keyPanel_->Layout();
}

void EncryptionZV10Panel::OnEncryptChoice(wxCommandEvent&) { FollowEncryptChoice(); }

void EncryptionZV10Panel::FollowEncryptChoice() { keyPanel_->Enable(encrypt_->GetValue()); }

void EncryptionZV10Panel::OnVerify(wxCommandEvent&) {
  if (bucket_ == nullptr || unlock_.IsUnlocked()) return;
  SecretKeyUnlock::Outcome outcome = SecretKeyUnlock::Outcome::Paused;
  try {
    outcome = unlock_.Verify(*dialog_->GetManager(), WxToUtf8(secret_->GetValue()), time_.NowMilliseconds());
  } catch (ZVException& e) {
    if (IsConfigServiceLost(e)) {
      dialog_->EndDialog(wxID_CANCEL);
      return;
    }
    ReportRepairFailure(e, "EncryptionZV10Panel::OnVerify", "Unable to check the secret key",
                        ReporterOrErrorDialog(seams_.reporter));
    return;
  }
  if (outcome == SecretKeyUnlock::Outcome::Unlocked) {
    secret_->ChangeValue(wxEmptyString);
    ShowSettings();
    return;
  }
  const int64_t pause = unlock_.PauseLeft(time_.NowMilliseconds());
  if (pause > 0) {
    verify_->Disable();
    pauseTimer_ = time_.CreateTimer([this] {
      if (unlock_.CanVerify(time_.NowMilliseconds())) verify_->Enable();
    });
    pauseTimer_->Start(static_cast<int32_t>(pause), true);
  }
  Prompter().ShowMessage("The key you entered was not correct", "Failed to verify secret key", PromptButtons::Ok,
                         PromptIcon::Error);
}

bool EncryptionZV10Panel::TransferDataToWindow() {
  if (bucket_ == nullptr) return true;
  LoadZV10EncryptionPage(*bucket_, loaded_);
  (loaded_.encrypt ? encrypt_ : noEncryption_)->SetValue(true);
  try {
    GetKeyField()->ChangeValue(CStrToWx(loaded_.key));
    previous_->ChangeValue(PreviousKeysToWx(loaded_.previousKeys));
  } catch (ZVException&) {
    // A key the conversion cannot show stays in the settings until replaced.
  }
  removePrevious_->SetValue(false);
  FollowEncryptChoice();
  if (unlock_.IsUnlocked()) ShowSettings();
  return true;
}

bool EncryptionZV10Panel::TransferDataFromWindow() {
  if (bucket_ == nullptr) return true;
  ZV10EncryptionFields fields = loaded_;
  fields.encrypt = encrypt_->GetValue();
  fields.removePrevious = removePrevious_->GetValue();
  try {
    fields.key = WxToCStr(GetKeyField()->GetValue());
    fields.previousKeys = PreviousKeysFromWx(previous_->GetValue());
  } catch (ZVException&) {
    Prompter().ShowMessage(kKeyTooLong, "Encryption", PromptButtons::Ok, PromptIcon::Error);
    return false;
  }
  if (const char* refusal = StoreZV10EncryptionPage(*bucket_, fields)) {
    Prompter().ShowMessage(refusal, "Encryption", PromptButtons::Ok, PromptIcon::Error);
    return false;
  }
  return true;
}
