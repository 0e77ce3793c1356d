#include "monitor/model/VaultPageRules.h"

#include <vector>

#include "config/BucketConfig.h"
#include "core/ZorvikLocalTime.h"
#include "manager/IZVManager.h"
#include "monitor/model/DiskPageRules.h"
#include "monitor/model/IUserPrompter.h"
#include "onlinedisk/BackupUtil.h"

int32_t CountVaultJobs(const BucketConfig& disk) {
  int32_t count = 0;
  for (const BackupJobConfig* job = disk.backupJobs.GetHead(); job != nullptr; job = job->next) {
    if (job->backupJobType.GetValue() == bjtBlockBackup) ++count;
  }
  return count;
}

VaultPageForm MakeVaultPageForm(const BackupVaultInfo& vault, const BucketConfig& disk) {
  VaultPageForm form;
  const bool hasJobs = CountVaultJobs(disk) > 0;
  if (!vault.backupGUID.IsEmpty()) {
    form.deleteGroup = true;
    form.removeJobsBox = hasJobs;
    form.title = CStrFormat("Backup Vault for %s", vault.computerName);
    form.description = CStrFormat(
        "Each computer you backup has its own Backup Vault inside your Online Disk.\nVault ID: %s (created %s)",
        vault.backupGUID, FormatLocalDateTime(vault.timeStamp));
  } else {
    form.createVaultGroup = hasJobs;
    form.title = CStr("Create a new Backup Vault");
    form.description = CStr("Each computer you backup has its own Backup Vault inside your Online Disk.\n");
    if (!hasJobs) form.description += "To create a Backup Vault for this computer, simply create a new Backup Job.";
  }
  return form;
}

bool ConfirmVaultDelete(IUserPrompter& prompter, const CStr& typed) {
  return ConfirmTypedDelete(
      prompter, typed,
      {"Please type CONFIRM in the confirmation box to verify that you want to delete this Backup Vault.",
       "Are you REALLY sure you want to delete this Backup Vault? You cannot recover your backups once deleted."});
}

void DeleteVault(IZVManager& manager, BucketConfig& disk, const CStr& backupGUID, bool removeJobs,
                 const std::function<void()>& persist) {
  const int32_t diskID = disk.bucketID.GetValue();
  manager.DeleteBackupVault(diskID, backupGUID.c_str());
  disk.blockBackupGUID.SetValue(CStr());
  // The ids are taken before the persist, which may be followed by a
  // refresh that replaces the working copy.
  std::vector<int32_t> vaultJobs;
  for (const BackupJobConfig* job = disk.backupJobs.GetHead(); job != nullptr; job = job->next) {
    if (job->backupJobType.GetValue() == bjtBlockBackup) vaultJobs.push_back(job->backupJobID.GetValue());
  }
  persist();
  if (!removeJobs) return;
  for (const int32_t jobID : vaultJobs) manager.RemoveBackupJob(diskID, jobID);
}
