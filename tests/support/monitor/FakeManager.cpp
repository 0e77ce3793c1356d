#include "tests/support/monitor/FakeManager.h"

#include "config/ConfigAmazonAccount.h"
#include "config/ZorvikConfigFile.h"
#include "core/ZorvikTrace.h"
#include "tests/support/monitor/ManagerFailureTable.h"

namespace {

std::string A(int64_t value) { return std::to_string(value); }
std::string A(bool value) { return value ? "true" : "false"; }
std::string A(const char* text) { return text == nullptr ? "(none)" : text; }
std::string A(const void* object) { return object == nullptr ? "(none)" : "(object)"; }
std::string A(int32_t value) { return std::to_string(value); }

}  // namespace

GlobalConfig* FakeManager::MakeServiceConfiguration() {
  auto configuration = std::make_unique<GlobalConfig>();
  configuration->amazonAccounts.Append(ConfigAmazonAccount::Create("fixture", "AKIAFIXTURE", ""));
  auto* bucket = new BucketConfig();
  bucket->bucketName.SetValue("fixture-disk");
  bucket->accessKey.SetValue("AKIAFIXTURE");
  configuration->buckets.Append(bucket);
  bucket->bucketID.SetValue(1);
  return configuration.release();
}

FakeManager::FakeManager(GlobalConfig* configuration) : configuration_(configuration) {}

FakeManager::~FakeManager() = default;

void FakeManager::FailMethod(const char* method, int32_t code) {
  std::lock_guard<std::mutex> hold(lock_);
  failures_[method] = code;
}

void FakeManager::ClearFailures() {
  std::lock_guard<std::mutex> hold(lock_);
  failures_.clear();
}

void FakeManager::QueueBucketList(std::unique_ptr<FoundBucketInfoList> list) {
  std::lock_guard<std::mutex> hold(lock_);
  bucketLists_.push_back(std::move(list));
}

void FakeManager::QueueActiveOperationReport(std::unique_ptr<OperationReport> report) {
  std::lock_guard<std::mutex> hold(lock_);
  activeReports_.push_back(std::move(report));
}

void FakeManager::QueuePendingOperationReport(std::unique_ptr<OperationReport> report) {
  std::lock_guard<std::mutex> hold(lock_);
  pendingReports_.push_back(std::move(report));
}

void FakeManager::QueueOnlineAnswer(bool online) {
  std::lock_guard<std::mutex> hold(lock_);
  onlineAnswers_.push_back(online);
}

void FakeManager::QueueManagerState(int32_t state) {
  std::lock_guard<std::mutex> hold(lock_);
  managerStates_.push_back(state);
}

void FakeManager::SetOnCall(std::function<void(const char*)> onCall) {
  std::lock_guard<std::mutex> hold(lock_);
  onCall_ = std::move(onCall);
}

std::vector<FakeManager::Call> FakeManager::Calls() const {
  std::lock_guard<std::mutex> hold(lock_);
  return calls_;
}

std::vector<FakeManager::Call> FakeManager::CallsOf(const char* method) const {
  std::vector<Call> found;
  for (Call& call : Calls()) {
    if (call.method == method) found.push_back(std::move(call));
  }
  return found;
}

int64_t FakeManager::Fallback(const char* method) {
  const ManagerFailureEntry* entry = FindManagerFailureEntry(method);
  return entry == nullptr ? 0 : entry->fallback;
}

