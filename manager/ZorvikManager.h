// ZorvikManager: the service's manager object. It owns the live
// configuration, one BucketManager per started online disk and the manager's
// own tasks (deleting and upgrading online disks), and answers the manager
// interface the monitor calls.
//
// This is the manager's core: its members, its lock, the installed
// configuration, saving it, login, starting and stopping online disks, the
// drive mapper, the folder changes shared with other computers, the think
// step and the small state queries. Operations not built yet throw
// 87 "xNotSupported" naming themselves.
//
// States: 0 unconfigured -> 1 configured (SetConfig) -> 2 started (Startup)
// -> 1 (Shutdown). A SetConfig on a started manager passes through 1 and
// starts it again before it returns (its failure leaves 1 and reaches the
// caller).
//
// Lock: the manager's own ZFastMutex (recursive) serialises the interface's
// operations and Think. Lock order: manager, then the bucket list's lock, a
// task list's or a bucket manager's lists. Task threads call back into the
// manager (AddBucket, DeleteBucket, SaveConfig), so Shutdown joins them only
// after it has let the lock go.
//
// The drive mapper's jobs, the change channel's handlers and the online loop
// run on threads of their own and never take the manager's lock (the lock's
// holder may be waiting for them). They reach bucket managers through
// AcquireBucketManager(s): shared references taken under the bucket list's
// own lock, which skip a disk that is being shut down.
//
// Invariants:
//   1. configuration is null exactly while the manager is not configured
//      (state 0, or 1 after Shutdown).
//   2. Every BucketManager in the bucket list was started successfully; a
//      failed start leaves nothing behind.
//   3. A bucket manager is shut down only after it was marked stopping and
//      every reference another thread took has been given back (or, after
//      the mapper's time-out, its queued jobs were dropped); its memory goes
//      with the last reference.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CStr.h"
#include "core/IObserver.h"
#include "core/ZFastMutex.h"
#include "core/ZXRCallable.h"
#include "core/ZorvikList.h"
#include "core/ZorvikLogger.h"
#include "manager/BucketManager.h"
#include "manager/IZVManager.h"
#include "manager/ManagerMethodHandlers.h"
#include "manager/ManagerTaskRetry.h"
#include "manager/UpgradeBucketTask.h"
#include "manager/types/ManagerTask.h"
#include "manager/types/TaskList.h"
#include "net/BandwidthLimiter.h"
#include "net/IUpdaterResponse.h"
#include "net/QuibbetClientSingleton.h"
#include "net/ZorvikUpdateCheck.h"
#include "manager/AsyncDriveMapper.h"
#include "manager/BucketFileChangesProxy.h"
#include "sync/SyncFileSystemEvent.h"
#include "sync/SyncFsEventsMonitor.h"

class IZVLogger;
class ZorvikManagerEvents;
class ZorvikManagerDelegate;
class S3RequestSigner;
class BandwidthReporter;
class RemoteRequestSigner;
class ConfigAmazonAccount;
class ConfigProxyServer;
class ZorvikAdv;
class S3Request;

// The seams of a manager: what tests replace. Empty members get the real
// ones.
struct ZorvikManagerEnvironment {
  // Handed to every bucket manager the manager starts.
  BucketManagerHooks bucketHooks;
  // Unix seconds (login refresh times); null: the clock.
  std::function<int64_t()> now;
  // The folder-change proxy's online check, wait and channel.
  FileChangesProxyEnvironment fileChanges;
  // The longest wait for the drive mapper to become idle.
  std::chrono::milliseconds mapperIdleLimit{60000};
  // Starts one update check on the updater's thread (the real one: Start).
  std::function<void(ZorvikUpdater& updater)> startUpdateCheck;
  // The clocks, sleeps and online check of the manager's own tasks
  // (deleting and upgrading online disks).
  ManagerTaskTiming taskTiming;
  // The storage of an upgrade; null: the service's layers.
  UpgradeBucketTask::StorageFactory upgradeStorage;
  // Whether the provider's internal network answers at that host; null: an
  // HTTPS GET of "/" there.
  std::function<bool(const CStr& host)> probeServiceNet;
  // Starts a program from its argv, without a shell and without waiting;
  // answers 0 or the errno of the failure (the real one: posix_spawnp).
  std::function<int(const std::vector<CStr>& argv)> spawnProcess;
  // Test seam of the cache folder move: an errno to fail the move of that
  // source file with (0: move it).
  std::function<int(const CStr& source)> cacheMoveFault;
};

