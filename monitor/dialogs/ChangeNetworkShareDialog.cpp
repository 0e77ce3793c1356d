#include "monitor/dialogs/ChangeNetworkShareDialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <utility>

#include "monitor/WxText.h"
#include "monitor/dialogs/ShareCredentialRows.h"

namespace {

const int kOkId = 10127;

}  // namespace

ChangeNetworkShareDialog::ChangeNetworkShareDialog(char drive, const CStr& uncPath, IZVManager* manager,
                                                   IUserPrompter* prompter, ShareAccountLookup lookup)
    : RepairDialogBase(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(450, 300),
                       wxDEFAULT_DIALOG_STYLE),
      model_(drive, uncPath, *manager, prompter != nullptr ? *prompter : wxPrompter_, std::move(lookup)) {
  SetTitle(Utf8ToWx(model_.Title()));
  ShareCredentialRows rows = AddShareCredentialRows(this, Utf8ToWx(model_.Explanation()), Utf8ToWx(uncPath),
                                                    " (Optional)", kOkId);
  userField_ = rows.userName;
  passwordField_ = rows.password;
  okButton_ = rows.ok;
  Bind(wxEVT_BUTTON, &ChangeNetworkShareDialog::OnOK, this, kOkId);
  userField_->Bind(wxEVT_TEXT_ENTER, &ChangeNetworkShareDialog::OnOK, this);
  passwordField_->Bind(wxEVT_TEXT_ENTER, &ChangeNetworkShareDialog::OnOK, this);
}

CStr ChangeNetworkShareDialog::GetUserName() const { return TrimTrailingBlanks(WxToUtf8(userField_->GetValue())); }
CStr ChangeNetworkShareDialog::GetPassword() const { return TrimTrailingBlanks(WxToUtf8(passwordField_->GetValue())); }

void ChangeNetworkShareDialog::OnOK(wxCommandEvent&) {
  // Up to five calls of the service: no second OK meanwhile.
  okButton_->Disable();
  bool connected = false;
  {
    wxBusyCursor busy;
    struct Enable {
      wxButton* button;
      ~Enable() { button->Enable(); }
    } enableAgain{okButton_};
    connected = model_.TryConnect(WxToUtf8(userField_->GetValue()), WxToUtf8(passwordField_->GetValue()));
  }
  if (!connected) return;
  userField_->ChangeValue(Utf8ToWx(model_.UserName()));
  Finish(kRepairOk);
}
