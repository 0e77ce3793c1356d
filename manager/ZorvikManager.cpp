#include "manager/ZorvikManager.h"

#include <ctime>
#include <thread>
#include <vector>

#include "config/ZorvikConfigFile.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "manager/BucketManager.h"
#include "net/RemoteRequestSigner.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "sync/CloudSyncFsEventsMonitor.h"

std::atomic<ZorvikManager*> CurrentZorvikManager{nullptr};

ZorvikManager* CreateZorvikManager(ZorvikManagerEvents* events, ZorvikManagerDelegate* delegate) {
  return new ZorvikManager(events, delegate);
}

void OffsetManagerClocks(ZorvikManagerEnvironment& environment, int64_t offset) {
  if (offset == 0) return;
  const auto shifted = [offset](std::function<int64_t()> clock) -> std::function<int64_t()> {
    if (!clock) clock = [] { return static_cast<int64_t>(time(nullptr)); };
    return [offset, clock = std::move(clock)] { return clock() + offset; };
  };
  environment.now = shifted(std::move(environment.now));
  environment.bucketHooks.now = shifted(std::move(environment.bucketHooks.now));
}

ZorvikManager::ZorvikManager(ZorvikManagerEvents* events, ZorvikManagerDelegate* delegate,
                             ZorvikManagerEnvironment environment)
    : events_(events),
      delegate_(delegate),
      environment_(std::move(environment)),
      requestSigner_(std::make_unique<RemoteRequestSigner>()) {
  RegisterManagerMethodHandlers(handlers_);
  nextUpdateCheck_.store(Now() + kFirstUpdateCheckDelay);
  CurrentZorvikManager.store(this);
  ZorvikProcessSinks::SetManagerEvents(events_);
  driveMapper_ = std::make_unique<AsyncDriveMapper>(this);
  driveMapper_->SetIdleWaitLimit(environment_.mapperIdleLimit);
  driveMapper_->Start();
}

ZorvikManager::~ZorvikManager() {
  // The owner shuts the disks down first; whatever is left still stops here,
  // so that no disk's thread outlives the manager.
  ShutdownBuckets();
  fileChangesProxy_.reset();
  ZorvikManager* self = this;
  if (CurrentZorvikManager.compare_exchange_strong(self, nullptr)) ZorvikProcessSinks::SetManagerEvents(nullptr);
  delete configuration_;
  configuration_ = nullptr;
  // Jobs still queued are deleted without being run.
  driveMapper_.reset();
  SetCloudFolderMonitor(nullptr);
  updater_.Stop();
}

int64_t ZorvikManager::Now() const {
  return environment_.now ? environment_.now() : static_cast<int64_t>(time(nullptr));
}

void ZorvikManager::SetCloudFolderMonitor(std::unique_ptr<SyncFsEventsMonitor> monitor) {
  ZFastMutexLock hold(*this);
  if (cloudFolderMonitor_) cloudFolderMonitor_->RemoveObserver(this);
  cloudFolderMonitor_ = std::move(monitor);
  if (cloudFolderMonitor_) cloudFolderMonitor_->AddObserver(this, 0);
}

void ZorvikManager::OnEvent(int32_t id, SyncFileSystemEvent* event) {
  std::unique_ptr<SyncFileSystemEvent> owned(event);
  std::shared_ptr<BucketManager> bucket = AcquireBucketManager(owned->bucketID);
  SyncManager* sync = bucket ? bucket->GetSyncManager() : nullptr;
  if (sync != nullptr) sync->OnEvent(id, owned.release());
}

// --- configuration -------------------------------------------------------------

int32_t ZorvikManager::GetManagerState() { return managerState_.load(); }

bool ZorvikManager::IsConfigured() {
  ZFastMutexLock hold(*this);
  return configuration_ != nullptr;
}

// --- life cycle ------------------------------------------------------------------

