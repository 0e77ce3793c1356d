#include "monitor/model/ConfigPasswordLock.h"

#include <optional>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "core/ZXRValue.h"
#include "monitor/model/IUserPrompter.h"
#include "service/ZVHelloProof.h"

namespace {

bool BoolReply(const ZXRMethodResponse& response, const char* name) {
  return response.ContainsParam(name) && ZXRValue::BoolFromValueXml(response.GetElementForParamByName(name));
}

}  // namespace

bool ServiceConfigPasswordCheck::IsRequired() {
  ZXRMethodCall call("CheckConfigPassword");
  call.Finish();
  ZXRMethodResponse response;
  GetTransport()->Perform(call, response, ZXRTransport::kDefaultTimeout);
  return BoolReply(response, "required");
}

bool ServiceConfigPasswordCheck::Verify(const CStr& typed, const CStr& userName) {
  // The lock's own exchange: the account password alone.
  ZVHelloProof::MonitorExchange exchange(ZVHelloProof::Purpose::Configure);
  ZXRMethodCall nonceCall("GetHelloNonce");
  exchange.AddRequest(nonceCall);
  nonceCall.Finish();
  ZXRMethodResponse nonceReply;
  GetTransport()->Perform(nonceCall, nonceReply, ZXRTransport::kDefaultTimeout);
  exchange.ReadAnswer(nonceReply);
  // The answer names the account whose password the lock asks for (the
  // monitor may hold no settings, as when the service's manager has none
  // loaded).
  const CStr account = exchange.GetAccount().IsEmpty() ? userName : exchange.GetAccount();
  const ZVHelloProof::Verifier verifier = ZVHelloProof::MakeVerifier(typed.c_str(), account.c_str());
  exchange.Answer(CStr(), &verifier);
  ZXRMethodCall call("CheckConfigPassword");
  exchange.AddConfirmation(call);
  call.Finish();
  ZXRMethodResponse response;
  GetTransport()->Perform(call, response, ZXRTransport::kDefaultTimeout);
  if (!BoolReply(response, "verified")) return false;
  if (!exchange.ServiceConfirmed(response)) ZVHelloProof::ThrowServiceNotProved();
  return true;
}

bool VerifyWhenChecked(IConfigPasswordCheck& check, const CStr& typed, const CStr& userName,
                       IUserPrompter& prompter) {
  for (;;) {
    try {
      return check.Verify(typed, userName);
    } catch (ZVException& e) {
      // Not a wrong password: the service has not checked it yet. Say so
      // and ask again with the same text.
      const int32_t seconds = ZVHelloProof::NotCheckedWait(e);
      if (seconds < 0) throw;
      prompter.ShowMessage(CStrFormat("The service checks the password in %d seconds: other password attempts on "
                                      "it go first. It is asked again when you close this message.",
                                      seconds),
                           "Password not checked yet", PromptButtons::Ok, PromptIcon::Information);
    }
  }
}

bool PassConfigurationLock(const GlobalConfig& copy, IConfigPasswordCheck& check, IUserPrompter& prompter) {
  if ((copy.GetSecurityFlags() & kSecurityConfigurePassword) == 0) return true;
  if (!check.IsRequired()) return true;
  const CStr userName = copy.loginAccount.userName.GetValue();
  for (;;) {
    std::optional<CStr> typed = prompter.AskText("Please enter your Zorvik Server Dazived account password.",
                                                 "Password required to configure", CStr(), true);
    if (!typed.has_value()) return false;
    const bool right = VerifyWhenChecked(check, *typed, userName, prompter);
    typed.reset();
    if (right) return true;
    prompter.ShowMessage(kLockPasswordIncorrectText, kLockPasswordIncorrectTitle, PromptButtons::Ok, PromptIcon::Error);
  }
}
