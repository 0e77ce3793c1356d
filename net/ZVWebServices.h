// ZVWebServices: the account's conversations with the maker's account service.
//
// Turns an account's user name and password into a login ticket (and the
// account's signing keys), lists the account's online disks, creates and
// deletes managed online disks, and reads and stores the Amazon S3 accounts
// the account keeps at the maker. The ticket is the credential of every later
// request to the maker's services (managed-storage server, signing service,
// bandwidth reports). The manager logs in at start-up and on its login
// refresh and lists, creates and deletes disks for the monitor; the monitor
// checks logins, fetches the signing keys into ECCKeyManager and manages the
// S3 accounts.
//
// Every operation is one GET over HTTPS to the account-service host (a
// setting), made by a client of its own (standard user agent, no transfer
// trace) through the caller's proxy, with a 60 s stall limit. Every value a
// caller supplies is URL-encoded in the query.
//
// The login's password travels in the query string, as the service's wire
// format has it: that URL goes over HTTPS only, is never traced and never
// appears in an exception.
//
// Threads: the operations may run on any thread at once. The only state kept
// between calls is the process-wide login-error activity id: every failed
// login carries it until the next successful one clears it in the monitors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/CStr.h"
#include "core/ZorvikList.h"
#include "onlinedisk/types/FoundBucketInfo.h"

class ConfigProxyServer;
class ECCKeyManager;
class ZVException;
class ZXMLElement;

// An Amazon S3 account kept at the maker.
struct FoundAwsAccountInfo {
  bool hasSecretKey = false;  // the maker holds the secret key
  CStr nickname;
  CStr accessKey;

  FoundAwsAccountInfo* prev = nullptr;
  FoundAwsAccountInfo* next = nullptr;
};

// Lists of new records that delete their records with themselves.
class FoundBucketInfoList : public ZorvikList<FoundBucketInfo> {
 public:
  ~FoundBucketInfoList() override { RemoveAll(); }
};
class FoundAwsAccountInfoList : public ZorvikList<FoundAwsAccountInfo> {
 public:
  ~FoundAwsAccountInfoList() override { RemoveAll(); }
};

// What a login sends.
struct ZVLoginRequest {
  CStr domain;  // the account's domain, sent as "hostname"
  CStr userName;
  CStr password;
  const ConfigProxyServer* proxy = nullptr;  // none: no proxy
  int64_t timestamp = 0;                     // the caller's current time, Unix seconds
  bool reportUsage = false;
  CStr computerName;              // GetLoginTicket puts this computer's name in place of an empty one
  CStr machineID;                 // GetLoginTicket always sends the machine key
  const char* keyText = nullptr;  // its MD5 is sent as "keyhash"; null: none (empty "keyhash")
  bool firstUse = false;
  int64_t usageFlags = 0;  // feature-use bits
};

// What a login answers.
struct ZVLoginReply {
  CStr loginTicket;  // empty when the reply has none
  bool isSubAccount = false;
  CStr accountUserName;  // the reply's user name, else the one sent
  CStr accountKey;       // the account's key: a public key, or a private key
  bool accountKeyIsPublic = true;
  CStr subAccountKey;  // a private key
  int64_t userID = 0;
};

// The login itself: the reply's fields into reply (reset first). Throws 159
// "xMissingLoginInformation" before any request when both the user name and
// the password are empty, 61 "xAccountLoginFailed" ("Unable to login.") on
// status 403, 9 "xHTTPBadResult" on any other status outside 2xx and on a
// reply that does not parse, and the HTTP client's exceptions on transport
// failures.
void GetLoginTicketWebService(const ZVLoginRequest& request, ZVLoginReply& reply);

