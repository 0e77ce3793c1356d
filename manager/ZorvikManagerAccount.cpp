// The manager's operations on online disks as objects of their storage
// accounts: listing the disks of the accounts, creating and deleting disks,
// checking and changing a disk's password, testing Amazon S3 keys, reloading
// a running disk's keys and upgrading a legacy disk to the advanced layout;
// and AddBucket, which the upgrade needs.
//
// Every operation holds the manager's lock from start to end, storage and
// web-service requests included (those keep their own time-outs). Passwords
// and secret keys never reach traces or exceptions.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"
#include "manager/BucketManager.h"
#include "manager/DeleteBucketTask.h"
#include "manager/UpgradeBucketTask.h"
#include "manager/ZorvikManager.h"
#include "net/RemoteRequestSigner.h"
#include "net/S3Request.h"
#include "net/ServerSideSettings.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/ZorvikAdvCF.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

// The secret key of the storage account with accessKey: a request is never
// signed with an empty secret (the storage would only answer that the
// signature does not match).
CStr RequireAmazonSecretKey(const GlobalConfig& configuration, const CStr& accessKey) {
  const ConfigAmazonAccount* account = configuration.amazonAccounts.FindFirst(
      [&accessKey](const ConfigAmazonAccount& entry) { return entry.accessKey.GetValue() == accessKey; });
  if (account == nullptr) {
    ZV_THROW(xInvalidSettingsData, "no storage account with access key %s in the settings", accessKey.c_str());
  }
  const CStr secret = account->secretKey.GetValue();
  if (secret.IsEmpty()) {
    ZV_THROW(xInvalidSettingsData, "the storage account with access key %s has no secret key in the settings",
             accessKey.c_str());
  }
  return secret;
}

constexpr const char* kServerCountSetting = "s3zorvikservercount";
constexpr const char* kDefaultServerCount = "40";

// The throw-away cache folder under a cache folder: "temp" and a separator.
CStr TemporaryCacheFolder(const CStr& cacheDirectory) {
  CStr folder = cacheDirectory;
  if (!folder.IsEmpty() && folder.View().back() != kPathSeparator) folder += kPathSeparatorText;
  folder += "temp";
  folder += kPathSeparatorText;
  return folder;
}

// A throw-away disk with its temporary configuration: the disk is shut down
// and destroyed first, then its cache folder is removed (only the disk's
// own folder and the empty folders above it up to "temp": another disk's
// cache may lie beside it), then the configuration.
struct ThrowAwayDisk {
  std::unique_ptr<GlobalConfig> configuration;
  BucketConfig* bucket = nullptr;  // owned by configuration
  std::unique_ptr<ZorvikAdv> disk;

  ~ThrowAwayDisk() {
    if (disk) {
      disk->Shutdown();
      disk.reset();
    }
    if (configuration && bucket != nullptr) {
      try {
        const std::string root(configuration->cacheDirectory.GetValue().View());
        std::string folder(bucket->GetCacheDirectory().View());
        DeleteDirectoryTree(CStr(folder.c_str()));
        while (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0) {
          while (!folder.empty() && folder.back() == kPathSeparator) folder.pop_back();
          folder.erase(folder.rfind(kPathSeparator) + 1);
          if (RemoveDirUTF8(folder.c_str()) != 0) break;
        }
      } catch (ZVException& e) {
        ZREPORT(3, 1, e, "Unable to remove the temporary cache folder");
      }
    }
    configuration.reset();
  }
};

bool IsIncorrectPassword(const ZVException& e) { return e.FindCode(ZVCode::xIncorrectBucketPassword) != nullptr; }

// How many managed-storage servers the disks of Amazon S3 accounts are
// spread over (the server-side setting).
int32_t HelperServerCount(const GlobalConfig* configuration) {
  const CStr proxy = configuration != nullptr ? configuration->proxyServer.GetProxyURL() : CStr();
  return std::atoi(ServerSideSettings::GetShared()
                       .GetSetting(kServerCountSetting, kDefaultServerCount, proxy.IsEmpty() ? nullptr : proxy.c_str())
                       .c_str());
}

}  // namespace

// --- helpers ------------------------------------------------------------------------

void ZorvikManager::ConfigureAccountRequest(S3Request& request, const char* accessKey, const char* secretKey) {
  request.SetUseSSL(true);
  request.SetCredentials(accessKey != nullptr ? accessKey : "", secretKey != nullptr ? secretKey : "");
  if (configuration_ != nullptr) {
    const CStr proxy = configuration_->proxyServer.GetProxyURL();
    if (!proxy.IsEmpty()) request.SetProxyServer(proxy.c_str());
  }
}

