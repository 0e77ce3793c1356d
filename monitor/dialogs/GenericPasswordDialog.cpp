#include "monitor/dialogs/GenericPasswordDialog.h"

#include <wx/textctrl.h>

#include "monitor/WxText.h"
#include "monitor/dialogs/ShareCredentialRows.h"

GenericPasswordDialog::GenericPasswordDialog()
    : RepairDialogBase(nullptr, wxID_ANY, "Restore Destination", wxDefaultPosition, wxSize(450, 300),
                       wxDEFAULT_DIALOG_STYLE) {
  const ShareCredentialRows rows = AddShareCredentialRows(
      this,
      "Zorvik Server Dazived could not connect to the restore destination. The destination folder does not exist "
      "or is password protected.\n\nIf you know the file share is password-protected, please enter a username and "
      "password, then try again.",
      wxEmptyString, wxEmptyString, wxID_OK);
  userField_ = rows.userName;
  passwordField_ = rows.password;
  auto enter = [this](wxCommandEvent&) { Finish(kRepairOk); };
  userField_->Bind(wxEVT_TEXT_ENTER, enter);
  passwordField_->Bind(wxEVT_TEXT_ENTER, enter);
}

CStr GenericPasswordDialog::GetUserName() const { return WxToUtf8(userField_->GetValue()); }
CStr GenericPasswordDialog::GetPassword() const { return WxToUtf8(passwordField_->GetValue()); }
