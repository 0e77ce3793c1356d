// An in-process manager for the monitor's tests: IZVManager without a
// service behind it.
//
// It holds a "service" configuration (GlobalConfig) whose secrets are empty,
// as the service sends them, and hands out copies made through the settings
// text the link carries. Every call is recorded with its arguments. Polled
// methods answer from queues the test fills (the last answer of an emptied
// queue is not repeated: the default answer comes instead). A test can make
// a method fail with a chosen code; the failure then takes the form the
// proxy gives it (ManagerFailureTable.h): thrown unchanged or with the
// method's frame, or reported and answered with the method's fallback.
// Calls may come from any thread; the recording and the queues are locked.
#ifndef ZORVIK_TESTS_SUPPORT_MONITOR_FAKEMANAGER_H
#define ZORVIK_TESTS_SUPPORT_MONITOR_FAKEMANAGER_H

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "manager/IZVManager.h"
#include "onlinedisk/BackupUtil.h"

class FakeManager : public IZVManager {
 public:
  struct Call {
    std::string method;
    std::vector<std::string> arguments;  // as text; "(none)" for a null pointer
  };

  // configuration: the service's settings (taken over); null: an empty
  // configuration, not configured.
  explicit FakeManager(GlobalConfig* configuration = nullptr);
  ~FakeManager();

  // The fixture's service configuration: one storage account (access key
  // "AKIAFIXTURE", secret empty) and one online disk, number 1, "fixture-disk".
  static GlobalConfig* MakeServiceConfiguration();

  // --- what the test sets ---
  // Makes every later call of method fail with code (until ClearFailures).
  void FailMethod(const char* method, int32_t code);
  void ClearFailures();
  // Answers of the polled methods, in order; each is handed over once.
  // An emptied queue gives the default answer (an empty list or report,
  // online, the state of the configuration).
  void QueueBucketList(std::unique_ptr<FoundBucketInfoList> list);
  void QueueActiveOperationReport(std::unique_ptr<OperationReport> report);
  void QueuePendingOperationReport(std::unique_ptr<OperationReport> report);
  void QueueOnlineAnswer(bool online);
  void QueueManagerState(int32_t state);
  // The vaults GetBackupVaultList answers for a disk (default: none).
  void SetBackupVaults(int32_t bucketID, std::vector<BackupVaultInfo> vaults);
  // The entries GetDirectoryListing and GetSnapshotDirectoryListing (at
  // any moment) answer for path (on any disk): each a full path and whether
  // it is a folder. Other paths: an empty list.
  void SetDirectoryListing(const std::string& path, std::vector<std::pair<std::string, bool>> entries);
  // What GetPlatform answers (default 0).
  void SetPlatform(int32_t platform);
  // What CheckAmazonS3Credentials answers (default: true).
  void SetCredentialsAnswer(bool valid);
  // Called first by every call, on the caller's thread, with the method's
  // name (a test holds a call there to test what happens meanwhile).
  void SetOnCall(std::function<void(const char* method)> onCall);

  // --- what the test reads ---
  std::vector<Call> Calls() const;
  // The calls of one method.
  std::vector<Call> CallsOf(const char* method) const;

  // --- IZVManager ---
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

 private:
  // Records the call and applies a chosen failure: throws for the classes
  // that throw; answers the swallowed exception (the method then returns its
  // fallback) or none when the call goes on.
  std::optional<ZVException> Enter(const char* method, std::vector<std::string> arguments);
  // The fallback answer of a swallowed failure.
  static int64_t Fallback(const char* method);
  GlobalConfig* CopyOf(const GlobalConfig& configuration) const;
  // A new list of the entries set for path.
  DirectoryList* ListingOf(const char* path);
  // The front of a queue, taken under the lock; fallback when it is empty.
  template <class T, class F>
  T TakeOr(std::deque<T>& queue, F fallback) {
    std::lock_guard<std::mutex> hold(lock_);
    if (queue.empty()) return fallback();
    T front = std::move(queue.front());
    queue.pop_front();
    return front;
  }

  mutable std::mutex lock_;  // guards everything below
  std::unique_ptr<GlobalConfig> configuration_;
  std::vector<Call> calls_;
  std::map<std::string, int32_t> failures_;
  std::deque<std::unique_ptr<FoundBucketInfoList>> bucketLists_;
  std::deque<std::unique_ptr<OperationReport>> activeReports_;
  std::deque<std::unique_ptr<OperationReport>> pendingReports_;
  std::deque<bool> onlineAnswers_;
  std::deque<int32_t> managerStates_;
  std::map<int32_t, std::vector<BackupVaultInfo>> vaults_;
  std::map<std::string, std::vector<std::pair<std::string, bool>>> listings_;
  bool credentialsValid_ = true;
  int32_t platform_ = 0;
  std::function<void(const char*)> onCall_;
  bool allBackupsEnabled_ = true;
  bool syncEnabled_ = true;
};

#endif  // ZORVIK_TESTS_SUPPORT_MONITOR_FAKEMANAGER_H