std::optional<ZVException> FakeManager::Enter(const char* method, std::vector<std::string> arguments) {
  std::function<void(const char*)> onCall;
  std::optional<int32_t> code;
  {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back({method, std::move(arguments)});
    onCall = onCall_;
    const auto found = failures_.find(method);
    if (found != failures_.end()) code = found->second;
  }
  if (onCall) onCall(method);
  if (!code) return std::nullopt;

  ZVException failure(*code, __FILE__, __LINE__, "FakeManager::Enter", ZVErrorCodeString(*code), nullptr,
                      CStrFormat("%s failed in the fake service", method));
  const CStr frame = CStrFormat("ZVManagerProxy::%s", method);
  const ManagerFailureEntry* entry = FindManagerFailureEntry(method);
  const ManagerFailureClass failureClass = entry == nullptr ? ManagerFailureClass::Propagate : entry->failureClass;
  switch (failureClass) {
    case ManagerFailureClass::Propagate:
      throw failure;
    case ManagerFailureClass::Rethrow:
      failure.AddStackFrame(__FILE__, __LINE__, frame.c_str());
      throw failure;
    case ManagerFailureClass::TransportOnly:
      failure.AddStackFrame(__FILE__, __LINE__, frame.c_str());
      if (*code == ZVCode::xServiceTransport || *code == ZVCode::xGatewayTransport) throw failure;
      ZREPORT(2, 2, failure, "Communication error");
      return failure;
    case ManagerFailureClass::Error:
      failure.AddStackFrame(__FILE__, __LINE__, frame.c_str());
      ZREPORT(2, 2, failure, "Error");
      return failure;
    case ManagerFailureClass::Warning:
      ZREPORT(4, 1, failure, "XML-RPC error");
      return failure;
    case ManagerFailureClass::Report:
      ZREPORT(2, 2, failure, "%s", entry->report);
      return failure;
    case ManagerFailureClass::OutSlot:
      return failure;
  }
  return failure;
}

GlobalConfig* FakeManager::CopyOf(const GlobalConfig& configuration) const {
  // The copy goes through the settings text, as the link carries it.
  CStr text = ZorvikConfigFile::SaveConfigToBuffer(configuration, false);
  auto copy = std::make_unique<GlobalConfig>();
  ZorvikConfigFile::LoadConfigFromBuffer(text, *copy, nullptr, false, false);
  return copy.release();
}

bool FakeManager::LoadConfig(const char* password, bool force, const char* overrideName) {
  Enter("LoadConfig", {A(password), A(force), A(overrideName)});
  std::lock_guard<std::mutex> hold(lock_);
  return configuration_ != nullptr;
}

void FakeManager::SetConfig(GlobalConfig* configuration) {
  std::unique_ptr<GlobalConfig> taken(configuration);
  if (Enter("SetConfig", {A(static_cast<const void*>(configuration))})) return;
  std::lock_guard<std::mutex> hold(lock_);
  configuration_ = std::move(taken);
}

void FakeManager::Reconfigure(GlobalConfig* configuration) {
  std::unique_ptr<GlobalConfig> taken(configuration);
  Enter("Reconfigure", {A(static_cast<const void*>(configuration))});
  std::lock_guard<std::mutex> hold(lock_);
  configuration_ = std::move(taken);
}

void FakeManager::SaveConfig(int32_t allow) { Enter("SaveConfig", {A(allow)}); }
void FakeManager::DeleteConfig() { Enter("DeleteConfig", {}); }

int32_t FakeManager::GetManagerState() {
  if (Enter("GetManagerState", {})) return static_cast<int32_t>(Fallback("GetManagerState"));
  return TakeOr(managerStates_, [this] { return configuration_ != nullptr ? msConfigured : msUnconfigured; });
}

int32_t FakeManager::AddBucket(BucketConfig* bucket) {
  std::unique_ptr<BucketConfig> taken(bucket);
  Enter("AddBucket", {A(static_cast<const void*>(bucket))});
  return 1;
}

int32_t FakeManager::AddBackupJob(int32_t bucketID, BackupJobConfig* job) {
  std::unique_ptr<BackupJobConfig> taken(job);
  if (Enter("AddBackupJob", {A(bucketID), A(static_cast<const void*>(job))})) return 0;
  return 1;
}

