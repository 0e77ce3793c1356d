// Offers to replace a backup folder's mapped drive letter by the share's
// path, with the credentials the service connects it with
// (ChangeNetworkShareModel tries them). Results: 5100 converted (then
// GetUserName/GetPassword hold the texts to store), 5101 left as it is.
#ifndef ZORVIK_MONITOR_DIALOGS_CHANGENETWORKSHAREDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_CHANGENETWORKSHAREDIALOG_H

#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/model/NetworkShareConnection.h"

class wxButton;
class wxTextCtrl;

class ChangeNetworkShareDialog : public RepairDialogBase {
 public:
  ChangeNetworkShareDialog(char drive, const CStr& uncPath, IZVManager* manager, IUserPrompter* prompter = nullptr,
                           ShareAccountLookup lookup = ShareAccountLookup::System());

  // The field texts without trailing blanks.
  CStr GetUserName() const;
  CStr GetPassword() const;

  wxTextCtrl* GetUserNameField() const { return userField_; }
  wxTextCtrl* GetPasswordField() const { return passwordField_; }
  void OnOK(wxCommandEvent& event);

 private:
  WxUserPrompter wxPrompter_{nullptr};
  ChangeNetworkShareModel model_;
  wxTextCtrl* userField_ = nullptr;
  wxTextCtrl* passwordField_ = nullptr;
  wxButton* okButton_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_CHANGENETWORKSHAREDIALOG_H
