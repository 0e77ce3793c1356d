// A bucket manager's backup vaults, backup jobs and restores.
#include <ctime>

#include "backup/BackupJobBase.h"
#include "backup/BackupOperation.h"
#include "backup/BlockBackupJob.h"
#include "backup/RestoreFileList.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZorvikPortUsers.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "manager/BucketManager.h"
#include "manager/ZorvikManager.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/ZorvikAdv.h"
#include "onlinedisk/ZorvikBase.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

constexpr int kVaultGUIDDigits = 32;

bool IsMissingOrMismatch(int32_t code) {
  return code == ZVCode::xMissingBackupVault || code == ZVCode::xBackupVaultMismatch;
}

}  // namespace

BlockBackupManager* BucketManager::MakeVault() {
  BlockBackupManager* vault = hooks_.makeVault ? hooks_.makeVault() : new BlockBackupManager();
  PrepareVault(*vault);
  return vault;
}

void BucketManager::PrepareVault(BlockBackupManager& vault) {
  VaultDatabaseEnvironment environment;
  GlobalConfig* global = bucketConfig_->globalConfig;
  environment.cacheFolder = bucketConfig_->GetCacheDirectory();
  if (global != nullptr) {
    environment.configGUID = global->configGUID.GetValue();
    environment.computerName = global->computerName.GetValue();
  }
  environment.machineKey = GetMachineKey();
  if (hooks_.now) environment.now = hooks_.now;
  vault.SetDatabaseEnvironment(environment);
  vault.bucketID = GetBucketID();
  vault.logger = manager_ != nullptr ? manager_->GetLogger() : nullptr;
  RefreshEventSettings();
  vault.eventSettings = [copy = eventSettings_] {
    std::lock_guard<std::mutex> hold(copy->lock);
    return copy->settings;
  };
}

void BucketManager::RefreshEventSettings() {
  if (bucketConfig_ == nullptr) return;
  VaultEventSettings settings;
  settings.bucketName = bucketConfig_->bucketName.GetValue();
  if (GlobalConfig* owner = bucketConfig_->globalConfig) {
    settings.loginTicket = owner->loginTicket.GetValue();
    settings.computerName = owner->computerName.GetValue();
    settings.proxyURL = owner->proxyServer.GetProxyURL();
  }
  std::lock_guard<std::mutex> hold(eventSettings_->lock);
  settings.machineID = eventSettings_->settings.machineID.IsEmpty() ? GetMachineKey() : eventSettings_->settings.machineID;
  eventSettings_->settings = std::move(settings);
}

void BucketManager::SaveConfiguration() {
  if (manager_ != nullptr) manager_->SaveConfig(1);
}

void BucketManager::ForgetConfiguredVault(bool save) {
  {
    ZFastMutexLock hold(vaults_.GetLock());
    pendingGarbageCollection_ = false;
    pendingOptimization_ = false;
  }
  bucketConfig_->blockBackupGUID.SetValue(CStr(""));
  if (save) SaveConfiguration();
}

void BucketManager::CloseVault(const CStr& guid) {
  ZFastMutexLock hold(vaults_.GetLock());
  for (BlockBackupManager* vault = vaults_.GetHead(); vault != nullptr; vault = TaskList<BlockBackupManager>::Next(vault)) {
    if (vault->vaultGUID.View() == guid.View()) {
      vaults_.RemoveTask(vault);
      return;
    }
  }
}

std::vector<std::unique_ptr<BackupJobConfig>> BucketManager::CopyJobConfigs() const {
  std::vector<std::unique_ptr<BackupJobConfig>> copies;
  for (BackupJobConfig* job = bucketConfig_->backupJobs.GetHead(); job != nullptr; job = job->next) {
    copies.push_back(std::make_unique<BackupJobConfig>(*job, true));
  }
  return copies;
}

// --- vaults -----------------------------------------------------------------------------