class ZorvikManager : public ZFastMutex,
                      public IZVManager,
                      public IZVManagerOwnOperations,
                      public ZXRCallable,
                      public IObserver<SyncFileSystemEvent>,
                      public IUpdaterResponse,
                      public IQuibbetObserver {
 public:
  static constexpr const char* kDefaultSettingsFileName = "zorvikserver-settings.xml";
  static constexpr int64_t kLoginRefreshSeconds = 43000;
  static constexpr int64_t kLoginRetrySeconds = 60;
  static constexpr int64_t kFirstUpdateCheckDelay = 300;
  static constexpr int64_t kUpdateCheckInterval = 86400;

  // events: the front end's sink, delegate: the service host (neither owned,
  // either may be null). Starts the drive mapper's thread.
  explicit ZorvikManager(ZorvikManagerEvents* events, ZorvikManagerDelegate* delegate = nullptr,
                         ZorvikManagerEnvironment environment = {});
  // Deletes the configurations; the owner calls Shutdown first.
  virtual ~ZorvikManager();
  ZorvikManager(const ZorvikManager&) = delete;
  ZorvikManager& operator=(const ZorvikManager&) = delete;

  // --- IZVManager, in slot order ------------------------------------------
  bool LoadConfig(const char* password, bool forceLoadOnProtectedKeyFailure, const char* overrideConfigFilename) override;
  void SetConfig(GlobalConfig* configuration) override;
  void Reconfigure(GlobalConfig* configuration) override;
  void SaveConfig(int32_t allowUserInteraction) override;
  void DeleteConfig() override;
  int32_t GetManagerState() override;
  int32_t AddBucket(BucketConfig* bucket) override;
  int32_t AddBackupJob(int32_t bucketID, BackupJobConfig* job) override;
  void RemoveBackupJob(int32_t bucketID, int32_t backupJobID) override;
  void RemoveBucket(int32_t bucketID) override;
  void Login(bool firstLogin) override;
  void Startup() override;
  void Shutdown() override;
  void Think(int64_t now) override;
  ZVException* CopyLastOnlineException() override;
  GlobalConfig* GetActiveConfiguration() override;
  GlobalConfig* GetEmptyConfiguration() override;
  void FlushLogs() override;
  _BackupLog* GetLastBackupLogEntry(int32_t& lastModifiedTime) override;
  OperationReport* GetActiveOperationReport(int32_t bucketID) override;
  OperationReport* GetPendingOperationReport(int32_t bucketID) override;
  void CancelActiveOperation(int32_t bucketID, int32_t operationID) override;
  void CancelQueuedOperations(int32_t bucketID) override;
  void ExpireClearCache(int32_t bucketID, int32_t cacheType, bool clear) override;
  void RunBackup(int32_t bucketID, int32_t backupJobID) override;
  void CancelBackupRestore(int32_t bucketID, int32_t backupJobID) override;
  void RunConsistencyCheck(int32_t bucketID) override;
  DirectoryList* GetDirectoryListing(int32_t bucketID, const char* path) override;
  BackupVaultInfoList* GetBackupVaultList(int32_t bucketID) override;
  BackupInfoList* GetBackupList(int32_t bucketID, const char* backupGUID) override;
  int32_t OpenBackupVaultForRestore(int32_t bucketID, const char* backupGUID, bool openIfNotPresent) override;
  DirectoryList* GetBackupDirectoryListing(int32_t bucketID, const char* backupGUID, int32_t backupID, const char* path, bool includeDirectories, bool includeFiles) override;
  void GetBackupDirectorySize(int32_t bucketID, const char* backupGUID, int32_t backupID, const char* path, bool includeSubdirs, int32_t& fileCount, int64_t& totalSize) override;
  DirectoryList* GetSnapshotDirectoryListing(int32_t bucketID, const char* path, int64_t snapshotTime) override;
  void StartBlockBackupRestore(int32_t bucketID, const char* backupGUID, RestoreFileList* list) override;
  void StartLegacyRestore(int32_t bucketID, RestoreFileList* list) override;
  bool StartBackupSearch(int32_t bucketID, int32_t backupJobID, int32_t notifyParam) override;
  bool StartBackupCleanup(DeletedFileList* list) override;
  bool StartBackupGarbageCollection(int32_t bucketID) override;
  bool StartBackupOptimization(int32_t bucketID) override;
  bool GetNextBackupJobInfo(int64_t& time, CStr& name) override;
  void RestartKeyManagerForBucketByID(int32_t bucketID) override;
  void StartDrives() override;
  void ShutdownDrives() override;
  void RemapDrive(int32_t bucketID) override;
  void EnableAllBackups(bool enable) override;
  bool IsAllBackupsEnabled() override;
  void EnableSync(bool enable) override;
  bool IsSyncEnabled() override;
  bool IsActive() override;
  bool IsConfigured() override;
  void UpgradeBucket(int32_t bucketID, const char* name, bool highSecurity, const char* password, bool encryptFilenames, bool deleteOld) override;
  int32_t GetPlatform() override;
  int32_t GetWindowsVersion() override;
  int32_t GetMacVersion() override;
  int32_t GetAvailableDrives() override;
  bool NetAddConnection(const char* path, const char* username, const char* password) override;
  int32_t NetCancelConnection(const char* path) override;
  bool ImpersonateNetworkUser(const char* username, const char* password) override;
  void RevertNetworkUserToSelf() override;
  bool DirectoryExistsUTF8(const char* path) override;
  bool IsDirectoryWriteableUTF8(const char* path) override;
  bool HasBackupPrivilege() override;
  bool TestServiceNetConnection() override;
  DirectoryList* GetLocalDirectoryListing(const char* path, bool includeFiles) override;
  bool CreateLocalDirectory(const char* path) override;
  CStr GetWebAccessURLByBucketID(int32_t bucketID) override;
  bool RunSingleOnlineCheck(const char* proxyText, ZVException*& lastException) override;
  bool IsOnline(bool useCache, ZVException*& lastException) override;
  void UpdateNetworkDrives() override;
  bool CheckAmazonS3Credentials(const char* accessKey, const char* secretKey) override;
  bool CheckBucketPassword(BucketConfig* bucket, const char* password) override;
  BucketConfig* CreateBucket(int32_t bucketType, int32_t accountType, const char* name, int32_t location, const char* accessKey) override;
  bool ChangeBucketPassword(int32_t bucketID, const char* oldPassword, const char* password, bool encryptFilenames, ZorvikStringArray* legacyKeys) override;
  FoundBucketInfoList* GetBucketList() override;
  void DeleteBucket(int32_t accountType, const char* name, const char* accessKey) override;
  void DeleteBackupVault(int32_t bucketID, const char* backupGUID) override;
  void CreateBackupVault(int32_t bucketID) override;
  bool AsyncQueryBackupStats(int32_t bucketID, const char* backupGUID, bool startNewQuery, BackupStats& stats) override;
  bool UpdateSubAccount(const char* password) override;
  bool IsSubAccountPasswordUpdatable() override;

  // --- the manager's own ----------------------------------------------------
  // Answers a "mgr." call through the handler table (filled by the
  // constructor, read-only afterwards, so no lock): 113 "xMethodNotFound"
  // for a name it lacks.
  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override;
  // Copies the settings file to its rotating backup; a failure is reported,
  // never thrown.
  void BackupConfig() override;
  // Starts one online disk of the live configuration (bucketConfig belongs
  // to it): 104 "xDuplicateBucketInConfig" when a running disk has the same
  // bucketName; a failed start leaves nothing behind and is rethrown.
  virtual BucketManager* StartBucket(BucketConfig* bucketConfig, bool mapDrive, bool resetSyncDatabase);
  virtual S3RequestSigner* GetRequestSigner(int32_t accountType);
  virtual BandwidthReporter* GetBandwidthReporter(int32_t accountType);
  // Shuts one online disk down and deletes its bucket manager.
  void ShutdownBucket(BucketManager* bucketManager);
  void ShutdownBuckets();
  // Starts every online disk of the configuration; a failure shuts down
  // those started before and carries the disk's bucketID.
  void StartBuckets(bool forceDrives);
  // Under the lock: 89 "xAssertFailed" without a configuration; the local
  // WebDAV endpoint belongs to the service host.
  void StartServer();
  // The running online disk with that id, or null. For callers holding the
  // manager's lock.
  BucketManager* FindBucketManager(int32_t bucketID);
  // For other threads: a reference to the running disk with that id, null
  // when none runs or it is being shut down.
  std::shared_ptr<BucketManager> AcquireBucketManager(int32_t bucketID);
  std::vector<std::shared_ptr<BucketManager>> AcquireBucketManagers();
  int32_t GetBucketManagerCount();

  // --- online disks as account objects --------------------------------------
  // Sets the key file of an advanced disk on an S3 account that no bucket
  // manager runs; false for a wrong old password. proxy may be null.
  bool ChangeBucketPasswordOnDisconnected(const char* accessKey, const char* secretKey, const char* bucketName,
                                          const char* newPassword, const char* oldPassword, bool encryptFilenames,
                                          ZorvikStringArray* legacyKeys, const ConfigProxyServer* proxy);
  // Appends the online disks of one of the configuration's Amazon accounts.
  void GetPersonalAmazonAccountBucketList(FoundBucketInfoList* list, const ConfigAmazonAccount& account);

  // --- drives (on the mapper's thread, without the manager's lock) ----------
  void MapDrives();
  void MapDrive(BucketManager* bucketManager);
  void UnmapDrive(BucketManager* bucketManager);
  AsyncDriveMapper& GetDriveMapper() { return *driveMapper_; }
  BucketFileChangesProxy* GetFileChangesProxy() const { return fileChangesProxy_.get(); }

  // --- IUpdaterResponse and IQuibbetObserver ----------------------------------
  void OnUpdateMessage(int32_t kind, const CStr& text) override;
  void OnUpdateAvailable(int32_t version, const CStr& title, const CStr& downloadURL, const CStr& localFile) override;
  void OnQuibbetEvent(const CStr& /*message*/, const CStr& /*channel*/) override {}

  // --- updates and the registry settings -------------------------------------------
  // Runs the installer ("dpkg -i <path>") without waiting for it; 149
  // "xStartUpdateFailed" when it cannot be started.
  void StartUpdateInstall(const CStr& installerPath);
  // What OnUpdateAvailable does with a newer build (signature: the feed's,
  // Base64): installs it when installing is on and the installer's signature
  // verifies against updatePublicKey, else reports where to get it.
  void HandleAvailableUpdate(const CStr& title, const CStr& downloadURL, const CStr& localFile,
                             const CStr& signature);
  // The sync-overlay switch for the shell integration (the machine store's
  // "SOFTWARE\Zorvik" key, created when missing). Never throws.
  static void SetIconOverlays(bool enabled);
  // The public-sharing key, written afresh: the switch and one value per
  // online disk's drive (mountPath) of the configuration. Never throws.
  void SetPublicSharing(bool enabled);

  // --- login ----------------------------------------------------------------------
  // Never throws; see Login.
  void RefreshLogin();
  int64_t GetNextLoginRefresh() const { return nextLoginRefresh_.load(); }
  int64_t GetNextUpdateCheck() const { return nextUpdateCheck_.load(); }
  int32_t GetUserID() const { return userID_.load(); }
  ZorvikManagerDelegate* GetDelegate() const { return delegate_; }
  // The usage bits a login reports for the configuration.
  static int64_t ComputeUsageFlags(const GlobalConfig& configuration);
  // The account a login names: "user@domain", else the first Amazon access
  // key, else the machine key.
  static CStr ComputeAccountIdentifier(const GlobalConfig& configuration);
  RemoteRequestSigner& GetRemoteRequestSigner() { return *requestSigner_; }
  // The manager's own tasks (deleting and upgrading online disks).
  TaskList<ManagerTask>& GetTasks() { return tasks_; }
  GlobalConfig* GetConfiguration() const { return configuration_; }
  ZorvikManagerEvents* GetEvents() const { return events_; }
  // The settings file SaveConfig writes (a bare name lies in the service's
  // data folder).
  void SetSettingsFileName(const char* name) { settingsFileName_ = name; }
  const CStr& GetSettingsFileName() const { return settingsFileName_; }
  // The activity logger the online disks write to: the manager's own unless
  // a test sets another.
  void SetLogger(ZorvikLogger* logger) { logger_ = logger; }
  ZorvikLogger* GetLogger() const { return logger_; }
  BandwidthLimiterPair& GetLimiters() { return limiters_; }
  // The monitor of the cloud side of sync folders: replaces (and deletes)
  // the one before and observes the new one; null removes it.
  void SetCloudFolderMonitor(std::unique_ptr<SyncFsEventsMonitor> monitor);
  SyncFsEventsMonitor* GetCloudFolderMonitor() const { return cloudFolderMonitor_.get(); }
  // A sync folder's change: handed (with its ownership) to the sync manager
  // of the online disk it names, else deleted.
  void OnEvent(int32_t id, SyncFileSystemEvent* event) override;

 private:
  struct BucketEntry {
    std::shared_ptr<BucketManager> bucket;
    bool stopping = false;
  };
  int64_t Now() const;
  void SetExecutionState(bool active);
  // Queues an unmap of the disk and waits (bounded) for the mapper; on a
  // time-out drops the disk's queued jobs. Ends the pause.
  void UnmapAndWait(const std::shared_ptr<BucketManager>& bucket, const char* timeoutText);
  std::shared_ptr<BucketManager> SharedOf(BucketManager* bucketManager);
  void StartObservingChanges(BucketManager* bucketManager);
  // Login's last step: the account's facts of each configured disk. Never
  // throws.
  void RefreshBucketsFromAccount();
  // The throw-away advanced disk of a password check or change (bucket type
  // 2 on S3, 3 on Cloud Files), configured with bucket of a temporary
  // configuration; a failed configuration shuts it down and throws.
  std::unique_ptr<ZorvikAdv> ConfigureThrowAwayDisk(int32_t bucketType, BucketConfig* bucket);
  // An account's S3 request: HTTPS, the keys, the live proxy.
  void ConfigureAccountRequest(S3Request& request, const char* accessKey, const char* secretKey);
  // The live configuration's proxy, limits and logs, to the process's
  // clients and the logger (SetConfig).
  void ApplyConfigurationSettings();
  // Moves the old cache folder's files into the new one, all or nothing.
  void MoveCacheFolder(const CStr& from, const CStr& to);
  // Removes the online disk from the running ones and the configuration.
  void RemoveBucket(int32_t bucketID, bool notify);

  ManagerMethodHandlerTable handlers_;
  CStr settingsFileName_{kDefaultSettingsFileName};
  ZorvikManagerEvents* events_;              // not owned
  ZorvikManagerDelegate* delegate_;          // not owned
  ZorvikManagerEnvironment environment_;
  ZorvikUpdater updater_;
  BandwidthLimiterPair limiters_;
  ZorvikLogger ownLogger_{ZorvikLogger::kKeepForever};
  ZorvikLogger* logger_ = &ownLogger_;       // not owned unless it is ownLogger_
  GlobalConfig* configuration_ = nullptr;    // owned; guarded by the manager's lock
  // Configurations replaced by Reconfigure that running disks may still
  // point into: the one before the last Reconfigure, and every older one
  // since a Reconfigure failed part of the way (the disks it did not reach
  // keep their old settings), or while a disk was busy (a run that began
  // before may still read its old settings). A Reconfigure that completes
  // with every disk idle keeps only the tree it replaced; SetConfig, with
  // every disk shut down, drops them all.
  // Guarded by the manager's lock.
  std::vector<std::unique_ptr<GlobalConfig>> retiredConfigurations_;
  std::mutex bucketListLock_;                // guards bucketManagers_; never held while calling out
  std::vector<BucketEntry> bucketManagers_;  // in start order
  TaskList<ManagerTask> tasks_{false};
  std::atomic<int32_t> managerState_{msUnconfigured};
  std::atomic<int64_t> nextLoginRefresh_{0};
  std::atomic<int64_t> nextUpdateCheck_{0};
  std::unique_ptr<RemoteRequestSigner> requestSigner_;
  std::atomic<int32_t> userID_{0};
  std::unique_ptr<SyncFsEventsMonitor> cloudFolderMonitor_;  // guarded by the manager's lock
  std::unique_ptr<BucketFileChangesProxy> fileChangesProxy_;  // guarded by the manager's lock
  std::unique_ptr<AsyncDriveMapper> driveMapper_;  // last: its thread calls into the members above
};

// The service host's way to make the manager.
ZorvikManager* CreateZorvikManager(ZorvikManagerEvents* events, ZorvikManagerDelegate* delegate);

// The test builds' clock offset: every clock of the manager that schedules
// work runs offset seconds ahead of the one it replaces (the environment's
// own, else the system clock): the manager's (login refresh, update check)
// and its disks' (job schedules, the vault check, the vaults' cleanup and
// its retention), so that times the manager compares all come from one
// shifted clock. An offset of 0 changes nothing.
void OffsetManagerClocks(ZorvikManagerEnvironment& environment, int64_t offset);

// The process's manager, from its constructor to its destructor (read
// without a lock).
extern std::atomic<ZorvikManager*> CurrentZorvikManager;
