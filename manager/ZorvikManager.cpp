#include "manager/ZorvikManager.h"

#include <vector>

#include "config/ZorvikConfigFile.h"
#include "core/ZorvikTrace.h"
#include "manager/BucketManager.h"
#include "net/RemoteRequestSigner.h"

ZorvikManager::ZorvikManager(ZorvikManagerEvents* events) : events_(events) {}

ZorvikManager::~ZorvikManager() {
  // The owner shuts the disks down first; whatever is left still stops here,
  // so that no disk's thread outlives the manager.
  ShutdownBuckets();
  SetCloudFolderMonitor(nullptr);
  delete configuration_;
}

void ZorvikManager::SetCloudFolderMonitor(std::unique_ptr<SyncFsEventsMonitor> monitor) {
  ZFastMutexLock hold(*this);
  if (cloudFolderMonitor_) cloudFolderMonitor_->RemoveObserver(this);
  cloudFolderMonitor_ = std::move(monitor);
  if (cloudFolderMonitor_) cloudFolderMonitor_->AddObserver(this, 0);
}

void ZorvikManager::OnEvent(int32_t id, SyncFileSystemEvent* event) {
  std::unique_ptr<SyncFileSystemEvent> owned(event);
  ZFastMutexLock hold(*this);
  BucketManager* bucket = FindBucketManager(owned->bucketID);
  SyncManager* sync = bucket != nullptr ? bucket->GetSyncManager() : nullptr;
  if (sync != nullptr) sync->OnEvent(id, owned.release());
}

// --- configuration -------------------------------------------------------------

void ZorvikManager::SetConfig(GlobalConfig* configuration) {
  ZV_ASSERT_TEXT(configuration != nullptr, "newConfig != NULL");
  std::unique_ptr<GlobalConfig> incoming(configuration);
  Shutdown();
  ZFastMutexLock hold(*this);
  managerState_.store(msConfigured);
  delete configuration_;
  incoming->ApplyDisabledFeatures();
  configuration_ = incoming.release();
}

void ZorvikManager::SaveConfig(int32_t /*allowUserInteraction*/) {
  ZFastMutexLock hold(*this);
  if (configuration_ == nullptr) return;
  try {
    ZorvikConfigFile::SaveConfigToFile(settingsFileName_.c_str(), *configuration_);
  } catch (ZVException& e) {
    if (e.GetCode() == 80) return;  // the user declined: nothing to report
    ZREPORT(3, 2, e, "Failed to save configuration file");
  }
}

int32_t ZorvikManager::GetManagerState() { return managerState_.load(); }

bool ZorvikManager::IsConfigured() {
  ZFastMutexLock hold(*this);
  return configuration_ != nullptr;
}

GlobalConfig* ZorvikManager::GetActiveConfiguration() {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig != NULL");
  return new GlobalConfig(*configuration_, true);
}

GlobalConfig* ZorvikManager::GetEmptyConfiguration() { return new GlobalConfig(); }

// --- life cycle ------------------------------------------------------------------

void ZorvikManager::Shutdown() {
  // Task threads call back into the manager (AddBucket, SaveConfig), so they
  // are unlinked under the lock but joined after it was let go.
  std::vector<ManagerTask*> tasks;
  {
    ZFastMutexLock hold(*this);
    {
      ZFastMutexLock holdTasks(tasks_.GetLock());
      while (ManagerTask* task = tasks_.GetHead()) {
        tasks.push_back(task);
        task->CancelActiveOperation();
        tasks_.Unlink(task);
      }
    }
  }
  for (ManagerTask* task : tasks) {
    task->Shutdown();
    delete task;
  }
  ZFastMutexLock hold(*this);
  ShutdownBuckets();
  SetCloudFolderMonitor(nullptr);
  if (configuration_ != nullptr || managerState_.load() != msUnconfigured) managerState_.store(msConfigured);
  delete configuration_;
  configuration_ = nullptr;
}

void ZorvikManager::Think(int64_t now) {
  ZFastMutexLock hold(*this);
  if (configuration_ == nullptr) return;
  for (BucketManager* bucket = bucketManagers_.GetHead(); bucket != nullptr; bucket = bucket->next) {
    bucket->Think(now);
  }
  tasks_.Think(now);
}