void BucketManager::CreateBackupVault() {
  RequireDisk("BucketManager::CreateBackupVault");
  if (!bucketConfig_->blockBackupGUID.GetValue().IsEmpty()) return;
  CStr guid;
  {
    std::unique_ptr<BackupVaultInfoList> listed(disk_->GetBackupVaultList());
    for (;;) {
      char digits[kVaultGUIDDigits + 1];
      RandomHexString(digits, kVaultGUIDDigits);
      guid = digits;
      bool taken = false;
      for (BackupVaultInfo* info = listed ? listed->GetHead() : nullptr; info != nullptr && !taken; info = info->next) {
        taken = info->backupGUID.View() == guid.View();
      }
      if (!taken) break;
    }
  }
  BlockBackupManager* vault = MakeVault();
  vaults_.Append(vault);  // a failed vault stays with open state -1; the next think closes it
  try {
    vault->OpenBackup(disk_, guid, vomCreate);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  bucketConfig_->blockBackupGUID.SetValue(guid);
  SaveConfiguration();
}

BlockBackupManager* BucketManager::FindBlockBackupManagerByGUID(const char* guid) {
  if (guid == nullptr) return nullptr;
  const std::string_view wanted(guid);
  ZFastMutexLock hold(vaults_.GetLock());
  for (BlockBackupManager* vault = vaults_.GetHead(); vault != nullptr; vault = TaskList<BlockBackupManager>::Next(vault)) {
    if (vault->vaultGUID.View() == wanted) return vault;
  }
  return nullptr;
}

BlockBackupManager* BucketManager::OpenBlockBackupManagerByGUID(const char* guid, bool create) {
  if (BlockBackupManager* open = FindBlockBackupManagerByGUID(guid)) return open;
  if (!create) return nullptr;
  if (guid == nullptr || *guid == '\0') {
    ZV_THROW(xNoBackupVaultConfigured, "%s", "No Backup Vault is currently configured for this Online Disk");
  }
  RequireDisk("BucketManager::OpenBlockBackupManagerByGUID");
  const CStr wanted(guid);
  const bool configured = wanted.View() == bucketConfig_->blockBackupGUID.GetValue().View();
  std::unique_ptr<BlockBackupManager> vault(MakeVault());
  try {
    vault->OpenBackup(disk_, wanted, configured ? vomOwn : vomRestore);
  } catch (ZVException& e) {
    if (IsMissingOrMismatch(e.GetCode())) ForgetConfiguredVault(true);
    vault->Shutdown();
    ZV_RETHROW(e);
  }
  vaults_.Append(vault.get());
  if (configured) QueuePendingVaultWork(*vault);
  return vault.release();
}

int32_t BucketManager::OpenBackupVaultForRestore(const char* guid, bool openIfNotPresent) {
  try {
    if (BlockBackupManager* vault = OpenBlockBackupManagerByGUID(guid, openIfNotPresent)) {
      return vault->databaseOpenProgress.load();
    }
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "Failed to open backup vault for restore");
  }
  return -1;
}

void BucketManager::HandleBlockBackupValidationResult(int32_t result) {
  if (result == 1) {
    ZVException problem(ZVCode::xBackupVaultValidationFailed, __FILE__, __LINE__,
                        "BucketManager::HandleBlockBackupValidationResult", "xBackupVaultValidationFailed", nullptr,
                        CStr("Zorvik Server Dazived discovered a minor problem with your backup vault. A cleanup and "
                             "optimization operation has been scheduled to repair the problem."));
    ZREPORT(3, 1, problem, "Backup vault integrity check failed");
    StartBackupOptimization();
  } else if (result == 2) {
    ZVException problem(ZVCode::xBackupVaultValidationFailed, __FILE__, __LINE__,
                        "BucketManager::HandleBlockBackupValidationResult", "xBackupVaultValidationFailed", nullptr,
                        CStr("Zorvik Server Dazived discovered a problem with your backup vault that cannot be "
                             "repaired automatically. Please contact support at your earliest convenience."));
    ZREPORT(3, 1, problem, "Please contact support concerning your backup vault");
  }
}

bool BucketManager::StartBackupGarbageCollection() { return QueueVaultWork(pendingGarbageCollection_); }

bool BucketManager::StartBackupOptimization() { return QueueVaultWork(pendingOptimization_); }

