#include "monitor/model/SetupAccountModel.h"

#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/model/AmazonAccountModel.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "net/ZVWebServices.h"

namespace {

constexpr const char* kWhiteSpace = " \t\r\n";

CStr Trimmed(const CStr& text) {
  CStr trimmed(text);
  trimmed.TrimLeft(kWhiteSpace);
  trimmed.TrimRight(kWhiteSpace);
  return trimmed;
}

constexpr const char* kKeyMissingText =
    "Do you want to continue without entering Amazon S3 credentials?\n\nIf you wish to add Amazon S3 credentials "
    "in the future you can do so with the Zorvik Server Dazived Account panel.";
constexpr const char* kKeyVerificationText =
    "Unable to verify your Amazon S3 credentials.  Please clear both fields in order to continue without "
    "configuring a personal Amazon S3 account.";

}  // namespace

CStr AmazonAccountLabel(const FoundAwsAccountInfo& info) {
  return CStrFormat("%!: %!", info.nickname, info.accessKey);
}

void TakeAmazonKeyFields(const AmazonKeyFields& fields, ConfigAmazonAccount& account) {
  const bool typed = !fields.hasSelection || fields.comboText != fields.selectedLabel.c_str() || fields.selected == nullptr;
  if (typed) {
    account.nickname.SetValue(CStr(kDefaultAmazonNickname));
    account.accessKey.SetValue(Trimmed(fields.comboText));
  } else {
    account.nickname.SetValue(fields.selected->nickname.IsEmpty() ? CStr(kDefaultAmazonNickname)
                                                                  : fields.selected->nickname);
    account.accessKey.SetValue(fields.selected->accessKey);
  }
  CStr secret = Trimmed(fields.secretText);
  secret.ReplaceAll("*", "");
  if (!secret.IsEmpty()) account.secretKey.SetValue(secret);
}

bool LeaveAmazonAccountPage(ZVMSetupWizard& wizard, const ConfigAmazonAccount& account,
                            std::unique_ptr<ZVException>& searchFailure) {
  searchFailure.reset();
  WizardBucket* current = wizard.currentBucket;
  current->accessKey = CStr();
  const CStr accessKey = account.accessKey.GetValue();
  if (accessKey.IsEmpty() || account.secretKey.IsEmpty()) {
    return wizard.GetPrompter().ShowMessage(kKeyMissingText, "Key missing", PromptButtons::OkCancel,
                                            PromptIcon::Question) == PromptAnswer::Ok;
  }
  if (!wizard.manager->CheckAmazonS3Credentials(accessKey.c_str(), account.secretKey.GetValue().c_str())) {
    wizard.GetPrompter().ShowMessage(kKeyVerificationText, "Key Verification Error", PromptButtons::Ok,
                                     PromptIcon::Error);
    return false;
  }
  try {
    std::unique_ptr<GlobalConfig> configuration(wizard.manager->GetActiveConfiguration());
    auto& accounts = configuration->amazonAccounts;
    for (ConfigAmazonAccount* entry = accounts.GetHead(); entry != nullptr;) {
      ConfigAmazonAccount* next = accounts.Next(entry);
      if (entry->accessKey.GetValue() == accessKey.c_str()) {
        accounts.Remove(entry);
        delete entry;
      }
      entry = next;
    }
    accounts.Append(new ConfigAmazonAccount(account, true));
    accounts.MarkModified();
    wizard.manager->Reconfigure(configuration.release());
    current->accessKey = accessKey;
    current->accountType = 0;
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "AmazonAccountPage::OnWizardPageChanging");
    wizard.Report(e, "Error while adding Amazon acount to configuration");
    return false;
  }
  wizard.DropFoundBuckets();
  wizard.FindExistingBuckets(&searchFailure);
  return searchFailure == nullptr;
}

CStr AmazonKeyErrorText(const ZVException& e) {
  if (e.GetCode() != ZVCode::xHTTPBadResult) return ZVException::GetSummary(e);
  const CStr& server = e.GetServerCode();
  if (server == "NotSignedUp") {
    return "You are not signed up for S3 or your billing information is incorrect or expired.\nUse the links below "
           "to verify your account signup and billing information.";
  }
  if (server == "InvalidAccessKeyId") {
    return "The Access Key ID you entered is not valid.\nWe recommend you copy and paste the key from the Amazon "
           "site to avoid errors.";
  }
  if (server == "SignatureDoesNotMatch") {
    return "The Secret Key you entered is not valid.\nWe recommend you copy and paste the key from the Amazon site "
           "to avoid errors.";
  }
  return CStrFormat("Amazon S3 returned an error while trying to access your account (%d)\n%! - %!",
                    e.GetResultCode(), server, e.GetServerMessage());
}

bool LeaveZorvikAccountPage(ZVMSetupWizard& wizard, const CStr& typedEmail, const CStr& typedPassword,
                            const SetupLogin& login, std::unique_ptr<ZVException>& failure) {
  failure.reset();
  if (typedEmail.IsEmpty() || typedPassword.IsEmpty()) {
    wizard.GetPrompter().ShowMessage("Please fill in all account information.", "Missing Information",
                                     PromptButtons::Ok, PromptIcon::Error);
    return false;
  }
  IWizardFeedback& feedback = wizard.GetFeedback();
  feedback.BeginProgress("Checking Account Information", "Checking your account information...");
  feedback.SetProgress(20);
  try {
    wizard.DropFoundBuckets();
    std::unique_ptr<GlobalConfig> configuration(wizard.manager->GetActiveConfiguration());
    configuration->loginAccount.userName.SetValue(login.email);
    configuration->loginAccount.password.SetValue(login.password);
    configuration->loginAccount.domain.SetValue(login.domain);
    wizard.manager->Reconfigure(configuration.release());
    feedback.SetProgress(50);
    wizard.manager->Login(true);
    wizard.manager->Startup();
    feedback.SetProgress(80);
    wizard.PostLogin();
    feedback.SetProgress(100);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZorvikAccountPage::OnWizardPageChanging");
    failure = std::make_unique<ZVException>(e);
  }
  feedback.EndProgress();
  return failure == nullptr;
}

SetupLoginErrorText MakeSetupLoginErrorText(const ZVException& e, const CStr& billingContact) {
  SetupLoginErrorText result;
  if (e.GetCode() == ZVCode::xBindSocketFailed) {
    result.text = CStrFormat(
        "Zorvik Server Dazived was unable to open the necessary network connections.  If you are running any "
        "other copies of this software, please close them and try again.\n\n%!",
        ZVException::GetSummary(e));
    result.showResetLink = false;
  } else if (e.GetCode() == ZVCode::xAccountLoginFailed) {
    result.text = CStrFormat("Error logging in to your account (%!): %!.\n\n", e.GetServerCode(), e.GetServerMessage());
    result.text.Append("Please use the Reset Password link below to reset your account password. ");
    if (!billingContact.IsEmpty()) {
      result.text.Append(CStrFormat(
          "If you've forgotten your Zorvik Server Dazived account e-mail address contact %!.\n\n", billingContact));
    }
  } else {
    result.text = ZVException::GetSummary(e);
  }
  return result;
}
