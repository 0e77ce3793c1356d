// The storage stack and life cycle of a bucket manager; vaults and jobs are in
// BucketManagerVaults.cpp, the drive and file changes in BucketManagerDrive.cpp.
#include "manager/BucketManager.h"

#include <ctime>

#include "backup/BackupJobBase.h"
#include "backup/GarbageCollectionHelper.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZorvikTrace.h"
#include "manager/ZorvikManager.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/ZorvikAdv.h"
#include "onlinedisk/ZorvikAdvCF.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "onlinedisk/ZorvikAsync.h"
#include "onlinedisk/ZorvikBulk.h"
#include "onlinedisk/ZorvikCompat.h"
#include "onlinedisk/ZorvikLegacy.h"
#include "onlinedisk/types/OperationReport.h"
#include "onlinedisk/types/ZorvikSupport.h"

BucketManager::BucketManager(BucketConfig* bucketConfig, ZorvikManager* manager, BucketManagerHooks hooks)
    : manager_(manager), bucketConfig_(bucketConfig), hooks_(std::move(hooks)) {}

BucketManager::~BucketManager() {
  // The owner shuts the disk down first; a disk still running stops here so
  // that none of its threads outlives it (invariant 1).
  try {
    TearDown();
  } catch (ZVException& e) {
    ZREPORT(2, 2, e, "Failed to stop the online disk");
  }
}

int32_t BucketManager::GetBucketID() const { return bucketConfig_ != nullptr ? bucketConfig_->bucketID.GetValue() : 0; }

int64_t BucketManager::Now() const {
  return hooks_.now ? hooks_.now() : static_cast<int64_t>(time(nullptr));
}

bool BucketManager::IsOnlineNow(bool useCache) {
  if (hooks_.isOnline) return hooks_.isOnline(useCache);
  return ZorvikOnlineCheck::GetShared().IsOnline(useCache, nullptr);
}

void BucketManager::RequireDisk(const char* operation) const {
  if (disk_ == nullptr) throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, operation, "xAssertFailed");
}

ZorvikBase* BucketManager::MakeLayer(int32_t diskType) {
  if (hooks_.makeLayer) return hooks_.makeLayer(diskType);
  switch (diskType) {
    case btCompat:
      return new ZorvikCompat();
    case btLegacy:
      return new ZorvikLegacy();
    case btAdv:
      return new ZorvikAdvS3();
    case btAdvCF:
      return new ZorvikAdvCF();
    default:
      return nullptr;
  }
}

void BucketManager::GiveGarbageCollector(ZorvikBase* layer) {
  auto* advanced = dynamic_cast<ZorvikAdv*>(layer);
  if (advanced == nullptr) return;
  auto collector = std::make_unique<GarbageCollectionHelper>();
  GarbageCollectionHelper::Hooks hooks;
  hooks.isOnline = [this] { return IsOnlineNow(false); };
  collector->SetHooks(hooks);
  collector_ = collector.get();
  advanced->SetGarbageCollectionHelper(std::move(collector));
}

void BucketManager::StartStep(int32_t step) {
  if (hooks_.afterStartStep) hooks_.afterStartStep(step);
}

// --- start and stop -------------------------------------------------------------------

SyncFsEventsMonitor* BucketManager::CloudFolderMonitor() const {
  return manager_ != nullptr ? manager_->GetCloudFolderMonitor() : nullptr;
}

