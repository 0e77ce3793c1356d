#include "monitor/model/ZVMGatewayLoginModel.h"

#include <openssl/crypto.h>

#include "core/ZorvikHash.h"
#include "monitor/model/GenericConfiguration.h"
#include "service/ZVHelloProof.h"

namespace {

CStr TrimmedField(const CStr& text) {
  CStr result(text);
  result.TrimLeft();
  result.TrimRight();
  return result;
}

}  // namespace

void ZVMGatewayLogin::Forget() {
  // Every copy of the login forgets its own; a rep shared with another copy
  // is left to that copy.
  const uint32_t length = password.Length();
  if (length != 0) {
    char* buffer = password.Reserve(length);
    OPENSSL_cleanse(buffer, length);
    password.ReleaseBuffer(0);
  }
  password.Empty();
}

ZVMRememberedLogin LoadRememberedLogin(const GenericConfiguration& settings) {
  ZVMRememberedLogin remembered;
  remembered.userName = settings.GetString(kGatewayUserNameKey);
  remembered.remember = !remembered.userName.IsEmpty();
  return remembered;
}

ZVMGatewayLogin CollectLogin(const CStr& userNameField, const CStr& passwordField, bool remember,
                             GenericConfiguration& settings) {
  ZVMGatewayLogin login;
  login.userName = TrimmedField(userNameField);
  login.password = TrimmedField(passwordField);
  settings.SetString(kGatewayUserNameKey, remember ? login.userName.c_str() : "");
  return login;
}

CStr GatewayServiceKey(const ZVMGatewayLogin& login, const CStr& account) {
  if (account.IsEmpty() || CompareStringNoCase(account.c_str(), login.userName.c_str()) != 0) {
    ZV_THROW(xFailed, "%s", kAnotherAccountMessage);
  }
  return ZVHelloProof::AccountServiceKey(login.password.c_str(), account.c_str());
}

ZVMGatewayConnectRetry::Outcome ZVMGatewayConnectRetry::Connect(const Attempt& attempt, const Sleep& sleep,
                                                                std::vector<ZVMGatewayChannelRef>& channels) {
  for (int32_t number = 1;; ++number) {
    try {
      channels = attempt();
      connectFailureReported_.store(false);
      return Outcome::kConnected;
    } catch (ZVException& e) {
      if (number < kAttempts) {
        sleep(kRetryPauseMs);
        continue;
      }
      e.AddStackFrame(__FILE__, __LINE__, "ZVMGatewayConnector::ConnectGateway");
      lastFailure_ = std::make_unique<ZVException>(e);
      if (connectFailureReported_.exchange(true)) return Outcome::kFailedQuietly;
      return Outcome::kFailedReport;
    }
  }
}
