// The manager's backup, restore, vault and listing operations, the enable
// switches, the machine questions that have a Linux answer, and the wire
// entry (HandleMethodCall, BackupConfig).
//
// Most operations hand the request to the running bucket manager of one
// online disk; an unknown bucketID is never an error (except in
// AddBackupJob): the operation does nothing and answers an empty result.
// They run under the manager's lock; a bucket manager's job list is locked
// after it (lock order: manager, then job list). The machine questions take
// no lock.
#include <sys/stat.h>

#include <cstring>
#include <memory>

#include "backup/BlockBackupJob.h"
#include "backup/BlockBackupManager.h"
#include "backup/SimpleBackupJob.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikTrace.h"
#include "manager/BucketManager.h"
#include "manager/ManagerMethodHandlers.h"
#include "manager/ZorvikManager.h"
#include "onlinedisk/ZorvikBase.h"

namespace {

// Linux has no drive letters: every letter is free.
constexpr int32_t kAllDrivesFree = -1;
// The result code of a share operation that is not supported here.
constexpr int32_t kNotSupportedCode = 50;
constexpr const char* kWebAccessHost = "localhost";

// A restore handed over for a disk that does not run is deleted.
void DropRestoreList(RestoreFileList* list) { std::unique_ptr<RestoreFileList> dropped(list); }

}  // namespace

// --- the wire ---------------------------------------------------------------------

void ZorvikManager::HandleMethodCall(ZXRDispatcher& /*dispatcher*/, ZXRMethodCall& call, ZXRMethodResponse& response) {
  DispatchManagerMethod(handlers_, *this, call, response);
}

// --- online disks' jobs and vaults --------------------------------------------------

int32_t ZorvikManager::AddBackupJob(int32_t bucketID, BackupJobConfig* job) {
  std::unique_ptr<BackupJobConfig> owned(job);
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  BucketManager* bucket = FindBucketManager(bucketID);
  ZV_ASSERT_TEXT(bucket != nullptr, "bucket");
  const int32_t id = bucket->AddBackupJob(owned.release());
  if (events_ != nullptr) events_->OnConfigurationChanged();
  return id;
}

void ZorvikManager::RemoveBackupJob(int32_t bucketID, int32_t backupJobID) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  BucketManager* bucket = FindBucketManager(bucketID);
  if (bucket == nullptr) return;
  bucket->RemoveBackupJob(backupJobID);
  if (events_ != nullptr) events_->OnConfigurationChanged();
}

void ZorvikManager::CreateBackupVault(int32_t bucketID) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  BucketManager* bucket = FindBucketManager(bucketID);
  if (bucket == nullptr) return;
  bucket->CreateBackupVault();
  if (events_ != nullptr) events_->OnConfigurationChanged();
}

void ZorvikManager::EnableAllBackups(bool enable) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  for (const BucketEntry& entry : bucketManagers_) {
    TaskList<BackupJobBase>& jobs = entry.bucket->GetJobs();
    ZFastMutexLock holdJobs(jobs.GetLock());
    for (BackupJobBase* job = jobs.GetHead(); job != nullptr; job = TaskList<BackupJobBase>::Next(job)) {
      job->SetEnabled(enable);
    }
  }
}

bool ZorvikManager::IsAllBackupsEnabled() {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  for (const BucketEntry& entry : bucketManagers_) {
    TaskList<BackupJobBase>& jobs = entry.bucket->GetJobs();
    ZFastMutexLock holdJobs(jobs.GetLock());
    for (BackupJobBase* job = jobs.GetHead(); job != nullptr; job = TaskList<BackupJobBase>::Next(job)) {
      if (job->GetJobConfig() != nullptr && !job->GetJobConfig()->enabled.GetValue()) return false;
    }
  }
  return true;
}

void ZorvikManager::EnableSync(bool enable) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  configuration_->enableSync.SetValue(enable);
  SaveConfig(1);
  for (BucketConfig* config = configuration_->buckets.GetHead(); config != nullptr; config = config->next) {
    BucketManager* bucket = FindBucketManager(config->bucketID.GetValue());
    SyncManager* sync = bucket != nullptr ? bucket->GetSyncManager() : nullptr;
    if (sync == nullptr) continue;
    sync->SetEnabled(enable);
    if (enable) {
      sync->OnBucketFileChange();
    } else {
      sync->CancelActiveOperation();
    }
  }
}

bool ZorvikManager::IsSyncEnabled() {
  ZFastMutexLock hold(*this);
  return configuration_ != nullptr && configuration_->enableSync.GetValue();
}

// --- listings -------------------------------------------------------------------------

DirectoryList* ZorvikManager::GetDirectoryListing(int32_t bucketID, const char* path) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  BucketManager* bucket = FindBucketManager(bucketID);
  if (bucket == nullptr || bucket->GetDisk() == nullptr) return new DirectoryList();
  DirectoryList* list = bucket->GetDisk()->GetDirectoryListing(CStr(path != nullptr ? path : ""), nullptr);
  return list != nullptr ? list : new DirectoryList();
}