void BucketManager::StartBucket(bool resetSyncDatabase, ZorvikLogger* logger, BandwidthLimiterPair* limiters,
                                RemoteRequestSigner* signer, BandwidthReporter* reporter) {
  if (disk_ != nullptr || diskAsync_ != nullptr) {
    ZV_THROW(xAssertFailed, "%s", "BucketManager::StartBucket");
  }
  ZV_ASSERT_TEXT(bucketConfig_ != nullptr, "bucketConfig != NULL");
  diskType_ = GetBucketTypeFromName(bucketConfig_->bucketName.GetValue().c_str(),
                                    bucketConfig_->accessKey.GetValue().c_str(), bucketConfig_->accountType.GetValue());
  disk_ = MakeLayer(diskType_);
  if (disk_ == nullptr) ZV_THROW(xAssertFailed, "%s", "Invalid online disk type");
  try {
    GiveGarbageCollector(disk_);
    disk_->SetInitialConfiguration(bucketConfig_, signer, reporter);

    diskAsync_ = new ZorvikAsync(disk_);
    diskAsync_->SetTiming(hooks_.asyncTiming);
    diskAsync_->LoadQueuedOperations();
    diskAsync_->StartWorker();
    diskAsync_->SetWatcher(this);
    StartStep(4);

    disk_->SetLogger(logger);
    if (limiters != nullptr) disk_->SetTransferOption(limiters);

    for (BackupJobConfig* job = bucketConfig_->backupJobs.GetHead(); job != nullptr; job = job->next) {
      CreateBackupJob(job);
    }
    StartStep(6);

    const int64_t now = Now();
    nextArchiveCleanup_ = static_cast<int64_t>(disk_->LoadLastArchiveTime()) + kArchiveCleanupInterval;
    if (nextArchiveCleanup_ < now) nextArchiveCleanup_ = now + kArchiveCleanupFirstDelay;
    nextOnlineCheck_ = now + kOnlineCheckInterval;
    if (!bucketConfig_->blockBackupGUID.GetValue().IsEmpty()) vaultCheckTime_ = now + kVaultCheckDelay;
    activeAPI_ = bucketConfig_->asyncOperations.GetValue() ? static_cast<ZorvikAPI*>(diskAsync_) : disk_;

    // Folder sync works on the layer itself, not through the write-back
    // layer; it starts with a pass over every sync folder.
    syncManager_.reset(hooks_.makeSyncManager ? hooks_.makeSyncManager(*this, disk_) : new SyncManager(this, disk_));
    syncManager_->Start();
    syncManager_->SyncBucket(resetSyncDatabase);
    StartStep(11);

    if (SyncFsEventsMonitor* monitor = CloudFolderMonitor()) monitor->StartWatching(this);
    StartStep(12);
    started_.store(true);
  } catch (ZVException& e) {
    TearDown();
    ZV_RETHROW(e);
  }
}

void BucketManager::TearDown() {
  started_.store(false);
  if (disk_ != nullptr) {
    if (SyncFsEventsMonitor* monitor = CloudFolderMonitor()) monitor->StopWatching(this);
  }
  if (syncManager_) {
    syncManager_->Shutdown();
    syncManager_.reset();
  }
  // A collection still transferring chunks stops at its next transfer
  // instead of retrying through the shutdown.
  if (collector_ != nullptr) collector_->cancelled.store(true);
  jobs_.ShutdownAll();
  restores_.ShutdownAll();
  vaults_.ShutdownAll();
  vaultDeletions_.ShutdownAll();
  if (diskAsync_ != nullptr) {
    diskAsync_->Stop();
    diskAsync_->SetWatcher(nullptr);
    delete diskAsync_;
    diskAsync_ = nullptr;
  }
  {
    // The owner unmaps the drive first; one still mounted goes now, before
    // the layers it reads from.
    ZFastMutexLock hold(driveLock_);
    if (BucketDrive* drive = drive_.exchange(nullptr)) {
      drive->Unmount();
      delete drive;
    }
  }
  activeAPI_ = nullptr;
  if (disk_ != nullptr) {
    disk_->Shutdown();
    delete disk_;
    disk_ = nullptr;
  }
  collector_ = nullptr;
}

void BucketManager::Shutdown() {
  RequireDisk("BucketManager::Shutdown");
  ZV_ASSERT_TEXT(manager_ != nullptr, "manager != NULL");
  TearDown();
}

void BucketManager::Reconfigure(BucketConfig* newConfig) {
  started_.store(false);
  ZV_ASSERT_TEXT(manager_ != nullptr, "manager != NULL");
  RequireDisk("BucketManager::Reconfigure");
  if (syncManager_) syncManager_->Shutdown();
  if (SyncFsEventsMonitor* monitor = CloudFolderMonitor()) monitor->StopWatching(this);
  BucketConfig* oldConfig = bucketConfig_;
  bucketConfig_ = newConfig;
  disk_->Reconfigure(newConfig);
  if (newConfig->blockBackupGUID.IsModified()) {
    SwitchBackupVault(oldConfig->blockBackupGUID.GetValue(), newConfig->blockBackupGUID.GetValue());
  }
  if (IsNativeDriveEnabled()) {
    ZFastMutexLock hold(driveLock_);
    if (BucketDrive* drive = drive_.load()) drive->SetFileCacheLimit(DriveCacheLimit(newConfig->maxCacheSize.GetValue()));
  }
  for (BackupJobConfig* element = newConfig->backupJobs.GetHead(); element != nullptr; element = element->next) {
    if (BackupJobBase* job = FindBackupJob(element->backupJobID.GetValue())) job->SetJobConfig(element);
  }
  // A job left on the old settings would keep them after the manager frees
  // them: the job is gone from the configuration, so it stops here.
  RemoveJobsWithoutSettings();
  RefreshEventSettings();
  activeAPI_ = newConfig->asyncOperations.GetValue() ? static_cast<ZorvikAPI*>(diskAsync_) : disk_;
  if (syncManager_) {
    syncManager_->Reconfigure(oldConfig, newConfig);
    syncManager_->Start();
  }
  if (SyncFsEventsMonitor* monitor = CloudFolderMonitor()) monitor->StartWatching(this);
  started_.store(true);
}

