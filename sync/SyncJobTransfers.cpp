// Carrying a plan out: uploads and remote folders, downloads through an
// in-place restore, remote and local deletions, and the closing sweep.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backup/DeletedFileList.h"
#include "backup/RestoreFileList.h"
#include "backup/SimpleBackupSyncUtilities.h"
#include "config/BackupDirectoryConfig.h"
#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/ZorvikAPI.h"
#include "onlinedisk/ZorvikBase.h"
#include "sync/ISyncOwner.h"
#include "sync/QueuedSyncOperation.h"
#include "sync/RestoreTask.h"
#include "sync/SyncDB.h"
#include "sync/SyncJob.h"
#include "sync/SyncManager.h"
#include "sync/SyncUtil.h"

namespace {

constexpr uint32_t kUploadAttributeMask = 0xB7;
constexpr uint32_t kOpenFailurePauseMs = 1000;
constexpr uint32_t kQuietStepMs = 500;

// The birth time of an open file where the file system records one, else 0.
int64_t BirthTime(int fd) {
  struct statx extended;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &extended) == 0 && (extended.stx_mask & STATX_BTIME) != 0) {
    return static_cast<int64_t>(extended.stx_btime.tv_sec);
  }
  return 0;
}

// What an upload reads from: the open file, and the pass's abort flag.
struct UploadSource {
  SimpleBackupSyncUtilities::FileDataContext data;
  const std::atomic<bool>* aborted = nullptr;
};

// Whether a folder holds nothing but names sync never touches.
bool HoldsOnlyIgnoredNames(const CStr& folder) {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return false;
  bool onlyIgnored = true;
  while (dirent* item = readdir(directory)) {
    const char* name = item->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const CStr path = folder + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
      onlyIgnored = false;
      break;
    }
    const bool ignored = S_ISDIR(info.st_mode) ? SyncUtil::IsIgnoredFolderName(name) : SyncUtil::IsIgnoredFileName(name);
    if (!ignored) {
      onlyIgnored = false;
      break;
    }
  }
  closedir(directory);
  return onlyIgnored;
}

}  // namespace

CStr SyncJob::BuildUploadAttributes(const CStr& path, const struct stat& status, int64_t birthTime, bool isFolder) {
  const uint32_t attributes = FileAttributesFromStatus(status, path.c_str());
  uint32_t wattr;
  if (isFolder) {
    wattr = attributes == kInvalidFileAttributes ? kFileAttributeDirectory
                                                 : ((attributes & kUploadAttributeMask) | kFileAttributeDirectory);
  } else {
    wattr = attributes == kInvalidFileAttributes ? 0 : (attributes & kUploadAttributeMask);
    if (wattr == 0) wattr = kFileAttributeNormal;
  }
  CStr list;
  list.SetWattr(wattr);
  if (status.st_mtime != 0) list.SetAttributeInt64("mtime", static_cast<int64_t>(status.st_mtime));
  if (birthTime != 0) list.SetAttributeInt64("ctime", birthTime);
  return list;
}

bool SyncJob::ReadUploadData(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
  auto* source = static_cast<UploadSource*>(context);
  if (source->aborted != nullptr && source->aborted->load()) ZV_THROW_PLAIN(xOperationAborted);
  return SimpleBackupSyncUtilities::GetBackupFileData(buffer, length, capacity, &source->data);
}

// --- uploads ------------------------------------------------------------------------------

