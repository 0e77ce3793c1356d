// The order of a pass, its base-folder checks and its database; the scan and
// plan are in SyncJobPlan.cpp, the transfers and deletions in
// SyncJobTransfers.cpp.
#include "sync/SyncJob.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "backup/BackupDirectorySearch.h"
#include "backup/DeletedFileList.h"
#include "backup/RestoreFileList.h"
#include "backup/SimpleBackupSyncUtilities.h"
#include "config/BackupDirectoryConfig.h"
#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/ZorvikAPI.h"
#include "sync/ISyncOwner.h"
#include "sync/QueuedSyncOperation.h"
#include "sync/SyncDB.h"
#include "sync/SyncManager.h"
#include "sync/SyncSearchData.h"
#include "sync/SyncUtil.h"

namespace {

constexpr uint32_t kNoAttributes = 0xFFFFFFFFu;
constexpr uint32_t kHidden = 2;
constexpr uint32_t kSystem = 4;

CStr WithoutTrailingSeparator(CStr path) {
  while (path.Length() > 1 && path.EndsWith('/')) path.Delete(path.Length() - 1, 1);
  return path;
}

}  // namespace

SyncJob::SyncJob(QueuedSyncOperation* operation, SyncManager* manager)
    : operation_(operation),
      manager_(manager),
      disk_(operation->disk),
      owner_(manager->GetOwner()),
      folder_(*operation->folder),
      downloads_(std::make_unique<RestoreFileList>()),
      remoteDeletions_(std::make_unique<DeletedFileList>()) {
  ZV_ASSERT(disk_ != nullptr);
  localFolder_ = WithoutTrailingSeparator(folder_.directoryName.GetValue());
  remoteFolder_ = folder_.basePath.GetValue();
  while (remoteFolder_.EndsWith('/')) remoteFolder_.Delete(remoteFolder_.Length() - 1, 1);
  rootLocal_ = localFolder_;
  rootRemote_ = remoteFolder_;
  const SyncFileSystemEvent* event = operation->fileSystemEvent.get();
  if (event != nullptr) {
    hasEvent_ = true;
    eventModified_ = event->modified;
    eventFso_ = event->fso;
  }
}

SyncJob::~SyncJob() {
  if (database_ != nullptr) {
    if (inBatch_) database_->RollbackTransaction();
    database_->Close();
  }
  syncDB = nullptr;
}

// --- helpers ------------------------------------------------------------------------------

bool SyncJob::IsAborted() const { return operation_->aborted.load(); }

int32_t SyncJob::RetryCount() const {
  BucketConfig* config = owner_->GetBucketConfig();
  const int32_t count = config != nullptr ? config->retryCount.GetValue() : 6;
  return count < 0 ? 0 : count;
}

int32_t SyncJob::Direction() const { return folder_.syncDirection.GetNumber(); }

void SyncJob::Sleep(uint32_t ms) {
  CommitRows();
  manager_->GetEnvironment().sleepMs(ms);
  OpenBatch();
}

int64_t SyncJob::Now() const { return manager_->GetEnvironment().nowSeconds(); }

bool SyncJob::ShouldStop() {
  // The usual answer comes without a wait; rows are committed before one.
  if (!manager_->IsCancelRequested() && manager_->GetEnvironment().isOnline()) return false;
  CommitRows();
  const bool stop = manager_->WaitForOnline();
  OpenBatch();
  return stop;
}

CStr SyncJob::LocalPathOf(const BackupFile& record) const {
  CStr path(record.localPath);
  if (!path.EndsWith(kPathSeparator)) path += kPathSeparator;
  path += record.filename;
  return path;
}

CStr SyncJob::RemotePathOf(const BackupFile& record) const {
  CStr path(record.remotePath);
  path += "/";
  path += record.filename;
  return path;
}

CStr SyncJob::LocalPathOfRemote(const CStr& remotePath) const {
  return DirectoryEntry::MapToLocalPath(remotePath, folder_.basePath.GetValue(), localFolder_);
}

int64_t SyncJob::RecordedTime(const CStr& localPath) {
  SyncDB::FileRow row;
  return database_->GetSyncDirectoryFile(localPath, row) ? row.lastModified : 0;
}

bool SyncJob::LocalExists(const CStr& path) { return GetFileAttributesUTF8(path.c_str()) != kInvalidFileAttributes; }

bool SyncJob::IsLocalFolder(const CStr& path) {
  const uint32_t attributes = GetFileAttributesUTF8(path.c_str());
  return attributes != kInvalidFileAttributes && (attributes & kFileAttributeDirectory) != 0 &&
         (attributes & kFileAttributeReparsePoint) == 0;
}