bool BucketManager::QueueVaultWork(bool& pending) {
  ZFastMutexLock hold(vaults_.GetLock());
  const CStr guid = bucketConfig_->blockBackupGUID.GetValue();
  if (guid.IsEmpty()) return false;  // no vault: nothing would ever run it
  pending = true;
  // The configured vault opens some seconds after the start (the vault
  // check) or when first used; until then the work waits for it.
  if (BlockBackupManager* vault = FindBlockBackupManagerByGUID(guid.c_str())) QueuePendingVaultWork(*vault);
  return true;
}

void BucketManager::QueuePendingVaultWork(BlockBackupManager& vault) {
  ZFastMutexLock hold(vaults_.GetLock());
  if (pendingGarbageCollection_) vault.QueueGarbageCollection(CopyJobConfigs());
  if (pendingOptimization_) vault.QueueOptimization(CopyJobConfigs());
  pendingGarbageCollection_ = false;
  pendingOptimization_ = false;
}

BackupVaultInfoList* BucketManager::GetBackupVaultList() {
  RequireDisk("BucketManager::GetBackupVaultList");
  if (diskType_ == btCompat || diskType_ == btLegacy) return new BackupVaultInfoList();
  std::unique_ptr<BackupVaultInfoList> listed(disk_->GetBackupVaultList());
  if (!listed) return new BackupVaultInfoList();
  ZFastMutexLock hold(vaultDeletions_.GetLock());
  BackupVaultInfo* info = listed->GetHead();
  while (info != nullptr) {
    BackupVaultInfo* following = info->next;
    for (DeleteBackupVaultTask* task = vaultDeletions_.GetHead(); task != nullptr;
         task = TaskList<DeleteBackupVaultTask>::Next(task)) {
      if (task->IsActive() && task->GetVaultGUID().View() == info->backupGUID.View()) {
        listed->Remove(info);
        delete info;
        break;
      }
    }
    info = following;
  }
  return listed.release();
}

DirectoryList* BucketManager::GetBackupDirectoryListing(const char* guid, int32_t backupID, const char* path,
                                                        bool includeDirectories, bool includeFiles) {
  BlockBackupManager* vault = OpenBlockBackupManagerByGUID(guid, true);
  if (vault == nullptr) return new DirectoryList();
  return vault->GetBackupDirectoryListing(backupID, CStr(path != nullptr ? path : ""), includeDirectories, includeFiles)
      .release();
}

void BucketManager::DeleteBackupVault(const char* guid) {
  RequireDisk("BucketManager::DeleteBackupVault");
  const CStr vaultGUID(guid != nullptr ? guid : "");
  CloseVault(vaultGUID);
  if (vaultGUID.View() == bucketConfig_->blockBackupGUID.GetValue().View()) ForgetConfiguredVault(true);
  auto task = std::make_unique<DeleteBackupVaultTask>(vaultGUID, disk_, hooks_.taskTiming);
  task->Start();
  vaultDeletions_.Append(task.release());
}

void BucketManager::SwitchBackupVault(const CStr& oldGuid, const CStr& newGuid) {
  CloseVault(newGuid);
  CloseVault(oldGuid);
  if (newGuid.IsEmpty()) return;
  std::unique_ptr<BlockBackupManager> vault(MakeVault());
  try {
    vault->OpenBackup(disk_, newGuid, vomTakeOver);
  } catch (ZVException& e) {
    vault->Shutdown();
    ZREPORT(3, 2, e, "Failed to open Backup Vault");
    return;
  }
  vaults_.Append(vault.release());
}

bool BucketManager::CheckBackupVaultOwnership() {
  const CStr guid = bucketConfig_->blockBackupGUID.GetValue();
  if (guid.IsEmpty()) return false;
  try {
    BlockBackupManager* vault = OpenBlockBackupManagerByGUID(guid.c_str(), true);
    vault->CheckVaultOwnership(false);
    return true;
  } catch (ZVException& e) {
    if (IsMissingOrMismatch(e.GetCode())) ForgetConfiguredVault(false);
    CStr message("Failed to open backup vault.");
    if (e.IsNetworkError() && !IsOnlineNow(true)) message += " No Internet connection detected.";
    ZREPORT(3, 2, e, "%!", message);
    return false;
  }
}

