#include "net/ZVWebServices.h"

#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "config/ConfigProxyServer.h"
#include "core/ECCKeyManager.h"
#include "core/ZVActivityID.h"
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/ZorvikHTTP.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

constexpr int32_t kProductID = 19;
constexpr int32_t kVersionID = 97;
constexpr int32_t kPlatformID = 1;
constexpr int32_t kMaxCutLegacyKeys = 19;

struct WebServiceSettings {
  std::mutex lock;
  CStr accountServiceHost = ZVWebServices::kDefaultAccountServiceHost;
  CStr managedStorageHost = ZVWebServices::kDefaultManagedStorageHost;
  CStr managedStorageHostCloudFiles = ZVWebServices::kDefaultManagedStorageHostCloudFiles;
  CStr supportSiteHost = ZVWebServices::kDefaultSupportSiteHost;
  std::function<void(uint32_t)> retrySleep = [](uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
};

WebServiceSettings& TheWebServiceSettings() {
  static WebServiceSettings settings;
  return settings;
}

std::atomic<uint32_t> loginErrorActivityID{0};

// A query value: every byte but letters, digits and "-_.!~*'()" as %xx.
CStr Encode(const CStr& value) { return URLEncode(value.c_str(), true, true); }

std::function<void(uint32_t)> RetrySleep() {
  std::lock_guard<std::mutex> hold(TheWebServiceSettings().lock);
  return TheWebServiceSettings().retrySleep;
}

// One GET of the account service for the operation named function, by a
// client of its own (standard user agent, no transfer trace, the caller's
// proxy; proxyURL may be null). A transport failure is tried again, 1 s
// later, until attempts were made; the last one is thrown with function's
// frame. With checkStatus a status outside 2xx is 9 "xHTTPBadResult"
// without text, raised in function.
ZorvikHTTPResult Call(const char* function, const CStr& path, const char* proxyURL, int32_t attempts = 1,
                      bool checkStatus = true) {
  ZorvikHTTP http;
  http.verboseTrace = false;
  if (proxyURL != nullptr) http.SetProxyURL(proxyURL);
  const CStr host = ZVWebServices::GetAccountServiceHost();
  ZorvikHTTPResult result;
  for (int32_t attempt = 1;; ++attempt) {
    try {
      http.MakeRequest(result, true, ZorvikHTTP::kGet, host.c_str(), path.c_str(), nullptr, ZVWebServices::kTimeout);
      break;
    } catch (ZVException& e) {
      if (attempt >= attempts) {
        e.AddStackFrame(__FILE__, __LINE__, function);
        throw ZVException(e);
      }
      RetrySleep()(ZVWebServices::kBucketListPauseMs);
    }
  }
  if (checkStatus && !IsHTTPSuccess(result.status)) {
    // The address without its query, which may carry the password.
    const std::string_view resource = path.View().substr(0, path.View().find('?'));
    const CStr address = CStrFormat("https://%!%s", host, std::string(resource).c_str());
    throw ZVException::FromServerResponse(ZVCode::xHTTPBadResult, __FILE__, __LINE__, function, "xHTTPBadResult",
                                          address.c_str(), result.status, result.headers, result.body);
  }
  return result;
}

CStr ProxyURLOf(const ConfigProxyServer* proxy) { return proxy == nullptr ? CStr() : proxy->GetProxyURL(); }

CStr ReplyTextAt(const ZXMLDocument& document, const char* path) {
  const ZXMLElement* element = document.FindElement(nullptr, path);
  return element == nullptr ? CStr() : element->GetText();
}

CStr ChildText(const ZXMLElement& parent, const char* name) {
  const ZXMLElement* child = parent.FindChild(name);
  return child == nullptr ? CStr() : child->GetText();
}

// The decimal number of a child; fallback when the child is absent.
int64_t ChildNumber(const ZXMLElement& parent, const char* name, int64_t fallback) {
  const ZXMLElement* child = parent.FindChild(name);
  return child == nullptr ? fallback : std::strtoll(child->GetTextData(), nullptr, 10);
}

// The comma-separated keys: empty pieces dropped, at most 19 cut; whatever
// follows the 19th piece stays whole.
void SplitLegacyKeys(const CStr& text, ZorvikStringArray& keys) {
  const char* p = text.c_str();
  for (int32_t cut = 0; cut < kMaxCutLegacyKeys; ++cut) {
    while (*p == ',') ++p;
    if (*p == 0) return;
    const char* end = std::strchr(p, ',');
    if (end == nullptr) {
      keys.Add(p);
      return;
    }
    keys.Add(CStr(p, static_cast<size_t>(end - p), 0));
    p = end + 1;
  }
  if (*p != 0) keys.Add(p);
}

int32_t AccountTypeFromText(const CStr& text) {
  if (std::strcmp(text.c_str(), "s3personal") == 0) return 0;
  if (std::strcmp(text.c_str(), "s3shared") == 0) return 1;
  if (std::strcmp(text.c_str(), "cloudfiles") == 0) return 2;
  return -1;
}

void ClearOutstandingLoginError() {
  const uint32_t id = loginErrorActivityID.exchange(0);
  if (id == 0) return;
  ZorvikManagerEvents* events = ZorvikProcessSinks::CurrentEvents();
  if (events != nullptr) events->OnClearException(id);
}

uint32_t TakeLoginErrorActivityID() {
  uint32_t id = loginErrorActivityID.load();
  if (id != 0) return id;
  const uint32_t fresh = static_cast<uint32_t>(NextActivityID());
  return loginErrorActivityID.compare_exchange_strong(id, fresh) ? fresh : id;
}

}  // namespace