void FakeManager::RemoveBackupJob(int32_t bucketID, int32_t jobID) { Enter("RemoveBackupJob", {A(bucketID), A(jobID)}); }
void FakeManager::RemoveBucket(int32_t bucketID) { Enter("RemoveBucket", {A(bucketID)}); }
void FakeManager::Login(bool firstLogin) { Enter("Login", {A(firstLogin)}); }
void FakeManager::Startup() { Enter("Startup", {}); }
void FakeManager::Shutdown() { Enter("Shutdown", {}); }
void FakeManager::Think(int64_t) {}  // no call on the link

ZVException* FakeManager::CopyLastOnlineException() {
  Enter("CopyLastOnlineException", {});
  return nullptr;
}

GlobalConfig* FakeManager::GetActiveConfiguration() {
  Enter("GetActiveConfiguration", {});
  std::lock_guard<std::mutex> hold(lock_);
  return configuration_ != nullptr ? CopyOf(*configuration_) : new GlobalConfig();
}

GlobalConfig* FakeManager::GetEmptyConfiguration() {
  Enter("GetEmptyConfiguration", {});
  return new GlobalConfig();
}

void FakeManager::FlushLogs() { Enter("FlushLogs", {}); }

_BackupLog* FakeManager::GetLastBackupLogEntry(int32_t& lastModifiedTime) {
  Enter("GetLastBackupLogEntry", {A(lastModifiedTime)});
  return nullptr;
}

OperationReport* FakeManager::GetActiveOperationReport(int32_t bucketID) {
  if (Enter("GetActiveOperationReport", {A(bucketID)})) return new OperationReport();
  return TakeOr(activeReports_, [] { return std::make_unique<OperationReport>(); }).release();
}

OperationReport* FakeManager::GetPendingOperationReport(int32_t bucketID) {
  if (Enter("GetPendingOperationReport", {A(bucketID)})) return new OperationReport();
  return TakeOr(pendingReports_, [] { return std::make_unique<OperationReport>(); }).release();
}

void FakeManager::CancelActiveOperation(int32_t bucketID, int32_t operationID) {
  Enter("CancelActiveOperation", {A(bucketID), A(operationID)});
}
void FakeManager::CancelQueuedOperations(int32_t bucketID) { Enter("CancelQueuedOperations", {A(bucketID)}); }
void FakeManager::ExpireClearCache(int32_t bucketID, int32_t cacheType, bool clear) {
  Enter("ExpireClearCache", {A(bucketID), A(cacheType), A(clear)});
}

void FakeManager::RunBackup(int32_t bucketID, int32_t backupJobID) {
  if (Enter("RunBackup", {A(bucketID), A(backupJobID)})) return;
  // As the service's manager answers (compared in MonitorServiceLinkTest):
  // an unknown disk is ignored; a manager without settings refuses every
  // disk with 89, which the proxy reports and returns.
  bool configured = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    configured = configuration_ != nullptr;
  }
  if (!configured) {
    const ZVException refused(ZVCode::xAssertFailed, __FILE__, __LINE__, "ZorvikManager::RunBackup",
                              "xAssertFailed", nullptr, CStr("globalConfig"));
    ZREPORT(2, 2, refused, "Communication error");
  }
}

void FakeManager::CancelBackupRestore(int32_t bucketID, int32_t jobID) {
  Enter("CancelBackupRestore", {A(bucketID), A(jobID)});
}
void FakeManager::RunConsistencyCheck(int32_t bucketID) { Enter("RunConsistencyCheck", {A(bucketID)}); }

void FakeManager::SetDirectoryListing(const std::string& path, std::vector<std::pair<std::string, bool>> entries) {
  std::lock_guard<std::mutex> hold(lock_);
  listings_[path] = std::move(entries);
}

DirectoryList* FakeManager::GetDirectoryListing(int32_t bucketID, const char* path) {
  Enter("GetDirectoryListing", {A(bucketID), A(path)});
  return ListingOf(path);
}

void FakeManager::SetBackupVaults(int32_t bucketID, std::vector<BackupVaultInfo> vaults) {
  std::lock_guard<std::mutex> hold(lock_);
  vaults_[bucketID] = std::move(vaults);
}

