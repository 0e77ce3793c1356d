#include "monitor/model/BadUserAccountModel.h"

#include <ctime>
#include <memory>

#include "config/ConfigProxyServer.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "manager/IZVManager.h"
#include "monitor/model/IUserPrompter.h"
#include "net/ZVWebServices.h"

namespace {

constexpr const char* kBlanks = " \t\r\n";

CStr Trimmed(const CStr& text) {
  CStr trimmed = text;
  trimmed.TrimLeft(kBlanks);
  trimmed.TrimRight(kBlanks);
  return trimmed;
}

}  // namespace

AccountLoginAttempt LoginToAccountService(const CStr& domain, const CStr& userName, const CStr& password,
                                          const CStr& proxyUrl) {
  const char* defaultMessage = domain.View().substr(0, 1) == "."
                                   ? "Incorrect username, password, or domain. Please try again."
                                   : "The username or password was incorrect. Please try again.";
  ZVLoginRequest request;
  request.domain = domain;
  request.userName = userName;
  request.password = password;
  ConfigProxyServer proxy("proxyServer");
  if (!proxyUrl.IsEmpty()) {
    proxy.SetProxyURL(proxyUrl);
    request.proxy = &proxy;
  }
  request.timestamp = static_cast<int64_t>(std::time(nullptr));
  ZVLoginReply reply;
  CStr errorText(defaultMessage);
  std::unique_ptr<ZVException> failure;
  AccountLoginAttempt attempt;
  attempt.ticket = ZVWebServices::GetLoginTicket(request, reply, nullptr, &errorText, &failure);
  if (attempt.ticket.IsEmpty()) {
    attempt.errorMessage = failure != nullptr && !failure->GetServerMessage().IsEmpty() ? failure->GetServerMessage()
                                                                                         : CStr(defaultMessage);
  } else {
    attempt.subAccount = reply.isSubAccount;
  }
  return attempt;
}

BadUserAccountModel::BadUserAccountModel(IZVManager& manager, IUserPrompter& prompter)
    : manager_(manager), prompter_(prompter), config_(manager.GetActiveConfiguration()) {}

BadUserAccountModel::~BadUserAccountModel() = default;

bool BadUserAccountModel::TakeFields(const CStr& email, const CStr& password) {
  domain_.Empty();
  email_ = Trimmed(email);
  password_ = Trimmed(password);
  if (email_.IsEmpty() || password_.IsEmpty()) {
    prompter_.ShowMessage("Please enter both your email address and password.", "Missing Information",
                          PromptButtons::Ok, PromptIcon::Error);
    return false;
  }
  return true;
}

void BadUserAccountModel::Save(bool subAccountFlag) {
  if (config_ == nullptr) return;  // already handed over
  config_->loginAccount.userName.SetValue(email_);
  config_->loginAccount.password.SetValue(password_);
  config_->loginAccount.domain.SetValue(domain_);
  config_->subAccountFlag.SetValue(subAccountFlag);
  manager_.SetConfig(config_.release());
  manager_.SaveConfig(2);
}