std::unique_ptr<ZorvikAdv> ZorvikManager::ConfigureThrowAwayDisk(int32_t bucketType, BucketConfig* bucket) {
  std::unique_ptr<ZorvikAdv> disk;
  if (bucketType == btAdv) {
    disk = std::make_unique<ZorvikAdvS3>();
  } else if (bucketType == btAdvCF) {
    disk = std::make_unique<ZorvikAdvCF>();
  } else {
    ZV_ASSERT_TEXT(false, "Invalid online disk type");
  }
  const int32_t accountType = bucket->accountType.GetNumber();
  RemoteRequestSigner* signer = accountType == atAmazonShared ? requestSigner_.get() : nullptr;
  try {
    disk->SetInitialConfiguration(bucket, signer, GetBandwidthReporter(accountType));
  } catch (ZVException&) {
    disk->Shutdown();
    throw;
  }
  return disk;
}

// --- AddBucket -------------------------------------------------------------------------

int32_t ZorvikManager::AddBucket(BucketConfig* bucket) {
  std::unique_ptr<BucketConfig> owned(bucket);
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "NULL != globalConfig");
  ZV_ASSERT_TEXT(bucket != nullptr, "bucket");
  configuration_->AddBucket(owned.release());
  if (managerState_.load() == msStarted) {
    try {
      StartBucket(bucket, true, true);
    } catch (ZVException& e) {
      configuration_->buckets.Remove(bucket);
      delete bucket;
      ZV_RETHROW(e);
    }
  }
  if (events_ != nullptr) events_->OnConfigurationChanged();
  return bucket->bucketID.GetValue();
}

// --- passwords -----------------------------------------------------------------------

bool ZorvikManager::CheckBucketPassword(BucketConfig* bucket, const char* password) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  ZV_ASSERT_TEXT(bucket != nullptr, "bucket");
  const int32_t type = GetBucketTypeFromName(bucket->bucketName.GetValue().c_str(), bucket->accessKey.GetValue().c_str(),
                                             bucket->accountType.GetNumber());
  // Compat and legacy disks have no password to check.
  if (type == btCompat || type == btLegacy) return true;
  if (type != btAdv && type != btAdvCF) ZV_ASSERT_TEXT(false, "Invalid online disk type");

  ThrowAwayDisk throwAway;
  throwAway.configuration = std::make_unique<GlobalConfig>(*configuration_, true);
  throwAway.configuration->cacheDirectory.SetValue(TemporaryCacheFolder(configuration_->cacheDirectory.GetValue()));
  auto* temporary = new BucketConfig(*bucket, true);
  temporary->encryptionKey.SetValue(CStr(password != nullptr ? password : ""));
  throwAway.configuration->AddBucket(temporary);
  throwAway.bucket = temporary;
  try {
    throwAway.disk = ConfigureThrowAwayDisk(type, temporary);
    return true;
  } catch (ZVException& e) {
    if (IsIncorrectPassword(e)) return false;
    ZV_RETHROW(e);
  }
}

bool ZorvikManager::ChangeBucketPassword(int32_t bucketID, const char* oldPassword, const char* password,
                                         bool encryptFilenames, ZorvikStringArray* legacyKeys) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  BucketManager* bucket = FindBucketManager(bucketID);
  ZV_ASSERT_TEXT(bucket != nullptr, "bucket");
  return bucket->ChangeBucketPassword(oldPassword, password, encryptFilenames, legacyKeys);
}

