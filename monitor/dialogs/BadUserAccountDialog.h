// "Incorrect username/password": shown when the account e-mail address or
// password in the service's configuration no longer logs in. The person
// types them again; "Verify" tries the login against the account web
// service (on a worker, behind a progress dialog) and only a login that
// succeeded is saved (BadUserAccountModel). Results: wxID_OK after a saved
// login, wxID_CANCEL otherwise.
#ifndef ZORVIK_MONITOR_DIALOGS_BADUSERACCOUNTDIALOG_H
#define ZORVIK_MONITOR_DIALOGS_BADUSERACCOUNTDIALOG_H

#include <functional>
#include <memory>

#include "monitor/WxUserPrompter.h"
#include "monitor/dialogs/RepairDialogBase.h"
#include "monitor/model/BadUserAccountModel.h"
#include "monitor/model/IUrlOpener.h"

class wxTextCtrl;

// One login attempt (domain, user name, password); it runs on a worker
// thread and touches no window.
using AccountLoginFunction =
    std::function<AccountLoginAttempt(const CStr& domain, const CStr& userName, const CStr& password)>;

class BadUserAccountDialog : public RepairDialogBase {
 public:
  static constexpr int kEmailFieldId = 10120;
  static constexpr int kPasswordFieldId = 10072;

  // Fetches the service's configuration (failures reach the caller).
  // login: null logs in at the account web service through proxyUrl;
  // prompter and opener: null for the toolkit's boxes and the browser.
  BadUserAccountDialog(wxWindow* parent, const CStr& message, IZVManager* manager, const CStr& proxyUrl = CStr(),
                       AccountLoginFunction login = nullptr, IUserPrompter* prompter = nullptr,
                       IUrlOpener* opener = nullptr);

  // Builds the controls.
  void Init();
  // "Verify": true only after a successful login that was saved.
  bool TransferDataFromWindow() override;
  // The login behind its progress dialog, then the save.
  bool VerifyAccount();

  wxTextCtrl* GetEmailField() const { return emailField_; }
  wxTextCtrl* GetPasswordField() const { return passwordField_; }

 private:
  // The model exists before the window, so a failed fetch throws first.
  struct ModelFirst {
    std::unique_ptr<WxUserPrompter> wxPrompter;  // when the caller gave none
    std::unique_ptr<BadUserAccountModel> model;
  };
  static ModelFirst MakeModel(IZVManager* manager, IUserPrompter* prompter);
  BadUserAccountDialog(ModelFirst first, wxWindow* parent, const CStr& message, const CStr& proxyUrl,
                       AccountLoginFunction login, IUrlOpener* opener);

  std::unique_ptr<WxUserPrompter> wxPrompter_;
  std::unique_ptr<BadUserAccountModel> model_;
  XdgUrlOpener ownOpener_;
  IUrlOpener* opener_;
  AccountLoginFunction login_;
  CStr message_;
  wxTextCtrl* emailField_ = nullptr;
  wxTextCtrl* passwordField_ = nullptr;
};

// Builds the dialog, runs it modally, destroys it and returns its result.
int ShowBadUserAccountDialog(wxWindow* parent, const CStr& message, IZVManager* manager, const CStr& proxyUrl);

// One login; after a refusal the "Login Error" dialog with the service's
// message. The ticket, empty after a refusal; subAccountFlag as the login
// answered.
CStr GetLoginTicketWithErrorDialog(const CStr& domain, const CStr& userName, const CStr& password,
                                   bool& subAccountFlag, const CStr& proxyUrl);

#endif  // ZORVIK_MONITOR_DIALOGS_BADUSERACCOUNTDIALOG_H