DirectoryList* ZorvikManager::GetSnapshotDirectoryListing(int32_t bucketID, const char* path, int64_t snapshotTime) {
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  ZV_ASSERT_TEXT(path != nullptr, "path");
  ZFastMutexLock hold(*this);
  BucketManager* bucket = FindBucketManager(bucketID);
  if (bucket == nullptr || bucket->GetDisk() == nullptr) return new DirectoryList();
  const CStr archive = bucket->GetBucketConfig()->archivePath.GetValue();
  ZV_ASSERT_TEXT(archive.Length() > 0, "archivePathLen > 0");
  CStr liveFolder;
  CStr archiveFolder;
  if (std::strncmp(path, archive.c_str(), archive.Length()) != 0) {
    liveFolder = path;
    archiveFolder = archive;
    if (path[0] != '\0' && path[0] != '/') archiveFolder.Append("/");
    archiveFolder.Append(path);
  } else {
    archiveFolder = path;
    liveFolder = path + archive.Length();
  }
  ZorvikBase* disk = bucket->GetDisk();
  std::unique_ptr<DirectoryList> live(disk->GetDirectoryListing(liveFolder, nullptr));
  std::unique_ptr<DirectoryList> archived(disk->GetDirectoryListing(archiveFolder, nullptr));
  if (live == nullptr) live = std::make_unique<DirectoryList>();
  live->FilterAsOf(snapshotTime);
  if (archived != nullptr) {
    archived->FilterAsOf(snapshotTime);
    live->AppendCopies(*archived);
  }
  archived.reset();
  live->MergeVersions();
  return live.release();
}

BackupVaultInfoList* ZorvikManager::GetBackupVaultList(int32_t bucketID) {
  ZFastMutexLock hold(*this);
  BucketManager* bucket = FindBucketManager(bucketID);
  return bucket != nullptr ? bucket->GetBackupVaultList() : new BackupVaultInfoList();
}

BackupInfoList* ZorvikManager::GetBackupList(int32_t bucketID, const char* backupGUID) {
  ZFastMutexLock hold(*this);
  BucketManager* bucket = FindBucketManager(bucketID);
  if (bucket == nullptr) return new BackupInfoList();
  BlockBackupManager* vault = bucket->OpenBlockBackupManagerByGUID(backupGUID, true);
  if (vault == nullptr) return new BackupInfoList();
  return vault->GetBackupList().release();
}

int32_t ZorvikManager::OpenBackupVaultForRestore(int32_t bucketID, const char* backupGUID, bool openIfNotPresent) {
  ZFastMutexLock hold(*this);
  BucketManager* bucket = FindBucketManager(bucketID);
  return bucket != nullptr ? bucket->OpenBackupVaultForRestore(backupGUID, openIfNotPresent) : -1;
}

DirectoryList* ZorvikManager::GetBackupDirectoryListing(int32_t bucketID, const char* backupGUID, int32_t backupID,
                                                        const char* path, bool includeDirectories,
                                                        bool includeFiles) {
  ZFastMutexLock hold(*this);
  BucketManager* bucket = FindBucketManager(bucketID);
  if (bucket == nullptr) return new DirectoryList();
  return bucket->GetBackupDirectoryListing(backupGUID, backupID, path, includeDirectories, includeFiles);
}

void ZorvikManager::GetBackupDirectorySize(int32_t bucketID, const char* backupGUID, int32_t backupID,
                                           const char* path, bool includeSubdirs, int32_t& fileCount,
                                           int64_t& totalSize) {
  ZFastMutexLock hold(*this);
  BucketManager* bucket = FindBucketManager(bucketID);
  if (bucket == nullptr) return;
  BlockBackupManager* vault = bucket->OpenBlockBackupManagerByGUID(backupGUID, true);
  if (vault == nullptr) return;
  vault->GetBackupDirectorySize(backupID, CStr(path != nullptr ? path : ""), includeSubdirs, fileCount, totalSize);
}

void ZorvikManager::DeleteBackupVault(int32_t bucketID, const char* backupGUID) {
  ZFastMutexLock hold(*this);
  if (BucketManager* bucket = FindBucketManager(bucketID)) bucket->DeleteBackupVault(backupGUID);
}

bool ZorvikManager::AsyncQueryBackupStats(int32_t bucketID, const char* backupGUID, bool startNewQuery,
                                          BackupStats& stats) {
  ZFastMutexLock hold(*this);
  BucketManager* bucket = FindBucketManager(bucketID);
  BlockBackupManager* vault = bucket != nullptr ? bucket->OpenBlockBackupManagerByGUID(backupGUID, false) : nullptr;
  return vault != nullptr ? vault->StartStatusQueryThread(startNewQuery, stats) : true;
}