bool ZorvikManager::ChangeBucketPasswordOnDisconnected(const char* accessKey, const char* secretKey,
                                                       const char* bucketName, const char* newPassword,
                                                       const char* oldPassword, bool encryptFilenames,
                                                       ZorvikStringArray* legacyKeys, const ConfigProxyServer* proxy) {
  ZFastMutexLock hold(*this);
  const bool managed = secretKey == nullptr || *secretKey == '\0';
  const int32_t accountType = managed ? atAmazonShared : atAmazonPersonal;
  const int32_t type = GetBucketTypeFromName(bucketName, accessKey, accountType);
  ZV_ASSERT_TEXT(type == btAdv, "bt == btAdv");

  ThrowAwayDisk throwAway;
  throwAway.configuration = std::make_unique<GlobalConfig>();
  GlobalConfig& temporary = *throwAway.configuration;
  if (configuration_ != nullptr && !configuration_->cacheDirectory.GetValue().IsEmpty()) {
    temporary.cacheDirectory.SetValue(TemporaryCacheFolder(configuration_->cacheDirectory.GetValue()));
  } else {
    temporary.cacheDirectory.SetValue(TemporaryCacheFolder(temporary.cacheDirectory.GetValue()));
  }
  if (proxy != nullptr) {
    temporary.proxyServer.enabled.SetValue(proxy->enabled.GetValue());
    temporary.proxyServer.proxyServer.SetValue(proxy->proxyServer.GetValue());
    temporary.proxyServer.userName.SetValue(proxy->userName.GetValue());
    temporary.proxyServer.password.SetValue(proxy->password.GetValue());
  }
  if (configuration_ != nullptr) {
    for (ConfigAmazonAccount* account = configuration_->amazonAccounts.GetHead(); account != nullptr;
         account = configuration_->amazonAccounts.Next(account)) {
      temporary.amazonAccounts.Append(new ConfigAmazonAccount(*account, true));
    }
  }
  auto* bucket = new BucketConfig();
  bucket->accountType.SetValue(static_cast<BucketAccountType>(accountType));
  bucket->accessKey.SetValue(CStr(accessKey != nullptr ? accessKey : ""));
  bucket->bucketName.SetValue(CStr(bucketName != nullptr ? bucketName : ""));
  // The disk opens its key file with the password it has now; the change
  // then writes the file under the new one.
  bucket->encryptionKey.SetValue(CStr(oldPassword != nullptr ? oldPassword : ""));
  // A key given here that the accounts lack joins them with the disk.
  if (!managed && temporary.GetAmazonSecretKey(bucket->accessKey.GetValue()).IsEmpty()) {
    bucket->secretKey.SetValue(CStr(secretKey));
  }
  temporary.AddBucket(bucket);
  throwAway.bucket = bucket;
  try {
    throwAway.disk = ConfigureThrowAwayDisk(btAdv, bucket);
    throwAway.disk->ChangeBucketPassword(oldPassword, newPassword, encryptFilenames, legacyKeys);
    return true;
  } catch (ZVException& e) {
    if (IsIncorrectPassword(e)) return false;
    ZV_RETHROW(e);
  }
}

bool ZorvikManager::CheckAmazonS3Credentials(const char* accessKey, const char* secretKey) {
  ZFastMutexLock hold(*this);
  try {
    S3Request request;
    ConfigureAccountRequest(request, accessKey, secretKey);
    DeleteFoundFileList(request.GetBucketList());
    return true;
  } catch (ZVException&) {
    return false;
  }
}

void ZorvikManager::RestartKeyManagerForBucketByID(int32_t bucketID) {
  ZFastMutexLock hold(*this);
  if (BucketManager* bucket = FindBucketManager(bucketID)) bucket->RestartKeyManager();
}

// --- creating and deleting disks --------------------------------------------------------