bool SyncJob::CreateLocalFolder(const CStr& path) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path.c_str()), error);
  return !error && IsLocalFolder(path);
}

// --- the pass -------------------------------------------------------------------------------

void SyncJob::Run() {
  try {
    SanityCheckBasePaths();
    caseSensitive_ = manager_->GetEnvironment().isCaseSensitive(localFolder_);
    InitializeDb();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  try {
    ScanAndSync();
  } catch (ZVException& e) {
    try {
      CleanupDb(false);
    } catch (ZVException& cleanup) {
      ZREPORT(2, 2, cleanup, "Sync: Cleanup after a failed pass failed");
    }
    ZV_RETHROW(e);
  }
  const bool complete = !IsAborted();
  CleanupDb(complete);
  if (complete && !hasEvent_) RecordSyncedFolder();
}

void SyncJob::SanityCheckBasePaths() {
  CheckVanishedFolder();
  if (!disk_->PathExists(remoteFolder_)) {
    SimpleBackupSyncUtilities::CreateDirectoryRecursive(*disk_, localFolder_, remoteFolder_, 0);
    manager_->DeleteSyncDatabaseFromFolder(localFolder_);
  }
  // The sync folder itself may be reached through a link; nothing below it is.
  struct stat rootStatus;
  if (stat(localFolder_.c_str(), &rootStatus) != 0 || !S_ISDIR(rootStatus.st_mode)) {
    CStr ancestor = StripLastPathComponent(localFolder_, '/');
    if (localFolder_.IsEmpty() || localFolder_.EndsWith(':') || ancestor.IsEmpty() || !FindExistingAncestor(ancestor)) {
      ZV_THROW(xDriveNotFound, "Sync folder \"%s\" is not available", localFolder_);
    }
    if (!CreateLocalFolder(localFolder_)) {
      ZV_THROW(xCreateDirectoryFailed, "Could not create sync folder \"%s\"", localFolder_);
    }
  }
  SyncFileSystemEvent* event = operation_->fileSystemEvent.get();
  if (event == nullptr) return;
  ZV_ASSERT_TEXT(event->fse == fseFolder, "activeOperation->fileSystemEvent->fse == fseFolder");
  CStr local = WithoutTrailingSeparator(event->localPath);
  CStr remote = event->remotePath;
  while (remote.EndsWith('/')) remote.Delete(remote.Length() - 1, 1);
  // Outside the folder's own paths the event names nothing of this folder.
  if (!IsPathUnder(localFolder_, local, '/') ||
      !(remoteFolder_.IsEmpty() ? (remote.IsEmpty() || remote.View()[0] == '/') : IsPathUnder(remoteFolder_, remote, '/'))) {
    local = localFolder_;
    remote = remoteFolder_;
  }
  while ((!disk_->PathExists(remote) || !IsLocalFolder(local)) && remote.Length() > remoteFolder_.Length() &&
         local.Length() > localFolder_.Length()) {
    remote = GetParentDirectory(remote, false, '/');
    local = StripLastPathComponent(local, '/');
  }
  event->localPath = local;
  event->remotePath = remote;
  rootLocal_ = local;
  rootRemote_ = remote;
}

// A folder of an unmounted volume is an empty mount point (or nothing): its
// ".sync.db" is gone with the volume. Mirroring that emptiness would delete
// the folder's whole online copy in direction 1 and its recorded state in the
// others, so a folder synced before must still have its database.
void SyncJob::CheckVanishedFolder() {
  if (operation_->resetSyncDatabase) return;
  BucketConfig* config = owner_->GetBucketConfig();
  if (config == nullptr || config->globalConfig == nullptr) return;
  CStr listPath;
  try {
    listPath = config->GetCacheDirectory() + kSyncedFoldersFileName;
  } catch (ZVException&) {
    return;
  }
  FILE* file = OpenFileUTF8(listPath.c_str(), "r");
  if (file == nullptr) return;
  bool recorded = false;
  char line[8192];
  while (!recorded && fgets(line, sizeof line, file) != nullptr) {
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
    recorded = localFolder_ == line;
  }
  fclose(file);
  if (!recorded) return;
  if (!LocalExists(localFolder_ + "/" + SyncDB::kFileName)) {
    ZV_THROW(xDriveNotFound, "Sync folder \"%s\" is not available", localFolder_);
  }
}

void SyncJob::RecordSyncedFolder() {
  BucketConfig* config = owner_->GetBucketConfig();
  if (config == nullptr || config->globalConfig == nullptr) return;
  try {
    const CStr cacheFolder = config->GetCacheDirectory();
    if (!IsLocalFolder(WithoutTrailingSeparator(cacheFolder))) return;
    const CStr listPath = cacheFolder + kSyncedFoldersFileName;
    std::string text;
    FILE* file = OpenFileUTF8(listPath.c_str(), "r");
    if (file != nullptr) {
      char line[8192];
      while (fgets(line, sizeof line, file) != nullptr) {
        std::string entry(line);
        while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
        if (entry == localFolder_.c_str()) {
          fclose(file);
          return;
        }
        text += entry + "\n";
      }
      fclose(file);
    }
    text += std::string(localFolder_.c_str()) + "\n";
    WriteFileAtomically(listPath, text.data(), text.size());
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "Sync: Could not record the synced folder %s", localFolder_);
  }
}

