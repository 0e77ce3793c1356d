// Asks for the account password before the monitor can go on (the service's
// settings are locked with it, or the monitor connection asks for it).
// Besides OK and Cancel it offers "Clear...", the way out for a person who
// has forgotten the password: after a confirmation the dialog ends with
// wxID_CLEAR and the caller clears the settings.
//
// Results: wxID_OK (OK or Enter in the field; password holds the text, which
// may be empty), wxID_CLEAR (password is empty), wxID_CANCEL.
#ifndef ZORVIK_MONITOR_DIALOGS_PASSWORDPROMPTDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_PASSWORDPROMPTDIALOG_H

#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/RepairDialogBase.h"

class wxTextCtrl;

class PasswordPromptDialog : public RepairDialogBase {
 public:
  static constexpr int kPasswordFieldId = 10072;

  // The position is not used (the toolkit places the dialog); size is only
  // the starting size: the dialog fits its contents. prompter: the
  // confirmation of "Clear..." (null: the toolkit's message box).
  PasswordPromptDialog(wxWindow* parent, const wxString& title, const wxPoint& position, const wxSize& size,
                       const wxString& name, IUserPrompter* prompter = nullptr);

  wxTextCtrl* GetPasswordField() const { return field_; }
  void OnTextEnter(wxCommandEvent& event);
  void OnClear(wxCommandEvent& event);

  // Bound to the field by its validator.
  wxString password;

 private:
  WxUserPrompter ownPrompter_{this};
  IUserPrompter* prompter_;
  wxTextCtrl* field_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_PASSWORDPROMPTDIALOG_H