BackupVaultInfoList* FakeManager::GetBackupVaultList(int32_t bucketID) {
  Enter("GetBackupVaultList", {A(bucketID)});
  auto list = std::make_unique<BackupVaultInfoList>();
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = vaults_.find(bucketID);
  if (found != vaults_.end()) {
    for (const BackupVaultInfo& vault : found->second) list->Append(new BackupVaultInfo(vault));
  }
  return list.release();
}

BackupInfoList* FakeManager::GetBackupList(int32_t bucketID, const char* guid) {
  Enter("GetBackupList", {A(bucketID), A(guid)});
  return new BackupInfoList();
}

int32_t FakeManager::OpenBackupVaultForRestore(int32_t bucketID, const char* guid, bool open) {
  Enter("OpenBackupVaultForRestore", {A(bucketID), A(guid), A(open)});
  return 0;
}

DirectoryList* FakeManager::GetBackupDirectoryListing(int32_t bucketID, const char* guid, int32_t backupID,
                                                      const char* path, bool dirs, bool files) {
  Enter("GetBackupDirectoryListing", {A(bucketID), A(guid), A(backupID), A(path), A(dirs), A(files)});
  return new DirectoryList();
}

void FakeManager::GetBackupDirectorySize(int32_t bucketID, const char* guid, int32_t backupID, const char* path,
                                         bool subdirs, int32_t& fileCount, int64_t& totalSize) {
  Enter("GetBackupDirectorySize", {A(bucketID), A(guid), A(backupID), A(path), A(subdirs)});
  fileCount = 0;
  totalSize = 0;
}

DirectoryList* FakeManager::GetSnapshotDirectoryListing(int32_t bucketID, const char* path, int64_t time) {
  Enter("GetSnapshotDirectoryListing", {A(bucketID), A(path), A(time)});
  return ListingOf(path);
}

DirectoryList* FakeManager::ListingOf(const char* path) {
  auto list = std::make_unique<DirectoryList>();
  std::lock_guard<std::mutex> hold(lock_);
  auto found = listings_.find(path != nullptr ? path : "");
  if (found != listings_.end()) {
    for (const auto& [name, isFolder] : found->second) list->AddEntry(name.c_str(), isFolder, isFolder ? 0 : 1, 0, 0);
  }
  return list.release();
}

void FakeManager::SetPlatform(int32_t platform) {
  std::lock_guard<std::mutex> hold(lock_);
  platform_ = platform;
}

void FakeManager::StartBlockBackupRestore(int32_t bucketID, const char* guid, RestoreFileList* list) {
  std::unique_ptr<RestoreFileList> taken(list);
  Enter("StartBlockBackupRestore", {A(bucketID), A(guid), A(static_cast<const void*>(list))});
}

void FakeManager::StartLegacyRestore(int32_t bucketID, RestoreFileList* list) {
  std::unique_ptr<RestoreFileList> taken(list);
  Enter("StartLegacyRestore", {A(bucketID), A(static_cast<const void*>(list))});
}

bool FakeManager::StartBackupSearch(int32_t bucketID, int32_t jobID, int32_t notifyParam) {
  if (Enter("StartBackupSearch", {A(bucketID), A(jobID), A(notifyParam)})) return false;
  return true;
}

bool FakeManager::StartBackupCleanup(DeletedFileList* list) {
  std::unique_ptr<DeletedFileList> taken(list);
  if (Enter("StartBackupCleanup", {A(static_cast<const void*>(list))})) return false;
  return true;
}

bool FakeManager::StartBackupGarbageCollection(int32_t bucketID) {
  if (Enter("StartBackupGarbageCollection", {A(bucketID)})) return false;
  return true;
}

bool FakeManager::StartBackupOptimization(int32_t bucketID) {
  if (Enter("StartBackupOptimization", {A(bucketID)})) return false;
  return true;
}

bool FakeManager::GetNextBackupJobInfo(int64_t&, CStr&) {
  Enter("GetNextBackupJobInfo", {});
  return false;
}