// --- settings ---------------------------------------------------------------------------

void ZVWebServices::SetAccountServiceHost(const CStr& host) {
  std::lock_guard<std::mutex> hold(TheWebServiceSettings().lock);
  TheWebServiceSettings().accountServiceHost = host;
}

CStr ZVWebServices::GetAccountServiceHost() {
  std::lock_guard<std::mutex> hold(TheWebServiceSettings().lock);
  return TheWebServiceSettings().accountServiceHost;
}

void ZVWebServices::SetSupportSiteHost(const CStr& host) {
  std::lock_guard<std::mutex> hold(TheWebServiceSettings().lock);
  TheWebServiceSettings().supportSiteHost = host;
}

CStr ZVWebServices::GetSupportSiteHost() {
  std::lock_guard<std::mutex> hold(TheWebServiceSettings().lock);
  return TheWebServiceSettings().supportSiteHost;
}

void ZVWebServices::SetDefaultManagedStorageHosts(const CStr& s3Host, const CStr& cloudFilesHost) {
  std::lock_guard<std::mutex> hold(TheWebServiceSettings().lock);
  TheWebServiceSettings().managedStorageHost = s3Host;
  TheWebServiceSettings().managedStorageHostCloudFiles = cloudFilesHost;
}

CStr ZVWebServices::GetDefaultManagedStorageHost(int32_t accountType) {
  std::lock_guard<std::mutex> hold(TheWebServiceSettings().lock);
  return accountType == 2 ? TheWebServiceSettings().managedStorageHostCloudFiles : TheWebServiceSettings().managedStorageHost;
}

void ZVWebServices::SetRetrySleep(std::function<void(uint32_t ms)> sleep) {
  std::lock_guard<std::mutex> hold(TheWebServiceSettings().lock);
  TheWebServiceSettings().retrySleep = std::move(sleep);
}

uint32_t ZVWebServices::GetLoginErrorActivityID() { return loginErrorActivityID.load(); }

// --- login ------------------------------------------------------------------------------