void SyncJob::RunSyncAddUpdate() {
  const int32_t retryLimit = RetryCount();
  CStr lastRemoteFolder;
  bool haveLast = false;
  bool stopped = false;
  for (BackupFile* record : records_) {
    if (record->fileStatus != 2 && record->fileStatus != 3) continue;
    if (!stopped && (IsAborted() || ShouldStop())) stopped = true;
    const CStr localPath = LocalPathOf(*record);
    if (stopped) {
      // Passed over: what is recorded stays for the next pass.
      MarkRow(localPath, false);
      continue;
    }
    if ((record->workState & kDownload) != 0) {
      if (!CheckTrailingWhitespaceOnRestoreFilename(localPath)) continue;
      // The entry carries the remote size, which the restore records.
      downloads_->AddFile(RemotePathOf(*record).c_str(), localPath.c_str(), false, false, record->modifiedTime, true,
                          record->previousSize, this, (record->workState & kRenameDestination) != 0);
      continue;
    }
    operation_->progressItems.fetch_add(1);
    if (!EnsureRemoteFolder(record, lastRemoteFolder, haveLast, retryLimit)) {
      MarkRow(localPath, record->flag);
      continue;
    }
    UploadRecord(record, retryLimit);
  }
}

bool SyncJob::EnsureRemoteFolder(BackupFile* record, CStr& lastRemoteFolder, bool& haveLast, int32_t retryLimit) {
  if (!record->flag && haveLast && lastRemoteFolder == record->remotePath) return true;
  const CStr remoteFolder = record->flag ? RemotePathOf(*record) : CStr(record->remotePath);
  CStr localSide = record->flag ? LocalPathOf(*record) : CStr(record->localPath);
  while (localSide.Length() > 1 && localSide.EndsWith('/')) localSide.Delete(localSide.Length() - 1, 1);
  bool exists = false;
  for (int32_t attempt = 0;; ++attempt) {
    try {
      exists = disk_->PathExists(remoteFolder);
      break;
    } catch (ZVException& e) {
      if (attempt >= retryLimit) {
        ZREPORT(3, 2, e, "Sync: Failed to get remote directory listing for %s", remoteFolder);
        return false;
      }
    }
  }
  if (!exists) {
    for (int32_t attempt = 0;; ++attempt) {
      try {
        SimpleBackupSyncUtilities::CreateDirectoryRecursive(*disk_, localSide, remoteFolder, 0);
        break;
      } catch (ZVException& e) {
        if (attempt >= retryLimit) {
          ZREPORT(3, 2, e, "Sync: Failed to create remote directory: %s", remoteFolder);
          return false;
        }
      }
    }
    for (CStr folder = localSide; folder.Length() > localFolder_.Length(); folder = StripLastPathComponent(folder, '/')) {
      database_->AddOrUpdateFileOrDirectory(folder, 1, 1);
      NoteRowWritten();
    }
    localDeletions_.erase(std::remove_if(localDeletions_.begin(), localDeletions_.end(),
                                         [&](const DeleteLocalFileInfo& entry) { return entry.path == localSide; }),
                          localDeletions_.end());
    ZTRACE(4, "Sync: Create Directory: %s", remoteFolder);
  }
  lastRemoteFolder = record->remotePath;
  haveLast = true;
  return true;
}

void SyncJob::WaitUntilQuiet(const CStr& localPath) {
  for (int32_t round = 0; round < kQuietRounds; ++round) {
    const int64_t modified = GetFileModifiedTimeUTF8(localPath.c_str());
    if (modified == 0 || Now() - modified >= kQuietSeconds || IsAborted()) return;
    Sleep(kQuietStepMs);
    if (IsAborted()) return;
    Sleep(kQuietStepMs);
  }
}

