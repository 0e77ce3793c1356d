#include "monitor/model/AmazonAccountModel.h"

#include "config/ConfigAmazonAccount.h"
#include "config/ConfigProxyServer.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "net/ZVWebServices.h"

namespace {

constexpr const char* kLoadOrigin = "AddModifyAmazonAccountDialog::TransferDataToWindow";
constexpr const char* kStoreOrigin = "AddModifyAmazonAccountDialog::TransferDataFromWindow";

class ZVAwsAccountWebService : public IAwsAccountWebService {
 public:
  std::unique_ptr<FoundAwsAccountInfoList> GetAwsAccounts(const CStr& ticket, const CStr& proxyUrl) override {
    return ZVWebServices::GetAwsAccounts(ticket, proxyUrl.IsEmpty() ? nullptr : proxyUrl.c_str());
  }
  void AddUpdateAwsAccount(const CStr& ticket, const CStr& nickname, const CStr& accessKey, const CStr* secretKey,
                           const CStr& proxyUrl) override {
    ConfigProxyServer proxy("proxyServer");
    proxy.SetProxyURL(proxyUrl);
    ZVWebServices::AddUpdateAwsAccount(ticket, nickname, accessKey, secretKey, proxyUrl.IsEmpty() ? nullptr : &proxy);
  }
};

}  // namespace

CStr WebServicesPageUrl(const char* pathAndQuery) {
  return CStrFormat("https://%s%s", ZVWebServices::GetAccountServiceHost().c_str(), pathAndQuery);
}

AmazonAccountModel::AmazonAccountModel(IZVManager& manager, ConfigAmazonAccount* account,
                                       AmazonAccountWebAccess web, RepairErrorReporter reporter)
    : manager_(manager), changed_(account), web_(std::move(web)), reporter_(std::move(reporter)) {}

AmazonAccountModel::~AmazonAccountModel() = default;

ConfigAmazonAccount* AmazonAccountModel::GetAccount() const {
  return changed_ != nullptr ? changed_ : added_.get();
}

ConfigAmazonAccount* AmazonAccountModel::TakeAccount() {
  return IsChangeMode() ? changed_ : added_.release();
}

IAwsAccountWebService& AmazonAccountModel::WebService() {
  static ZVAwsAccountWebService real;
  return web_.service != nullptr ? *web_.service : real;
}

bool AmazonAccountModel::Load(bool& webAccess) {
  webAccess = false;
  webAccessAtStart_ = false;
  if (!IsChangeMode() || !CanChangeWebAccess()) return true;
  try {
    std::unique_ptr<FoundAwsAccountInfoList> accounts = WebService().GetAwsAccounts(web_.loginTicket, web_.proxyUrl);
    for (FoundAwsAccountInfo* info = accounts != nullptr ? accounts->GetHead() : nullptr; info != nullptr;
         info = accounts->Next(info)) {
      if (info->accessKey == changed_->accessKey.GetValue()) {
        webAccess = info->hasSecretKey;
        break;
      }
    }
  } catch (ZVException& e) {
    ReportRepairFailure(e, kLoadOrigin, "Error retrieving account information", reporter_);
    return false;
  }
  webAccessAtStart_ = webAccess;
  return true;
}

bool AmazonAccountModel::CheckKeys(const CStr& accessKey, const CStr& secretKey, CStr& errorLine) {
  try {
    if (manager_.CheckAmazonS3Credentials(accessKey.c_str(), secretKey.c_str())) return true;
    errorLine = "Invalid credentials.";
  } catch (ZVException& e) {
    ReportRepairFailure(e, kStoreOrigin, "Error while verifying Amazon S3 keys.", reporter_);
  }
  return false;
}

CStr AmazonAccountModel::FindDuplicate(const CStr& nickname, const CStr& accessKey) {
  std::unique_ptr<GlobalConfig> active(manager_.GetActiveConfiguration());
  if (active == nullptr) return CStr();
  for (const ConfigAmazonAccount* other = active->amazonAccounts.GetHead(); other != nullptr; other = other->next) {
    const bool sameNickname = other->nickname.GetValue() == nickname;
    const bool sameAccessKey = other->accessKey.GetValue() == accessKey;
    if (IsChangeMode()) {
      if (sameNickname && !sameAccessKey) return CStr("There is already an account with that nickname.");
    } else if (sameNickname) {
      return CStr("There is already an account with that nickname.");
    } else if (sameAccessKey) {
      return CStr("The account with that access key is already configured.");
    }
  }
  return CStr();
}

void AmazonAccountModel::UpdateWebAccess(bool webAccess, bool keyTyped, const CStr& oldNickname) {
  if (!CanChangeWebAccess()) return;
  const ConfigAmazonAccount& account = *GetAccount();
  // Ticked and nothing new to tell: the account service keeps what it has.
  if (webAccess && !keyTyped && IsChangeMode() && account.nickname.GetValue() == oldNickname) return;
  const CStr none;
  try {
    WebService().AddUpdateAwsAccount(web_.loginTicket, account.nickname.GetValue(), account.accessKey.GetValue(),
                                     webAccess ? &account.secretKey.GetValue() : &none, web_.proxyUrl);
  } catch (ZVException& e) {
    // The account is stored all the same; only the trace hears of it.
    e.AddStackFrame(__FILE__, __LINE__, kStoreOrigin);
    if (zorvikDebugLevel.load(std::memory_order_relaxed) > 2) {
      std::lock_guard<std::recursive_mutex> hold(ZorvikTraceLock());
      ReportException(2, e, "%s", "Error updating web service");
    }
  }
}

bool AmazonAccountModel::Store(const AmazonAccountForm& form, CStr& errorLine) {
  errorLine.Empty();
  const CStr nickname = form.nickname.IsEmpty() ? CStr(kDefaultAmazonNickname) : form.nickname;
  const bool keyTyped = !IsChangeMode() || !form.secretKey.IsEmpty();
  const CStr accessKey = IsChangeMode() ? changed_->accessKey.GetValue() : form.accessKey;
  if (IsChangeMode() && !keyTyped && form.webAccess && CanChangeWebAccess() &&
      (!webAccessAtStart_ || nickname != changed_->nickname.GetValue())) {
    // The account service would need the key, and the monitor has none.
    errorLine = "Enter the secret key to enable secure web access.";
    return false;
  }
  if (keyTyped && !CheckKeys(accessKey, form.secretKey, errorLine)) return false;
  try {
    errorLine = FindDuplicate(nickname, accessKey);
    if (!errorLine.IsEmpty()) return false;
    const CStr oldNickname = IsChangeMode() ? changed_->nickname.GetValue() : CStr();
    if (IsChangeMode()) {
      changed_->nickname.SetValue(nickname);
      if (keyTyped) changed_->secretKey.SetValue(form.secretKey);
    } else {
      added_.reset(ConfigAmazonAccount::Create(nickname, accessKey, form.secretKey));
    }
    UpdateWebAccess(form.webAccess, keyTyped, oldNickname);
  } catch (ZVException& e) {
    ReportRepairFailure(e, kStoreOrigin, "Error while configuring new Amazon S3 account.", reporter_);
    return false;
  }
  return true;
}
