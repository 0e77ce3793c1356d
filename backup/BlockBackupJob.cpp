#include "backup/BlockBackupJob.h"

#include "config/BackupJobConfig.h"
#include "core/ZVException.h"

BlockBackupJob::BlockBackupJob(IBlockBackupJobHost* host, ZorvikAPI* onlineDisk, CacheDB* cacheDB,
                               BackupJobConfig* jobConfig, BackupJobServices services)
    : BackupJobBase(onlineDisk, cacheDB, jobConfig, services), host_(host), services_(services) {}

std::unique_ptr<BackupJobConfig> BlockBackupJob::CopyConfig() const {
  return std::make_unique<BackupJobConfig>(*GetJobConfig(), false);
}

bool BlockBackupJob::StartThreadedSearch(BackupJobEvents* receiver, int32_t notifyParam) {
  host_->StartBlockBackupSearch(CopyConfig(), receiver, notifyParam);
  return true;
}

bool BlockBackupJob::StartThreadedBackup() {
  StoreLastStart(services_.now());
  if (!host_->CheckBackupVaultOwnership(GetJobConfig())) return false;
  activeOperationID_.store(host_->StartBlockBackup(CopyConfig()));
  return true;
}

bool BlockBackupJob::StartThreadedCleanup() {
  ZV_ASSERT_TEXT(false, "false");
  return false;
}
