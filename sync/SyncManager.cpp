#include "sync/SyncManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikPortIcon.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikMonitorLock.h"
#include "core/platform/ZorvikPathChars.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/ZorvikBase.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "sync/ISyncOwner.h"
#include "sync/SyncDB.h"
#include "sync/SyncJob.h"
#include "sync/SyncManagerFsEventsWatchdog.h"
#include "sync/Win32FsEventsMonitor.h"

namespace {

CStr DatabasePath(const CStr& localFolder) { return JoinPath(localFolder, SyncDB::kFileName, true); }

bool RemoveFileIfPresent(const CStr& path) { return UnlinkUTF8(path.c_str()) == 0 || errno == ENOENT; }

bool ProbeLocalFolder(const CStr& folder, uint64_t* device) {
  CStr ancestor = folder;
  if (!FindExistingAncestor(ancestor)) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (device != nullptr) *device = static_cast<uint64_t>(st.st_dev);
  return true;
}

void RunSyncJob(QueuedSyncOperation& request, SyncManager& manager) {
  SyncJob job(&request, &manager);
  job.Run();
}

const CStr& DirectoryOf(const BackupDirectoryConfig& folder) { return folder.directoryName.GetValue(); }

}  // namespace

SyncManager::Environment SyncManager::DefaultEnvironment() {
  Environment environment;
  environment.isOnline = [] { return ZorvikOnlineCheck::GetShared().IsOnline(true, nullptr); };
  environment.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  environment.nowSeconds = [] { return static_cast<int64_t>(time(nullptr)); };
  environment.isCaseSensitive = [](const CStr& folder) { return IsFileSystemCaseSensitive(folder); };
  environment.isMonitorRunning = [] { return IsMonitorRunning(); };
  environment.runPass = &RunSyncJob;
  environment.removeFile = &RemoveFileIfPresent;
  environment.probeFolder = &ProbeLocalFolder;
  environment.events = [] { return ZorvikProcessSinks::CurrentEvents(); };
  return environment;
}

SyncManager::SyncManager(ISyncOwner* owner, ZorvikAPI* disk) : SyncManager(owner, disk, DefaultEnvironment()) {}

SyncManager::SyncManager(ISyncOwner* owner, ZorvikAPI* disk, Environment environment)
    : AsyncThread("SyncManager"),
      owner_(owner),
      disk_(disk),
      environment_(std::move(environment)),
      operationID_(ActiveOperation::NextOperationID()) {
  ZV_ASSERT_TEXT(owner_ != nullptr, "bucketManager");
  const Environment defaults = DefaultEnvironment();
  if (!environment_.isOnline) environment_.isOnline = defaults.isOnline;
  if (!environment_.sleepMs) environment_.sleepMs = defaults.sleepMs;
  if (!environment_.nowSeconds) environment_.nowSeconds = defaults.nowSeconds;
  if (!environment_.isCaseSensitive) environment_.isCaseSensitive = defaults.isCaseSensitive;
  if (!environment_.isMonitorRunning) environment_.isMonitorRunning = defaults.isMonitorRunning;
  if (!environment_.runPass) environment_.runPass = defaults.runPass;
  if (!environment_.removeFile) environment_.removeFile = defaults.removeFile;
  if (!environment_.probeFolder) environment_.probeFolder = defaults.probeFolder;
  if (!environment_.events) environment_.events = defaults.events;
  watchdog_ = std::make_unique<SyncManagerFsEventsWatchdog>(this, owner);
  localMonitor_ = std::make_unique<Win32FsEventsMonitor>();
  localMonitor_->AddObserver(this, 0);
}

SyncManager::~SyncManager() {
  try {
    Shutdown();
  } catch (ZVException& e) {
    ZREPORT(2, 2, e, "Error");
  }
  watchdog_.reset();
  localMonitor_.reset();
}

BucketConfig* SyncManager::Config() const { return owner_->GetBucketConfig(); }

// --- start and stop ---------------------------------------------------------------------------------------

