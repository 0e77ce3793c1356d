#include "monitor/dialogs/PasswordPromptDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

#include "monitor/dialogs/ZVMControls.h"

PasswordPromptDialog::PasswordPromptDialog(wxWindow* parent, const wxString& title, const wxPoint&,
                                           const wxSize& size, const wxString& name, IUserPrompter* prompter)
    : RepairDialogBase(parent, wxID_ANY, title, wxDefaultPosition, size, wxDEFAULT_DIALOG_STYLE, name),
      prompter_(prompter != nullptr ? prompter : &ownPrompter_) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(CreateStaticText(this, wxID_ANY, "Please enter your Zorvik Server Dazived account password.", 0, 0, 400),
             0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(CreateStaticText(this, wxID_ANY,
                              "If you do not remember your password, you will need to clear your settings and then "
                              "restart Zorvik Server Dazived before you can enter a new password.",
                              8, 0, 377),
             0, wxLEFT | wxRIGHT | wxTOP, 10);
  field_ = new wxTextCtrl(this, kPasswordFieldId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                          wxTE_PASSWORD | wxTE_PROCESS_ENTER, wxTextValidator(wxFILTER_NONE, &password), "text");
  sizer->Add(field_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(CreateStdButtonRow(new wxButton(this, wxID_OK, "OK"), new wxButton(this, wxID_CANCEL, "Cancel"),
                                new wxButton(this, wxID_CLEAR, "Clear...")),
             0, wxALIGN_RIGHT | wxALL, 10);
  SetSizer(sizer);
  sizer->Fit(this);
  Bind(wxEVT_TEXT_ENTER, &PasswordPromptDialog::OnTextEnter, this, kPasswordFieldId);
  Bind(wxEVT_BUTTON, &PasswordPromptDialog::OnClear, this, wxID_CLEAR);
}

void PasswordPromptDialog::OnTextEnter(wxCommandEvent&) {
  TransferDataFromWindow();
  Finish(wxID_OK);
}

void PasswordPromptDialog::OnClear(wxCommandEvent&) {
  const PromptAnswer answer = prompter_->ShowMessage(
      "If you clear your settings, you will have to reconfigure Zorvik Server Dazived, including your backup "
      "options. This operation can not be undone.",
      "Clear Settings", PromptButtons::OkCancel, PromptIcon::Warning);
  if (answer != PromptAnswer::Ok) return;
  password.clear();
  Finish(wxID_CLEAR);
}
