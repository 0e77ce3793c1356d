// IZVManager: everything the monitor may ask of the backup service.
//
// The service implements it in ZorvikManager; the monitor implements it in a
// proxy that turns every call into one "mgr." method call over the link. The
// order of the operations is the interface's slot order and must not change:
// both sides and the wire table follow it.
//
// Conventions of every operation:
//   - strings are 8-bit UTF-8 C strings; a "none" string is a null pointer;
//   - bucketID, backupJobID and backupID are 32-bit ints;
//   - a returned object is new and the caller deletes it (null means none);
//   - an argument commented "taken over" belongs to the callee afterwards,
//     also when the call throws;
//   - every failure is a ZVException.
//
// The interface is never used to delete an object: its destructor is neither
// virtual nor public.
#pragma once

#include <cstdint>

#include "backup/BackupInfo.h"
#include "backup/BackupStats.h"
#include "backup/DeletedFileList.h"
#include "backup/RestoreFileList.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikLogRecords.h"
#include "core/ZorvikStringArray.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/BackupUtil.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/types/OperationReport.h"

// Manager states (GetManagerState).
enum ManagerState : int32_t {
  msUnconfigured = 0,  // constructed; no configuration set yet
  msConfigured = 1,    // a configuration is set, or the manager was shut down
  msStarted = 2,       // Startup completed: logged in, online disks started
};

class IZVManager {
 public:
  // 1-6: the configuration.
  virtual bool LoadConfig(const char* password, bool forceLoadOnProtectedKeyFailure,
                          const char* overrideConfigFilename) = 0;
  virtual void SetConfig(GlobalConfig* configuration) = 0;    // taken over
  virtual void Reconfigure(GlobalConfig* configuration) = 0;  // taken over
  virtual void SaveConfig(int32_t allowUserInteraction) = 0;
  virtual void DeleteConfig() = 0;
  virtual int32_t GetManagerState() = 0;

  // 7-10: online disks and their jobs. AddBucket answers the new bucketID.
  virtual int32_t AddBucket(BucketConfig* bucket) = 0;                        // taken over
  virtual int32_t AddBackupJob(int32_t bucketID, BackupJobConfig* job) = 0;  // taken over
  virtual void RemoveBackupJob(int32_t bucketID, int32_t backupJobID) = 0;
  virtual void RemoveBucket(int32_t bucketID) = 0;

  // 11-19: life cycle and state.
  virtual void Login(bool firstLogin) = 0;
  virtual void Startup() = 0;
  virtual void Shutdown() = 0;
  virtual void Think(int64_t now) = 0;  // no wire method
  virtual ZVException* CopyLastOnlineException() = 0;
  virtual GlobalConfig* GetActiveConfiguration() = 0;
  virtual GlobalConfig* GetEmptyConfiguration() = 0;
  virtual void FlushLogs() = 0;
  // lastModifiedTime is read and updated; none when the backup log did not
  // change since that time.
  virtual _BackupLog* GetLastBackupLogEntry(int32_t& lastModifiedTime) = 0;

  // 20-27: operation control.
  virtual OperationReport* GetActiveOperationReport(int32_t bucketID) = 0;
  virtual OperationReport* GetPendingOperationReport(int32_t bucketID) = 0;
  virtual void CancelActiveOperation(int32_t bucketID, int32_t operationID) = 0;
  virtual void CancelQueuedOperations(int32_t bucketID) = 0;
  virtual void ExpireClearCache(int32_t bucketID, int32_t cacheType, bool clear) = 0;
  virtual void RunBackup(int32_t bucketID, int32_t backupJobID) = 0;
  virtual void CancelBackupRestore(int32_t bucketID, int32_t backupJobID) = 0;
  virtual void RunConsistencyCheck(int32_t bucketID) = 0;