void SyncManager::Start() {
  const BucketConfig* config = Config();
  ZV_ASSERT_TEXT(config != nullptr, "bucketConfig");
  enabled_.store(config->globalConfig == nullptr || config->globalConfig->enableSync.GetValue());
  cancelRequested_.store(false);
  {
    std::lock_guard<std::mutex> guard(operationLock_);
    activeOperation_ = nullptr;
  }
  AsyncThread::Start();
  for (BackupDirectoryConfig* folder = config->syncConfig.GetHead(); folder != nullptr;
       folder = config->syncConfig.Next(folder)) {
    MarkSyncFolder(DirectoryOf(*folder));
  }
  localMonitor_->StartWatching(owner_);
  watchdog_->Start();
}

void SyncManager::Shutdown() {
  watchdog_->Stop();
  localMonitor_->StopWatching(owner_);
  // Stop runs our RequestExit (abort the running pass, disable) and joins.
  Stop();
  DeleteQueuedRequests();
  const BucketConfig* config = Config();
  if (config != nullptr) {
    for (BackupDirectoryConfig* folder = config->syncConfig.GetHead(); folder != nullptr;
         folder = config->syncConfig.Next(folder)) {
      UnmarkSyncFolder(DirectoryOf(*folder));
    }
  }
  {
    std::lock_guard<std::mutex> guard(operationLock_);
    activeOperation_ = nullptr;
  }
  cancelRequested_.store(false);
}

void SyncManager::RequestExit() {
  std::lock_guard<std::mutex> guard(operationLock_);
  if (activeOperation_ != nullptr) activeOperation_->aborted.store(true);
  cancelRequested_.store(true);
  enabled_.store(false);
  AsyncThread::RequestExit();
}

// The folder's icon. The system and read-only attributes a sync folder
// would get elsewhere are not applied here: read-only would take the write
// bits away and block every download into the folder.
void SyncManager::MarkSyncFolder(const CStr& folder) {
  WriteDesktopIni(folder.c_str());
  if (ZorvikManagerEvents* events = environment_.events()) events->OnRefreshSyncFolderIcon(folder);
}

void SyncManager::UnmarkSyncFolder(const CStr& folder) {
  DeleteDesktopIni(folder.c_str());
  if (ZorvikManagerEvents* events = environment_.events()) events->OnRefreshSyncFolderIcon(folder);
}

void SyncManager::DeleteQueuedRequests() {
  ZFastMutexLock hold(queue_.GetLock());
  queue_.RemoveAll();
}

// --- queueing -------------------------------------------------------------------------------------------

void SyncManager::Append(const BackupDirectoryConfig& folder, SyncFileSystemEvent* event, bool resetSyncDatabase) {
  std::unique_ptr<SyncFileSystemEvent> owned(event);
  auto* request = new QueuedSyncOperation(folder, disk_, nullptr, resetSyncDatabase, environment_.nowSeconds());
  request->fileSystemEvent = std::move(owned);
  queue_.Append(request);
}

void SyncManager::SyncBucket(bool resetSyncDatabase) {
  cancelRequested_.store(false);
  const BucketConfig* config = Config();
  if (config == nullptr) return;
  for (BackupDirectoryConfig* folder = config->syncConfig.GetHead(); folder != nullptr;
       folder = config->syncConfig.Next(folder)) {
    Append(*folder, nullptr, resetSyncDatabase);
  }
  ZTRACE(3, "Syncing bucket %!", config->bucketName.GetValue());
}

void SyncManager::OnBucketFileChange() {
  CancelActiveOperation();
  const BucketConfig* config = Config();
  if (config == nullptr) return;
  if (auto* layer = dynamic_cast<ZorvikBase*>(disk_)) {
    for (BackupDirectoryConfig* folder = config->syncConfig.GetHead(); folder != nullptr;
         folder = config->syncConfig.Next(folder)) {
      FileChangeEvent change;
      change.path = SyncFolderPathWithoutSeparator(folder->basePath.GetValue(), kRemotePathSeparator);
      change.entryType = fseFolder;
      change.changeType = fctModified;
      change.origin = fcoRemote;
      try {
        layer->ExpireClearCacheForFileChange(change);
      } catch (ZVException& e) {
        // A listing that cannot be expired is fetched again by the pass anyway.
        ZREPORT(2, 2, e, "Error");
      }
    }
  }
  SyncBucket(false);
}