void SyncJob::UploadRecord(BackupFile* record, int32_t retryLimit) {
  const CStr localPath = LocalPathOf(*record);
  const CStr remotePath = RemotePathOf(*record);
  int32_t attempt = 0;
  int64_t previousAttemptBytes = 0;
  // An attempt that got further than the one before does not count, at
  // most retryLimit times, so a connection that breaks again and again
  // still ends.
  int32_t forgiven = 0;
  for (;;) {
    ZTRACE(4, "Sync: Start sync of: %s", localPath);
    int64_t attemptBytes = 0;
    try {
      if (!UploadOnce(record, localPath, remotePath, attemptBytes)) {
        MarkRow(localPath, record->flag);
        operation_->progressBytesDone.fetch_add(record->fileSize);
      }
      return;
    } catch (ZVException& e) {
      operation_->progressBytesDone.fetch_sub(attemptBytes);
      if (e.FindCode(ZVCode::xOperationAborted) != nullptr) {
        MarkRow(localPath, record->flag);
        return;
      }
      if (attemptBytes > previousAttemptBytes && forgiven < retryLimit) {
        ++forgiven;
        --attempt;
      }
      previousAttemptBytes = attemptBytes;
      if (attempt >= retryLimit) {
        ZREPORT(3, 2, e, "Sync: Failed to upload file: %s", localPath);
      } else {
        ZREPORT(3, 1, e, "Sync: Upload Retry: %s", localPath);
      }
      if (attempt >= retryLimit || ShouldStop()) {
        operation_->progressBytesDone.fetch_add(record->fileSize);
        MarkRow(localPath, record->flag);
        return;
      }
      ++attempt;
    }
  }
}

