// The backup vault page without windows: which groups the page shows for a
// vault (or for a disk without one), its title and description, the typed
// confirmation its deletion needs, and the deletion itself.
#ifndef ZORVIK_MONITOR_MODEL_VAULTPAGERULES_H
#define ZORVIK_MONITOR_MODEL_VAULTPAGERULES_H

#include <cstdint>
#include <functional>

#include "core/CStr.h"

class BucketConfig;
class IUserPrompter;
class IZVManager;
struct BackupVaultInfo;

struct VaultPageForm {
  bool createVaultGroup = false;  // "Create Backup Vault" instead of the job groups
  bool deleteGroup = false;       // the vault exists: delete group and usage link
  bool removeJobsBox = false;     // ... and the disk has vault jobs
  CStr title;
  CStr description;
};
VaultPageForm MakeVaultPageForm(const BackupVaultInfo& vault, const BucketConfig& disk);

// The disk's vault jobs (backupJobType 1).
int32_t CountVaultJobs(const BucketConfig& disk);

// Both questions of a deletion: the typed word must be exactly "CONFIRM"
// (else "Confirmation needed"), then "Final Confirmation" must be answered
// OK. True when the vault may go.
bool ConfirmVaultDelete(IUserPrompter& prompter, const CStr& typed);

// Deletes the vault in the service, clears the disk's blockBackupGUID in the
// working copy, persists, and with removeJobs asks the service to remove
// every vault job of the disk, in list order (the working copy keeps them
// until the refresh). Throws the first failure; the steps before it stay
// done.
void DeleteVault(IZVManager& manager, BucketConfig& disk, const CStr& backupGUID, bool removeJobs,
                 const std::function<void()>& persist);

#endif  // ZORVIK_MONITOR_MODEL_VAULTPAGERULES_H
