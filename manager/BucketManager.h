// BucketManager: the run-time owner of one online disk.
//
// The manager makes one per online disk of its configuration. It builds the
// disk's storage stack (the layer of the disk's layout, wrapped in the
// write-back layer ZorvikAsync), owns the disk's backup jobs, its open backup
// vaults, its restores and vault deletions, its network drive and its folder
// sync, and runs the disk's housekeeping from the manager's think step:
// online check, weekly archive cleanup, the check of the configured vault
// after start and the closing of idle vaults. An advanced disk gets the
// client-side garbage collector of its vaults (GarbageCollectionHelper), so
// a vault's cleanup runs where the managed-storage server does not do it.
//
// States: created (nothing runs) -> StartBucket -> started -> Shutdown ->
// stopped. Reconfigure passes through "not started" while it runs.
//
// Invariants:
//   1. disk is set exactly between a successful StartBucket and Shutdown; a
//      failed StartBucket shuts down and deletes everything it made (jobs,
//      folder sync, write-back layer, layer) before it throws, so no thread
//      of the disk outlives the call.
//   2. After Shutdown no thread of the disk runs: jobs, restores, vaults and
//      vault deletions are shut down and deleted, then the write-back worker
//      is joined, then the layer is shut down.
//   3. Times (nextOnlineCheck, nextArchiveCleanup, vaultCheckTime) live in
//      memory only and come from Think's now; 0 means "none".
//   4. Nothing this disk hands out keeps a settings object that a
//      Reconfigure replaces: the vaults read the disk's settings through
//      eventSettings_ (a copy refreshed under the manager's lock), every job
//      points into the live settings (a job whose settings the new
//      configuration no longer holds is removed), the sync manager and the
//      layer ask for the live settings when they need them.
//
// Locks: the bucket manager takes none of its own; every list has its own
// lock. Lock order: the manager's lock (held by every caller but the drive
// mapper and the change channel), then a list's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "backup/BackupJobBase.h"
#include "backup/BlockBackupJob.h"
#include "backup/BlockBackupManager.h"
#include "backup/SimpleBackupJob.h"
#include "core/CStr.h"
#include "core/IObserver.h"
#include "manager/BucketDrive.h"
#include "manager/DeleteBackupVaultTask.h"
#include "manager/types/TaskList.h"
#include "onlinedisk/BackupUtil.h"
#include "onlinedisk/ZorvikAsync.h"
#include "onlinedisk/ZorvikAsyncWatcher.h"
#include "onlinedisk/types/FileChangeEvent.h"
#include "sync/ISyncOwner.h"
#include "sync/RestoreTask.h"
#include "sync/SyncFsEventsMonitor.h"
#include "sync/SyncManager.h"

class BackupJobBase;
class BucketManager;
class BackupJobConfig;
class GarbageCollectionHelper;
class BandwidthReporter;
class BucketConfig;
class DirectoryList;
class IZVLogger;
class RemoteRequestSigner;
class RestoreFileList;
class S3RequestSigner;
class ZorvikAPI;
class ZorvikAsync;
class ZorvikBase;
class ZorvikLogger;
class ZorvikManager;
struct BandwidthLimiterPair;
struct BackupVaultInfo;

// The seams of a bucket manager: what tests replace. Members left empty get
// the real ones.
struct BucketManagerHooks {
  // The layer of a disk type (0 compat, 1 legacy, 2 advanced on S3, 3
  // advanced on Cloud Files); null answers "Invalid online disk type".
  std::function<ZorvikBase*(int32_t diskType)> makeLayer;
  // The network drive over the disk's active interface.
  std::function<BucketDrive*(BucketManager& owner, ZorvikAPI* activeAPI)> makeDrive;
  std::function<bool()> isDriverInstalled;
  // The online check (useCache as ZorvikOnlineCheck::IsOnline).
  std::function<bool(bool useCache)> isOnline;
  // A new vault engine.
  std::function<BlockBackupManager*()> makeVault;
  // The write-back layer's clocks and waits.
  ZorvikAsyncTiming asyncTiming;
  // Called after each numbered step of StartBucket (4 write-back layer, 6
  // jobs, 11 folder sync, 12 watches); a throw fails the start there.
  std::function<void(int32_t step)> afterStartStep;
  // Unix seconds for StartBucket's schedule and the vaults; null: the clock.
  std::function<int64_t()> now;
  // The disk's folder sync over the layer.
  std::function<SyncManager*(BucketManager& owner, ZorvikAPI* disk)> makeSyncManager;
  // What a file-by-file job needs (clock, online check, reports).
  std::function<SimpleBackupJob::Environment()> simpleJobEnvironment;
  // The scheduling services of the backup jobs.
  std::function<BackupJobServices()> jobServices;
  // The clocks, sleeps and online check of the vault deletions.
  ManagerTaskTiming taskTiming;
};