void SyncJob::InitializeDb() {
  OpenSyncDb();
  database_->DeleteMeta();
  database_->NextFileExclusionsJobId();
  database_->NextFilesJobId();
  syncDB = database_.get();
}

void SyncJob::DiscardDatabaseFiles() {
  SyncManager::DeleteSyncDatabaseSideFiles(localFolder_);
  UnlinkUTF8((localFolder_ + "/" + SyncDB::kFileName).c_str());
}

bool SyncJob::DatabasePassesIntegrityCheck() {
  char** result = nullptr;
  int rows = 0;
  int columns = 0;
  try {
    database_->GetTable("PRAGMA integrity_check;", &result, &rows, &columns);
  } catch (ZVException&) {
    return false;
  }
  const bool ok = rows == 1 && columns >= 1 && result[columns] != nullptr && strcmp(result[columns], "ok") == 0;
  sqlite3_free_table(result);
  return ok;
}

void SyncJob::OpenSyncDb() {
  const CStr path = localFolder_ + "/" + SyncDB::kFileName;
  if (operation_->resetSyncDatabase) {
    SyncManager::DeleteSyncDatabaseSideFiles(localFolder_);
    if (LocalExists(path) && UnlinkUTF8(path.c_str()) != 0) {
      SyncDB other;
      try {
        other.Open(path);
      } catch (ZVException&) {
        ZV_THROW(xDatabaseCantOpen, "Unable to open sync database: %s", path);
      }
      other.DeleteAll();
      other.Close();
    }
  }
  // A damaged file is deleted with its side files and made afresh; a file
  // that fails again is given up.
  for (int32_t attempt = 0;; ++attempt) {
    database_ = std::make_unique<SyncDB>();
    try {
      database_->Open(path);
    } catch (ZVException& e) {
      if (attempt >= 2) ZV_RETHROW(e);
      ZTRACE(3, "Sync: Failed to open the database. Trying to recreate...");
      DiscardDatabaseFiles();
      continue;
    }
    if (DatabasePassesIntegrityCheck()) return;
    database_->Close();
    if (attempt >= 2) {
      ZV_THROW(xDatabaseCantOpen, "%s", "Sync: Database failed integrity check. Please contact support for assistance.");
    }
    ZTRACE(3, "Sync: Database failed integrity check, recreating it: %s", path);
    DiscardDatabaseFiles();
  }
}

void SyncJob::TracePassOrigin() {
  static const char* const kSides[] = {"don't know", "local", "remote"};
  static const char* const kKinds[] = {"don't know", "folder", "file"};
  static const char* const kChanges[] = {"don't know", "changed", "deleted", "renamed", "created"};
  const SyncFileSystemEvent* event = operation_->fileSystemEvent.get();
  if (event == nullptr) {
    ZTRACE(5, "Sync: Application initiated");
    ZTRACE(5, "       Local: %s", localFolder_);
    ZTRACE(5, "      Remote: %s", remoteFolder_);
    return;
  }
  auto name = [](const char* const* names, int32_t count, int32_t value) {
    return value >= 0 && value < count ? names[value] : names[0];
  };
  ZTRACE(5, "Sync: The OS said %s %s %s", name(kSides, 3, event->side), name(kKinds, 3, event->fse),
         name(kChanges, 5, event->fso));
  ZTRACE(5, "       Local: %s", event->localPath);
  ZTRACE(5, "      Remote: %s", event->remotePath);
}

void SyncJob::ScanAndSync() {
  TracePassOrigin();
  operation_->progressBytesDone.store(0);
  operation_->progressTotal.store(0);
  database_->BeginTransactionWithRetry();
  bool planned;
  try {
    planned = LoadSearchAndDeleteData();
  } catch (ZVException& e) {
    database_->CommitTransactionWithRetry();
    ZV_RETHROW(e);
  }
  database_->CommitTransactionWithRetry();
  if (!planned) return;
  DumpPlan();
  if (transfersPlanned_) RefreshFolderIcons();
  batching_ = true;
  OpenBatch();
  RunSyncAddUpdate();
  operation_->progressItems.fetch_add(downloads_->GetCount() + remoteDeletions_->GetCount() +
                                      static_cast<int64_t>(localDeletions_.size()));
  if (!IsAborted()) {
    // The restore task writes each download's row on its own.
    CommitRows();
    batching_ = false;
    RunDownloads();
    batching_ = true;
    OpenBatch();
  }
  if (!IsAborted()) DeleteRemoteFiles();
  if (!IsAborted()) DeleteLocalFiles();
  CommitRows();
  batching_ = false;
  if (transfersPlanned_) RefreshFolderIcons();
}

