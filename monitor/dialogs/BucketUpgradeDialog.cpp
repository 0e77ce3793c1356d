#include "monitor/dialogs/BucketUpgradeDialog.h"

#include <wx/checkbox.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "monitor/WxText.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/BucketPasswordPanel.h"
#include "monitor/dialogs/ZVMControls.h"
#include "monitor/dialogs/ZVMImages.h"
#include "monitor/model/ZVImages.h"

namespace {

// A radio button followed by its pictures.
wxSizer* UpgradeChoiceRow(wxRadioButton* button, std::initializer_list<uint32_t*> pictures) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(button, 0, wxALIGN_CENTER_VERTICAL);
  for (uint32_t* picture : pictures) {
    row->AddSpacer(5);
    row->Add(new ZVStaticBitmap(button->GetParent(), wxID_ANY, wxBitmap(ImageFromZpm(picture))), 0,
             wxALIGN_CENTER_VERTICAL);
  }
  return row;
}

}  // namespace

BucketUpgradeDialog::BucketUpgradeDialog(wxWindow* parent, const wxString& title, const wxString& name,
                                         IUserPrompter* prompter)
    : RepairDialogBase(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, name),
      prompter_(prompter) {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* inner = new wxBoxSizer(wxVERTICAL);
  inner->Add(CreateStaticText(
      this, wxID_ANY,
      "Zorvik Server Dazived can convert your Zorvik 1.0 online disk to the new Zorvik 2.0 format. This is not "
      "required. You can continue to use your existing disk as-is, however converting it will allow you to take "
      "advantage of new features such as instant folder renaming and instant file archiving.\nConversion may take "
      "several minutes to several hours to complete depending on the amount of data in your disk. You can restart "
      "the conversion process later if it is interrupted.",
      0, 0, 500));
  inner->AddSpacer(5);
  inner->Add(CreateStaticText(this, wxID_ANY,
                              "Note: Your online disk will not be available while the conversion is in progress.", 0,
                              wxFONTWEIGHT_BOLD, 0));
  inner->AddSpacer(10);

  auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
  nameRow->Add(new wxStaticText(this, wxID_ANY, "New Online Disk Name:"), 0, wxALIGN_CENTER_VERTICAL);
  nameRow->AddSpacer(5);
  name_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(250, -1), 0,
                         MakeBucketNameValidator());
  nameRow->Add(name_, 1, wxALIGN_CENTER_VERTICAL);
  inner->Add(nameRow, 0, wxEXPAND);
  inner->AddSpacer(10);

  auto* group = new wxStaticBoxSizer(wxVERTICAL, this, "Online Disk Security");
  wxWindow* box = group->GetStaticBox();
  auto* security = new wxBoxSizer(wxVERTICAL);
  standard_ = new wxRadioButton(box, kStandardId, "Standard", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  security->Add(UpgradeChoiceRow(standard_, {ZVImages::encrypted16_zpm}));
  security->Add(new wxStaticText(box, wxID_ANY,
                                 "With standard security, your data is encrypted over the network using SSL."));
  security->Add(new wxStaticText(box, wxID_ANY, "Once uploaded, your data is protected by your Amazon secret key."));
  security->AddSpacer(10);
  high_ = new wxRadioButton(box, kHighId, "High");
  security->Add(UpgradeChoiceRow(high_, {ZVImages::encrypted16_zpm, ZVImages::key_zpm}));
  security->Add(CreateStaticText(box, wxID_ANY,
                                 "With high security, your data is encrypted at all times using a personal, secret "
                                 "password known only to you.",
                                 0, 0, 500));
  security->Add(CreateStaticText(
      box, wxID_ANY, "If you forget or lose your password you will not be able to recover your stored files.", 0,
      wxFONTWEIGHT_BOLD, 0));
  security_ = new wxPanel(box, wxID_ANY);
  auto* panelSizer = new wxBoxSizer(wxVERTICAL);
  encryptNames_ = new wxCheckBox(security_, wxID_ANY, "Encrypt file names in addition to file contents");
  panelSizer->Add(encryptNames_);
  panelSizer->AddSpacer(5);
  password_ = new BucketPasswordPanel(security_);
  panelSizer->Add(password_, 0, wxEXPAND);
  security_->SetSizer(panelSizer);
  security->Add(security_, 0, wxEXPAND);
  group->Add(security, 0, wxEXPAND | wxALL, 5);
  inner->Add(group, 0, wxEXPAND);
  inner->AddSpacer(10);

  deleteOld_ = new wxCheckBox(this, wxID_ANY, "Delete the old online disk after the upgrade is complete");
  inner->Add(deleteOld_);
  inner->AddSpacer(5);
  inner->Add(new wxStaticText(this, wxID_ANY,
                              "After the upgrade, your data will be stored in both the old and new online disks.\n"
                              "If you choose this option, the old disk will be deleted when the conversion is "
                              "complete."));

  outer->Add(inner, 0, wxEXPAND | wxALL, 10);
  outer->Add(CreateOkCancelRow(this), 0, wxALIGN_RIGHT);
  SetSizer(outer);

  standard_->SetValue(true);
  security_->Enable(false);
  Bind(wxEVT_BUTTON, &BucketUpgradeDialog::OnOK, this, wxID_OK);
  Bind(wxEVT_RADIOBUTTON, &BucketUpgradeDialog::OnSecurityChoice, this, kStandardId);
  Bind(wxEVT_RADIOBUTTON, &BucketUpgradeDialog::OnSecurityChoice, this, kHighId);
  Fit();
  Centre();
}

void BucketUpgradeDialog::SetDiskName(const CStr& name) { name_->ChangeValue(Utf8ToWx(name)); }

void BucketUpgradeDialog::OnSecurityChoice(wxCommandEvent&) { security_->Enable(high_->GetValue()); }

void BucketUpgradeDialog::OnOK(wxCommandEvent&) {
  UpgradeEntries entries;
  entries.name = WxToUtf8(name_->GetValue());
  entries.highSecurity = high_->GetValue();
  entries.passwordsMatch = password_->GetPassword(entries.password);
  entries.encryptNames = encryptNames_->GetValue();
  entries.deleteOld = deleteOld_->GetValue();
  if (const std::optional<UpgradeRefusal> refusal = CheckUpgradeEntries(entries)) {
    WxUserPrompter fallback(this);
    IUserPrompter& prompter = prompter_ != nullptr ? *prompter_ : fallback;
    prompter.ShowMessage(refusal->text, refusal->caption, PromptButtons::Ok, PromptIcon::Error);
    return;
  }
  results_ = UpgradeResults(entries);
  Finish(wxID_OK);
}