// --- think step -------------------------------------------------------------------------

void BucketManager::Think(int64_t now) {
  RefreshEventSettings();  // a login may have brought a new ticket
  jobs_.Think(now);
  restores_.Think(now);
  vaultDeletions_.Think(now);
  ReleaseFinishedBlockRuns();

  if (nextOnlineCheck_ > 0 && nextOnlineCheck_ <= now && IsOnlineNow(true)) {
    nextOnlineCheck_ = now + kOnlineCheckInterval;
  }

  if (nextArchiveCleanup_ > 0 && nextArchiveCleanup_ <= now && IsOnlineNow(true)) {
    nextArchiveCleanup_ = now + kArchiveCleanupInterval;
    if (diskAsync_ != nullptr) diskAsync_->StartArchiveCleanup(-1);
  }

  if (vaultCheckTime_ > 0 && vaultCheckTime_ < now && bucketConfig_ != nullptr &&
      !bucketConfig_->blockBackupGUID.GetValue().IsEmpty()) {
    try {
      OpenBlockBackupManagerByGUID(bucketConfig_->blockBackupGUID.GetValue().c_str(), true);
      const int32_t result = bucketConfig_->lastBackupValidationResult.GetValue();
      HandleBlockBackupValidationResult(result);
      if (result != 0) bucketConfig_->lastBackupValidationResult.SetValue(0);
    } catch (ZVException& e) {
      ZREPORT(3, 2, e, "Failed to open Backup Vault");
    }
    vaultCheckTime_ = 0;
  }

  // Vault housekeeping: the configured vault stays open and gets the work it
  // asks for; another vault closes once idle for more than 1,200 s; a vault
  // that failed to open closes now.
  ZFastMutexLock hold(vaults_.GetLock());
  BlockBackupManager* vault = vaults_.GetHead();
  while (vault != nullptr) {
    BlockBackupManager* following = TaskList<BlockBackupManager>::Next(vault);
    if (vault->databaseOpenProgress.load() == -1) {
      vaults_.RemoveTask(vault);
    } else if (bucketConfig_ != nullptr && vault->vaultGUID.View() == bucketConfig_->blockBackupGUID.GetValue().View()) {
      if (vault->validationPending.load()) vault->QueueCleanupChunkValidation(vault->vaultGUID);
      if (vault->gcDue.load()) vault->QueueGarbageCollection(CopyJobConfigs());
    } else if (!vault->IsActive() && now - vault->GetLastActivity() > kVaultIdleSeconds) {
      vaults_.RemoveTask(vault);
    }
    vault = following;
  }
}

void BucketManager::ReleaseFinishedBlockRuns() {
  ZFastMutexLock hold(jobs_.GetLock());
  for (BackupJobBase* job = jobs_.GetHead(); job != nullptr; job = TaskList<BackupJobBase>::Next(job)) {
    auto* block = dynamic_cast<BlockBackupJob*>(job);
    if (block == nullptr) continue;
    const int32_t id = block->GetActiveOperationID();
    if (id == -1) continue;
    bool held = false;
    ZFastMutexLock holdVaults(vaults_.GetLock());
    for (BlockBackupManager* vault = vaults_.GetHead(); vault != nullptr && !held;
         vault = TaskList<BlockBackupManager>::Next(vault)) {
      if (vault->GetActiveOperationID() == id) {
        held = true;
        break;
      }
      // Queued operations carry no id in reports; a queued run keeps the
      // job's id until the worker has taken it.
      if (vault->GetQueuedCount() > 0) held = true;
    }
    if (!held) block->SetActiveOperationID(-1);
  }
}

// --- reports, cancels, caches ----------------------------------------------------------------

void BucketManager::UpdateZorvikServer() {
  RequireDisk("BucketManager::UpdateZorvikServer");
  disk_->UpdateZorvikServer();
}

void BucketManager::UpdateLoginTicket() {
  RequireDisk("BucketManager::UpdateLoginTicket");
  disk_->UpdateLoginTicket();
  RefreshEventSettings();
}