bool SyncJob::UploadOnce(BackupFile* record, const CStr& localPath, const CStr& remotePath, int64_t& attemptBytes) {
  if (record->flag) {
    struct stat status;
    if (lstat(localPath.c_str(), &status) != 0) return false;
    const CStr attributes = BuildUploadAttributes(localPath, status, 0, true);
    disk_->SetFileAttributesW(remotePath, attributes, 0);
    database_->AddOrUpdateFileOrDirectory(localPath, 1, 0);
    NoteRowWritten();
    NotifyRemoteChange(remotePath);
    return true;
  }
  WaitUntilQuiet(localPath);
  const int fd = open(localPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat status;
  int error = 0;
  if (fd < 0) {
    error = errno;
  } else if (fstat(fd, &status) != 0) {
    error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    error = EISDIR;
  } else if (status.st_size >= 1) {
    char probe;
    if (pread(fd, &probe, 1, 0) != 1) error = errno != 0 ? errno : EIO;
  }
  if (error != 0) {
    if (fd >= 0) close(fd);
    if (LocalExists(localPath)) {
      ZTRACE(3, "Sync: Failed to open \"%s\" for upload. %s (%d)", localPath, strerror(error), error);
      Sleep(kOpenFailurePauseMs);
    }
    return false;
  }
  struct FileCloser {
    int fd;
    ~FileCloser() { close(fd); }
  } closer{fd};
  ZV_ASSERT_TEXT((record->workState & kRenameDestination) == 0, "!f->renameDestination");
  const int64_t size = static_cast<int64_t>(status.st_size);
  if (size != record->fileSize) operation_->progressTotal.fetch_add(size - record->fileSize);
  const CStr attributes = BuildUploadAttributes(localPath, status, BirthTime(fd), false);
  const int64_t modified = status.st_mtime <= 0 ? 1 : static_cast<int64_t>(status.st_mtime);
  if (IsAborted()) ZV_THROW_PLAIN(xOperationAborted);
  UploadSource source;
  source.data.fileHandle = fd;
  source.data.path = &localPath;
  source.aborted = &operation_->aborted;
  try {
    // No copy in the disk's file cache: the local file is the copy.
    disk_->WriteFile(remotePath, size, &SyncJob::ReadUploadData, &source, true, false, &attributes, nullptr, nullptr,
                     0, nullptr);
  } catch (ZVException& e) {
    attemptBytes = source.data.attemptBytes;
    operation_->progressBytesDone.fetch_add(attemptBytes);
    ZV_RETHROW(e);
  }
  operation_->progressBytesDone.fetch_add(source.data.attemptBytes);
  database_->AddOrUpdateFileOrDirectory(localPath, modified, size);
  database_->DeleteFileInProgress(localPath);
  NoteRowWritten();
  fileTransferred.store(true);
  owner_->OnFileSync(localPath, fseFile, fsoModified);
  NotifyRemoteChange(remotePath);
  return true;
}

// --- downloads ------------------------------------------------------------------------------

void SyncJob::RunDownloads() {
  if (downloads_->GetCount() == 0) return;
  CommitRows();
  const SyncManager::Environment& environment = manager_->GetEnvironment();
  RestoreProgress progress;
  RestoreTask::Environment restoreEnvironment;
  restoreEnvironment.configuration = [this] { return owner_->GetBucketConfig(); };
  // The task asks this before every entry: an abort of the pass reaches it
  // there and stops the download under way at its next block.
  restoreEnvironment.isOnline = [this, &progress, &environment] {
    if (IsAborted()) progress.cancel.store(true);
    return environment.isOnline();
  };
  restoreEnvironment.sleepMs = environment.sleepMs;
  restoreEnvironment.now = environment.nowSeconds;
  RestoreTask task(disk_, restoreEnvironment);
  plannedOperations.store(downloads_->GetCount());
  try {
    task.RunRestoreNow(downloads_.release(), &progress);
  } catch (ZVException& e) {
    downloads_ = std::make_unique<RestoreFileList>();
    operation_->progressBytesRestored.fetch_add(progress.Bytes());
    ZV_RETHROW(e);
  }
  downloads_ = std::make_unique<RestoreFileList>();
  operation_->progressBytesRestored.fetch_add(progress.Bytes());
}

// --- remote deletions -------------------------------------------------------------------------

void SyncJob::DeleteRemoteEntry(const CStr& path, bool isFolder) {
  if (isFolder) {
    if (auto* base = dynamic_cast<ZorvikBase*>(disk_)) {
      base->DeleteDirectory(path, &operation_->aborted, 0, nullptr);
    } else {
      disk_->Delete(path, 0, nullptr);
    }
  } else {
    disk_->Delete(path, 0, nullptr);
  }
  const CStr companion = SyncUtil::GetResourceForkPath(path);
  if (!isFolder && disk_->PathExists(companion)) disk_->Delete(companion, 0, nullptr);
}

void SyncJob::DeleteRemoteFiles() {
  const int32_t retryLimit = RetryCount();
  bool stopped = false;
  CStr previousParent;
  bool havePrevious = false;
  for (const DeletedFileEntry* entry = remoteDeletions_->GetHead(); entry != nullptr; entry = entry->next) {
    const CStr path(entry->path);
    const CStr parent = GetParentDirectory(path, false, '/');
    if (havePrevious && parent != previousParent) NotifyRemoteChange(previousParent);
    previousParent = parent;
    havePrevious = true;
    if (!stopped && ShouldStop()) stopped = true;
    if (stopped) {
      try {
        MarkRow(LocalPathOfRemote(path), entry->isDir);
      } catch (ZVException&) {
        ZTRACE(3, "Sync: No local path for %s", path);
      }
      continue;
    }
    ZTRACE(5, "Sync: Start Delete of: %s", path);
    bool deleted = false;
    bool aborted = false;
    for (int32_t failures = 0;; ++failures) {
      try {
        DeleteRemoteEntry(path, entry->isDir);
        deleted = true;
        break;
      } catch (ZVException& e) {
        if (e.FindCode(ZVCode::xOperationAborted) != nullptr) {
          aborted = true;
          break;
        }
        if (e.GetCode() == ZVCode::xFileNotFound || e.GetCode() == ZVCode::xInvalidDirectory) {
          deleted = true;
          break;
        }
        if (failures > retryLimit) {
          ZREPORT(3, 2, e, "Sync: Failed to delete file: %s", path);
          break;
        }
      }
    }
    if (aborted) continue;
    CStr localPath;
    try {
      localPath = LocalPathOfRemote(path);
    } catch (ZVException&) {
      ZTRACE(3, "Sync: No local path for %s", path);
      continue;
    }
    if (!deleted) {
      MarkRow(localPath, entry->isDir);
    } else if (entry->isDir) {
      database_->DeleteDirectory(localPath);
      NoteRowWritten();
    } else {
      database_->DeleteFileW(localPath);
      NoteRowWritten();
    }
  }
  if (havePrevious) NotifyRemoteChange(previousParent);
}

// --- local deletions --------------------------------------------------------------------------

bool SyncJob::DeleteLocalEntry(const DeleteLocalFileInfo& entry) {
  struct stat status;
  if (lstat(entry.path.c_str(), &status) != 0) return errno == ENOENT;
  if (entry.isFolder) {
    if (!S_ISDIR(status.st_mode) || !HoldsOnlyIgnoredNames(entry.path)) {
      ZTRACE(4, "Sync: Keeping local folder %s: it is not empty", entry.path);
      return false;
    }
  } else {
    const int64_t modified = status.st_mtime <= 0 ? 1 : static_cast<int64_t>(status.st_mtime);
    if (!S_ISREG(status.st_mode) || static_cast<int64_t>(status.st_size) != entry.fileSize ||
        modified != entry.modifiedTime) {
      ZTRACE(4, "Sync: Keeping local file %s: it changed after the scan", entry.path);
      return false;
    }
  }
  if (manager_->GetEnvironment().isMonitorRunning()) {
    owner_->OnMoveToTrashOrDelete(entry.path);
    return true;
  }
  const int32_t attempts = RetryCount() + 2;
  for (int32_t attempt = 0; attempt < attempts; ++attempt) {
    if (entry.isFolder ? DeleteDirectoryTree(entry.path) : UnlinkUTF8(entry.path.c_str()) == 0) return true;
    if (!LocalExists(entry.path)) return true;
  }
  ZTRACE(3, "Sync: Failed to delete local file: %s)", entry.path);
  return false;
}

void SyncJob::DeleteLocalFiles() {
  // Files first; folders after them, deepest first, so a folder is empty by
  // the time its turn comes.
  std::stable_sort(localDeletions_.begin(), localDeletions_.end(),
                   [](const DeleteLocalFileInfo& a, const DeleteLocalFileInfo& b) {
                     if (a.isFolder != b.isFolder) return !a.isFolder;
                     if (a.isFolder) return a.path.Length() > b.path.Length();
                     return a.path.Length() < b.path.Length();
                   });
  bool stopped = false;
  for (const DeleteLocalFileInfo& entry : localDeletions_) {
    if (!stopped && ShouldStop()) stopped = true;
    if (stopped) {
      MarkRow(entry.path, entry.isFolder);
      continue;
    }
    ZTRACE(5, "Sync: Local delete: %s", entry.path);
    if (!DeleteLocalEntry(entry)) {
      MarkRow(entry.path, entry.isFolder);
      continue;
    }
    if (entry.isFolder) {
      database_->DeleteDirectory(entry.path);
    } else {
      database_->DeleteFileW(entry.path);
    }
    NoteRowWritten();
  }
}

// --- closing ------------------------------------------------------------------------------------

void SyncJob::CleanupDb(bool full) {
  if (database_ == nullptr || !database_->IsOpen()) return;
  try {
    batching_ = false;
    CommitRows();
    database_->DeleteFilesInProgress();
    database_->CleanupFileAndDirectoryExclusions(rootLocal_);
    if (full) database_->CleanupFileAndDirectoryFiles(rootLocal_);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void SyncJob::RefreshFolderIcons() {
  if (!hasEvent_) {
    owner_->OnFileSync(localFolder_, fseFolder, fsoModified);
    return;
  }
  for (CStr path = rootLocal_; path.Length() >= localFolder_.Length(); path = StripLastPathComponent(path, '/')) {
    owner_->OnFileSync(path, fseFolder, fsoModified);
    if (path == "/") break;
  }
}

void SyncJob::NotifyRemoteChange(const CStr& remotePath) {
  owner_->NotifyExternalFileChange(remotePath.IsEmpty() ? CStr("/") : remotePath, CStr(),
                                   hasEvent_ ? eventFso_ : static_cast<int32_t>(fsoModified));
}