class ZVWebServices {
 public:
  static constexpr const char* kDefaultAccountServiceHost = "accounts.zorvik.com";
  static constexpr const char* kDefaultManagedStorageHost = "plus.zorvik.com";
  static constexpr const char* kDefaultManagedStorageHostCloudFiles = "pluscf.zorvik.com";
  static constexpr const char* kDefaultSupportSiteHost = "support.zorvik.com";
  static constexpr int32_t kTimeout = 60;            // stall limit of every request, seconds
  static constexpr int32_t kBucketListAttempts = 4;  // tries of the online-disk list on transport failures
  static constexpr uint32_t kBucketListPauseMs = 1000;

  // --- settings (process-wide) ------------------------------------------------------
  static void SetAccountServiceHost(const CStr& host);
  static CStr GetAccountServiceHost();
  // The maker's support web site (the monitor links to its root).
  static void SetSupportSiteHost(const CStr& host);
  static CStr GetSupportSiteHost();
  // The managed-storage server of a disk whose record names none: one host
  // for Cloud Files disks (account type 2), one for the others.
  static void SetDefaultManagedStorageHosts(const CStr& s3Host, const CStr& cloudFilesHost);
  static CStr GetDefaultManagedStorageHost(int32_t accountType);
  // How the online-disk list waits before trying again; tests record it.
  static void SetRetrySleep(std::function<void(uint32_t ms)> sleep);

  // --- operations -------------------------------------------------------------------
  // The login for callers that want no exception: the ticket, empty on
  // failure. Sends this computer's name when the request has none and the
  // machine key as machine id. On success enters the account's keys in keys
  // (when given) and clears an outstanding login error in the monitors; on
  // failure fills errorText (the exception's details, else its summary) and
  // exception (a copy) when given, and reports the exception, stamped with
  // the login-error activity id, at trace level 3.
  static CStr GetLoginTicket(const ZVLoginRequest& request, ZVLoginReply& reply, ECCKeyManager* keys, CStr* errorText,
                             std::unique_ptr<ZVException>* exception);

  // The account's online disks. Transport failures are tried again (four
  // attempts, 1 s apart). Throws 9 "xHTTPBadResult" for a status outside
  // 2xx, 10 "xXMLParseFailed" for a reply that is not a "Success" document
  // or a disk without a required element.
  static std::unique_ptr<FoundBucketInfoList> GetBucketList(const CStr& loginTicket, const ConfigProxyServer* proxy);

  // Creates a managed online disk: storageKind 2 on Cloud Files, else on S3;
  // location 1 in Europe, else in the United States. The new disk's record,
  // or null when its account type is none of the three known ones.
  static std::unique_ptr<FoundBucketInfo> CreateBucket(const CStr& loginTicket, const CStr& bucketName,
                                                       int32_t storageKind, int32_t location,
                                                       const ConfigProxyServer* proxy);
  static void DeleteBucket(const CStr& loginTicket, const CStr& bucketName, const ConfigProxyServer* proxy);

  // Stores an S3 account at the maker; secretKey null sends none.
  static void AddUpdateAwsAccount(const CStr& loginTicket, const CStr& nickname, const CStr& accessKey,
                                  const CStr* secretKey, const ConfigProxyServer* proxy);
  static std::unique_ptr<FoundAwsAccountInfoList> GetAwsAccounts(const CStr& loginTicket, const char* proxyURL);

  // One "Bucket" element as a record; null for an unknown account type.
  // Throws 10 "xXMLParseFailed" ("Missing required element") without
  // BucketName, AccessKey or SecretKey, 89 "xAssertFailed" for a negative
  // BackupVaultActionRequired.
  static std::unique_ptr<FoundBucketInfo> CreateBucketInfoFromXML(const ZXMLElement& bucket);
  // One "AwsAccount" element; Nickname, AccessKey and HasSecretKey are required.
  static std::unique_ptr<FoundAwsAccountInfo> CreateAwsAccountInfoFromXML(const ZXMLElement& account);

  // The activity id every failed login carries until a successful one; 0
  // when no login error is outstanding.
  static uint32_t GetLoginErrorActivityID();
};
