// The storage-account dialog without its window: adds an Amazon S3 account
// (nickname, access key, secret key) or changes the nickname and secret key
// of one already configured, after the service checked the keys with the
// storage; refuses a duplicate nickname or access key of the service's
// active configuration; and tells the maker's account service whether the
// account may be used for secure web access (the account service then keeps
// the secret key).
//
// Secrets: the service sends storage secrets and its login ticket blank, so
// the web calls use the monitor's own ticket from its gateway login. Without
// one (a direct local link) web access cannot be changed and no web call is
// made. The secret key reaches the account service only inside its HTTPS
// query (ZVWebServices) and is never traced.
//
// In change mode a secret key is known only when the person typed a new one
// ("Change"); otherwise the account's blank key stays as it is, unmodified,
// which the service takes as "keep the stored key", and the keys are not
// checked again.
// GUI thread only; the manager and web calls block until they return.
#ifndef ZORVIK_MONITOR_MODEL_AMAZONACCOUNTMODEL_H
#define ZORVIK_MONITOR_MODEL_AMAZONACCOUNTMODEL_H

#include <memory>

#include "core/CStr.h"
#include "monitor/model/RepairDialogResults.h"

class ConfigAmazonAccount;
class FoundAwsAccountInfoList;
class IZVManager;

inline constexpr const char* kDefaultAmazonNickname = "My Amazon S3 Account";
// The page with the keys, on the maker's web-services site.
inline constexpr const char* kAmazonKeysPagePath = "/redir.ashx?urlindex=2";

// The account service's storage-account calls (ZVWebServices by default).
class IAwsAccountWebService {
 public:
  virtual ~IAwsAccountWebService() = default;
  virtual std::unique_ptr<FoundAwsAccountInfoList> GetAwsAccounts(const CStr& ticket, const CStr& proxyUrl) = 0;
  // secretKey null sends none.
  virtual void AddUpdateAwsAccount(const CStr& ticket, const CStr& nickname, const CStr& accessKey,
                                   const CStr* secretKey, const CStr& proxyUrl) = 0;
};

// How the dialog reaches the account service: the monitor's login ticket
// (empty: none), its proxy, and the calls (null: ZVWebServices).
struct AmazonAccountWebAccess {
  CStr loginTicket;
  CStr proxyUrl;
  IAwsAccountWebService* service = nullptr;
};

// A page of the maker's web-services site: https on the account-service host.
CStr WebServicesPageUrl(const char* pathAndQuery);

// What the dialog's fields hold (UTF-8, as typed).
struct AmazonAccountForm {
  CStr nickname;
  CStr accessKey;  // add mode only
  CStr secretKey;  // change mode: empty unless "Change" was used
  bool webAccess = false;
};

class AmazonAccountModel {
 public:
  // account: the account to change (the caller's, changed in place), or
  // null to add one. reporter: how service and web failures are shown.
  AmazonAccountModel(IZVManager& manager, ConfigAmazonAccount* account, AmazonAccountWebAccess web,
                     RepairErrorReporter reporter);
  ~AmazonAccountModel();

  bool IsChangeMode() const { return changed_ != nullptr; }
  // Whether web access can be changed here (the monitor has a ticket).
  bool CanChangeWebAccess() const { return !web_.loginTicket.IsEmpty(); }

  // When the window is shown: in change mode, whether the account service
  // keeps this account's secret key (false without a ticket). A failure is
  // reported ("Error retrieving account information") and answers false.
  bool Load(bool& webAccess);
  // On OK. false keeps the dialog open: errorLine holds the text for the red
  // line (empty when the failure was reported instead).
  bool Store(const AmazonAccountForm& form, CStr& errorLine);

  // The account: the one changed, or the new one after a successful Store
  // in add mode (null before).
  ConfigAmazonAccount* GetAccount() const;
  // Add mode: hands the new account over to the caller (null before a
  // successful Store; an account not taken dies with the model). Change
  // mode: the changed account, still the caller's.
  ConfigAmazonAccount* TakeAccount();

 private:
  bool CheckKeys(const CStr& accessKey, const CStr& secretKey, CStr& errorLine);
  // The duplicate text for nickname and accessKey in the service's active
  // configuration; empty when there is none.
  CStr FindDuplicate(const CStr& nickname, const CStr& accessKey);
  void UpdateWebAccess(bool webAccess, bool keyTyped, const CStr& oldNickname);
  IAwsAccountWebService& WebService();

  IZVManager& manager_;
  ConfigAmazonAccount* changed_;
  std::unique_ptr<ConfigAmazonAccount> added_;
  AmazonAccountWebAccess web_;
  RepairErrorReporter reporter_;
  // What Load found: the account service keeps the key.
  bool webAccessAtStart_ = false;
};

#endif  // ZORVIK_MONITOR_MODEL_AMAZONACCOUNTMODEL_H
