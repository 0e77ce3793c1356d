#include "config/GlobalConfig.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>

#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"

namespace {

std::atomic<int32_t> bucketCounter{0};

constexpr int kRandomKeyDigits = 32;
constexpr const char* kCacheFolderName = "server-cache";

CStr NewRandomKey() {
  char key[kRandomKeyDigits + 1];
  RandomHexString(key, kRandomKeyDigits);
  return CStr(key);
}

// The computer's name: the host name up to its first dot; empty when unknown.
CStr ComputerName() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return CStr();
  char* dot = std::strchr(host, '.');
  if (dot != nullptr) *dot = 0;
  return CStr(host);
}

// True when path is folder or lies below it.
bool IsAtOrBelow(const CStr& path, const CStr& folder) {
  if (path.Length() < folder.Length() || std::memcmp(path.c_str(), folder.c_str(), folder.Length()) != 0) return false;
  return path.Length() == folder.Length() || folder.EndsWith(kPathSeparator) || path[folder.Length()] == kPathSeparator;
}

}  // namespace

CStr GetDefaultCacheDirectory() {
  CStr folder = GetServiceDataFolder();
  if (folder.IsEmpty()) folder = kServiceDataFolder;
  folder.Append(kPathSeparator);
  folder.Append(kCacheFolderName);
  folder.Append(kPathSeparator);
  return folder;
}

GlobalConfig::GlobalConfig()
    : BaseConfigFile("GlobalConfig", NewRandomKey().c_str()),
      configGUID("configGUID", NewRandomKey().c_str()),
      cacheDirectory("cacheDirectory", GetDefaultCacheDirectory().c_str()),
      computerName("computerName", ComputerName().c_str()) {
  RegisterItems();
}

GlobalConfig::GlobalConfig(const GlobalConfig& source, bool keepModified)
    : BaseConfigFile(source, keepModified),
      configGUID(source.configGUID, keepModified),
      proxyServer(source.proxyServer, keepModified),
      listenPort(source.listenPort, keepModified),
      cacheDirectory(source.cacheDirectory, keepModified),
      logDuration(source.logDuration, keepModified),
      largeWindows(source.largeWindows, keepModified),
      useSSL(source.useSSL, keepModified),
      loginAccount(source.loginAccount, keepModified),
      enableUpdateCheck(source.enableUpdateCheck, keepModified),
      enableSyncOverlays(source.enableSyncOverlays, keepModified),
      enableUpdateInstall(source.enableUpdateInstall, keepModified),
      enableSync(source.enableSync, keepModified),
      passwordPrompt(source.passwordPrompt, keepModified),
      securityFlags(source.securityFlags, keepModified),
      computerName(source.computerName, keepModified),
      useFileSystemDriver(source.useFileSystemDriver, keepModified),
      useFileSystemNetworkRedirector(source.useFileSystemNetworkRedirector, keepModified),
      enableDebugMode(source.enableDebugMode, keepModified),
      useServiceNet(source.useServiceNet, keepModified),
      sendGrowlNotifications(source.sendGrowlNotifications, keepModified),
      uploadLimit(source.uploadLimit, keepModified),
      downloadLimit(source.downloadLimit, keepModified),
      amazonAccounts(source.amazonAccounts, keepModified),
      buckets(source.buckets, keepModified),
      loginTicket(source.loginTicket, keepModified),
      publishConfig(source.publishConfig, keepModified),
      subAccountFlag(source.subAccountFlag, keepModified),
      updatePublicKey(source.updatePublicKey, keepModified) {
  RegisterItems();
  AttachBuckets(false);
}

void GlobalConfig::RegisterItems() {
  SetItems({&configGUID,        &proxyServer,          &listenPort,         &cacheDirectory,
            &logDuration,       &largeWindows,         &useSSL,             &loginAccount,
            &enableUpdateCheck, &enableSyncOverlays,   &sendGrowlNotifications, &enableUpdateInstall,
            &enableSync,        &passwordPrompt,       &securityFlags,      &computerName,
            &useFileSystemDriver, &useFileSystemNetworkRedirector, &uploadLimit, &downloadLimit,
            &amazonAccounts,    &buckets,              &loginTicket,        &enableDebugMode,
            &useServiceNet,     &publishConfig,        &subAccountFlag,     &updatePublicKey});
}