BucketConfig* ZorvikManager::CreateBucket(int32_t bucketType, int32_t accountType, const char* name, int32_t location,
                                          const char* accessKey) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  const CStr diskName(name != nullptr ? name : "");
  if (accountType == atAmazonShared || accountType == atCloudFiles) {
    std::unique_ptr<FoundBucketInfo> found;
    try {
      found = ZVWebServices::CreateBucket(configuration_->loginTicket.GetValue(), diskName, accountType, location,
                                          &configuration_->proxyServer);
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
    ZV_ASSERT_TEXT(found != nullptr, "foundBucketInfo");
    BucketConfig* created = BucketConfig::CreateFromFoundBucketInfo(*found, configuration_);
    if (accountType == atAmazonShared) requestSigner_->ReloadBuckets();
    return created;
  }
  if (accountType != atAmazonPersonal) ZV_THROW(xFailed, "%s", "Unsupported account type");
  ZV_ASSERT_TEXT(accessKey != nullptr && *accessKey != '\0', "accessKey");
  const CStr storageName = GetBucketNameForType(diskName.c_str(), accessKey, bucketType, location == blEU);
  const CStr secretKey = RequireAmazonSecretKey(*configuration_, CStr(accessKey));
  try {
    S3Request request;
    ConfigureAccountRequest(request, accessKey, secretKey.c_str());
    request.CreateAndSetBucket(storageName.c_str(), location == blEU ? "EU" : nullptr);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  auto created = std::make_unique<BucketConfig>();
  created->accountType.SetValue(atAmazonPersonal);
  created->accessKey.SetValue(CStr(accessKey));
  created->bucketName.SetValue(storageName);
  // The managed-storage server of the disk (the one its server-side cleanup
  // addresses), in the configured domain, as the account's disk list gives it.
  created->plusServer.SetValue(GetHelperServerForBucket(storageName.c_str(), HelperServerCount(configuration_)));
  // As every listing of the account shows the disk: a disk made here must
  // not offer drive, sync or simple jobs until the next login says otherwise.
  created->bucketDisabledFeatures.SetValue(kOwnAccountDisabledFeatures);
  return created.release();
}

void ZorvikManager::DeleteBucket(int32_t accountType, const char* name, const char* accessKey) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  if (accountType == atAmazonShared || accountType == atCloudFiles) {
    try {
      ZVWebServices::DeleteBucket(configuration_->loginTicket.GetValue(), CStr(name != nullptr ? name : ""),
                                  &configuration_->proxyServer);
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
    return;
  }
  if (accountType != atAmazonPersonal) ZV_THROW(xFailed, "%s", "Unsupported account type");
  ZV_ASSERT_TEXT(accessKey != nullptr && *accessKey != '\0', "accessKey");
  const CStr secretKey = RequireAmazonSecretKey(*configuration_, CStr(accessKey));
  const CStr proxy = configuration_->proxyServer.GetProxyURL();
  auto task = std::make_unique<DeleteBucketTask>(environment_.taskTiming);
  try {
    task->DeleteBucket(accessKey, secretKey.c_str(), name, proxy.IsEmpty() ? nullptr : proxy.c_str());
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  ZFastMutexLock holdTasks(tasks_.GetLock());
  tasks_.Append(task.release());
}

// --- the accounts' disk list --------------------------------------------------------------

FoundBucketInfoList* ZorvikManager::GetBucketList() {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  std::unique_ptr<FoundBucketInfoList> list;
  try {
    list = ZVWebServices::GetBucketList(configuration_->loginTicket.GetValue(), &configuration_->proxyServer);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  if (!list) list = std::make_unique<FoundBucketInfoList>();
  for (ConfigAmazonAccount* account = configuration_->amazonAccounts.GetHead(); account != nullptr;
       account = configuration_->amazonAccounts.Next(account)) {
    try {
      GetPersonalAmazonAccountBucketList(list.get(), *account);
    } catch (ZVException& e) {
      // One account's failure leaves the others' disks listed.
      ZREPORT(3, 2, e, "Error getting online disk list for Amazon account %s (AccessKey=%s)",
              account->nickname.GetValue().c_str(), account->accessKey.GetValue().c_str());
    }
  }
  return list.release();
}

void ZorvikManager::GetPersonalAmazonAccountBucketList(FoundBucketInfoList* list, const ConfigAmazonAccount& account) {
  ZFastMutexLock hold(*this);
  const CStr& accessKey = account.accessKey.GetValue();
  const CStr secretKey = account.secretKey.GetValue();
  std::vector<std::string> names;
  try {
    S3Request request;
    ConfigureAccountRequest(request, accessKey.c_str(), secretKey.c_str());
    FoundFileList* buckets = request.GetBucketList();
    if (buckets == nullptr) return;
    std::unique_ptr<FoundFileList, void (*)(FoundFileList*)> listed(buckets, &DeleteFoundFileList);
    for (ZFoundFile* bucket = buckets->GetHead(); bucket != nullptr; bucket = bucket->next) {
      const std::string name(bucket->fileName);
      if (GetBucketTypeFromName(name.c_str(), accessKey.c_str(), atAmazonPersonal) != btAdv) {
        names.push_back(name);
        continue;
      }
      // A shared advanced bucket holds one disk per top folder.
      request.SetBucket(name.c_str(), request.IsBucketUS(name.c_str()));
      std::unique_ptr<FoundFileList, void (*)(FoundFileList*)> folders(request.GetSubBuckets(), &DeleteFoundFileList);
      if (!folders) continue;
      for (ZFoundFile* folder = folders->GetHead(); folder != nullptr; folder = folder->next) {
        names.push_back(name + "/" + folder->fileName);
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }

  // Disks whose deletion runs are hidden.
  std::erase_if(names, [this](const std::string& name) {
    ZFastMutexLock holdTasks(tasks_.GetLock());
    for (ManagerTask* task = tasks_.GetHead(); task != nullptr; task = task->next) {
      if (task->GetTaskType() != kTaskTypeDeleteBucket || !task->IsActive()) continue;
      auto* deletion = dynamic_cast<DeleteBucketTask*>(task);
      if (deletion != nullptr && deletion->GetBucketName().View() == name) return true;
    }
    return false;
  });

  const int32_t serverCount = HelperServerCount(configuration_);
  for (const std::string& name : names) {
    auto info = std::make_unique<FoundBucketInfo>();
    info->fileName = CStr(name.c_str());
    info->type = GetBucketTypeFromName(name.c_str(), accessKey.c_str(), atAmazonPersonal);
    info->accountType = atAmazonPersonal;
    info->displayName = GetDisplayNameFromBucketName(name.c_str(), accessKey.c_str(), atAmazonPersonal);
    info->accountNickname = account.nickname.GetValue();
    info->accessKey = accessKey;
    info->secretKey = secretKey;
    info->access = 3;
    info->disabledFeatures = kOwnAccountDisabledFeatures;
    info->plusServer = GetHelperServerForBucket(name.c_str(), serverCount);
    list->Append(info.release());
  }
}

// --- the login's disk facts ---------------------------------------------------------------

void ZorvikManager::RefreshBucketsFromAccount() {
  try {
    std::unique_ptr<FoundBucketInfoList> found(GetBucketList());
    for (FoundBucketInfo* info = found->GetHead(); info != nullptr; info = info->next) {
      BucketConfig* bucket = configuration_->FindBucket(info->fileName.c_str());
      if (bucket == nullptr) continue;
      bucket->lastBackupValidationResult.SetValue(info->backupVaultActionRequired);
      bucket->bucketDisabledFeatures.SetValue(info->disabledFeatures);
      bucket->plusServer.SetValue(info->plusServer);
      bucket->bucketAccess.SetValue(info->access);
      bucket->backendBucketID.SetValue(CStrFormat("%d", info->bucketID));
      if (bucket->accountType.GetValue() == atCloudFiles) bucket->accessKey.SetValue(info->accessKey);
    }
    // Sync off (not marked) when no disk allows it; each disk's disabled
    // features enforced.
    configuration_->ApplyDisabledFeatures();
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "Unable to refresh the online disks from the account");
  }
}

// --- upgrading a legacy disk ------------------------------------------------------------------

void ZorvikManager::UpgradeBucket(int32_t bucketID, const char* name, bool highSecurity, const char* password,
                                  bool encryptFilenames, bool deleteOld) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  BucketManager* bucket = FindBucketManager(bucketID);
  if (bucket == nullptr) return;
  BucketConfig* old = bucket->GetBucketConfig();
  const CStr newName(name != nullptr ? name : "");
  const CStr accessKey = old->accessKey.GetValue();

  // The shared advanced bucket of the account, in the United States.
  delete CreateBucket(btAdv, atAmazonPersonal, newName.c_str(), blUS, accessKey.c_str());

  const CStr newPassword(highSecurity && password != nullptr ? password : "");
  const bool encryptNames = highSecurity && encryptFilenames;
  if (!old->encryptionKey.GetValue().IsEmpty()) {
    ZorvikStringArray keys(old->decryptionKeys.GetValues());
    keys.Add(old->encryptionKey.GetValue());
    old->decryptionKeys.SetValues(keys);
  }
  ZorvikStringArray legacyKeys(old->decryptionKeys.GetValues());
  ChangeBucketPasswordOnDisconnected(accessKey.c_str(), RequireAmazonSecretKey(*configuration_, accessKey).c_str(),
                                     newName.c_str(), newPassword.c_str(), newPassword.c_str(), encryptNames,
                                     &legacyKeys, &configuration_->proxyServer);

  ShutdownBucket(bucket);
  configuration_->buckets.Remove(old);
  configuration_->buckets.MarkModified();
  std::unique_ptr<BucketConfig> oldOwned(old);
  if (BucketConfig* same = configuration_->FindBucket(newName.c_str())) {
    if (BucketManager* running = FindBucketManager(same->bucketID.GetValue())) ShutdownBucket(running);
    configuration_->buckets.Remove(same);
    configuration_->buckets.MarkModified();
    delete same;
  }
  if (events_ != nullptr) events_->OnConfigurationChanged();

  auto working = std::make_unique<GlobalConfig>(*configuration_, true);
  auto* upgraded = new BucketConfig(*old, true);
  upgraded->bucketName.SetValue(newName);
  upgraded->encryptionKey.SetValue(newPassword);
  const BucketConfig restore(*old, true);
  BucketConfig* oldCopy = oldOwned.release();
  working->AddBucket(oldCopy);
  working->AddBucket(upgraded);

  auto task = std::make_unique<UpgradeBucketTask>(environment_.upgradeStorage, environment_.taskTiming);
  try {
    task->UpgradeBucket(this, working.release(), oldCopy, upgraded, deleteOld);
  } catch (ZVException& e) {
    task.reset();
    try {
      AddBucket(new BucketConfig(restore, true));
    } catch (ZVException& again) {
      ZREPORT(3, 2, again, "Failed to re-add the old online disk configuration");
    }
    ZV_RETHROW(e);
  }
  ZFastMutexLock holdTasks(tasks_.GetLock());
  tasks_.Append(task.release());
}
