#include "monitor/configure/EncryptionZV20Panel.h"

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "monitor/WxText.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/ZVImages.h"

namespace {

const ConfigPageHeader& ZV20Header() { return GetConfigPageHeader(ConfigPageClass::EncryptionZV20); }

constexpr const char* kDisableExplanation =
    "If you disable encryption, any new files you upload will not be stored encrypted. Any existing encrypted files "
    "will still be encrypted, however the encryption key will be stored with the files so that they can be accessed "
    "without your online disk password.";

// A right-aligned label and a masked field across the grid's second column.
wxTextCtrl* AddPasswordRow(wxWindow* parent, wxFlexGridSizer* grid, wxWindowID id, const char* label) {
  grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL);
  auto* field = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PASSWORD);
  grid->Add(field, 1, wxEXPAND);
  return field;
}

}  // namespace

EncryptionActionHooks MakeEncryptionActionHooks(ZVMConfigureDialog& dialog, const DiskPageSeams& seams,
                                                IUserPrompter& fallback) {
  EncryptionActionHooks hooks;
  hooks.manager = dialog.GetManager();
  hooks.prompter = seams.prompter != nullptr ? seams.prompter : &fallback;
  hooks.reporter = ReporterOrErrorDialog(seams.reporter);
  ZVMConfigureDialog* target = &dialog;
  hooks.persist = [target](int32_t kind, int32_t id) { target->PersistConfigChanges(kind, id); };
  hooks.noteActionSent = [target] { target->NoteActionSent(); };
  hooks.endDialog = [target](int code) { target->EndDialog(code); };
  return hooks;
}

EncryptionZV20Panel::EncryptionZV20Panel(wxWindow* parent, ZVMConfigureDialog* dialog, GlobalConfig* config,
                                         BucketConfig* bucket, const DiskPageSeams& seams)
    : SettingsPanel(parent, dialog, config, bucket, nullptr), seams_(seams) {}

const char* EncryptionZV20Panel::GetTitle() const { return ZV20Header().title; }
wxBitmap EncryptionZV20Panel::GetIcon() const { return wxBitmap(ImageFromRecordName(ZV20Header().icon)); }
const char* EncryptionZV20Panel::GetDescription() const { return ZV20Header().description; }

void EncryptionZV20Panel::CreateControls() {
  SettingsPanel::CreateControls();
  auto* changeBox = new wxStaticBoxSizer(wxVERTICAL, this, "Change Online Disk Password");
  changeBox->SetMinSize(400, -1);
  wxWindow* changeWindow = changeBox->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, 5, 5);
  grid->AddGrowableCol(1);
  old_ = AddPasswordRow(changeWindow, grid, kOldPasswordId, "Old Online Disk Password:");
  new_ = AddPasswordRow(changeWindow, grid, kNewPasswordId, "New Online Disk Password:");
  confirmation_ = AddPasswordRow(changeWindow, grid, kConfirmationId, "Confirm Password:");
  changeBox->Add(grid, 0, wxEXPAND | wxALL, 5);
  change_ = new wxButton(changeWindow, kChangeId, "Change Password");
  change_->Disable();
  changeBox->Add(change_, 0, wxALIGN_RIGHT | wxALL, 5);
  content_->Add(changeBox, 0, wxEXPAND);
  content_->AddSpacer(10);

  const PictureGroup disable = MakePictureGroup(this, "Disable Encryption", ZVImages::key_zpm, kDisableExplanation);
  SetControlFont(disable.text, 8, 0);
  AddGroupButton(disable, kDisableId, "Disable Encryption");
  content_->Add(disable.box, 0, wxEXPAND);
  content_->AddSpacer(5);
  content_->Add(new wxHyperlinkCtrl(this, kLegacyKeysId,
                                    "Manage decryption keys for upgraded Zorvik Server Dazived 1.0 online disks",
                                    wxEmptyString, wxDefaultPosition, wxDefaultSize, wxHL_CONTEXTMENU | wxNO_BORDER | wxHL_ALIGN_LEFT),
                0, wxALIGN_LEFT);

  Bind(wxEVT_TEXT, &EncryptionZV20Panel::OnPasswordText, this, kOldPasswordId);
  Bind(wxEVT_TEXT, &EncryptionZV20Panel::OnPasswordText, this, kNewPasswordId);
  Bind(wxEVT_TEXT, &EncryptionZV20Panel::OnPasswordText, this, kConfirmationId);
  Bind(wxEVT_BUTTON, &EncryptionZV20Panel::OnChangePassword, this, kChangeId);
  Bind(wxEVT_BUTTON, &EncryptionZV20Panel::OnDisableEncryption, this, kDisableId);
  Bind(wxEVT_HYPERLINK, &EncryptionZV20Panel::OnLegacyKeys, this, kLegacyKeysId);
}

void EncryptionZV20Panel::OnPasswordText(wxCommandEvent&) {
  change_->Enable(ChangePasswordAllowed(WxToUtf8(old_->GetValue()), WxToUtf8(new_->GetValue()),
                                        WxToUtf8(confirmation_->GetValue())));
}

void EncryptionZV20Panel::OnChangePassword(wxCommandEvent&) {
  if (bucket_ == nullptr) return;
  WxUserPrompter fallback(this);
  // The page may be replaced by a refresh inside the call: nothing of it is
  // touched afterwards.
  ChangeZV20Password(MakeEncryptionActionHooks(*dialog_, seams_, fallback), *bucket_, WxToUtf8(old_->GetValue()),
                     WxToUtf8(new_->GetValue()), WxToUtf8(confirmation_->GetValue()));
}

void EncryptionZV20Panel::OnDisableEncryption(wxCommandEvent&) {
  if (bucket_ == nullptr) return;
  WxUserPrompter fallback(this);
  DisableZV20Encryption(MakeEncryptionActionHooks(*dialog_, seams_, fallback), *bucket_);
}

void EncryptionZV20Panel::OnLegacyKeys(wxHyperlinkEvent&) { dialog_->ManageLegacyKeys(bucket_); }