bool ZorvikManager::IsActive() {
  ZFastMutexLock hold(*this);
  if (configuration_ == nullptr) return false;
  if (tasks_.IsActive()) return true;
  for (BucketManager* bucket = bucketManagers_.GetHead(); bucket != nullptr; bucket = bucket->next) {
    if (bucket->IsActive()) return true;
  }
  return false;
}

BucketManager* ZorvikManager::StartBucket(BucketConfig* bucketConfig, bool /*mapDrive*/, bool resetSyncDatabase) {
  ZFastMutexLock hold(*this);
  for (BucketManager* running = bucketManagers_.GetHead(); running != nullptr; running = running->next) {
    if (running->GetBucketConfig()->bucketName.GetValue().View() == bucketConfig->bucketName.GetValue().View()) {
      ZV_THROW(xDuplicateBucketInConfig,
               "The configuration contains two online disks named %!. Zorvik Server Dazived will consolidate "
               "them into one.",
               bucketConfig->bucketName.GetValue());
    }
  }
  auto bucket = std::make_unique<BucketManager>(bucketConfig, this);
  try {
    const int32_t accountType = bucketConfig->accountType.GetValue();
    bucket->StartBucket(resetSyncDatabase, logger_, &limiters_, nullptr, GetBandwidthReporter(accountType));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  bucketManagers_.Append(bucket.get());
  return bucket.release();
}

S3RequestSigner* ZorvikManager::GetRequestSigner(int32_t /*accountType*/) { return nullptr; }

BandwidthReporter* ZorvikManager::GetBandwidthReporter(int32_t /*accountType*/) { return nullptr; }

void ZorvikManager::ShutdownBucket(BucketManager* bucketManager) {
  ZFastMutexLock hold(*this);
  bucketManager->UnmapDrive();
  bucketManager->Shutdown();
  bucketManagers_.Remove(bucketManager);
  delete bucketManager;
}

void ZorvikManager::ShutdownBuckets() {
  ZFastMutexLock hold(*this);
  while (BucketManager* first = bucketManagers_.GetHead()) ShutdownBucket(first);
}

BucketManager* ZorvikManager::FindBucketManager(int32_t bucketID) {
  ZFastMutexLock hold(*this);
  for (BucketManager* bucket = bucketManagers_.GetHead(); bucket != nullptr; bucket = bucket->next) {
    if (bucket->GetBucketID() == bucketID) return bucket;
  }
  return nullptr;
}

// --- the local machine -------------------------------------------------------------

int32_t ZorvikManager::GetPlatform() { return 2; }  // a platform with mount points

int32_t ZorvikManager::GetMacVersion() { return 0; }

bool ZorvikManager::UpdateSubAccount(const char* /*password*/) { return true; }

bool ZorvikManager::IsSubAccountPasswordUpdatable() { return false; }

// --- not built yet ---------------------------------------------------------------------

bool ZorvikManager::LoadConfig(const char* /*password*/, bool /*forceLoadOnProtectedKeyFailure*/, const char* /*overrideConfigFilename*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::LoadConfig"); }
void ZorvikManager::Reconfigure(GlobalConfig* /*configuration*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::Reconfigure"); }
void ZorvikManager::DeleteConfig() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::DeleteConfig"); }
int32_t ZorvikManager::AddBucket(BucketConfig* /*bucket*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::AddBucket"); }
int32_t ZorvikManager::AddBackupJob(int32_t /*bucketID*/, BackupJobConfig* /*job*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::AddBackupJob"); }
void ZorvikManager::RemoveBackupJob(int32_t /*bucketID*/, int32_t /*backupJobID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::RemoveBackupJob"); }
void ZorvikManager::RemoveBucket(int32_t /*bucketID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::RemoveBucket"); }
void ZorvikManager::Login(bool /*firstLogin*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::Login"); }
void ZorvikManager::Startup() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::Startup"); }
ZVException* ZorvikManager::CopyLastOnlineException() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::CopyLastOnlineException"); }
void ZorvikManager::FlushLogs() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::FlushLogs"); }
_BackupLog* ZorvikManager::GetLastBackupLogEntry(int32_t& /*lastModifiedTime*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetLastBackupLogEntry"); }
OperationReport* ZorvikManager::GetActiveOperationReport(int32_t /*bucketID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetActiveOperationReport"); }
OperationReport* ZorvikManager::GetPendingOperationReport(int32_t /*bucketID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetPendingOperationReport"); }
void ZorvikManager::CancelActiveOperation(int32_t /*bucketID*/, int32_t /*operationID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::CancelActiveOperation"); }
void ZorvikManager::CancelQueuedOperations(int32_t /*bucketID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::CancelQueuedOperations"); }
void ZorvikManager::ExpireClearCache(int32_t /*bucketID*/, int32_t /*cacheType*/, bool /*clear*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::ExpireClearCache"); }
void ZorvikManager::RunBackup(int32_t /*bucketID*/, int32_t /*backupJobID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::RunBackup"); }
void ZorvikManager::CancelBackupRestore(int32_t /*bucketID*/, int32_t /*backupJobID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::CancelBackupRestore"); }
void ZorvikManager::RunConsistencyCheck(int32_t /*bucketID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::RunConsistencyCheck"); }
DirectoryList* ZorvikManager::GetDirectoryListing(int32_t /*bucketID*/, const char* /*path*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetDirectoryListing"); }
BackupVaultInfoList* ZorvikManager::GetBackupVaultList(int32_t /*bucketID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetBackupVaultList"); }
BackupInfoList* ZorvikManager::GetBackupList(int32_t /*bucketID*/, const char* /*backupGUID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetBackupList"); }
int32_t ZorvikManager::OpenBackupVaultForRestore(int32_t /*bucketID*/, const char* /*backupGUID*/, bool /*openIfNotPresent*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::OpenBackupVaultForRestore"); }
DirectoryList* ZorvikManager::GetBackupDirectoryListing(int32_t /*bucketID*/, const char* /*backupGUID*/, int32_t /*backupID*/, const char* /*path*/, bool /*includeDirectories*/, bool /*includeFiles*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetBackupDirectoryListing"); }
void ZorvikManager::GetBackupDirectorySize(int32_t /*bucketID*/, const char* /*backupGUID*/, int32_t /*backupID*/, const char* /*path*/, bool /*includeSubdirs*/, int32_t& /*fileCount*/, int64_t& /*totalSize*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetBackupDirectorySize"); }
DirectoryList* ZorvikManager::GetSnapshotDirectoryListing(int32_t /*bucketID*/, const char* /*path*/, int64_t /*snapshotTime*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetSnapshotDirectoryListing"); }
void ZorvikManager::StartBlockBackupRestore(int32_t /*bucketID*/, const char* /*backupGUID*/, RestoreFileList* /*list*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::StartBlockBackupRestore"); }
void ZorvikManager::StartLegacyRestore(int32_t /*bucketID*/, RestoreFileList* /*list*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::StartLegacyRestore"); }
bool ZorvikManager::StartBackupSearch(int32_t /*bucketID*/, int32_t /*backupJobID*/, int32_t /*notifyParam*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::StartBackupSearch"); }
bool ZorvikManager::StartBackupCleanup(DeletedFileList* /*list*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::StartBackupCleanup"); }
bool ZorvikManager::StartBackupGarbageCollection(int32_t /*bucketID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::StartBackupGarbageCollection"); }
bool ZorvikManager::StartBackupOptimization(int32_t /*bucketID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::StartBackupOptimization"); }
bool ZorvikManager::GetNextBackupJobInfo(int64_t& /*time*/, CStr& /*name*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetNextBackupJobInfo"); }
void ZorvikManager::RestartKeyManagerForBucketByID(int32_t /*bucketID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::RestartKeyManagerForBucketByID"); }
void ZorvikManager::StartDrives() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::StartDrives"); }
void ZorvikManager::ShutdownDrives() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::ShutdownDrives"); }
void ZorvikManager::RemapDrive(int32_t /*bucketID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::RemapDrive"); }
void ZorvikManager::EnableAllBackups(bool /*enable*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::EnableAllBackups"); }
bool ZorvikManager::IsAllBackupsEnabled() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::IsAllBackupsEnabled"); }
void ZorvikManager::EnableSync(bool /*enable*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::EnableSync"); }
bool ZorvikManager::IsSyncEnabled() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::IsSyncEnabled"); }
void ZorvikManager::UpgradeBucket(int32_t /*bucketID*/, const char* /*name*/, bool /*highSecurity*/, const char* /*password*/, bool /*encryptFilenames*/, bool /*deleteOld*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::UpgradeBucket"); }
int32_t ZorvikManager::GetWindowsVersion() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetWindowsVersion"); }
int32_t ZorvikManager::GetAvailableDrives() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetAvailableDrives"); }
bool ZorvikManager::NetAddConnection(const char* /*path*/, const char* /*username*/, const char* /*password*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::NetAddConnection"); }
int32_t ZorvikManager::NetCancelConnection(const char* /*path*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::NetCancelConnection"); }
bool ZorvikManager::ImpersonateNetworkUser(const char* /*username*/, const char* /*password*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::ImpersonateNetworkUser"); }
void ZorvikManager::RevertNetworkUserToSelf() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::RevertNetworkUserToSelf"); }
bool ZorvikManager::DirectoryExistsUTF8(const char* /*path*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::DirectoryExistsUTF8"); }
bool ZorvikManager::IsDirectoryWriteableUTF8(const char* /*path*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::IsDirectoryWriteableUTF8"); }
bool ZorvikManager::HasBackupPrivilege() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::HasBackupPrivilege"); }
bool ZorvikManager::TestServiceNetConnection() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::TestServiceNetConnection"); }
DirectoryList* ZorvikManager::GetLocalDirectoryListing(const char* /*path*/, bool /*includeFiles*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetLocalDirectoryListing"); }
bool ZorvikManager::CreateLocalDirectory(const char* /*path*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::CreateLocalDirectory"); }
CStr ZorvikManager::GetWebAccessURLByBucketID(int32_t /*bucketID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetWebAccessURLByBucketID"); }
bool ZorvikManager::RunSingleOnlineCheck(const char* /*proxyText*/, ZVException*& /*lastException*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::RunSingleOnlineCheck"); }
bool ZorvikManager::IsOnline(bool /*useCache*/, ZVException*& /*lastException*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::IsOnline"); }
void ZorvikManager::UpdateNetworkDrives() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::UpdateNetworkDrives"); }
bool ZorvikManager::CheckAmazonS3Credentials(const char* /*accessKey*/, const char* /*secretKey*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::CheckAmazonS3Credentials"); }
bool ZorvikManager::CheckBucketPassword(BucketConfig* /*bucket*/, const char* /*password*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::CheckBucketPassword"); }
BucketConfig* ZorvikManager::CreateBucket(int32_t /*bucketType*/, int32_t /*accountType*/, const char* /*name*/, int32_t /*location*/, const char* /*accessKey*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::CreateBucket"); }
bool ZorvikManager::ChangeBucketPassword(int32_t /*bucketID*/, const char* /*oldPassword*/, const char* /*password*/, bool /*encryptFilenames*/, ZorvikStringArray* /*legacyKeys*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::ChangeBucketPassword"); }
FoundBucketInfoList* ZorvikManager::GetBucketList() { ZV_THROW(xNotSupported, "%s", "ZorvikManager::GetBucketList"); }
void ZorvikManager::DeleteBucket(int32_t /*accountType*/, const char* /*name*/, const char* /*accessKey*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::DeleteBucket"); }
void ZorvikManager::DeleteBackupVault(int32_t /*bucketID*/, const char* /*backupGUID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::DeleteBackupVault"); }
void ZorvikManager::CreateBackupVault(int32_t /*bucketID*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::CreateBackupVault"); }
bool ZorvikManager::AsyncQueryBackupStats(int32_t /*bucketID*/, const char* /*backupGUID*/, bool /*startNewQuery*/, BackupStats& /*stats*/) { ZV_THROW(xNotSupported, "%s", "ZorvikManager::AsyncQueryBackupStats"); }
