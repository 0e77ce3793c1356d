#include "monitor/dialogs/PasswordChangedDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "monitor/WxText.h"
#include "monitor/model/RepairDialogResults.h"
#include "monitor/dialogs/ZVMControls.h"

PasswordChangedDialog::PasswordChangedDialog(IZVManager* manager, IUserPrompter* prompter)
    : RepairDialogBase(nullptr, wxID_ANY, "Enter your new password", wxDefaultPosition, wxSize(400, 200),
                       wxDEFAULT_DIALOG_STYLE),
      model_(*manager, prompter != nullptr ? *prompter : wxPrompter_) {
  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* box = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  auto* text = new wxStaticText(box->GetStaticBox(), wxID_ANY, Utf8ToWx(PasswordChangedModel::Explanation()));
  text->Wrap(GetClientSize().x - 20);
  box->Add(text, 0, wxALL, 5);
  passwordField_ = new wxTextCtrl(box->GetStaticBox(), wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxTE_PASSWORD);
  box->Add(passwordField_, 0, wxEXPAND | wxALL, 5);
  outer->Add(box, 0, wxEXPAND | wxALL, 5);
  outer->Add(CreateStdButtonRow(new wxButton(this, wxID_OK, "OK"), new wxButton(this, wxID_CANCEL, "Exit")), 0,
             wxALIGN_RIGHT | wxALL, 5);
  // As tall as its content: no empty room below the field.
  SetSizerAndFit(outer);
  Bind(wxEVT_BUTTON, &PasswordChangedDialog::OnOK, this, wxID_OK);
}

void PasswordChangedDialog::OnOK(wxCommandEvent&) {
  if (model_.Submit(WxToUtf8(passwordField_->GetValue()))) Finish(kRepairOk);
}
