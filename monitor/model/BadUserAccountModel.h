// The behaviour of the dialog shown when the account e-mail address or
// password in the service's configuration no longer logs in: both fields
// are trimmed and required, the login is tried against the account web
// service, and only after it succeeded are they written into a working copy
// of the service's configuration, handed back and saved.
//
// The typed password lives only in this object, the login request and the
// copy handed to the service; it never reaches a trace line, an exception
// text or a message.
#ifndef ZORVIK_MONITOR_MODEL_BADUSERACCOUNTMODEL_H
#define ZORVIK_MONITOR_MODEL_BADUSERACCOUNTMODEL_H

#include <functional>
#include <memory>

#include "core/CStr.h"

class GlobalConfig;
class IUserPrompter;
class IZVManager;

// What one login attempt gave: the ticket (empty after a refusal), the
// account's sub-account flag, and after a refusal the message to show.
struct AccountLoginAttempt {
  CStr ticket;
  bool subAccount = false;
  CStr errorMessage;
};

// One login at the account web service through proxyUrl (empty: none). The
// error message is the service's own when it gave one, else "The username
// or password was incorrect. Please try again." ("Incorrect username,
// password, or domain. Please try again." for a domain beginning with ".").
AccountLoginAttempt LoginToAccountService(const CStr& domain, const CStr& userName, const CStr& password,
                                          const CStr& proxyUrl);

class BadUserAccountModel {
 public:
  // Fetches the active configuration (failures reach the caller).
  BadUserAccountModel(IZVManager& manager, IUserPrompter& prompter);
  ~BadUserAccountModel();
  BadUserAccountModel(const BadUserAccountModel&) = delete;
  BadUserAccountModel& operator=(const BadUserAccountModel&) = delete;

  // The fields as typed: both trimmed; false after "Missing Information"
  // when either is then empty (no login is to be tried).
  bool TakeFields(const CStr& email, const CStr& password);
  const CStr& Domain() const { return domain_; }
  const CStr& Email() const { return email_; }
  const CStr& Password() const { return password_; }

  // After a successful login: the login account and the sub-account flag
  // into the copy (each only when it changes), handed to the service and
  // saved. The service takes the copy at the call, also when it fails;
  // failures reach the caller.
  void Save(bool subAccountFlag);
  bool HoldsConfiguration() const { return config_ != nullptr; }

 private:
  IZVManager& manager_;
  IUserPrompter& prompter_;
  std::unique_ptr<GlobalConfig> config_;  // null once handed to the service
  CStr domain_;                           // always empty for a login
  CStr email_;
  CStr password_;
};

#endif  // ZORVIK_MONITOR_MODEL_BADUSERACCOUNTMODEL_H