class BucketManager : public ISyncOwner, public ZorvikAsyncWatcher, public IBlockBackupJobHost {
 public:
  // Disk types.
  static constexpr int32_t kArchiveCleanupInterval = 604800;  // 7 days
  static constexpr int32_t kArchiveCleanupFirstDelay = 1800;
  static constexpr int32_t kOnlineCheckInterval = 43200;  // 12 hours
  static constexpr int32_t kVaultCheckDelay = 10;
  static constexpr int32_t kVaultIdleSeconds = 1200;  // closed when idle for more than this
  static constexpr int64_t kMaxDriveCacheBytes = 1073741824;  // 1 GiB

  // bucketConfig: the live settings of the disk (not owned); manager: the
  // owner (not owned). Nothing starts.
  BucketManager(BucketConfig* bucketConfig, ZorvikManager* manager, BucketManagerHooks hooks = {});
  // The owner calls Shutdown first; a manager that is still started is shut
  // down here so that no thread outlives it.
  ~BucketManager() override;
  BucketManager(const BucketManager&) = delete;
  BucketManager& operator=(const BucketManager&) = delete;

  // --- storage stack and life cycle ----------------------------------------
  void StartBucket(bool resetSyncDatabase, ZorvikLogger* logger, BandwidthLimiterPair* limiters,
                   RemoteRequestSigner* signer, BandwidthReporter* reporter);
  void Shutdown();
  void Reconfigure(BucketConfig* newConfig);
  void Think(int64_t now);
  void UpdateZorvikServer();
  void UpdateLoginTicket();
  void RestartKeyManager();
  bool IsActive();
  // New reports; the caller owns them.
  OperationReport* GetActiveOperationReport();
  OperationReport* GetPendingOperationReport();
  void CancelQueuedOperations();
  void CancelActiveOperation(int32_t operationID);
  // cacheType: 0 both, 1 directory cache, 2 file cache.
  void ExpireClearCache(int32_t cacheType, bool clear);
  void RunConsistencyCheck();
  void OnAsyncStateChanged() override;
  // The disk's file-change observers (the layer's).
  void AddObserver(IObserver<FileChangeEvent>* observer, int32_t id) override;
  void AddObserver(IObserver<FileChangeEvent>* observer);
  void RemoveObserver(IObserver<FileChangeEvent>* observer) override;

  // --- vaults, jobs and restores ---------------------------------------------
  void CreateBackupVault();
  // Ownership of config passes to the disk's settings; answers its id.
  int32_t AddBackupJob(BackupJobConfig* config);
  void CreateBackupJob(BackupJobConfig* config);
  void RemoveBackupJob(int32_t backupJobID);
  BackupJobBase* FindBackupJob(int32_t backupJobID);
  // 0: every job.
  void RunBackup(int32_t backupJobID);
  void CancelBackupRestore(int32_t backupJobID);
  BlockBackupManager* FindBlockBackupManagerByGUID(const char* guid);
  BlockBackupManager* OpenBlockBackupManagerByGUID(const char* guid, bool create);
  int32_t OpenBackupVaultForRestore(const char* guid, bool openIfNotPresent);
  // list taken over.
  int32_t StartBlockBackupRestore(const char* guid, RestoreFileList* list);
  void StartLegacyRestore(RestoreFileList* list);
  // Queue a cleanup or an optimization of the configured vault: at once when
  // it is open, else when it opens (the vault check after the start, or its
  // first use). False when the disk has no configured vault.
  bool StartBackupGarbageCollection();
  bool StartBackupOptimization();
  void HandleBlockBackupValidationResult(int32_t result);
  BackupVaultInfoList* GetBackupVaultList();
  DirectoryList* GetBackupDirectoryListing(const char* guid, int32_t backupID, const char* path,
                                           bool includeDirectories, bool includeFiles);
  void DeleteBackupVault(const char* guid);
  void SwitchBackupVault(const CStr& oldGuid, const CStr& newGuid);
  bool CheckBackupVaultOwnership();
  bool ChangeBucketPassword(const char* oldPassword, const char* password, bool encryptFilenames,
                            ZorvikStringArray* legacyKeys);

  // --- IBlockBackupJobHost (the block jobs' way in) -------------------------
  int32_t StartBlockBackupSearch(std::unique_ptr<BackupJobConfig> jobConfig, BackupJobEvents* receiver,
                                 int32_t notifyParam) override;
  bool CheckBackupVaultOwnership(BackupJobConfig* jobConfig) override;
  int32_t StartBlockBackup(std::unique_ptr<BackupJobConfig> jobConfig) override;

  // --- drive and file changes -------------------------------------------------
  bool IsNativeDriveEnabled();
  bool DriveMappingAllowed();
  bool MapDrive();
  void UnmapDrive();
  void ClearNativeDriverCache();
  // path and secondPath are disk paths ("/" separated, "/" the root);
  // change 1 modified, 2 deleted, 3 moved (secondPath the old name), 4
  // created.
  void NotifyExternalFileChange(const CStr& path, const CStr& secondPath, int32_t change) override;
  void OnFileSync(const CStr& path, int32_t fse, int32_t fso) override;
  void OnMoveToTrashOrDelete(const CStr& path) override;
  void OnRemoteFileChange(const FileChangeEvent& change);
  CStr GetFileChangeChannelName();
  // The drive's file-cache limit for a maxCacheSize in MiB.
  static int64_t DriveCacheLimit(int64_t maxCacheSizeMiB);

