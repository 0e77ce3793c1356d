// Adds an Amazon S3 account to the caller's working copy of the
// configuration, or changes the nickname and secret key of one in it
// (AmazonAccountModel holds the rules). The configuration dialog's account
// pages and the setup wizard's account page open it; after wxID_OK in add
// mode the caller takes the new account with TakeAccount.
//
// Without a login ticket of the monitor (a direct local link) the
// web-access box is disabled with a note. The secret-key field is masked.
#ifndef ZORVIK_MONITOR_DIALOGS_ADDMODIFYAMAZONACCOUNTDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_ADDMODIFYAMAZONACCOUNTDIALOG_H

#include <wx/dialog.h>

#include <memory>

#include "monitor/model/AmazonAccountModel.h"

class ConfigAmazonAccount;
class IUrlOpener;
class IZVManager;
class wxCheckBox;
class wxHyperlinkCtrl;
class wxHyperlinkEvent;
class wxStaticText;
class wxTextCtrl;

inline constexpr const char* kWebAccessNeedsSignIn =
    "Secure web access can be changed after signing in to your account.";

class AddModifyAmazonAccountDialog : public wxDialog {
 public:
  static constexpr wxWindowID kChangeLinkId = 10142;

  // account: the account to change, or null to add one. web: the monitor's
  // ticket and proxy for the account service. reporter null:
  // ReportErrorToUser; opener null: xdg-open.
  AddModifyAmazonAccountDialog(wxWindow* parent, ConfigAmazonAccount* account, IZVManager* manager,
                               AmazonAccountWebAccess web = AmazonAccountWebAccess(),
                               RepairErrorReporter reporter = nullptr, IUrlOpener* opener = nullptr);
  ~AddModifyAmazonAccountDialog() override;

  bool TransferDataToWindow() override;
  bool TransferDataFromWindow() override;

  // The account: the changed one, or the new one after OK in add mode.
  ConfigAmazonAccount* GetAccount() const { return model_->GetAccount(); }
  // Add mode: the new account, now the caller's.
  ConfigAmazonAccount* TakeAccount() { return model_->TakeAccount(); }

  wxTextCtrl* GetNicknameField() const { return nickname_; }
  wxTextCtrl* GetAccessKeyField() const { return accessKey_; }  // null in change mode
  wxTextCtrl* GetSecretKeyField() const { return secretKey_; }
  wxCheckBox* GetWebAccessBox() const { return webAccess_; }
  wxStaticText* GetErrorLine() const { return errorLine_; }
  wxHyperlinkCtrl* GetChangeLink() const { return changeLink_; }  // null in add mode

  void OnChangeSecretKey(wxHyperlinkEvent& event);

 private:
  void OnKeysLink(wxHyperlinkEvent& event);
  void ShowError(const CStr& text);

  std::unique_ptr<AmazonAccountModel> model_;
  std::unique_ptr<IUrlOpener> ownOpener_;
  IUrlOpener* opener_;
  wxSizer* outer_ = nullptr;
  wxHyperlinkCtrl* changeLink_ = nullptr;
  wxStaticText* errorLine_ = nullptr;
  wxTextCtrl* nickname_ = nullptr;
  wxTextCtrl* accessKey_ = nullptr;
  wxTextCtrl* secretKey_ = nullptr;
  wxCheckBox* webAccess_ = nullptr;
};

#endif  // ZORVIK_MONITOR_DIALOGS_ADDMODIFYAMAZONACCOUNTDIALOG_H