void SyncManager::OnEvent(int32_t /*id*/, SyncFileSystemEvent* event) {
  std::unique_ptr<SyncFileSystemEvent> owned(event);
  if (owned == nullptr) return;
  const BucketConfig* config = Config();
  if (config == nullptr) return;
  const CStr probe = owned->remotePath + "/";
  for (BackupDirectoryConfig* folder = config->syncConfig.GetHead(); folder != nullptr;
       folder = config->syncConfig.Next(folder)) {
    if (probe.View().starts_with(folder->basePath.GetValue().View())) {
      SyncElement(*folder, owned.release());
      return;
    }
  }
}

void SyncManager::ConvertEventToFolderEvent(const BackupDirectoryConfig& folder, SyncFileSystemEvent& event,
                                            std::unique_ptr<SyncFileSystemEvent>& extra) {
  extra.reset();
  if (event.fse == fseFolder && event.fso == fsoModified) return;
  const CStr localBase = SyncFolderPathWithoutSeparator(folder.directoryName.GetValue(), kPathSeparator);
  const CStr remoteBase = SyncFolderPathWithoutSeparator(folder.basePath.GetValue(), kRemotePathSeparator);
  CStr localParent;
  CStr remoteParent;
  try {
    localParent = event.localPath == localBase ? localBase : GetParentDirectory(event.localPath, true, kPathSeparator);
    remoteParent = event.remotePath == remoteBase ? remoteBase
                                                  : GetParentDirectory(event.remotePath, true, kRemotePathSeparator);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  ZV_ASSERT_TEXT(!localParent.IsEmpty(), "!localParentFolder.IsEmpty()");

  if (event.fso == fsoMoved) {
    const bool remoteSide = event.side == fssRemote;
    const CStr& oldPath = remoteSide ? event.oldRemotePath : event.oldLocalPath;
    const char separator = remoteSide ? kRemotePathSeparator : kPathSeparator;
    const CStr& newParent = remoteSide ? remoteParent : localParent;
    const CStr& base = remoteSide ? remoteBase : localBase;
    if (!oldPath.IsEmpty()) {
      const CStr oldParent = GetParentDirectory(oldPath, false, separator);
      if (!(oldParent == newParent) && IsSyncFolderPath(base, oldParent, separator)) {
        extra = std::make_unique<SyncFileSystemEvent>(SyncFileSystemEvent::Create(
            event.bucketID, event.modified, fseFolder, fsoModified, oldParent, event.side, localBase, remoteBase));
      }
    }
  }
  event.localPath = localParent;
  event.remotePath = remoteParent;
  event.oldLocalPath.Empty();
  event.oldRemotePath.Empty();
  event.fse = fseFolder;
  event.fso = fsoModified;
}

// Merge rules, in the order they are applied:
//   1. A move's second event (the folder the entry left) equal to the first
//      is dropped.
//   2. An event equal to the tail's is dropped: the tail covers it.
//   3. An alternation C, B, A(=C), event(=B) collapses to C, B: the event is
//      dropped and A removed.
// Whatever remains is appended, then the second event without merging.
void SyncManager::SyncElement(const BackupDirectoryConfig& folder, SyncFileSystemEvent* event) {
  std::unique_ptr<SyncFileSystemEvent> owned(event);
  cancelRequested_.store(false);
  if (owned == nullptr) return;
  try {
    std::unique_ptr<SyncFileSystemEvent> extra;
    ConvertEventToFolderEvent(folder, *owned, extra);
    if (extra != nullptr && extra->IsEqual(*owned)) extra.reset();

    ZFastMutexLock hold(queue_.GetLock());
    if (!queue_.IsEmpty() && queue_.GetTail()->IsLike(owned.get())) owned.reset();
    if (owned != nullptr && queue_.GetCount() >= 3) {
      QueuedSyncOperation* a = queue_.GetTail();
      QueuedSyncOperation* b = queue_.Prev(a);
      QueuedSyncOperation* c = queue_.Prev(b);
      if (a->fileSystemEvent && b->fileSystemEvent && c->fileSystemEvent && owned->IsEqual(*b->fileSystemEvent) &&
          a->fileSystemEvent->IsEqual(*c->fileSystemEvent)) {
        owned.reset();
        queue_.Remove(a);
        delete a;
      }
    }
    if (owned != nullptr) Append(folder, owned.release(), false);
    if (extra != nullptr) Append(folder, extra.release(), false);
  } catch (ZVException& e) {
    ZREPORT(2, 2, e, "Error");
  }
}

std::vector<SyncManager::QueuedRequestInfo> SyncManager::GetQueueSnapshot() {
  std::vector<QueuedRequestInfo> snapshot;
  ZFastMutexLock hold(queue_.GetLock());
  for (QueuedSyncOperation* request = queue_.GetHead(); request != nullptr; request = queue_.Next(request)) {
    QueuedRequestInfo info;
    info.directoryName = DirectoryOf(*request->folder);
    if (request->fileSystemEvent) info.event = std::make_unique<SyncFileSystemEvent>(*request->fileSystemEvent);
    info.resetSyncDatabase = request->resetSyncDatabase;
    snapshot.push_back(std::move(info));
  }
  return snapshot;
}

// --- reconfiguration and sync databases -------------------------------------------------------------------

void SyncManager::Reconfigure(BucketConfig* oldConfig, BucketConfig* newConfig) {
  ZV_ASSERT_TEXT(oldConfig != nullptr && oldConfig->globalConfig != nullptr, "oldConfig->globalConfig");
  ZV_ASSERT(newConfig != nullptr);
  enabled_.store(oldConfig->globalConfig->enableSync.GetValue());

  const auto inList = [](const BucketConfig* config, const CStr& directory) {
    return config->syncConfig.FindFirst([&](const BackupDirectoryConfig& f) { return DirectoryOf(f) == directory; }) !=
           nullptr;
  };
  for (BackupDirectoryConfig* folder = oldConfig->syncConfig.GetHead(); folder != nullptr;
       folder = oldConfig->syncConfig.Next(folder)) {
    const CStr& directory = DirectoryOf(*folder);
    if (inList(newConfig, directory)) continue;
    DeleteSyncDatabaseFromFolder(directory);
    DeleteDesktopIni(directory.c_str());
    if (ZorvikManagerEvents* events = environment_.events()) events->OnFileSync(directory, fseFolder, fsoModified);
    ZFastMutexLock hold(queue_.GetLock());
    for (QueuedSyncOperation* request = queue_.GetHead(); request != nullptr;) {
      QueuedSyncOperation* following = queue_.Next(request);
      if (DirectoryOf(*request->folder) == directory) {
        queue_.Remove(request);
        delete request;
      }
      request = following;
    }
  }

  for (BackupDirectoryConfig* folder = newConfig->syncConfig.GetHead(); folder != nullptr;
       folder = newConfig->syncConfig.Next(folder)) {
    const CStr& directory = DirectoryOf(*folder);
    if (inList(oldConfig, directory)) {
      Append(*folder, nullptr, false);
      continue;
    }
    const CStr& remote = folder->basePath.GetValue();
    try {
      if (!disk_->PathExists(SyncFolderPathWithoutSeparator(remote, kRemotePathSeparator))) {
        disk_->CreateDirectoryRecursive(remote, 0);
      }
    } catch (ZVException& e) {
      // The pass makes sure of the remote folder again.
      ZREPORT(2, 2, e, "Error");
    }
    MarkSyncFolder(directory);
    Append(*folder, nullptr, true);
  }
  ZTRACE(3, "Reconfigured sync folders on bucket %!", newConfig->bucketName.GetValue());
}

void SyncManager::DeleteSyncDatabaseSideFiles(const CStr& localFolder) {
  const CStr path = DatabasePath(localFolder);
  for (const char* suffix : {"-journal", "-shm", "-wal"}) {
    UnlinkUTF8((path + suffix).c_str());
  }
}

void SyncManager::DeleteSyncDatabaseFromFolder(const CStr& localFolder) {
  try {
    DeleteSyncDatabaseSideFiles(localFolder);
    const CStr path = DatabasePath(localFolder);
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return;
    if (environment_.removeFile(path) && lstat(path.c_str(), &info) != 0) return;
    // It stays (the folder is read-only, say): empty it and mark it, so
    // that its next use deletes it.
    SyncDB database;
    try {
      database.Open(path);
    } catch (ZVException& e) {
      ZV_THROW_NESTED(xDatabaseCantOpen, e, CStrFormat("Unable to open sync database: %!", path));
    }
    database.DeleteAll();
    database.AddOrUpdateMeta();
    database.Close();
  } catch (ZVException& e) {
    ZREPORT(2, 2, e, "Error");
  }
}

void SyncManager::RestartFolderWatches() {
  try {
    localMonitor_->StopWatching(owner_);
    localMonitor_->StartWatching(owner_);
  } catch (ZVException& e) {
    ZREPORT(2, 2, e, "Error");
  }
}

// --- the worker -----------------------------------------------------------------------------------------

void SyncManager::SleepUnlessExit(uint32_t ms) {
  for (uint32_t waited = 0; waited < ms && !IsExitRequested(); waited += kWaitStepMs) environment_.sleepMs(kWaitStepMs);
}

void SyncManager::ExecuteAsyncThread() {
  SleepUnlessExit(kStartWaitMs);
  while (!IsExitRequested()) {
    SleepUnlessExit(queue_.IsEmpty() ? kIdleWaitMs : kBusyWaitMs);
    if (IsExitRequested()) break;
    QueuedSyncOperation* request = queue_.RemoveHead();
    if (request == nullptr) continue;
    if (!enabled_.load()) {
      delete request;
      continue;
    }
    RunRequest(request);
  }
}

void SyncManager::RunRequest(QueuedSyncOperation* request) {
  {
    std::lock_guard<std::mutex> guard(operationLock_);
    activeOperation_ = request;
  }
  const CStr& local = DirectoryOf(*request->folder);
  const CStr& remote = request->folder->basePath.GetValue();
  try {
    environment_.runPass(*request, *this);
  } catch (ZVException& e) {
    if (e.FindCode(ZVCode::xDriveNotFound) != nullptr) {
      ZTRACE(3, "Failed to sync between \"%!\" and \"%!\" - Parent drive or volume is not available.", local, remote);
    } else {
      ZREPORT(2, 1, e, "Failed to sync between \"%!\" and \"%!\"", local, remote);
    }
  }
  {
    std::lock_guard<std::mutex> guard(operationLock_);
    activeOperation_ = nullptr;
  }
  delete request;
}

// Called by the running pass only; no lock is held while it sleeps.
bool SyncManager::WaitForOnline() {
  while (!cancelRequested_.load()) {
    if (environment_.isOnline()) break;
    environment_.sleepMs(kOnlineWaitMs);
  }
  return cancelRequested_.load();
}

// --- the manager-task side ------------------------------------------------------------------------------

void SyncManager::CancelActiveOperation() {
  std::lock_guard<std::mutex> guard(operationLock_);
  if (activeOperation_ == nullptr) return;
  activeOperation_->aborted.store(true);
  cancelRequested_.store(true);
}

bool SyncManager::CancelActiveOperationByID(int32_t id) {
  std::lock_guard<std::mutex> guard(operationLock_);
  if ((id != operationID_ && id != -1) || activeOperation_ == nullptr) return false;
  activeOperation_->aborted.store(true);
  cancelRequested_.store(true);
  return true;
}

bool SyncManager::IsActive() {
  std::lock_guard<std::mutex> guard(operationLock_);
  return activeOperation_ != nullptr;
}

void SyncManager::AddActiveOperationReport(OperationReport* report) {
  std::lock_guard<std::mutex> guard(operationLock_);
  if (activeOperation_ == nullptr || report == nullptr) return;
  report->AddEntry(QueuedSyncOperation::kSyncOperationType, operationID_, "", activeOperation_->GetTotal(),
                   static_cast<int32_t>(activeOperation_->GetAgeSeconds(environment_.nowSeconds())),
                   activeOperation_->GetAmountDone());
}