bool BucketManager::ChangeBucketPassword(const char* oldPassword, const char* password, bool encryptFilenames,
                                         ZorvikStringArray* legacyKeys) {
  ZV_ASSERT_TEXT(diskType_ == btAdv || diskType_ == btAdvCF, "bt == btAdv || bt == btAdvCF");
  auto* advanced = dynamic_cast<ZorvikAdv*>(disk_);
  ZV_ASSERT_TEXT(advanced != nullptr, "bt == btAdv || bt == btAdvCF");
  try {
    advanced->ChangeBucketPassword(oldPassword, password, encryptFilenames, legacyKeys);
    return true;
  } catch (ZVException& e) {
    if (e.FindCode(ZVCode::xIncorrectBucketPassword) != nullptr) return false;  // a wrong old password
    ZV_RETHROW(e);
  }
}

// --- block jobs' way in --------------------------------------------------------------------

bool BucketManager::CheckBackupVaultOwnership(BackupJobConfig* /*jobConfig*/) { return CheckBackupVaultOwnership(); }

int32_t BucketManager::StartBlockBackup(std::unique_ptr<BackupJobConfig> jobConfig) {
  try {
    BlockBackupManager* vault = OpenBlockBackupManagerByGUID(bucketConfig_->blockBackupGUID.GetValue().c_str(), true);
    return vault->QueueBackup(std::move(jobConfig));
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "Failed to open backup vault for backup");
    return -1;
  }
}

int32_t BucketManager::StartBlockBackupSearch(std::unique_ptr<BackupJobConfig> jobConfig, BackupJobEvents* receiver,
                                              int32_t notifyParam) {
  try {
    BlockBackupManager* vault = OpenBlockBackupManagerByGUID(bucketConfig_->blockBackupGUID.GetValue().c_str(), true);
    return vault->QueueBackupSearch(std::move(jobConfig), receiver, notifyParam);
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "Failed to open backup vault for backup search");
    return -1;
  }
}

// --- jobs --------------------------------------------------------------------------------

int32_t BucketManager::AddBackupJob(BackupJobConfig* config) {
  RequireDisk("BucketManager::AddBackupJob");
  std::unique_ptr<BackupJobConfig> pending(config);
  EnablePrivilege(u"SeRestorePrivilege");
  if (!EnablePrivilege(u"SeBackupPrivilege") && config->useSnapshots.GetValue()) config->useSnapshots.SetValue(false);
  bucketConfig_->AddBackupJob(pending.release());
  try {
    if (config->backupJobType.GetValue() == bjtBlockBackup && bucketConfig_->blockBackupGUID.GetValue().IsEmpty()) {
      CreateBackupVault();
    }
    CreateBackupJob(config);
  } catch (ZVException& e) {
    bucketConfig_->backupJobs.Remove(config);
    bucketConfig_->backupJobs.MarkModified();
    delete config;
    ZV_RETHROW(e);
  }
  return config->backupJobID.GetValue();
}

