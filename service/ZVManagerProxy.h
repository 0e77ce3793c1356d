// ZVManagerProxy: the monitor's manager. Every method of IZVManager becomes
// one synchronous ZXR call to the service's manager, named by the method's
// wire name and addressed by the handle "ManagerRetain" gave.
//
// What each method sends, reads back, waits and how it treats a failure is
// one row of ZVManagerProxyTable; the methods here supply the arguments in
// the row's order and decode the reply. The failure classes:
//   P  the exception reaches the caller unchanged;
//   R  the frame "ZVManagerProxy::<method>" is added, a copy is thrown;
//   T  109 and 134 as R, any other code gets the frame and is reported
//      ("Communication error", above trace level 1), the call returns;
//   E  the frame, reported ("Error", above level 1), decoding goes on with
//      the empty reply;
//   W  reported ("XML-RPC error", above level 3), the method answers its
//      fallback;
//   O  a copy goes into the caller's exception slot, the answer is false.
// A swallowed failure is never silent: in the monitor ReportException puts
// it into the error list.
//
// Objects handed in to SetConfig, Reconfigure, AddBucket, AddBackupJob and
// the restore and cleanup starters are released before the method returns,
// whatever the outcome. Call and reply texts are never traced: they carry
// passwords.
//
// Invariants:
//   1. objectHandle is the handle of the last successful Retain; a failed
//      Retain (call or decoding) keeps the one before.
//   2. The proxy keeps no per-call state outside the call: every method may
//      run on any thread at once, each waiting for its own reply.
//   3. Its one other state is the event queue: an event lives in it from
//      the poll that read it to the end of the next dispatch pass (or the
//      proxy's end).
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ZFastMutex.h"
#include "manager/IZVManager.h"
#include "service/ZProxiedEventQueue.h"

class ZVManagerMonitorData;
class ZXMLElement;
class ZorvikManagerEvents;
struct ZVManagerProxyRow;

class ZVManagerProxy : public IZVManager, public ZFastMutex {
 public:
  // sink: the application's event interface (not owned). Sends nothing.
  explicit ZVManagerProxy(ZorvikManagerEvents* sink);
  // Sends "ManagerRelease" (to the front, no parameters); a failure is reported,
  // never thrown.
  virtual ~ZVManagerProxy();
  ZVManagerProxy(const ZVManagerProxy&) = delete;
  ZVManagerProxy& operator=(const ZVManagerProxy&) = delete;

  // "ManagerRetain" without parameters; the reply's "objectHandle" becomes
  // the handle of every later call.
  void Retain();
  int32_t GetObjectHandle() const { return objectHandle_.load(std::memory_order_relaxed); }
  ZorvikManagerEvents* GetSink() const { return sink_; }

  bool LoadConfig(const char* password, bool forceLoadOnProtectedKeyFailure,
                  const char* overrideConfigFilename) override;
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
  DirectoryList* GetBackupDirectoryListing(int32_t bucketID, const char* backupGUID, int32_t backupID,
                                           const char* path, bool includeDirectories, bool includeFiles) override;
  void GetBackupDirectorySize(int32_t bucketID, const char* backupGUID, int32_t backupID, const char* path,
                              bool includeSubdirs, int32_t& fileCount, int64_t& totalSize) override;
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
  void UpgradeBucket(int32_t bucketID, const char* name, bool highSecurity, const char* password,
                     bool encryptFilenames, bool deleteOld) override;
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
  BucketConfig* CreateBucket(int32_t bucketType, int32_t accountType, const char* name, int32_t location,
                             const char* accessKey) override;
  bool ChangeBucketPassword(int32_t bucketID, const char* oldPassword, const char* password, bool encryptFilenames,
                            ZorvikStringArray* legacyKeys) override;
  FoundBucketInfoList* GetBucketList() override;
  void DeleteBucket(int32_t accountType, const char* name, const char* accessKey) override;
  void DeleteBackupVault(int32_t bucketID, const char* backupGUID) override;
  void CreateBackupVault(int32_t bucketID) override;
  bool AsyncQueryBackupStats(int32_t bucketID, const char* backupGUID, bool startNewQuery,
                             BackupStats& stats) override;
  bool UpdateSubAccount(const char* password) override;
  bool IsSubAccountPasswordUpdatable() override;

  // The proxy's own methods.
  virtual void BackupConfig();
  // "mgr.IsConfigured" with every failure reaching the caller.
  virtual bool IsConfiguredStrict();

  // Event polling (connection thread) and dispatch (GUI thread); the queue's
  // rules are those of ZProxiedEventQueue.
  //
  // One "GetEvents" with the manager handle and the caller's logger time;
  // queues the reply's events and, when the reply has "data" and snapshot is
  // not null, refills snapshot under its data lock (which may write
  // lastLoggerModifiedTime). True when events wait for dispatch. Every
  // failure gets the frame "ZVManagerProxy::PollForEvents"; events queued
  // before it stay queued.
  bool PollForEvents(int64_t& lastLoggerModifiedTime, ZVManagerMonitorData* snapshot);
  // Queues the events of a reply's "events" value; true when events wait.
  bool ParseEvents(const ZXMLElement* events);
  // Hands every queued event to the sink given at construction and deletes
  // them; nothing when there is no sink or a pass already runs.
  void DispatchPendingEvents();

 private:
  class Call;

  // Handles the exception being caught (called inside a catch block) by the
  // row's failure class: throws, or reports and returns. slot: the caller's
  // exception slot of an O row.
  static void HandleFailure(const ZVManagerProxyRow& row, ZVException& e, ZVException** slot);

  std::atomic<int32_t> objectHandle_{0};
  ZorvikManagerEvents* sink_;
  ZProxiedEventQueue events_;
};