// --- rows ---------------------------------------------------------------------------------

void SyncJob::OpenBatch() {
  if (!batching_ || inBatch_ || database_ == nullptr) return;
  database_->BeginTransactionWithRetry();
  inBatch_ = true;
  batchRows_ = 0;
  batchStart_ = Now();
}

void SyncJob::NoteRowWritten() {
  ++batchRows_;
  if (inBatch_ && (batchRows_ >= kBatchRows || Now() - batchStart_ >= kBatchSeconds)) {
    CommitRows();
    OpenBatch();
  }
}

void SyncJob::CommitRows() {
  if (database_ == nullptr) return;
  if (inBatch_) {
    inBatch_ = false;
    database_->CommitTransactionWithRetry();
  }
  batchRows_ = 0;
}

void SyncJob::MarkRow(const CStr& localPath, bool isFolder) {
  database_->UpdateJobIdFiles(localPath);
  if (isFolder) database_->UpdateJobIdLikeFiles(localPath);
}

// --- shared with the restore task ----------------------------------------------------------

void SyncJob::RemoveIgnoredRemoteEntries(DirectoryList& listing, const BackupDirectoryConfig& folder) {
  BackupDirectorySearch search(folder);
  search.LoadSyncFileTypes();
  const ZorvikStringArray& excludeDirectories = folder.excludeDirectories.GetValues();
  const ZorvikStringArray& excludeDirectoriesWildcard = folder.excludeDirectoriesWildcard.GetValues();
  DirectoryEntry* entry = listing.GetHead();
  while (entry != nullptr) {
    DirectoryEntry* following = entry->next;
    const CStr parent = entry->GetParentPath();
    const char* name = entry->GetBaseName();
    bool remove;
    if (entry->isDirectory) {
      const uint32_t attributes = entry->GetWindowsAttributes(kNoAttributes);
      remove = (excludeDirectories.GetCount() > 0 &&
                BackupDirectorySearch::MatchWildcardList(parent.c_str(), name, excludeDirectories, false, '/')) ||
               (excludeDirectoriesWildcard.GetCount() > 0 &&
                BackupDirectorySearch::MatchWildcardList(parent.c_str(), name, excludeDirectoriesWildcard, true,
                                                         '/')) ||
               SyncUtil::IsIgnoredFolderName(name) ||
               (attributes != kNoAttributes && (attributes & (kHidden | kSystem)) == (kHidden | kSystem));
    } else {
      remove = search.GetFileExclusionReason(parent.c_str(), name, '/') != erIncluded ||
               SyncUtil::IsIgnoredFileName(name);
    }
    if (remove) {
      listing.Remove(entry);
      DirectoryEntry::Free(entry);
    }
    entry = following;
  }
}

CStr SyncJob::GetUnusedConflictedPath(const CStr& path) {
  // Bounded so that a folder that refuses every name cannot hold the job.
  constexpr int32_t kMaxCopies = 100000;
  for (int32_t n = 1; n <= kMaxCopies; ++n) {
    const CStr candidate = SyncUtil::PathToConflictedPath(path, n);
    struct stat info;
    if (lstat(candidate.c_str(), &info) == 0) continue;
    const int error = RenameUTF8(path.c_str(), candidate.c_str());
    if (error == 0) return candidate;
    if (error == EEXIST) continue;
    ZV_THROW(xFileRenameFailed, "Failed to rename %s to %s: %s", path, candidate, strerror(error));
  }
  ZV_THROW(xFileRenameFailed, "No free conflict name for %s", path);
}

CStr SyncJob::RenameRemoteToConflictedPath(const CStr& remotePath) {
  constexpr int32_t kMaxCopies = 100000;
  for (int32_t n = 1; n <= kMaxCopies; ++n) {
    const CStr candidate = SyncUtil::PathToConflictedPath(remotePath, n);
    if (disk_->PathExists(candidate)) continue;
    disk_->CopyMovePath(remotePath, candidate, false, true, false, 0);
    return candidate;
  }
  ZV_THROW(xFileRenameFailed, "No free conflict name for %s", remotePath);
}