void ZorvikManager::Startup() {
  ZFastMutexLock hold(*this);
  if (managerState_.load() == msStarted) {
    ZTRACE(1, "Startup() called on manager but state is already started.");
    return;
  }
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig != NULL");
  try {
    Login(true);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  SetCloudFolderMonitor(nullptr);
  SetCloudFolderMonitor(std::make_unique<CloudSyncFsEventsMonitor>());
  try {
    StartBuckets(false);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  managerState_.store(msStarted);
  if (events_ != nullptr) events_->OnConfigurationChanged();
}

void ZorvikManager::StartBuckets(bool forceDrives) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig != NULL");
  fileChangesProxy_.reset();
  fileChangesProxy_ = std::make_unique<BucketFileChangesProxy>(this, environment_.fileChanges);
  for (BucketConfig* bucket = configuration_->buckets.GetHead(); bucket != nullptr;
       bucket = configuration_->buckets.Next(bucket)) {
    try {
      StartBucket(bucket, false, false);
    } catch (ZVException& e) {
      ShutdownBuckets();
      e.SetActivityID(bucket->bucketID.GetValue());
      ZV_RETHROW(e);
    }
  }
  if (forceDrives || (configuration_->securityFlags.GetValue() & 1) == 0) {
    try {
      StartDrives();
    } catch (ZVException& e) {
      ZREPORT(3, 2, e, "Error starting the local WebDAV server; network drive functionality may be limited.");
    }
  }
}

BucketManager* ZorvikManager::StartBucket(BucketConfig* bucketConfig, bool mapDrive, bool resetSyncDatabase) {
  ZFastMutexLock hold(*this);
  {
    std::lock_guard<std::mutex> holdList(bucketListLock_);
    for (const BucketEntry& running : bucketManagers_) {
      if (running.bucket->GetBucketConfig()->bucketName.GetValue().View() ==
          bucketConfig->bucketName.GetValue().View()) {
        ZV_THROW(xDuplicateBucketInConfig,
                 "The configuration contains two online disks named %!. Zorvik Server Dazived will consolidate "
                 "them into one.",
                 bucketConfig->bucketName.GetValue());
      }
    }
  }
  auto bucket = std::make_shared<BucketManager>(bucketConfig, this, environment_.bucketHooks);
  try {
    const int32_t accountType = bucketConfig->accountType.GetValue();
    // The remote signer signs for managed storage (account type 1) only.
    RemoteRequestSigner* signer = GetRequestSigner(accountType) != nullptr ? requestSigner_.get() : nullptr;
    bucket->StartBucket(resetSyncDatabase, logger_, &limiters_, signer, GetBandwidthReporter(accountType));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  {
    std::lock_guard<std::mutex> holdList(bucketListLock_);
    bucketManagers_.push_back(BucketEntry{bucket, false});
  }
  if (mapDrive) driveMapper_->QueueMap(bucket);
  StartObservingChanges(bucket.get());
  return bucket.get();
}

void ZorvikManager::StartObservingChanges(BucketManager* bucketManager) {
  if (!fileChangesProxy_) return;
  const BucketConfig* config = bucketManager->GetBucketConfig();
  const int32_t disabled = config->bucketDisabledFeatures.GetValue();
  const bool noSync = GetBucketTypeFromName(config->bucketName.GetValue().c_str(), config->accessKey.GetValue().c_str(), config->accountType.GetValue()) == 0 || (disabled & 2) != 0;
  if (noSync && (disabled & 1) != 0) return;
  try {
    fileChangesProxy_->StartObserving(bucketManager);
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "Unable to start observing bucket for remote changes.");
  }
}

S3RequestSigner* ZorvikManager::GetRequestSigner(int32_t accountType) {
  return accountType == 1 ? requestSigner_.get() : nullptr;
}

BandwidthReporter* ZorvikManager::GetBandwidthReporter(int32_t accountType) {
  return accountType != 0 ? requestSigner_.get() : nullptr;
}

std::shared_ptr<BucketManager> ZorvikManager::SharedOf(BucketManager* bucketManager) {
  std::lock_guard<std::mutex> holdList(bucketListLock_);
  for (const BucketEntry& entry : bucketManagers_) {
    if (entry.bucket.get() == bucketManager) return entry.bucket;
  }
  return nullptr;
}

void ZorvikManager::UnmapAndWait(const std::shared_ptr<BucketManager>& bucket, const char* timeoutText) {
  driveMapper_->QueueUnmap(bucket);
  if (!driveMapper_->WaitIdle()) {
    ZTRACE(3, "%s", timeoutText);
    // Jobs of this disk that did not run yet never will: the disk goes.
    driveMapper_->DropJobsOf(bucket.get());
  }
  driveMapper_->EndPause();
}

void ZorvikManager::ShutdownBucket(BucketManager* bucketManager) {
  ZFastMutexLock hold(*this);
  std::shared_ptr<BucketManager> bucket;
  {
    std::lock_guard<std::mutex> holdList(bucketListLock_);
    for (BucketEntry& entry : bucketManagers_) {
      if (entry.bucket.get() == bucketManager) {
        entry.stopping = true;
        bucket = entry.bucket;
      }
    }
  }
  if (!bucket) return;
  if (fileChangesProxy_) {
    try {
      fileChangesProxy_->StopObserving(bucket.get());
    } catch (ZVException& e) {
      ZREPORT(3, 2, e, "Unable to stop observing bucket for remote changes.");
    }
  }
  UnmapAndWait(bucket, "Timed out while waiting to remap a network drive");
  // Handlers that took a reference before the disk was marked stopping give
  // it back when they end; they never wait for the manager.
  // (At most as long as the mapper's idle wait.)
  const auto deadline = std::chrono::steady_clock::now() + environment_.mapperIdleLimit;
  while (bucket.use_count() > 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  bucket->Shutdown();
  std::lock_guard<std::mutex> holdList(bucketListLock_);
  std::erase_if(bucketManagers_, [&](const BucketEntry& entry) { return entry.bucket == bucket; });
}

void ZorvikManager::ShutdownBuckets() {
  ZFastMutexLock hold(*this);
  requestSigner_->SendBandwidthReport();
  while (true) {
    BucketManager* first = nullptr;
    {
      std::lock_guard<std::mutex> holdList(bucketListLock_);
      if (bucketManagers_.empty()) break;
      first = bucketManagers_.front().bucket.get();
    }
    ShutdownBucket(first);
  }
}

void ZorvikManager::Shutdown() {
  // Task threads call back into the manager (AddBucket, SaveConfig), so they
  // are unlinked under the lock but joined after it was let go.
  std::vector<ManagerTask*> tasks;
  {
    ZFastMutexLock hold(*this);
    SetThreadExecutionState(ES_CONTINUOUS);
    {
      ZFastMutexLock holdTasks(tasks_.GetLock());
      while (ManagerTask* task = tasks_.GetHead()) {
        tasks.push_back(task);
        task->CancelActiveOperation();
        tasks_.Unlink(task);
      }
    }
  }
  for (ManagerTask* task : tasks) {
    task->Shutdown();
    delete task;
  }
  ZFastMutexLock hold(*this);
  ShutdownBuckets();
  SetCloudFolderMonitor(nullptr);
  if (configuration_ != nullptr || managerState_.load() != msUnconfigured) managerState_.store(msConfigured);
  nextLoginRefresh_.store(0);
  delete configuration_;
  configuration_ = nullptr;
}

void ZorvikManager::StartServer() {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig != NULL");
}

void ZorvikManager::SetExecutionState(bool active) {
  SetThreadExecutionState(active ? (ES_CONTINUOUS | ES_SYSTEM_REQUIRED) : ES_CONTINUOUS);
}

void ZorvikManager::Think(int64_t now) {
  ZFastMutexLock hold(*this);
  if (configuration_ == nullptr) return;
  const bool active = IsActive();
  SetExecutionState(active);
  for (const std::shared_ptr<BucketManager>& bucket : AcquireBucketManagers()) bucket->Think(now);
  tasks_.Think(now);
  const int64_t refresh = nextLoginRefresh_.load();
  if (refresh != 0 && now > refresh) RefreshLogin();
  if (configuration_ != nullptr && configuration_->enableUpdateCheck.GetValue() && now > nextUpdateCheck_.load() &&
      !active) {
    if (!updater_.IsRunning()) {
      updater_.SetResponse(this);
      updater_.SetDownload(configuration_->enableUpdateInstall.GetValue());
      updater_.SetProxyURL(configuration_->proxyServer.GetProxyURL());
      updater_.SetSkipVersion(0);
      if (environment_.startUpdateCheck) {
        environment_.startUpdateCheck(updater_);
      } else {
        updater_.Start();
      }
    }
    nextUpdateCheck_.store(now + kUpdateCheckInterval);
  }
  SetExecutionState(IsActive());
}

bool ZorvikManager::IsActive() {
  ZFastMutexLock hold(*this);
  if (configuration_ == nullptr) return false;
  if (tasks_.IsActive()) return true;
  for (const std::shared_ptr<BucketManager>& bucket : AcquireBucketManagers()) {
    if (bucket->IsActive()) return true;
  }
  return false;
}

BucketManager* ZorvikManager::FindBucketManager(int32_t bucketID) {
  std::lock_guard<std::mutex> holdList(bucketListLock_);
  for (const BucketEntry& entry : bucketManagers_) {
    if (entry.bucket->GetBucketID() == bucketID) return entry.bucket.get();
  }
  return nullptr;
}

std::shared_ptr<BucketManager> ZorvikManager::AcquireBucketManager(int32_t bucketID) {
  std::lock_guard<std::mutex> holdList(bucketListLock_);
  for (const BucketEntry& entry : bucketManagers_) {
    if (!entry.stopping && entry.bucket->GetBucketID() == bucketID) return entry.bucket;
  }
  return nullptr;
}

std::vector<std::shared_ptr<BucketManager>> ZorvikManager::AcquireBucketManagers() {
  std::vector<std::shared_ptr<BucketManager>> buckets;
  std::lock_guard<std::mutex> holdList(bucketListLock_);
  for (const BucketEntry& entry : bucketManagers_) {
    if (!entry.stopping) buckets.push_back(entry.bucket);
  }
  return buckets;
}

int32_t ZorvikManager::GetBucketManagerCount() {
  std::lock_guard<std::mutex> holdList(bucketListLock_);
  return static_cast<int32_t>(bucketManagers_.size());
}

// --- drives -------------------------------------------------------------------------

void ZorvikManager::StartDrives() {
  ZFastMutexLock hold(*this);
  ZTRACE(5, "StartDrives()");
  try {
    StartServer();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  MapDrives();
}

void ZorvikManager::MapDrives() {
  ZTRACE(5, "MapDrives()");
  for (const std::shared_ptr<BucketManager>& bucket : AcquireBucketManagers()) {
    try {
      driveMapper_->QueueMap(bucket);
    } catch (ZVException& e) {
      ZREPORT(2, 2, e, "Error");
    }
  }
}

void ZorvikManager::ShutdownDrives() {
  ZFastMutexLock hold(*this);
  for (const std::shared_ptr<BucketManager>& bucket : AcquireBucketManagers()) driveMapper_->QueueUnmap(bucket);
  if (!driveMapper_->WaitIdle()) ZTRACE(3, "Timed out waiting for network drives to unmap");
  driveMapper_->EndPause();
}

void ZorvikManager::RemapDrive(int32_t bucketID) {
  ZFastMutexLock hold(*this);
  std::shared_ptr<BucketManager> bucket = AcquireBucketManager(bucketID);
  if (!bucket) return;
  driveMapper_->QueueUnmap(bucket);
  driveMapper_->QueueMap(bucket);
}

namespace {

// The drive the platform presents the disk at (this platform: mountPath).
CStr DriveOf(BucketConfig* config, int32_t platform) {
  return CStr(config->networkDrive.Setting(platform).GetValue());
}

}  // namespace

void ZorvikManager::UpdateNetworkDrives() {
  ZFastMutexLock hold(*this);
  for (const std::shared_ptr<BucketManager>& bucket : AcquireBucketManagers()) {
    BucketConfig* config = bucket->GetBucketConfig();
    const CStr drive = DriveOf(config, GetPlatform());
    if (drive.IsEmpty() || events_ == nullptr) continue;
    const int32_t port = configuration_ != nullptr ? configuration_->listenPort.GetValue() : 0;
    events_->OnMapDrive(CStr(), port, drive, config->localhostDriveMapping.GetValue());
  }
}

void ZorvikManager::MapDrive(BucketManager* bucketManager) {
  ZTRACE(5, "MapDrive(%p)", static_cast<void*>(bucketManager));
  BucketConfig* config = bucketManager->GetBucketConfig();
  const CStr drive = DriveOf(config, GetPlatform());
  if (!bucketManager->DriveMappingAllowed()) {
    if (!drive.IsEmpty()) {
      ZTRACE(3, "Drive mapping failed: Drive mapping not allowed for online disk \"%!\"", config->GetDisplayName());
    }
    return;
  }
  if (drive.IsEmpty()) {
    ZTRACE(5, "MapDrive(%p): network drive is disabled", static_cast<void*>(bucketManager));
    return;
  }
  GlobalConfig* global = config->globalConfig;
  if (global != nullptr && global->proxyServer.enabled.GetValue() && !config->localhostDriveMapping.GetValue()) {
    config->localhostDriveMapping.SetValue(true);
  }
  bucketManager->MapDrive();
  if (events_ != nullptr) {
    const int32_t port = global != nullptr ? global->listenPort.GetValue() : 0;
    events_->OnMapDrive(CStr(), port, drive, config->localhostDriveMapping.GetValue());
  }
  ZTRACE(5, "MapDrive(%p): completed attempt to map drive", static_cast<void*>(bucketManager));
}

void ZorvikManager::UnmapDrive(BucketManager* bucketManager) {
  ZTRACE(5, "UnmapDrive(%p)", static_cast<void*>(bucketManager));
  bucketManager->UnmapDrive();
  if (events_ != nullptr) events_->OnUnmapDrive(DriveOf(bucketManager->GetBucketConfig(), GetPlatform()));
}

// --- state queries ----------------------------------------------------------------------

ZVException* ZorvikManager::CopyLastOnlineException() {
  return ZorvikOnlineCheck::GetShared().CopyLastOnlineException().release();
}

bool ZorvikManager::RunSingleOnlineCheck(const char* proxyText, ZVException*& lastException) {
  std::unique_ptr<ZVException> error;
  const bool online = ZorvikOnlineCheck::CheckNow(proxyText, &error);
  lastException = error.release();
  return online;
}

bool ZorvikManager::IsOnline(bool useCache, ZVException*& lastException) {
  std::unique_ptr<ZVException> error;
  const bool online = ZorvikOnlineCheck::GetShared().IsOnline(useCache, &error);
  lastException = error.release();
  return online;
}

void ZorvikManager::FlushLogs() {
  ZFastMutexLock hold(*this);
  if (logger_ != nullptr) logger_->Flush();
}

_BackupLog* ZorvikManager::GetLastBackupLogEntry(int32_t& lastModifiedTime) {
  ZFastMutexLock hold(*this);
  if (logger_ == nullptr) return nullptr;
  FlushLogs();
  const int32_t modified = static_cast<int32_t>(logger_->GetLastModifiedTime());
  if (modified == lastModifiedTime) return nullptr;
  lastModifiedTime = modified;
  std::unique_ptr<BackupLogList> entries(logger_->LoadBackupLog());
  if (!entries) return nullptr;
  _BackupLog* best = nullptr;
  int64_t bestEnd = 0;
  for (_BackupLog* entry = entries->GetHead(); entry != nullptr; entry = entries->Next(entry)) {
    const std::string_view result(entry->result);
    if (result.starts_with("RESTORE") || result.starts_with("CLEANUP")) continue;
    const int64_t end = static_cast<int64_t>(entry->startTime) + entry->duration;
    if (best == nullptr || end > bestEnd) {
      best = entry;
      bestEnd = end;
    }
  }
  if (best != nullptr) entries->Remove(best);
  return best;
}

// --- the local machine -------------------------------------------------------------

int32_t ZorvikManager::GetPlatform() { return 2; }  // a platform with mount points

int32_t ZorvikManager::GetMacVersion() { return 0; }

bool ZorvikManager::UpdateSubAccount(const char* /*password*/) { return true; }

bool ZorvikManager::IsSubAccountPasswordUpdatable() { return false; }

