// BlockBackupJob: the scheduled job of a block-backup vault.
//
// The job itself runs nothing: its runs are operations of its vault's engine
// (BlockBackupManager), which the online disk's bucket manager queues for it
// through the narrow host interface below. The job remembers the id of the
// operation it started until the bucket manager tells it the run ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "backup/BackupJobBase.h"

class BackupJobConfig;
class BackupJobEvents;

// What a block-backup job needs of its bucket manager.
class IBlockBackupJobHost {
 public:
  virtual ~IBlockBackupJobHost() = default;
  // Queues a search-only run on the job's vault; the operation id, or -1.
  virtual int32_t StartBlockBackupSearch(std::unique_ptr<BackupJobConfig> jobConfig, BackupJobEvents* receiver,
                                         int32_t notifyParam) = 0;
  // True when this computer owns the job's vault.
  virtual bool CheckBackupVaultOwnership(BackupJobConfig* jobConfig) = 0;
  // Queues a backup run on the job's vault; the operation id, or -1.
  virtual int32_t StartBlockBackup(std::unique_ptr<BackupJobConfig> jobConfig) = 0;
};

class BlockBackupJob : public BackupJobBase {
 public:
  BlockBackupJob(IBlockBackupJobHost* host, ZorvikAPI* onlineDisk, CacheDB* cacheDB, BackupJobConfig* jobConfig,
                 BackupJobServices services = BackupJobServices::System());

  // Asks the bucket manager to queue a search with a copy of the job's
  // configuration; true.
  bool StartThreadedSearch(BackupJobEvents* receiver, int32_t notifyParam);
  // Records now as the last start; false when this computer does not own
  // the vault; else queues the backup with a copy of the configuration and
  // answers true.
  bool StartThreadedBackup() override;
  // A block backup has no cleanup run of its own: 89 "false".
  bool StartThreadedCleanup();

  // The run's operation (the bucket manager sets it back to -1 at its end).
  void SetActiveOperationID(int32_t id) { activeOperationID_.store(id); }

  // The vault's engine reports, cancels and stops the run; the job only
  // knows its id.
  void CancelActiveOperation() override {}
  bool IsActive() override { return activeOperationID_.load() != -1; }
  void AddActiveOperationReport(OperationReport*) override {}
  int32_t GetActiveOperationID() override { return activeOperationID_.load(); }
  void Shutdown() override {}

 private:
  std::unique_ptr<BackupJobConfig> CopyConfig() const;

  IBlockBackupJobHost* host_;  // not owned
  BackupJobServices services_;
  std::atomic<int32_t> activeOperationID_{-1};
};