  // --- state ------------------------------------------------------------------------
  BucketConfig* GetBucketConfig() override { return bucketConfig_; }
  SyncManager* GetSyncManager() const { return syncManager_.get(); }
  int32_t GetBucketID() const;
  ZorvikManager* GetManager() const { return manager_; }
  ZorvikBase* GetDisk() const { return disk_; }
  ZorvikAsync* GetDiskAsync() const { return diskAsync_; }
  ZorvikAPI* GetActiveAPI() const { return activeAPI_; }
  BucketDrive* GetDrive() const { return drive_.load(); }
  bool IsStarted() const { return started_.load(); }
  int32_t GetDiskType() const { return diskType_; }
  int64_t GetNextArchiveCleanup() const { return nextArchiveCleanup_; }
  int64_t GetNextOnlineCheck() const { return nextOnlineCheck_; }
  int64_t GetVaultCheckTime() const { return vaultCheckTime_; }
  TaskList<BackupJobBase>& GetJobs() { return jobs_; }
  TaskList<BlockBackupManager>& GetVaults() { return vaults_; }
  TaskList<RestoreTask>& GetRestores() { return restores_; }
  TaskList<DeleteBackupVaultTask>& GetVaultDeletions() { return vaultDeletions_; }

  // Links of the manager's list.
  BucketManager* prev = nullptr;
  BucketManager* next = nullptr;

 private:
  ZorvikBase* MakeLayer(int32_t diskType);
  // Installs the client-side garbage collector on an advanced layer.
  void GiveGarbageCollector(ZorvikBase* layer);
  BlockBackupManager* MakeVault();
  bool IsOnlineNow(bool useCache);
  void StartStep(int32_t step);
  // Shuts down and deletes whatever StartBucket made so far (invariant 1).
  void TearDown();
  // Clears blockBackupGUID (marked modified when it changes); with save the
  // manager saves its configuration.
  void ForgetConfiguredVault(bool save);
  // Sets pending and queues the pending work on the configured vault when it
  // is open; false when there is no configured vault.
  bool QueueVaultWork(bool& pending);
  // Queues on the configured vault, just opened or open, the work asked for
  // before it opened.
  void QueuePendingVaultWork(BlockBackupManager& vault);
  void SaveConfiguration();
  // Closes (unlinks, shuts down, deletes) the open vault of guid, if any.
  void CloseVault(const CStr& guid);
  std::vector<std::unique_ptr<BackupJobConfig>> CopyJobConfigs() const;
  bool StartJobBackup(BackupJobBase* job);
  int64_t Now() const;
  // The vault's database settings for this disk.
  void PrepareVault(BlockBackupManager& vault);
  // Takes the copy of the settings the vaults' events carry from the live
  // settings (under the manager's lock).
  void RefreshEventSettings();
  // Removes the jobs whose settings are not among the disk's live jobs.
  void RemoveJobsWithoutSettings();
  // Ends the block jobs' runs that their vault no longer runs or holds.
  void ReleaseFinishedBlockRuns();
  void RequireDisk(const char* operation) const;
  // The owner's cloud folder monitor, or null.
  SyncFsEventsMonitor* CloudFolderMonitor() const;
  // The drive's notices of one change.
  void NotifyDrive(const CStr& path, const CStr& secondPath, int32_t change);

  ZorvikManager* manager_;        // not owned
  BucketConfig* bucketConfig_;    // not owned
  BucketManagerHooks hooks_;
  std::atomic<bool> syncPausedForCheck_{false};
  std::atomic<BucketDrive*> drive_{nullptr};  // owned; guarded by driveLock_
  ZFastMutex driveLock_;  // guards drive_ against the change channel's thread
  ZorvikBase* disk_ = nullptr;           // owned
  GarbageCollectionHelper* collector_ = nullptr;  // owned by disk_ (advanced disks only)
  ZorvikAsync* diskAsync_ = nullptr;     // owned
  ZorvikAPI* activeAPI_ = nullptr;
  int64_t nextArchiveCleanup_ = 0;
  int64_t vaultCheckTime_ = 0;
  int64_t nextOnlineCheck_ = 0;
  std::atomic<bool> started_{false};
  int32_t diskType_ = 2;
  std::unique_ptr<SyncManager> syncManager_;
  TaskList<BackupJobBase> jobs_{true};
  TaskList<RestoreTask> restores_{false};
  TaskList<BlockBackupManager> vaults_{true};
  // Work asked of the configured vault before it was open; guarded by the
  // vaults' lock.
  bool pendingGarbageCollection_ = false;
  bool pendingOptimization_ = false;
  TaskList<DeleteBackupVaultTask> vaultDeletions_{false};

  // What the vaults' events carry of the disk's settings. Vault workers
  // read it under its own lock; it is shared with the vaults' event
  // functions, so it outlives any vault that still holds one.
  struct EventSettingsCopy {
    std::mutex lock;
    VaultEventSettings settings;
  };
  std::shared_ptr<EventSettingsCopy> eventSettings_ = std::make_shared<EventSettingsCopy>();
};