void GlobalConfig::LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) {
  ConfigAggregate::LoadFromXML(parent, key, renumber);
  AttachBuckets(renumber);
  if (computerName.IsEmpty()) computerName.SetValue(ComputerName());
}

void GlobalConfig::AttachBuckets(bool renumber) {
  for (BucketConfig* bucket = buckets.GetHead(); bucket != nullptr; bucket = bucket->next) {
    bucket->globalConfig = this;
    if (renumber) bucket->bucketID.SetValue(NextBucketNumber());
    if (bucket->secretKey.IsEmpty()) continue;
    if (GetAmazonSecretKey(bucket->accessKey.GetValue()).IsEmpty()) {
      // An entry of this access key without a secret key gets this one: a
      // second entry would never be found behind the first.
      ConfigAmazonAccount* account = FindAmazonAccount(bucket->accessKey.GetValue());
      if (account != nullptr) {
        account->secretKey.SetValue(bucket->secretKey.GetValue());
      } else {
        amazonAccounts.Append(ConfigAmazonAccount::Create(CStr(kMovedAccountNickname), bucket->accessKey.GetValue(),
                                                          bucket->secretKey.GetValue()));
      }
    }
    bucket->secretKey.SetValue(CStr());
  }
}

void GlobalConfig::AddBucket(BucketConfig* bucket) {
  if (zorvikDebugLevel.load(std::memory_order_relaxed) >= 4) {
    const BucketConfig* same = FindBucket(bucket->bucketName.GetValue().c_str());
    if (same != nullptr && same->accessKey.GetValue() == bucket->accessKey.GetValue()) {
      ZTRACE(4, "Duplicate bucket being added to configuration.");
    }
  }
  bucket->globalConfig = this;
  bucket->bucketID.SetValue(NextBucketNumber());
  buckets.Append(bucket);
}

BucketConfig* GlobalConfig::FindBucket(const char* name) const {
  if (name == nullptr) return nullptr;
  return buckets.FindFirst([name](const BucketConfig& bucket) { return bucket.bucketName.GetValue() == name; });
}

bool GlobalConfig::FindBucketForMappedDrivePath(const char* localPath, BucketConfig*& bucket) const {
  if (localPath == nullptr) return false;
  const CStr path(localPath);
  BucketConfig* found = buckets.FindFirst([&path](const BucketConfig& candidate) {
    const CStr& mountPath = candidate.networkDrive.mountPath.GetValue();
    const CStr& drive = candidate.networkDrive.mapDrive.GetValue();
    return !mountPath.IsEmpty() ? IsAtOrBelow(path, mountPath)
                                : !drive.IsEmpty() && std::strncmp(path.c_str(), drive.c_str(), drive.Length()) == 0;
  });
  if (found == nullptr) return false;
  bucket = found;
  return true;
}

ConfigAmazonAccount* GlobalConfig::FindAmazonAccount(const CStr& key) const {
  return amazonAccounts.FindFirst(
      [&key](const ConfigAmazonAccount& account) { return account.accessKey.GetValue() == key; });
}

CStr GlobalConfig::GetAmazonSecretKey(const CStr& key) const {
  const ConfigAmazonAccount* account = FindAmazonAccount(key);
  return account != nullptr ? account->secretKey.GetValue() : CStr();
}

bool GlobalConfig::IsSyncAllowed() const {
  if (buckets.IsEmpty()) return true;
  for (const BucketConfig* bucket = buckets.GetHead(); bucket != nullptr; bucket = bucket->next) {
    if (bucket->IsSyncAllowed()) return true;
  }
  return false;
}

void GlobalConfig::ApplyDisabledFeatures() {
  if (!IsSyncAllowed()) enableSync.ForceValue(false);
  for (BucketConfig* bucket = buckets.GetHead(); bucket != nullptr; bucket = bucket->next) {
    bucket->ApplyDisabledFeatures();
  }
}

int32_t GlobalConfig::NextBucketNumber() { return NextConfigNumber(bucketCounter); }