  // 28-41: listings, vaults, restores and backup operations.
  virtual DirectoryList* GetDirectoryListing(int32_t bucketID, const char* path) = 0;
  virtual BackupVaultInfoList* GetBackupVaultList(int32_t bucketID) = 0;
  virtual BackupInfoList* GetBackupList(int32_t bucketID, const char* backupGUID) = 0;
  virtual int32_t OpenBackupVaultForRestore(int32_t bucketID, const char* backupGUID, bool openIfNotPresent) = 0;
  virtual DirectoryList* GetBackupDirectoryListing(int32_t bucketID, const char* backupGUID, int32_t backupID,
                                                   const char* path, bool includeDirectories,
                                                   bool includeFiles) = 0;
  virtual void GetBackupDirectorySize(int32_t bucketID, const char* backupGUID, int32_t backupID, const char* path,
                                      bool includeSubdirs, int32_t& fileCount, int64_t& totalSize) = 0;
  virtual DirectoryList* GetSnapshotDirectoryListing(int32_t bucketID, const char* path, int64_t snapshotTime) = 0;
  // Wire name "mgr.StartBlockRestore".
  virtual void StartBlockBackupRestore(int32_t bucketID, const char* backupGUID,
                                       RestoreFileList* list) = 0;                 // list taken over
  virtual void StartLegacyRestore(int32_t bucketID, RestoreFileList* list) = 0;  // list taken over
  virtual bool StartBackupSearch(int32_t bucketID, int32_t backupJobID, int32_t notifyParam) = 0;
  virtual bool StartBackupCleanup(DeletedFileList* list) = 0;  // taken over
  virtual bool StartBackupGarbageCollection(int32_t bucketID) = 0;
  virtual bool StartBackupOptimization(int32_t bucketID) = 0;
  // False when a scheduled job was found (time and name are then set).
  virtual bool GetNextBackupJobInfo(int64_t& time, CStr& name) = 0;

  // 42-52: keys, drives, switches, upgrade.
  virtual void RestartKeyManagerForBucketByID(int32_t bucketID) = 0;
  virtual void StartDrives() = 0;
  virtual void ShutdownDrives() = 0;
  virtual void RemapDrive(int32_t bucketID) = 0;
  virtual void EnableAllBackups(bool enable) = 0;
  virtual bool IsAllBackupsEnabled() = 0;
  virtual void EnableSync(bool enable) = 0;
  virtual bool IsSyncEnabled() = 0;
  virtual bool IsActive() = 0;
  virtual bool IsConfigured() = 0;
  virtual void UpgradeBucket(int32_t bucketID, const char* name, bool highSecurity, const char* password,
                             bool encryptFilenames, bool deleteOld) = 0;

  // 53-70: the local machine.
  virtual int32_t GetPlatform() = 0;
  virtual int32_t GetWindowsVersion() = 0;
  virtual int32_t GetMacVersion() = 0;
  virtual int32_t GetAvailableDrives() = 0;
  virtual bool NetAddConnection(const char* path, const char* username, const char* password) = 0;
  virtual int32_t NetCancelConnection(const char* path) = 0;
  virtual bool ImpersonateNetworkUser(const char* username, const char* password) = 0;
  // Wire name "mgr.kMMgrRevertNetworkUserToSelf".
  virtual void RevertNetworkUserToSelf() = 0;
  virtual bool DirectoryExistsUTF8(const char* path) = 0;
  virtual bool IsDirectoryWriteableUTF8(const char* path) = 0;
  virtual bool HasBackupPrivilege() = 0;
  virtual bool TestServiceNetConnection() = 0;
  virtual DirectoryList* GetLocalDirectoryListing(const char* path, bool includeFiles) = 0;
  virtual bool CreateLocalDirectory(const char* path) = 0;
  virtual CStr GetWebAccessURLByBucketID(int32_t bucketID) = 0;
  // lastException: a new exception or null.
  virtual bool RunSingleOnlineCheck(const char* proxyText, ZVException*& lastException) = 0;
  virtual bool IsOnline(bool useCache, ZVException*& lastException) = 0;
  virtual void UpdateNetworkDrives() = 0;

  // 71-81: the account's online disks and vaults.
  virtual bool CheckAmazonS3Credentials(const char* accessKey, const char* secretKey) = 0;
  virtual bool CheckBucketPassword(BucketConfig* bucket, const char* password) = 0;  // bucket borrowed
  virtual BucketConfig* CreateBucket(int32_t bucketType, int32_t accountType, const char* name, int32_t location,
                                     const char* accessKey) = 0;
  // Each of oldPassword, password and legacyKeys may be none.
  virtual bool ChangeBucketPassword(int32_t bucketID, const char* oldPassword, const char* password,
                                    bool encryptFilenames, ZorvikStringArray* legacyKeys) = 0;
  virtual FoundBucketInfoList* GetBucketList() = 0;
  virtual void DeleteBucket(int32_t accountType, const char* name, const char* accessKey) = 0;
  virtual void DeleteBackupVault(int32_t bucketID, const char* backupGUID) = 0;
  virtual void CreateBackupVault(int32_t bucketID) = 0;
  virtual bool AsyncQueryBackupStats(int32_t bucketID, const char* backupGUID, bool startNewQuery,
                                     BackupStats& stats) = 0;
  virtual bool UpdateSubAccount(const char* password) = 0;
  virtual bool IsSubAccountPasswordUpdatable() = 0;

 protected:
  IZVManager() = default;
  ~IZVManager() = default;
  IZVManager(const IZVManager&) = default;
  IZVManager& operator=(const IZVManager&) = default;
};
