#include "monitor/model/ConfigPasswordLock.h"

#include <chrono>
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

namespace {

int64_t LockSteadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CStr NotCheckedText(int64_t secondsLeft) {
  return CStrFormat("The service checks the password in %lld seconds: other password attempts on it go first. "
                    "The password is sent again by itself then.",
                    static_cast<long long>(secondsLeft));
}

}  // namespace

LockAnswer VerifyWhenChecked(IConfigPasswordCheck& check, const CStr& typed, const CStr& userName,
                             IUserPrompter& prompter, const LockClock& clock) {
  const auto now = [&clock] { return clock ? clock() : LockSteadyMilliseconds(); };
  int32_t wait = 0;
  try {
    return check.Verify(typed, userName) ? LockAnswer::Right : LockAnswer::Wrong;
  } catch (ZVException& e) {
    wait = ZVHelloProof::NotCheckedWait(e);
    if (wait < 0) throw;
  }
  // Not a wrong password: the service has not checked it yet. One notice
  // counts the wait down; the text goes again when it is over, in the same
  // notice while the service keeps asking to wait. A failure of a later try
  // is kept and thrown once the notice closed (not through the toolkit's
  // event loop).
  int64_t due = now() + int64_t{wait} * 1000;
  std::optional<bool> right;
  std::optional<ZVException> failure;
  const bool ended = prompter.ShowWaitNotice(NotCheckedText(wait), kNotCheckedTitle, [&]() -> std::optional<CStr> {
    const int64_t left = due - now();
    if (left > 0) return NotCheckedText((left + 999) / 1000);
    try {
      right = check.Verify(typed, userName);
      return std::nullopt;
    } catch (ZVException& e) {
      const int32_t again = ZVHelloProof::NotCheckedWait(e);
      if (again < 0) {
        failure = e;
        return std::nullopt;
      }
      due = now() + int64_t{again} * 1000;
      return NotCheckedText(again);
    }
  });
  if (failure.has_value()) throw *failure;
  if (!ended || !right.has_value()) return LockAnswer::Cancelled;
  return *right ? LockAnswer::Right : LockAnswer::Wrong;
}

bool PassConfigurationLock(const GlobalConfig& copy, IConfigPasswordCheck& check, IUserPrompter& prompter,
                           const LockClock& clock) {
  if ((copy.GetSecurityFlags() & kSecurityConfigurePassword) == 0) return true;
  if (!check.IsRequired()) return true;
  const CStr userName = copy.loginAccount.userName.GetValue();
  for (;;) {
    std::optional<CStr> typed = prompter.AskText("Please enter your Zorvik Server Dazived account password.",
                                                 "Password required to configure", CStr(), true);
    if (!typed.has_value()) return false;
    const LockAnswer answer = VerifyWhenChecked(check, *typed, userName, prompter, clock);
    typed.reset();
    if (answer == LockAnswer::Right) return true;
    if (answer == LockAnswer::Wrong) {
      prompter.ShowMessage(kLockPasswordIncorrectText, kLockPasswordIncorrectTitle, PromptButtons::Ok,
                           PromptIcon::Error);
    }
  }
}
