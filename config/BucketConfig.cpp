#include "config/BucketConfig.h"

#include <cstddef>
#include <memory>
#include <string_view>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikHash.h"
#include "core/platform/ZorvikPathChars.h"
#include "onlinedisk/types/FoundBucketInfo.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

// True when a part of the name between separators is "..": joined to a
// folder, such a name would leave it.
bool HasParentReference(const CStr& name) {
  const std::string_view text = name.View();
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = start;
    while (end < text.size() && !IsAnyPathSeparator(text[end])) ++end;
    if (text.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

BucketConfig::BucketConfig() : ConfigAggregate("BucketConfig") { RegisterItems(); }

BucketConfig::BucketConfig(const BucketConfig& source, bool keepModified)
    : ConfigAggregate(source, keepModified),
      bucketName(source.bucketName, keepModified),
      plusServer(source.plusServer, keepModified),
      bucketID(source.bucketID, keepModified),
      accountType(source.accountType, keepModified),
      accessKey(source.accessKey, keepModified),
      secretKey(source.secretKey, keepModified),
      cacheCheckInterval(source.cacheCheckInterval, keepModified),
      maxCacheSize(source.maxCacheSize, keepModified),
      retryCount(source.retryCount, keepModified),
      asyncOperations(source.asyncOperations, keepModified),
      uploadDsstore(source.uploadDsstore, keepModified),
      encryptionKey(source.encryptionKey, keepModified),
      decryptionKeys(source.decryptionKeys, keepModified),
      useFastCopy(source.useFastCopy, keepModified),
      uploadResume(source.uploadResume, keepModified),
      deltaUpdates(source.deltaUpdates, keepModified),
      plusFallback(source.plusFallback, keepModified),
      archiveFlag(source.archiveFlag, keepModified),
      archiveConfig(source.archiveConfig, keepModified),
      archiveCleanupConfig(source.archiveCleanupConfig, keepModified),
      networkDrive(source.networkDrive, keepModified),
      localhostDriveMapping(source.localhostDriveMapping, keepModified),
      archivePath(source.archivePath, keepModified),
      bucketAccess(source.bucketAccess, keepModified),
      bucketDisabledFeatures(source.bucketDisabledFeatures, keepModified),
      blockBackupGUID(source.blockBackupGUID, keepModified),
      backupJobs(source.backupJobs, keepModified),
      syncConfig(source.syncConfig, keepModified),
      linuxAllowOthers(source.linuxAllowOthers, keepModified),
      lastBackupValidationResult(source.lastBackupValidationResult, keepModified),
      backendBucketID(source.backendBucketID, keepModified) {
  RegisterItems();
  AttachJobs(false);
  ApplyAccountTypeRule();
}

void BucketConfig::RegisterItems() {
  SetItems({&bucketName,       &plusServer,      &bucketID,          &accountType,
            &accessKey,        &secretKey,       &cacheCheckInterval, &maxCacheSize,
            &retryCount,       &asyncOperations, &uploadDsstore,     &encryptionKey,
            &decryptionKeys,   &useFastCopy,     &uploadResume,      &deltaUpdates,
            &plusFallback,     &archiveFlag,     &archiveConfig,     &archiveCleanupConfig,
            &networkDrive,     &localhostDriveMapping, &archivePath, &bucketAccess,
            &bucketDisabledFeatures, &blockBackupGUID, &backupJobs,  &syncConfig,
            &linuxAllowOthers, &lastBackupValidationResult});
}

void BucketConfig::LoadFromXML(const ZXMLElement* parent, const char* key, bool renumber) {
  ConfigAggregate::LoadFromXML(parent, key, true);
  AttachJobs(renumber);
  ApplyAccountTypeRule();
}

void BucketConfig::AttachJobs(bool renumber) {
  for (BackupJobConfig* job = backupJobs.GetHead(); job != nullptr; job = job->next) {
    job->bucketConfig = this;
    if (renumber) job->backupJobID.SetValue(BackupJobConfig::NextJobNumber());
  }
}

void BucketConfig::AddBackupJob(BackupJobConfig* job) {
  job->bucketConfig = this;
  job->backupJobID.SetValue(BackupJobConfig::NextJobNumber());
  backupJobs.Append(job);
}

BucketConfig* BucketConfig::CreateFromFoundBucketInfo(const FoundBucketInfo& found, GlobalConfig* owner) {
  std::unique_ptr<BucketConfig> bucket(new BucketConfig());
  bucket->globalConfig = owner;
  bucket->accountType.ConfigInt::SetValue(found.accountType);
  bucket->accessKey.SetValue(found.accessKey);
  bucket->bucketName.SetValue(found.fileName);
  bucket->bucketAccess.SetValue(found.access);
  bucket->bucketDisabledFeatures.SetValue(found.disabledFeatures);
  bucket->encryptionKey.SetValue(found.password);
  bucket->backendBucketID.SetValue(CStrFormat("%d", found.bucketID));
  bucket->plusServer.SetValue(found.plusServer);
  return bucket.release();
}

bool BucketConfig::IsOnlineDiskAllowed() const { return (bucketDisabledFeatures.GetValue() & kDisableOnlineDisk) == 0; }

bool BucketConfig::IsSyncAllowed() const {
  return GetBucketType() != btCompat && (bucketDisabledFeatures.GetValue() & kDisableSync) == 0;
}

void BucketConfig::ApplyDisabledFeatures() {
  const int32_t disabled = bucketDisabledFeatures.GetValue();
  if ((disabled & kDisableOnlineDisk) != 0) {
    networkDrive.mapDrive.SetValue(CStr());
    networkDrive.mountVolume.SetValue(CStr());
    networkDrive.mountPath.SetValue(CStr());
  }
  if (GetBucketType() == btCompat || (disabled & kDisableSync) != 0) {
    if (!syncConfig.IsEmpty()) syncConfig.MarkModified();
    syncConfig.RemoveAll();
  }
  const bool noFileJobs = (disabled & (kDisableFileBackupJobs | kDisableAllBackupJobs)) != 0;
  const bool noBlockJobs = (disabled & kDisableAllBackupJobs) != 0;
  if (!noFileJobs) return;
  BackupJobConfig* job = backupJobs.GetHead();
  while (job != nullptr) {
    BackupJobConfig* following = job->next;
    const int32_t type = job->backupJobType.GetNumber();
    if ((type == bjtFileLevel && noFileJobs) || (type == bjtBlockBackup && noBlockJobs)) {
      backupJobs.Remove(job);
      delete job;
      backupJobs.MarkModified();
    }
    job = following;
  }
}

CStr BucketConfig::GetAccountName() const {
  ZV_ASSERT(globalConfig != NULL);
  switch (accountType.GetNumber()) {
    case atAmazonPersonal: {
      const ConfigAmazonAccount* account = globalConfig->amazonAccounts.FindFirst(
          [this](const ConfigAmazonAccount& entry) { return entry.accessKey.GetValue() == accessKey.GetValue(); });
      return account != nullptr ? account->nickname.GetValue() : CStr("Unknown");
    }
    case atAmazonShared:
      return CStr("Amazon S3");
    case atCloudFiles:
      return CStr("Rackspace Cloud Files");
    default:
      return CStr("Unknown");
  }
}

CStr BucketConfig::GetSecretKey() const {
  ZV_ASSERT(globalConfig != NULL);
  return globalConfig->GetAmazonSecretKey(accessKey.GetValue());
}

CStr BucketConfig::GetDisplayName() const {
  return GetDisplayNameFromBucketName(bucketName.GetValue().c_str(), accessKey.GetValue().c_str(),
                                      accountType.GetNumber());
}

int BucketConfig::CompareDisplayNames(const BucketConfig& a, const BucketConfig& b) {
  const int order = CompareStringNoCase(a.GetDisplayName().c_str(), b.GetDisplayName().c_str());
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

CStr BucketConfig::GetCacheDirectory() const {
  ZV_ASSERT(globalConfig != NULL);
  const CStr& name = bucketName.GetValue();
  if (HasParentReference(name)) ZV_THROW(xInvalidPath, "Online disk name not usable as a cache folder: %!", name);
  CStr folder = globalConfig->cacheDirectory.GetValue();
  if (!folder.IsEmpty() && !IsAnyPathSeparator(folder[folder.Length() - 1])) folder.Append(kPathSeparator);
  folder.Append(name);
  folder.Append(kPathSeparator);
  return folder;
}

void BucketConfig::ApplyAccountTypeRule() {
  if (accountType.GetNumber() != atUnknown) return;
  accountType.SetValue(secretKey.IsEmpty() ? atAmazonShared : atAmazonPersonal);
}

int32_t BucketConfig::GetBucketType() const {
  return GetBucketTypeFromName(bucketName.GetValue().c_str(), accessKey.GetValue().c_str(), accountType.GetNumber());
}