void BucketManager::CreateBackupJob(BackupJobConfig* config) {
  RequireDisk("BucketManager::CreateBackupJob");
  std::unique_ptr<BackupJobBase> job;
  CacheDB* cacheDB = &disk_->GetCacheDB();
  const BackupJobServices services = hooks_.jobServices ? hooks_.jobServices() : BackupJobServices::System();
  switch (config->backupJobType.GetValue()) {
    case bjtFileLevel:
      job = std::make_unique<SimpleBackupJob>(
          disk_, cacheDB, config,
          hooks_.simpleJobEnvironment ? hooks_.simpleJobEnvironment() : SimpleBackupJob::Environment());
      break;
    case bjtBlockBackup:
      job = std::make_unique<BlockBackupJob>(this, disk_, cacheDB, config, services);
      break;
    default:
      ZV_THROW(xAssertFailed, "%s", "Unknown backupJobType");
  }
  try {
    job->Reload();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  jobs_.Append(job.release());
}

BackupJobBase* BucketManager::FindBackupJob(int32_t backupJobID) {
  ZFastMutexLock hold(jobs_.GetLock());
  for (BackupJobBase* job = jobs_.GetHead(); job != nullptr; job = TaskList<BackupJobBase>::Next(job)) {
    if (job->GetJobConfig() != nullptr && job->GetJobConfig()->backupJobID.GetValue() == backupJobID) return job;
  }
  return nullptr;
}

void BucketManager::RemoveJobsWithoutSettings() {
  ZFastMutexLock hold(jobs_.GetLock());
  BackupJobBase* job = jobs_.GetHead();
  while (job != nullptr) {
    BackupJobBase* following = TaskList<BackupJobBase>::Next(job);
    bool live = false;
    for (BackupJobConfig* element = bucketConfig_->backupJobs.GetHead(); element != nullptr && !live;
         element = element->next) {
      live = element == job->GetJobConfig();
    }
    if (!live) {
      ZTRACE(3, "Backup job %d is no longer configured on %!; stopped", job->GetJobConfig()->backupJobID.GetValue(),
             bucketConfig_->bucketName.GetValue());
      jobs_.RemoveTask(job);
    }
    job = following;
  }
}

void BucketManager::RemoveBackupJob(int32_t backupJobID) {
  BackupJobBase* job = FindBackupJob(backupJobID);
  if (job == nullptr) return;
  BackupJobConfig* config = job->GetJobConfig();
  jobs_.RemoveTask(job);
  bucketConfig_->backupJobs.Remove(config);
  bucketConfig_->backupJobs.MarkModified();
  delete config;
}

bool BucketManager::StartJobBackup(BackupJobBase* job) {
  // The start is the job kind's own (protected in the common base).
  if (auto* block = dynamic_cast<BlockBackupJob*>(job)) return block->StartThreadedBackup();
  if (auto* simple = dynamic_cast<SimpleBackupJob*>(job)) return simple->StartThreadedBackup();
  return false;
}

void BucketManager::RunBackup(int32_t backupJobID) {
  ZFastMutexLock hold(jobs_.GetLock());
  for (BackupJobBase* job = jobs_.GetHead(); job != nullptr; job = TaskList<BackupJobBase>::Next(job)) {
    if (backupJobID != 0 && job->GetJobConfig()->backupJobID.GetValue() != backupJobID) continue;
    StartJobBackup(job);
    if (backupJobID != 0) return;
  }
}

void BucketManager::CancelBackupRestore(int32_t backupJobID) {
  ZFastMutexLock hold(jobs_.GetLock());
  for (BackupJobBase* job = jobs_.GetHead(); job != nullptr; job = TaskList<BackupJobBase>::Next(job)) {
    if (backupJobID != 0 && job->GetJobConfig()->backupJobID.GetValue() != backupJobID) continue;
    job->CancelActiveOperation();
    if (backupJobID != 0) return;
  }
}

// --- restores ---------------------------------------------------------------------------

int32_t BucketManager::StartBlockBackupRestore(const char* guid, RestoreFileList* list) {
  std::unique_ptr<RestoreFileList> owned(list);
  BlockBackupManager* vault = OpenBlockBackupManagerByGUID(guid, true);
  if (vault == nullptr) ZV_THROW(xMissingBackupVault, "%s", "Backup Vault for requested restore not connected");
  auto restore = std::make_unique<BackupOperationRestore>();
  restore->fileList = std::move(owned);
  return vault->QueueRestore(std::move(restore));
}

void BucketManager::StartLegacyRestore(RestoreFileList* list) {
  RequireDisk("BucketManager::StartLegacyRestore");
  std::unique_ptr<RestoreFileList> owned(list);
  RestoreTask::Environment environment;
  BucketConfig* bucket = bucketConfig_;
  ZorvikManager* manager = manager_;
  environment.configuration = [bucket] { return bucket; };
  environment.logger = [manager] { return manager != nullptr ? manager->GetLogger() : nullptr; };
  environment.events = [manager] { return manager != nullptr ? manager->GetEvents() : nullptr; };
  if (hooks_.isOnline) {
    auto isOnline = hooks_.isOnline;
    environment.isOnline = [isOnline] { return isOnline(true); };
  }
  if (hooks_.now) environment.now = hooks_.now;
  auto task = std::make_unique<RestoreTask>(disk_, environment);
  if (!task->StartRestore(owned.get())) return;  // refused: list and task go
  owned.release();
  restores_.Append(task.release());
}
