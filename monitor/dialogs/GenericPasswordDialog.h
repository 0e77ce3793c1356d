// Asks for the user name and password of a restore destination's share.
// Enter in either field ends it with OK. The texts come back unchanged.
#ifndef ZORVIK_MONITOR_DIALOGS_GENERICPASSWORDDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_GENERICPASSWORDDIALOG_H

#include "core/CStr.h"
#include "monitor/dialogs/RepairDialogBase.h"

class wxTextCtrl;

class GenericPasswordDialog : public RepairDialogBase {
 public:
  GenericPasswordDialog();

  CStr GetUserName() const;
  CStr GetPassword() const;
  wxTextCtrl* GetUserNameField() const { return userField_; }
  wxTextCtrl* GetPasswordField() const { return passwordField_; }

 private:
  wxTextCtrl* userField_ = nullptr;
  wxTextCtrl* passwordField_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_GENERICPASSWORDDIALOG_H