void FakeManager::RestartKeyManagerForBucketByID(int32_t bucketID) {
  Enter("RestartKeyManagerForBucketByID", {A(bucketID)});
}
void FakeManager::StartDrives() { Enter("StartDrives", {}); }
void FakeManager::ShutdownDrives() { Enter("ShutdownDrives", {}); }
void FakeManager::RemapDrive(int32_t bucketID) { Enter("RemapDrive", {A(bucketID)}); }

void FakeManager::EnableAllBackups(bool enable) {
  if (Enter("EnableAllBackups", {A(enable)})) return;
  std::lock_guard<std::mutex> hold(lock_);
  allBackupsEnabled_ = enable;
}

bool FakeManager::IsAllBackupsEnabled() {
  if (Enter("IsAllBackupsEnabled", {})) return Fallback("IsAllBackupsEnabled") != 0;
  std::lock_guard<std::mutex> hold(lock_);
  return allBackupsEnabled_;
}

void FakeManager::EnableSync(bool enable) {
  if (Enter("EnableSync", {A(enable)})) return;
  std::lock_guard<std::mutex> hold(lock_);
  syncEnabled_ = enable;
}

bool FakeManager::IsSyncEnabled() {
  if (Enter("IsSyncEnabled", {})) return Fallback("IsSyncEnabled") != 0;
  std::lock_guard<std::mutex> hold(lock_);
  return syncEnabled_;
}

bool FakeManager::IsActive() {
  Enter("IsActive", {});
  return false;
}

bool FakeManager::IsConfigured() {
  if (Enter("IsConfigured", {})) return Fallback("IsConfigured") != 0;
  std::lock_guard<std::mutex> hold(lock_);
  return configuration_ != nullptr;
}

void FakeManager::UpgradeBucket(int32_t bucketID, const char* name, bool highSecurity, const char* password,
                                bool encryptFilenames, bool deleteOld) {
  Enter("UpgradeBucket", {A(bucketID), A(name), A(highSecurity), password == nullptr ? "(none)" : "(secret)",
                          A(encryptFilenames), A(deleteOld)});
}

int32_t FakeManager::GetPlatform() {
  Enter("GetPlatform", {});
  std::lock_guard<std::mutex> hold(lock_);
  return platform_;
}

int32_t FakeManager::GetWindowsVersion() {
  if (Enter("GetWindowsVersion", {})) return 0;
  return 16;
}

int32_t FakeManager::GetMacVersion() {
  Enter("GetMacVersion", {});
  return 0;
}

int32_t FakeManager::GetAvailableDrives() {
  Enter("GetAvailableDrives", {});
  return 0;
}

bool FakeManager::NetAddConnection(const char* path, const char* username, const char*) {
  Enter("NetAddConnection", {A(path), A(username), "(secret)"});
  return true;
}

int32_t FakeManager::NetCancelConnection(const char* path) {
  Enter("NetCancelConnection", {A(path)});
  return 0;
}

bool FakeManager::ImpersonateNetworkUser(const char* username, const char*) {
  Enter("ImpersonateNetworkUser", {A(username), "(secret)"});
  return true;
}

void FakeManager::RevertNetworkUserToSelf() { Enter("RevertNetworkUserToSelf", {}); }

bool FakeManager::DirectoryExistsUTF8(const char* path) {
  Enter("DirectoryExistsUTF8", {A(path)});
  return false;
}

bool FakeManager::IsDirectoryWriteableUTF8(const char* path) {
  Enter("IsDirectoryWriteableUTF8", {A(path)});
  return false;
}

bool FakeManager::HasBackupPrivilege() {
  Enter("HasBackupPrivilege", {});
  return true;
}

bool FakeManager::TestServiceNetConnection() {
  Enter("TestServiceNetConnection", {});
  return true;
}