void GetLoginTicketWebService(const ZVLoginRequest& request, ZVLoginReply& reply) {
  reply = ZVLoginReply();
  if (request.userName.IsEmpty() && request.password.IsEmpty()) {
    ZV_THROW(xMissingLoginInformation,
             "Attempting to login with missing field(s): %d %d %d.  Please contact Zorvik Server Dazived Support.",
             static_cast<int32_t>(request.userName.Length()), static_cast<int32_t>(request.password.Length()), 0);
  }
  CStr keyHash;
  if (request.keyText != nullptr) MD5HexOfText(CStr(request.keyText), keyHash);
  // The password is in this path: it is handed to the client only, which
  // sends it over HTTPS and, with its transfer trace off, traces nothing of it.
  CStr path = CStrFormat("/sublogin.ashx?hostname=%!&username=%!&password=%!", Encode(request.domain),
                         Encode(request.userName), Encode(request.password));
  path.AppendFormat(
      "&timestamp=%lld&reportusage=%d&computername=%!&machineid=%!&keyhash=%!&productid=%d&versionid=%d"
      "&platformid=%d&firstuse=%d&usageflags=%lld",
      static_cast<long long>(request.timestamp), request.reportUsage ? 1 : 0, Encode(request.computerName),
      Encode(request.machineID), keyHash, kProductID, kVersionID, kPlatformID, request.firstUse ? 1 : 0,
      static_cast<long long>(request.usageFlags));
  const ZorvikHTTPResult result = Call(ZV_FUNCTION_NAME, path, ProxyURLOf(request.proxy).c_str(), 1, false);
  if (result.status == 403)
    ZV_THROW_SERVER_RESPONSE(xAccountLoginFailed, "Unable to login.", 403, result.headers, result.body);
  if (!IsHTTPSuccess(result.status))
    ZV_THROW_SERVER_RESPONSE(xHTTPBadResult, "", result.status, result.headers, result.body);
  ZXMLDocument document;
  if (document.Parse(result.body.c_str(), false) != 1) {
    ZV_THROW_SERVER_RESPONSE(xHTTPBadResult, "", result.status, result.headers, result.body);
  }
  reply.loginTicket = ReplyTextAt(document, "Success\\LoginTicket");
  reply.isSubAccount = strcasecmp(ReplyTextAt(document, "Success\\IsSubAccount").c_str(), "true") == 0;
  const ZXMLElement* userName = document.FindElement(nullptr, "Success\\Username");
  reply.accountUserName = userName != nullptr ? userName->GetText() : request.userName;
  const ZXMLElement* accountKey = document.FindElement(nullptr, "Success\\AccountKey");
  if (accountKey != nullptr) {
    reply.accountKey = accountKey->GetText();
    reply.accountKeyIsPublic = std::strcmp(accountKey->GetAttribute("type", "public"), "public") == 0;
  }
  reply.subAccountKey = ReplyTextAt(document, "Success\\SubAccountKey");
  reply.userID = std::strtoll(ReplyTextAt(document, "Success\\UserID").c_str(), nullptr, 10);
}

CStr ZVWebServices::GetLoginTicket(const ZVLoginRequest& request, ZVLoginReply& reply, ECCKeyManager* keys,
                                   CStr* errorText, std::unique_ptr<ZVException>* exception) {
  ZVLoginRequest sent = request;
  if (sent.computerName.IsEmpty()) sent.computerName = GetComputerNameUTF8();
  sent.machineID = GetMachineKey();
  try {
    GetLoginTicketWebService(sent, reply);
    if (keys != nullptr) {
      if (!reply.accountKey.IsEmpty()) {
        if (reply.accountKeyIsPublic) {
          keys->SetKey(reply.accountKey, nullptr);
        } else {
          keys->SetKey(GetECPublicKeyText(reply.accountKey), &reply.accountKey);
        }
      }
      if (!reply.subAccountKey.IsEmpty()) keys->SetKey(GetECPublicKeyText(reply.subAccountKey), &reply.subAccountKey);
    }
    ClearOutstandingLoginError();
    return reply.loginTicket;
  } catch (ZVException& e) {
    if (errorText != nullptr)
      *errorText = e.GetErrorDetails().IsEmpty() ? ZVException::GetSummary(e) : e.GetErrorDetails();
    if (exception != nullptr) exception->reset(e.Clone());
    e.SetActivityID(static_cast<int32_t>(TakeLoginErrorActivityID()));
    e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
    ZREPORT(3, 2, e, "Error attempting to log in");
    return CStr();
  }
}