void BucketManager::RestartKeyManager() {
  RequireDisk("BucketManager::RestartKeyManager");
  ZV_ASSERT_TEXT(bucketConfig_ != nullptr, "bucketConfig != NULL");
  if (auto* keyed = dynamic_cast<ZorvikBulk*>(disk_)) keyed->SetupKeyManager();
}

bool BucketManager::IsActive() {
  RequireDisk("BucketManager::IsActive");
  return disk_->HasActiveOperations() || jobs_.IsActive() || restores_.IsActive() || vaultDeletions_.IsActive() ||
         vaults_.IsActive();
}

OperationReport* BucketManager::GetActiveOperationReport() {
  RequireDisk("BucketManager::GetActiveOperationReport");
  auto report = std::make_unique<OperationReport>();
  disk_->GetOperationReport(report.get());
  jobs_.AddOperationReports(report.get(), false);
  restores_.AddOperationReports(report.get(), false);
  vaults_.AddOperationReports(report.get(), false);
  vaultDeletions_.AddOperationReports(report.get(), false);
  if (syncManager_) syncManager_->AddActiveOperationReport(report.get());
  return report.release();
}

OperationReport* BucketManager::GetPendingOperationReport() {
  if (diskAsync_ == nullptr) throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__,
                                               "BucketManager::GetPendingOperationReport", "xAssertFailed");
  auto report = std::make_unique<OperationReport>();
  diskAsync_->GetOperationReport(report.get());
  ZFastMutexLock hold(vaults_.GetLock());
  for (BlockBackupManager* vault = vaults_.GetHead(); vault != nullptr; vault = TaskList<BlockBackupManager>::Next(vault)) {
    vault->AddPendingOperationReports(report.get());
  }
  return report.release();
}

void BucketManager::CancelQueuedOperations() {
  if (diskAsync_ == nullptr) throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__,
                                               "BucketManager::CancelQueuedOperations", "xAssertFailed");
  diskAsync_->RequestClear();
}

void BucketManager::CancelActiveOperation(int32_t operationID) {
  RequireDisk("BucketManager::CancelActiveOperation");
  if (jobs_.CancelActiveOperation(operationID)) return;
  if (restores_.CancelActiveOperation(operationID)) return;
  if (vaults_.CancelActiveOperation(operationID)) return;
  if (syncManager_ && syncManager_->CancelActiveOperationByID(operationID)) return;
  if (vaultDeletions_.CancelActiveOperation(operationID)) return;
  disk_->CancelOperation(operationID);
}

void BucketManager::ExpireClearCache(int32_t cacheType, bool clear) {
  RequireDisk("BucketManager::ExpireClearCache");
  if (IsNativeDriveEnabled()) {
    ZFastMutexLock hold(driveLock_);
    if (BucketDrive* drive = drive_.load()) drive->EmptyFileCache();
  }
  const bool directories = cacheType == 0 || cacheType == 1;
  const bool files = cacheType == 0 || cacheType == 2;
  if (clear) {
    if (directories) disk_->ClearDirectoryCache();
    if (files) disk_->ClearFileCache();
  } else {
    if (directories) disk_->ExpireDirectoryCache();
    if (files) disk_->ExpireFileCache();
  }
  if (syncManager_) syncManager_->SyncBucket(false);
}

void BucketManager::RunConsistencyCheck() {
  if (diskAsync_ == nullptr) throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__,
                                               "BucketManager::RunConsistencyCheck", "xAssertFailed");
  if (syncManager_ && syncManager_->IsEnabled()) {
    syncPausedForCheck_.store(true);
    syncManager_->SetEnabled(false);
    syncManager_->CancelActiveOperation();
  } else {
    syncPausedForCheck_.store(false);
  }
  diskAsync_->StartConsistencyCheck();
}

void BucketManager::OnAsyncStateChanged() {
  // Runs on the write-back worker right after the queued check.
  if (!syncPausedForCheck_.exchange(false) || !syncManager_) return;
  syncManager_->SetEnabled(true);
  syncManager_->OnBucketFileChange();
}

void BucketManager::AddObserver(IObserver<FileChangeEvent>* observer, int32_t id) {
  RequireDisk("BucketManager::AddObserver");
  disk_->AddObserver(observer, id);
}

void BucketManager::AddObserver(IObserver<FileChangeEvent>* observer) { AddObserver(observer, GetBucketID()); }

void BucketManager::RemoveObserver(IObserver<FileChangeEvent>* observer) {
  RequireDisk("BucketManager::RemoveObserver");
  disk_->RemoveObserver(observer);
}