CStr ZorvikManager::GetWebAccessURLByBucketID(int32_t bucketID) {
  ZFastMutexLock hold(*this);
  if (configuration_ == nullptr || FindBucketManager(bucketID) == nullptr) return CStr("");
  // Every online disk is served from the local WebDAV server's root.
  return CStrFormat("http://%s:%d/", kWebAccessHost, configuration_->listenPort.GetValue());
}

bool ZorvikManager::GetNextBackupJobInfo(int64_t& time, CStr& name) {
  if (!IsConfigured()) return true;
  ZFastMutexLock hold(*this);
  BackupJobBase* candidate = nullptr;
  int64_t candidateTime = 0;
  for (const BucketEntry& entry : bucketManagers_) {
    TaskList<BackupJobBase>& jobs = entry.bucket->GetJobs();
    ZFastMutexLock holdJobs(jobs.GetLock());
    for (BackupJobBase* job = jobs.GetHead(); job != nullptr; job = TaskList<BackupJobBase>::Next(job)) {
      const int64_t next = job->GetScheduledRunTime();
      if (candidate == nullptr || (next > 0 && (candidateTime == 0 || candidateTime > next))) {
        candidate = job;
        candidateTime = next;
      }
    }
  }
  if (candidate == nullptr || candidateTime <= 0) return true;
  time = candidateTime;
  name = candidate->GetJobConfig() != nullptr ? candidate->GetJobConfig()->jobName.GetValue() : CStr("");
  return false;
}

// --- starting work ------------------------------------------------------------------------

void ZorvikManager::StartBlockBackupRestore(int32_t bucketID, const char* backupGUID, RestoreFileList* list) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  BucketManager* bucket = FindBucketManager(bucketID);
  if (bucket == nullptr) return DropRestoreList(list);
  bucket->StartBlockBackupRestore(backupGUID, list);
}

void ZorvikManager::StartLegacyRestore(int32_t bucketID, RestoreFileList* list) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  BucketManager* bucket = FindBucketManager(bucketID);
  if (bucket == nullptr) return DropRestoreList(list);
  bucket->StartLegacyRestore(list);
}

bool ZorvikManager::StartBackupSearch(int32_t bucketID, int32_t backupJobID, int32_t notifyParam) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  BucketManager* bucket = FindBucketManager(bucketID);
  BackupJobBase* job = bucket != nullptr ? bucket->FindBackupJob(backupJobID) : nullptr;
  if (auto* block = dynamic_cast<BlockBackupJob*>(job)) return block->StartThreadedSearch(events_, notifyParam);
  if (auto* simple = dynamic_cast<SimpleBackupJob*>(job)) return simple->StartThreadedSearch(events_, notifyParam);
  return false;
}

bool ZorvikManager::StartBackupCleanup(DeletedFileList* list) {
  std::unique_ptr<DeletedFileList> owned(list);
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  if (owned == nullptr) return false;
  BucketManager* bucket = FindBucketManager(owned->bucketID);
  BackupJobBase* job = bucket != nullptr ? bucket->FindBackupJob(owned->backupJobID) : nullptr;
  if (auto* block = dynamic_cast<BlockBackupJob*>(job)) return block->StartThreadedCleanup();
  if (auto* simple = dynamic_cast<SimpleBackupJob*>(job)) return simple->StartThreadedCleanup(owned.release());
  return false;
}

bool ZorvikManager::StartBackupGarbageCollection(int32_t bucketID) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  BucketManager* bucket = FindBucketManager(bucketID);
  return bucket != nullptr && bucket->StartBackupGarbageCollection();
}

bool ZorvikManager::StartBackupOptimization(int32_t bucketID) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  BucketManager* bucket = FindBucketManager(bucketID);
  return bucket != nullptr && bucket->StartBackupOptimization();
}

// --- the machine ------------------------------------------------------------------------

int32_t ZorvikManager::GetAvailableDrives() { return kAllDrivesFree; }

// Network shares and impersonation are not supported here: no request thread
// ever takes another identity, and nothing ends the process.
bool ZorvikManager::NetAddConnection(const char* /*path*/, const char* /*username*/, const char* /*password*/) {
  return false;
}

int32_t ZorvikManager::NetCancelConnection(const char* /*path*/) { return kNotSupportedCode; }

bool ZorvikManager::ImpersonateNetworkUser(const char* /*username*/, const char* /*password*/) { return false; }

void ZorvikManager::RevertNetworkUserToSelf() {}

bool ZorvikManager::DirectoryExistsUTF8(const char* path) {
  struct stat status {};
  return path != nullptr && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

bool ZorvikManager::IsDirectoryWriteableUTF8(const char* path) {
  return path != nullptr && IsDirectoryWriteable(CStr(path));
}