DirectoryList* FakeManager::GetLocalDirectoryListing(const char* path, bool includeFiles) {
  Enter("GetLocalDirectoryListing", {A(path), A(includeFiles)});
  return new DirectoryList();
}

bool FakeManager::CreateLocalDirectory(const char* path) {
  Enter("CreateLocalDirectory", {A(path)});
  return true;
}

CStr FakeManager::GetWebAccessURLByBucketID(int32_t bucketID) {
  Enter("GetWebAccessURLByBucketID", {A(bucketID)});
  return CStr();
}

namespace {

// The answer of an online check: true, or false with a copy of the failure
// in the caller's slot.
bool OnlineAnswer(const std::optional<ZVException>& failure, ZVException*& lastException) {
  lastException = failure ? failure->Clone() : nullptr;
  return !failure;
}

}  // namespace

bool FakeManager::RunSingleOnlineCheck(const char* proxyText, ZVException*& lastException) {
  return OnlineAnswer(Enter("RunSingleOnlineCheck", {A(proxyText)}), lastException);
}

bool FakeManager::IsOnline(bool useCache, ZVException*& lastException) {
  if (!OnlineAnswer(Enter("IsOnline", {A(useCache)}), lastException)) return false;
  return TakeOr(onlineAnswers_, [] { return true; });
}

void FakeManager::UpdateNetworkDrives() { Enter("UpdateNetworkDrives", {}); }

void FakeManager::SetCredentialsAnswer(bool valid) {
  std::lock_guard<std::mutex> hold(lock_);
  credentialsValid_ = valid;
}

bool FakeManager::CheckAmazonS3Credentials(const char* accessKey, const char*) {
  Enter("CheckAmazonS3Credentials", {A(accessKey), "(secret)"});
  std::lock_guard<std::mutex> hold(lock_);
  return credentialsValid_;
}

bool FakeManager::CheckBucketPassword(BucketConfig* bucket, const char*) {
  Enter("CheckBucketPassword", {A(static_cast<const void*>(bucket)), "(secret)"});
  return true;
}

BucketConfig* FakeManager::CreateBucket(int32_t bucketType, int32_t accountType, const char* name, int32_t location,
                                        const char* accessKey) {
  Enter("CreateBucket", {A(bucketType), A(accountType), A(name), A(location), A(accessKey)});
  return nullptr;
}

bool FakeManager::ChangeBucketPassword(int32_t bucketID, const char* oldPassword, const char* password,
                                       bool encryptFilenames, ZorvikStringArray* legacyKeys) {
  Enter("ChangeBucketPassword", {A(bucketID), oldPassword == nullptr ? "(none)" : "(secret)",
                                 password == nullptr ? "(none)" : "(secret)", A(encryptFilenames),
                                 A(static_cast<const void*>(legacyKeys))});
  return true;
}

FoundBucketInfoList* FakeManager::GetBucketList() {
  Enter("GetBucketList", {});
  return TakeOr(bucketLists_, [] { return std::make_unique<FoundBucketInfoList>(); }).release();
}

void FakeManager::DeleteBucket(int32_t accountType, const char* name, const char* accessKey) {
  Enter("DeleteBucket", {A(accountType), A(name), A(accessKey)});
}

void FakeManager::DeleteBackupVault(int32_t bucketID, const char* guid) {
  Enter("DeleteBackupVault", {A(bucketID), A(guid)});
}

void FakeManager::CreateBackupVault(int32_t bucketID) { Enter("CreateBackupVault", {A(bucketID)}); }

bool FakeManager::AsyncQueryBackupStats(int32_t bucketID, const char* guid, bool startNewQuery, BackupStats&) {
  Enter("AsyncQueryBackupStats", {A(bucketID), A(guid), A(startNewQuery)});
  return false;
}

bool FakeManager::UpdateSubAccount(const char*) {
  Enter("UpdateSubAccount", {"(secret)"});
  return true;
}

bool FakeManager::IsSubAccountPasswordUpdatable() {
  Enter("IsSubAccountPasswordUpdatable", {});
  return false;
}
