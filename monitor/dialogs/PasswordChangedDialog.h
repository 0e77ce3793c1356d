// Asks for the service account's new password after it was changed
// elsewhere (PasswordChangedModel holds what OK does). Results: 5100 when the
// password was handed to the service, 5101 for Exit.
#ifndef ZORVIK_MONITOR_DIALOGS_PASSWORDCHANGEDDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_PASSWORDCHANGEDDIALOG_H

#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/model/PasswordChangedModel.h"

class wxTextCtrl;

class PasswordChangedDialog : public RepairDialogBase {
 public:
  // prompter: null asks through the toolkit's message boxes.
  explicit PasswordChangedDialog(IZVManager* manager, IUserPrompter* prompter = nullptr);

  wxTextCtrl* GetPasswordField() const { return passwordField_; }
  void OnOK(wxCommandEvent& event);

 private:
  WxUserPrompter wxPrompter_{this};
  PasswordChangedModel model_;
  wxTextCtrl* passwordField_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_PASSWORDCHANGEDDIALOG_H