// --- online disks -----------------------------------------------------------------------

std::unique_ptr<FoundBucketInfoList> ZVWebServices::GetBucketList(const CStr& loginTicket,
                                                                  const ConfigProxyServer* proxy) {
  const CStr path = CStrFormat("/bucketlist.ashx?loginticket=%!&personalaws=%d", Encode(loginTicket), 0);
  const ZorvikHTTPResult result = Call(ZV_FUNCTION_NAME, path, ProxyURLOf(proxy).c_str(), kBucketListAttempts);
  ZXMLDocument document;
  if (document.Parse(result.body.c_str(), false) != 1) {
    ZV_THROW_SERVER_RESPONSE(xXMLParseFailed, "Failed to parse get online disk list response", result.status,
                             result.headers, result.body);
  }
  const ZXMLElement* root = document.GetRoot();
  if (root == nullptr || strcasecmp(root->GetName(), "Success") != 0) ZV_THROW_PLAIN(xXMLParseFailed);
  auto list = std::make_unique<FoundBucketInfoList>();
  try {
    for (const ZXMLElement* child = root->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
      if (std::strcmp(child->GetName(), "Bucket") != 0) continue;
      std::unique_ptr<FoundBucketInfo> info = CreateBucketInfoFromXML(*child);
      if (info) list->Append(info.release());
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  return list;
}

std::unique_ptr<FoundBucketInfo> ZVWebServices::CreateBucketInfoFromXML(const ZXMLElement& bucket) {
  if (bucket.FindChild("BucketName") == nullptr || bucket.FindChild("AccessKey") == nullptr ||
      bucket.FindChild("SecretKey") == nullptr) {
    ZV_THROW(xXMLParseFailed, "%s", "Missing required element");
  }
  auto info = std::make_unique<FoundBucketInfo>();
  info->fileName = ChildText(bucket, "BucketName");
  info->accessKey = ChildText(bucket, "AccessKey");
  info->secretKey = ChildText(bucket, "SecretKey");
  const ZXMLElement* accountType = bucket.FindChild("AccountType");
  info->accountType = accountType == nullptr ? 1 : AccountTypeFromText(accountType->GetText());
  if (info->accountType < 0) return nullptr;
  info->accountNickname = ChildText(bucket, "AccountName");
  info->type = GetBucketTypeFromName(info->fileName.c_str(), info->accessKey.c_str(), info->accountType);
  info->password = ChildText(bucket, "BucketPassword");
  info->access = static_cast<int32_t>(ChildNumber(bucket, "Access", info->access));
  info->bucketID = static_cast<int32_t>(ChildNumber(bucket, "BucketID", 0));
  const ZXMLElement* legacyKeys = bucket.FindChild("LegacyDecryptionKeys");
  if (legacyKeys != nullptr) SplitLegacyKeys(legacyKeys->GetText(), info->legacyDecryptionKeys);
  info->displayName = GetDisplayNameFromBucketName(info->fileName.c_str(), info->accessKey.c_str(), info->accountType);
  info->disabledFeatures = static_cast<int32_t>(ChildNumber(bucket, "DisabledFeatures", 0));
  const ZXMLElement* plusServer = bucket.FindChild("PlusServer");
  info->plusServer = plusServer != nullptr ? plusServer->GetText() : GetDefaultManagedStorageHost(info->accountType);
  const int32_t bvv = static_cast<int32_t>(ChildNumber(bucket, "BackupVaultActionRequired", 0));
  ZV_ASSERT(0 <= bvv);
  info->backupVaultActionRequired = bvv;
  return info;
}

std::unique_ptr<FoundBucketInfo> ZVWebServices::CreateBucket(const CStr& loginTicket, const CStr& bucketName,
                                                             int32_t storageKind, int32_t location,
                                                             const ConfigProxyServer* proxy) {
  const CStr path =
      CStrFormat("/managebucket.ashx?request=createbucket&loginticket=%!&bucketname=%!&buckettype=%s&location=%s",
                 Encode(loginTicket), Encode(bucketName), storageKind == 2 ? "cloudfiles" : "s3managed",
                 location == 1 ? "eu" : "us");
  const ZorvikHTTPResult result = Call(ZV_FUNCTION_NAME, path, ProxyURLOf(proxy).c_str());
  ZXMLDocument document;
  if (document.Parse(result.body.c_str(), false) != 1 || document.GetRoot() == nullptr ||
      strcasecmp(document.GetRoot()->GetName(), "Bucket") != 0) {
    ZV_THROW_SERVER_RESPONSE(xXMLParseFailed, "Failed to parse create online disk response", result.status,
                             result.headers, result.body);
  }
  try {
    return CreateBucketInfoFromXML(*document.GetRoot());
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZVWebServices::DeleteBucket(const CStr& loginTicket, const CStr& bucketName, const ConfigProxyServer* proxy) {
  const CStr path = CStrFormat("/managebucket.ashx?request=deletebucket&loginticket=%!&bucketname=%!",
                               Encode(loginTicket), Encode(bucketName));
  Call(ZV_FUNCTION_NAME, path, ProxyURLOf(proxy).c_str());
}

// --- storage accounts -------------------------------------------------------------------

void ZVWebServices::AddUpdateAwsAccount(const CStr& loginTicket, const CStr& nickname, const CStr& accessKey,
                                        const CStr* secretKey, const ConfigProxyServer* proxy) {
  CStr path = CStrFormat("/manageawsaccount.ashx?request=put&loginticket=%!&nickname=%!&accesskey=%!",
                         Encode(loginTicket), Encode(nickname), Encode(accessKey));
  if (secretKey != nullptr) path.AppendFormat("&secretkey=%!", Encode(*secretKey));
  Call(ZV_FUNCTION_NAME, path, ProxyURLOf(proxy).c_str());
}

std::unique_ptr<FoundAwsAccountInfoList> ZVWebServices::GetAwsAccounts(const CStr& loginTicket, const char* proxyURL) {
  const CStr path = CStrFormat("/manageawsaccount.ashx?loginticket=%!&request=get", Encode(loginTicket));
  const ZorvikHTTPResult result = Call(ZV_FUNCTION_NAME, path, proxyURL);
  ZXMLDocument document;
  if (document.Parse(result.body.c_str(), false) != 1) {
    ZV_THROW_SERVER_RESPONSE(xXMLParseFailed, "Failed to parse get online disk list response", result.status,
                             result.headers, result.body);
  }
  const ZXMLElement* accounts = document.FindElement(nullptr, "Success\\AwsAccounts");
  if (accounts == nullptr) ZV_THROW_PLAIN(xXMLParseFailed);
  auto list = std::make_unique<FoundAwsAccountInfoList>();
  try {
    for (const ZXMLElement* child = accounts->GetFirstChild(); child != nullptr; child = child->GetNextSibling()) {
      if (std::strcmp(child->GetName(), "AwsAccount") == 0) list->Append(CreateAwsAccountInfoFromXML(*child).release());
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  return list;
}

std::unique_ptr<FoundAwsAccountInfo> ZVWebServices::CreateAwsAccountInfoFromXML(const ZXMLElement& account) {
  const ZXMLElement* nickname = account.FindChild("Nickname");
  const ZXMLElement* accessKey = account.FindChild("AccessKey");
  const ZXMLElement* hasSecretKey = account.FindChild("HasSecretKey");
  if (nickname == nullptr || accessKey == nullptr || hasSecretKey == nullptr) {
    ZV_THROW(xXMLParseFailed, "%s", "Missing required element");
  }
  auto info = std::make_unique<FoundAwsAccountInfo>();
  info->nickname = nickname->GetText();
  info->accessKey = accessKey->GetText();
  info->hasSecretKey = hasSecretKey->GetTextData()[0] == '1';
  return info;
}
