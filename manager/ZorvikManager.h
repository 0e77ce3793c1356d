// ZorvikManager: the service's manager object. It owns the live
// configuration, one BucketManager per started online disk and the manager's
// own tasks (deleting and upgrading online disks), and answers the manager
// interface the monitor calls.
//
// This is the manager's core: its members, its lock, the installed
// configuration, saving it, starting and stopping online disks, the think
// step and the small state queries. Operations not built yet throw
// 87 "xNotSupported" naming themselves.
//
// Lock: the manager's own ZFastMutex (recursive) serialises the interface's
// operations and Think. Lock order: manager, then a task list's or a bucket
// manager's lists. Task threads call back into the manager (AddBucket,
// DeleteBucket, SaveConfig), so Shutdown joins them only after it has let
// the lock go.
//
// Invariants:
//   1. configuration is null exactly while the manager is not configured
//      (state 0, or 1 after Shutdown).
//   2. Every BucketManager in bucketManagers was started successfully; a
//      failed start leaves nothing behind.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/CStr.h"
#include "core/IObserver.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikList.h"
#include "manager/IZVManager.h"
#include "manager/types/ManagerTask.h"
#include "manager/types/TaskList.h"
#include "net/BandwidthLimiter.h"
#include "sync/SyncFileSystemEvent.h"
#include "sync/SyncFsEventsMonitor.h"

class BucketManager;
class IZVLogger;
class ZorvikLogger;
class ZorvikManagerEvents;
class S3RequestSigner;
class BandwidthReporter;
class RemoteRequestSigner;

class ZorvikManager : public ZFastMutex, public IZVManager, public IObserver<SyncFileSystemEvent> {
 public:
  static constexpr const char* kDefaultSettingsFileName = "zorvikserver-settings.xml";

  // events: the front end's sink (not owned, may be null).
  explicit ZorvikManager(ZorvikManagerEvents* events);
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
  // Starts one online disk of the live configuration (bucketConfig belongs
  // to it): 104 "xDuplicateBucketInConfig" when a running disk has the same
  // bucketName; a failed start leaves nothing behind and is rethrown.
  virtual BucketManager* StartBucket(BucketConfig* bucketConfig, bool mapDrive, bool resetSyncDatabase);
  virtual S3RequestSigner* GetRequestSigner(int32_t accountType);
  virtual BandwidthReporter* GetBandwidthReporter(int32_t accountType);
  // Shuts one online disk down and deletes its bucket manager.
  void ShutdownBucket(BucketManager* bucketManager);
  void ShutdownBuckets();
  // The running online disk with that id, or null.
  BucketManager* FindBucketManager(int32_t bucketID);
  // The manager's own tasks (deleting and upgrading online disks).
  TaskList<ManagerTask>& GetTasks() { return tasks_; }
  GlobalConfig* GetConfiguration() const { return configuration_; }
  ZorvikManagerEvents* GetEvents() const { return events_; }
  // The settings file SaveConfig writes (a bare name lies in the service's
  // data folder).
  void SetSettingsFileName(const char* name) { settingsFileName_ = name; }
  const CStr& GetSettingsFileName() const { return settingsFileName_; }
  // The activity logger the online disks write to; null until set.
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
  CStr settingsFileName_{kDefaultSettingsFileName};
  ZorvikManagerEvents* events_;              // not owned
  ZorvikLogger* logger_ = nullptr;           // not owned
  BandwidthLimiterPair limiters_;
  GlobalConfig* configuration_ = nullptr;    // owned; guarded by the manager's lock
  ZorvikList<BucketManager, ZNullMutex> bucketManagers_;  // guarded by the manager's lock
  TaskList<ManagerTask> tasks_{false};
  std::atomic<int32_t> managerState_{msUnconfigured};
  std::unique_ptr<SyncFsEventsMonitor> cloudFolderMonitor_;  // guarded by the manager's lock
};
