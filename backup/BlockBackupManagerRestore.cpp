// The vault's browsing for the monitor (folder listings, folder sizes and
// the list of completed backups as of one backup) and the restore of files
// and folders as of one backup.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backup/BlockBackupManager.h"
#include "core/FileSnapshotManager.h"
#include "core/ZVException.h"
#include "core/ZorvikLogger.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/DirectoryList.h"

namespace {

// The listings' check, made under the database lock: the worker closes the
// database for a while to upload it after every run.
void RequireOpenForBrowsing(const BackupDB& database) {
  if (!database.IsOpen()) ZV_THROW(xBackupDatabaseUnavailable, "%s", "Backup Vault database is unavailable.");
}

}  // namespace

std::unique_ptr<DirectoryList> BlockBackupManager::GetBackupDirectoryListing(int64_t backupID, const CStr& path,
                                                                             bool includeDirectories,
                                                                             bool includeFiles) {
  try {
    lastActivity_.store(time(nullptr));
    ZFastMutexLock hold(backupDB_);
    RequireOpenForBrowsing(backupDB_);
    auto list = std::make_unique<DirectoryList>();
    const int64_t directoryID = backupDB_.GetDirectoryID(path, false);
    if (directoryID < 0) return list;
    if (includeDirectories) backupDB_.GetBackupDirectories(directoryID, *list);
    if (includeFiles) backupDB_.GetBackupDirectoryFiles(directoryID, backupID, *list);
    list->SortEntries(DirectoryList::CompareNamesNoCase);
    return list;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BlockBackupManager::GetBackupDirectorySize(int64_t backupID, const CStr& path, bool recursive,
                                                int32_t& fileCount, int64_t& bytes) {
  try {
    lastActivity_.store(time(nullptr));
    fileCount = 0;
    bytes = 0;
    ZFastMutexLock hold(backupDB_);
    RequireOpenForBrowsing(backupDB_);
    const int64_t directoryID = backupDB_.GetDirectoryID(path, false);
    if (directoryID < 0) return;
    // The database comes from the vault: a folder that names itself or an
    // ancestor as its parent must not make this walk endless.
    std::set<int64_t> seen{directoryID};
    std::vector<int64_t> pending{directoryID};
    while (!pending.empty()) {
      const int64_t id = pending.back();
      pending.pop_back();
      int32_t count = 0;
      int64_t size = 0;
      backupDB_.GetBackupDirectorySize(id, backupID, count, size);
      fileCount += count;
      bytes += size;
      if (!recursive) break;
      const auto children = backupDB_.SubDirsForParentID(id);
      for (int32_t i = 0; i < children->GetCount(); ++i) {
        const int64_t child = children->GetAt(i);
        if (seen.insert(child).second) pending.push_back(child);
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

std::unique_ptr<BackupInfoList> BlockBackupManager::GetBackupList() {
  try {
    bool uploading = false;
    {
      ZFastMutexLock hold(backupDB_);
      if (backupDB_.IsOpen()) return backupDB_.GetBackupList();
      uploading = databaseUploading_;
    }
    // The caller's thread never opens, moves or deletes the database's
    // files: the worker may be downloading or checking them. Unless it has
    // that work queued or under way (or an upload reopens the database by
    // itself), it is asked to open the newest copy; the caller asks again.
    if (!uploading && !DatabaseOpenUnderWay()) {
      auto open = std::make_unique<BackupOperationDownloadBackupDB>(-1);
      open->newestLocal = true;
      QueueOperation(open.release(), true);
    }
    ZV_THROW(xBackupDatabaseUnavailable, "%s", "Backup Vault database is unavailable. Attempting to redownload.");
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- restore ---------------------------------------------------------------------------------
//
// Names and folder paths in the vault's database are outside input (the
// database comes from the bucket): every name that becomes a local path
// component is checked, local paths are built with JoinPathChecked below the
// entry's destination, and the file system below the destination is reached
// only through RestoreDestination (no link followed in any component, files
// named only when complete, a replaced file moved aside before the new one
// takes its name, so the name never shows part of either). Every block is
// checked against its MD5 before its bytes are written, or before they are
// compared with a file that may already hold them. A refused row is one
// failed file. Folders get their own metadata at the end of the run, after
// everything below them. Files are written on the writer threads (below).

namespace {

constexpr int32_t kMaxRestoreDepth = 100;
// Chunks downloaded at once ahead of a folder's restore (no job's setting
// applies to a restore). A chunk is one request of at most 1.5 MB: with 4
// the restore mostly waited for the storage's answers.
constexpr int32_t kRestoreDownloadThreads = 16;
constexpr int32_t kRestoreLogRowsPerTransaction = 256;
constexpr int32_t kRestoreOpTypeFile = 1;
constexpr int32_t kOpTypeRestore = 20;

// One path component from the vault: not empty, not "." or "..", no "/",
// no NUL or other control character.
bool IsSafeStoredName(const CStr& name) {
  if (name.IsEmpty() || name == "." || name == "..") return false;
  for (size_t i = 0; i < name.Length(); ++i) {
    const auto c = static_cast<unsigned char>(name.c_str()[i]);
    if (c < 0x20 || c == 0x7f || c == '/') return false;
  }
  return true;
}

void CheckStoredName(const CStr& name) {
  if (!IsSafeStoredName(name)) ZV_THROW(xInvalidPath, "Invalid name in backup vault: \"%!\"", name);
}

// folder/a/b for the relative folder path "a/b" (leading "/" dropped), each
// component checked.
CStr JoinStoredPath(const CStr& folder, const CStr& relative) {
  CStr result = folder;
  const char* p = relative.c_str();
  const char* end = p + relative.Length();
  if (p < end && *p == '/') ++p;
  while (p < end) {
    const char* slash = static_cast<const char*>(memchr(p, '/', static_cast<size_t>(end - p)));
    const char* stop = slash != nullptr ? slash : end;
    const CStr component(p, static_cast<size_t>(stop - p), 0);
    CheckStoredName(component);
    result = JoinPathChecked(result, component);
    p = slash != nullptr ? slash + 1 : end;
  }
  return result;
}

bool ValidDeviceIdentity(const ActiveFile& file) {
  return file.deviceid != 0 && file.deviceid != -1 && file.devicefileid != 0 && file.devicefileid != -1;
}

bool PathExists(const CStr& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0;
}

// The separator of a path as a restore list writes it: "/" when its second
// character is "/" or it has no "\" and no drive colon, else "\".
char SeparatorOf(const CStr& path) {
  const char* p = path.c_str();
  if (path.Length() > 1 && p[1] == '/') return '/';
  if (strchr(p, '\\') == nullptr && !(path.Length() > 1 && p[1] == ':')) return '/';
  return '\\';
}

// Splits at the last separator: parent (without it) and name.
void SplitAtLastSeparator(const CStr& path, CStr& parent, CStr& name) {
  const char separator = SeparatorOf(path);
  const char* p = path.c_str();
  const char* last = strrchr(p, separator);
  if (last == nullptr) {
    parent.Empty();
    name = path;
    return;
  }
  parent = CStr(p, static_cast<size_t>(last - p), 0);
  name = CStr(last + 1);
}

// The remembered destination of an entry: one trailing separator dropped;
// a path of one character becomes empty.
CStr WithoutTrailingSeparator(const CStr& path) {
  if (path.Length() <= 1) return CStr();
  if (path.EndsWith('/') || path.EndsWith('\\')) return CStr(path.c_str(), path.Length() - 1, 0);
  return path;
}

bool StartsWith(const CStr& text, const CStr& prefix) {
  return text.Length() >= prefix.Length() && memcmp(text.c_str(), prefix.c_str(), prefix.Length()) == 0;
}

// The components of path below root (path lies inside it), empty ones
// skipped.
std::vector<CStr> ComponentsBelow(const CStr& path, const CStr& root) {
  std::vector<CStr> components;
  const char* p = path.c_str() + root.Length();
  const char* end = path.c_str() + path.Length();
  while (p < end) {
    const char* slash = static_cast<const char*>(memchr(p, '/', static_cast<size_t>(end - p)));
    const char* stop = slash != nullptr ? slash : end;
    if (stop > p) {
      const CStr component(p, static_cast<size_t>(stop - p), 0);
      CheckStoredName(component);
      components.push_back(component);
    }
    p = slash != nullptr ? slash + 1 : end;
  }
  return components;
}

// folder and name with one "/" between them, for messages.
CStr JoinForMessage(const CStr& folder, const CStr& name) {
  if (folder.IsEmpty() || folder.EndsWith('/')) return CStrFormat("%s%s", folder.c_str(), name.c_str());
  return CStrFormat("%s/%s", folder.c_str(), name.c_str());
}

bool ExistsAt(int folder, const CStr& name) {
  struct stat status;
  return fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// A copy of a version read back (the lists own theirs).
std::unique_ptr<ActiveFile> CopyRow(const ActiveFile& file) {
  auto copy = std::make_unique<ActiveFile>();
  copy->fileid = file.fileid;
  copy->directoryid = file.directoryid;
  copy->deviceid = file.deviceid;
  copy->devicefileid = file.devicefileid;
  copy->metadata = file.metadata;
  copy->filename = file.filename;
  copy->blockdata = file.blockdata;
  copy->size = file.size;
  copy->dataoffset = file.dataoffset;
  copy->type = file.type;
  copy->lastmodified = file.lastmodified;
  copy->addedinbackupid = file.addedinbackupid;
  copy->backupjobid = file.backupjobid;
  return copy;
}

bool IsInside(const CStr& path, const CStr& root) {
  if (root.IsEmpty() || !StartsWith(path, root)) return false;
  return path.Length() == root.Length() || root.EndsWith('/') || path.c_str()[root.Length()] == '/';
}

}  // namespace

// One file handed to the writer threads.
struct BlockBackupManager::RestoreJob : RestoreWriters::Job {
  explicit RestoreJob(BlockBackupManager* owner) : manager(owner) {}
  ~RestoreJob() override { RestoreDestination::CloseShared(folder); }
  void Run(ChunkRecordCodec& codec) override { manager->WriteRestoreJob(*this, codec); }

  BlockBackupManager* manager;
  int64_t backupID = 0;
  std::unique_ptr<ActiveFile> row;
  FileReassemblyInfoList blocks;
  std::vector<int64_t> chunks;  // of blocks, each once (pinned while under way)
  RestoreDestination::Folder folder;
  CStr name;
  CStr destinationFolder;
  CStr destination;
  int64_t startTime = 0;
  // The writer's outcome.
  bool leftAlone = false;
  std::unique_ptr<ZVException> failure;
};

void BlockBackupManager::LogRestoreLine(int32_t opType, const CStr& path, int64_t size, int64_t transferred,
                                        int64_t startTime, const char* result, const char* details) {
  if (logger == nullptr || restoreLogID_ == 0xFFFFFFFF) return;
  logger->LogOperation(restoreLogID_, opType, "", path.c_str(), size, transferred, startTime,
                       static_cast<int32_t>(time(nullptr) - startTime), result, details);
}

int64_t BlockBackupManager::GetRestoreTotalSize(const RestoreFileList& list) {
  int64_t total = 0;
  for (const RestoreFileInfo* entry = list.GetHead(); entry != nullptr; entry = entry->next) {
    if (entry->isDir) {
      int32_t count = 0;
      int64_t bytes = 0;
      GetBackupDirectorySize(entry->lastModified, CStr(entry->remotePath), true, count, bytes);
      total += bytes;
    } else {
      ActiveFile file;
      if (backupDB_.GetFileInfoForPathAndFile(entry->lastModified, CStr(entry->remotePath),
                                              CStr(entry->remoteFileName), file)) {
        total += file.size;
      }
    }
  }
  return total;
}

void BlockBackupManager::ExecuteRestore(BackupOperationRestore& op) {
  ZV_ASSERT_TEXT(op.fileList != nullptr, "op->itemsToRestore != NULL");
  ZV_ASSERT(backupDB_.IsOpen());
  RestoreFileList& list = *op.fileList;
  op.itemsToRestore.store(list.GetCount());
  const int64_t startTime = time(nullptr);
  ZTRACE(1, "Initiating Restoration of %d items", list.GetCount());
  NotifyOperationEvent(op, "restore", "started", CStr());

  restoreOperation_ = &op;
  restoreLogID_ = 0xFFFFFFFF;
  restoreRoot_.Empty();
  bool searchAttached = false;
  try {
    if (logger != nullptr) restoreLogID_ = logger->StartBackupLog();
    try {
      op.bytesTotal.store(GetRestoreTotalSize(list));
      op.restoredBytes.store(0);
      // The restore log starts empty for every run.
      const CStr searchPath = searchDBPath.IsEmpty() ? GetLocalSearchDBPath() : searchDBPath;
      unlink(searchPath.c_str());
      unlink(CStrFormat("%s-wal", searchPath.c_str()).c_str());
      unlink(CStrFormat("%s-journal", searchPath.c_str()).c_str());
      backupDB_.AttachBackupSearchDB(searchPath);
      searchAttached = true;
      // The restore log lives for this run only (the next run starts it
      // afresh): its rows need no sync each, which was one per file.
      backupDB_.Exec("PRAGMA backupsearch.synchronous = OFF;");
      // Temporary names an interrupted run left go first.
      pendingFolders_.clear();
      restoreDestination_.StartRun(CStrFormat("%s.temporaries", searchPath.c_str()));
      chunkManager_.ResetState();
      restoreOptions_.store(list.GetRestoreOptions());
      restoreWriters_.Start(restoreWriterThreads_ >= 0 ? restoreWriterThreads_ : RestoreWriters::DefaultThreads());
      op.chunkManager.store(&chunkManager_);
      if (op.cancelled.load()) chunkManager_.Cancel();

      for (const RestoreFileInfo* entry = list.GetHead(); entry != nullptr; entry = entry->next) {
        ZTRACE(5, "Path=%s, File=%s", entry->remotePath, entry->remoteFileName);
        // Network shares ("\\server\share") do not exist here: such a
        // destination fails as any unreachable folder would.
        const CStr localPath(entry->localPath);
        const bool overwrite = (list.GetRestoreOptions() & RestoreFileList::kKeepExisting) == 0;
        const int64_t backupID = entry->lastModified;
        restoreRoot_ = WithoutTrailingSeparator(localPath);
        if (!entry->isDir) {
          RestoreOneFileByPath(backupID, CStr(entry->remotePath), CStr(entry->remoteFileName), localPath,
                               CStr(entry->localFileName), overwrite, true);
          continue;
        }
        // A folder path written with a trailing separator names the same
        // folder.
        const CStr remoteFolder = WithoutTrailingSeparator(CStr(entry->remotePath));
        const CStr localFolder = WithoutTrailingSeparator(localPath);
        CStr remoteParent, remoteName, localParent, localName;
        SplitAtLastSeparator(remoteFolder, remoteParent, remoteName);
        SplitAtLastSeparator(localFolder, localParent, localName);
        // A plan replaces the chunk uses the files under way still count on.
        CollectRestoreJobs(true);
        PlanRestoreReads(backupID, remoteFolder.IsEmpty() ? CStr(entry->remotePath) : remoteFolder);
        ActiveFile folder;
        CStr remoteParentWithSeparator = remoteParent;
        remoteParentWithSeparator.Append(SeparatorOf(remoteFolder));
        if (!remoteName.IsEmpty() &&
            backupDB_.GetFileInfoForPathAndFile(backupID, remoteParentWithSeparator, remoteName, folder)) {
          CStr localParentWithSeparator = localParent;
          localParentWithSeparator.Append(SeparatorOf(localFolder));
          RestoreOneFile(backupID, folder, localParentWithSeparator, localName, overwrite);
        }
        RestoreOneDirectoryByPath(backupID, remoteFolder.IsEmpty() ? CStr(entry->remotePath) : remoteFolder,
                                  localPath, overwrite);
      }
      CollectRestoreJobs(true);
      CommitRestoreLog();
      // Deleting an old file changes its folder's times: the folders get
      // theirs once every deletion is done.
      restoreDestination_.FinishDeletions();
      ApplyFolderMetadata();
      ReportRefusedFolders();
      LogRestoreLine(kOpTypeRestore, CStr("Overall restore"), 0, 0, startTime, "OK", "");
    } catch (ZVException& e) {
      ReportRefusedFolders();
      LogRestoreLine(kOpTypeRestore, CStr("Overall restore"), 0, 0, startTime, e.GetCodeString().c_str(),
                     e.GetErrorDetails().c_str());
      throw;
    }
    op.resultText = op.errorCount.load() > 0 ? "RESTORE COMPLETE WITH ERRORS" : "RESTORE COMPLETE";
    if (logger != nullptr && restoreLogID_ != 0xFFFFFFFF) {
      logger->FinishBackupLog(restoreLogID_, static_cast<uint32_t>(startTime),
                              static_cast<int32_t>(time(nullptr) - startTime), "", op.itemsRestored.load(),
                              op.totalRestoreSize.load(), 0, 0, op.errorCount.load(), op.resultText.c_str(), "");
    }
    NotifyOperationEvent(op, "restore", "success", op.FormatSummaryJSON());
  } catch (ZVException& e) {
    const bool cancelled = e.GetCode() == ZVCode::xOperationAborted;
    op.resultText = cancelled ? "RESTORE CANCELED" : "RESTORE FAILED";
    const CStr details = op.FormatErrorJSON(e);
    if (cancelled) {
      NotifyOperationEvent(op, "restore", "aborted", details);
    } else {
      NotifyOperationEvent(op, "restore", "failed", details);
      ZREPORT(3, 2, e, "%s", "Restore Failed");
    }
    if (logger != nullptr && restoreLogID_ != 0xFFFFFFFF) {
      logger->FinishBackupLog(restoreLogID_, static_cast<uint32_t>(startTime),
                              static_cast<int32_t>(time(nullptr) - startTime), "", op.itemsRestored.load(),
                              op.totalRestoreSize.load(), 0, 0, op.errorCount.load() + 1, op.resultText.c_str(),
                              "");
    }
  }
  AbandonRestoreJobs();
  restoreWriters_.Stop();
  list.SetRestoreOptions(restoreOptions_.load());
  pendingFolders_.clear();
  restoreDestination_.FinishRun();
  try {
    CommitRestoreLog();
    chunkManager_.FinishRestoration();
    if (searchAttached) backupDB_.DetachBackupSearchDB();
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "%s", "Restore cleanup failed");
  }
  op.chunkManager.store(nullptr);
  restoreOperation_ = nullptr;
}

void BlockBackupManager::RestoreOneFileByPath(int64_t backupID, const CStr& remoteFolder, const CStr& remoteName,
                                              const CStr& destinationFolder, const CStr& destinationName,
                                              bool overwrite, bool reportMissing) {
  try {
    ActiveFile file;
    if (backupDB_.GetFileInfoForPathAndFile(backupID, remoteFolder, remoteName, file)) {
      RestoreOneFile(backupID, file, destinationFolder, destinationName, overwrite);
      return;
    }
    if (reportMissing && zorvikDebugLevel.load() >= 3) {
      const ZVException missing(ZVCode::xMissingRestoreFile, __FILE__, __LINE__, ZV_FUNCTION_NAME,
                                "xMissingRestoreFile", nullptr, CStr("File to restore not found in Backup Vault"));
      const char separator = !remoteFolder.IsEmpty() && remoteFolder.c_str()[0] != '/' && SeparatorOf(remoteFolder) == '\\' ? '\\' : '/';
      ZREPORT(3, 1, missing, "Restore: Failed to restore file: %s%c%s", remoteFolder.c_str(), separator,
              remoteName.c_str());
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BlockBackupManager::RestoreOneDirectoryByPath(int64_t backupID, const CStr& remoteFolder,
                                                   const CStr& destinationFolder, bool overwrite) {
  try {
    const int64_t directoryID = backupDB_.GetDirectoryID(remoteFolder, false);
    if (directoryID < 0) {
      const ZVException missing(ZVCode::xMissingRestoreFile, __FILE__, __LINE__, ZV_FUNCTION_NAME,
                                "xMissingRestoreFile", nullptr, CStr("Folder to restore not found in Backup Vault"));
      ZREPORT(3, 1, missing, "Restore: Failed to restore folder: %s", remoteFolder.c_str());
      return;
    }
    RestoreOneDirectory(backupID, directoryID, remoteFolder, destinationFolder, remoteFolder, 0, overwrite);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BlockBackupManager::RestoreOneDirectory(int64_t backupID, int64_t directoryID, const CStr& baseRemotePath,
                                             const CStr& destinationFolder, const CStr& currentRemotePath,
                                             int32_t depth, bool overwrite) {
  try {
    if (restoreOperation_ != nullptr && restoreOperation_->cancelled.load()) {
      ZV_THROW(xOperationAborted, "%s", "Restore cancelled");
    }
    if (depth >= kMaxRestoreDepth) {
      ZV_THROW(xInvalidDirectory, "Exceeding maximum nested directories during restore: %s", currentRemotePath.c_str());
    }
    ZV_ASSERT_TEXT(StartsWith(currentRemotePath, baseRemotePath), "rCurrentRemotePath.StartsWith(rBaseRemotePath)");
    const CStr relative(currentRemotePath.c_str() + baseRemotePath.Length(),
                        currentRemotePath.Length() - baseRemotePath.Length(), 0);
    const CStr localFolder = JoinStoredPath(destinationFolder, relative);

    ActiveFileList files;
    backupDB_.FileInfoForDirectoryID(backupID, directoryID, files);
    for (const ActiveFile* file = files.GetHead(); file != nullptr; file = file->next) {
      RestoreOneFile(backupID, *file, localFolder, file->filename, overwrite);
    }
    CommitRestoreLog();
    BackupDirectoryInfoList subfolders;
    backupDB_.SubdirInfoForDirectoryID(directoryID, subfolders);
    for (const BackupDirectory* sub = subfolders.GetHead(); sub != nullptr; sub = sub->next) {
      // A folder row from the vault that does not lie below this one (an
      // absolute path elsewhere, a ".." component) is refused, not followed.
      const bool below = StartsWith(sub->path, currentRemotePath) &&
                         sub->path.Length() > currentRemotePath.Length() &&
                         (currentRemotePath.EndsWith('/') || sub->path.c_str()[currentRemotePath.Length()] == '/');
      if (!below || sub->directoryid == directoryID) {
        const ZVException refused(ZVCode::xInvalidPath, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xInvalidPath",
                                  nullptr, CStr("Folder outside its parent in backup vault"));
        RestoreFileFailed(refused, sub->path, 0, time(nullptr));
        continue;
      }
      try {
        RestoreOneDirectory(backupID, sub->directoryid, baseRemotePath, destinationFolder, sub->path, depth + 1,
                            overwrite);
      } catch (ZVException& e) {
        if (e.GetCode() != ZVCode::xInvalidPath) throw;
        RestoreFileFailed(e, sub->path, 0, time(nullptr));
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BlockBackupManager::RestoreFileFailed(const ZVException& e, const CStr& destination, int64_t size,
                                           int64_t startTime) {
  LogRestoreLine(kRestoreOpTypeFile, destination, size, 0, startTime, e.GetCodeString().c_str(), e.GetErrorDetails().c_str());
  ZREPORT(3, 2, e, "Failed to restore file: %s", destination.c_str());
  if (restoreOperation_ != nullptr) restoreOperation_->errorCount.fetch_add(1);
}

void BlockBackupManager::RestoreOneFile(int64_t backupID, const ActiveFile& file, const CStr& destinationFolder,
                                        const CStr& destinationName, bool overwrite) {
  if (restoreOperation_ != nullptr && restoreOperation_->cancelled.load()) {
    ZV_THROW(xOperationAborted, "%s", "Restore cancelled");
  }
  const int64_t startTime = time(nullptr);
  CStr destination;
  std::vector<CStr> components;  // below the root; the last is the entry's own name
  try {
    CheckStoredName(destinationName);
    destination = JoinPathChecked(destinationFolder, destinationName);
    if (!IsInside(destination, restoreRoot_) && destination != restoreRoot_) {
      ZV_THROW(xInvalidPath, "Restore target outside the destination: %!", destination);
    }
    components = ComponentsBelow(destination, restoreRoot_);
  } catch (ZVException& e) {
    RestoreFileFailed(e, JoinForMessage(destinationFolder, destinationName), file.size, startTime);
    return;
  }
  const bool isFolder = (file.type & 1) != 0;
  if (components.empty() && !isFolder) {
    const ZVException refused(ZVCode::xInvalidPath, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xInvalidPath", nullptr,
                              CStr("A file cannot take the place of the restore destination"));
    RestoreFileFailed(refused, destination, file.size, startTime);
    return;
  }
  const bool existedBefore = components.empty() && PathExists(destination);
  restoreDestination_.SetRoot(restoreRoot_);
  int folder = -1;
  try {
    folder = restoreDestination_.OpenFolder(components, components.empty() ? 0 : components.size() - 1);
  } catch (ZVException& e) {
    if (e.GetCode() == ZVCode::xOperationAborted) ZV_RETHROW(e);
    // A refused folder is reported once, when the run ends.
    if (!restoreDestination_.TakeRefusal()) RestoreFileFailed(e, destination, file.size, startTime);
    return;
  }
  const CStr name = components.empty() ? CStr() : components.back();
  if (!overwrite && (components.empty() ? existedBefore : ExistsAt(folder, name))) {
    ZTRACE(4, "Skipping restore of existing file: %s", destination.c_str());
    return;
  }

  if (ValidDeviceIdentity(file) && !components.empty()) {
    // The restore log has a file's row once it is written: a link to a file
    // still under way waits for it.
    if (RestoreJobConflicts(file, std::string(destination.c_str(), destination.Length()))) CollectRestoreJobs(true);
    CStr earlier;
    backupDB_.GetRestorePathFromLog(earlier, backupID, file.deviceid, file.devicefileid, file.addedinbackupid,
                                    file.directoryid, file.filename);
    // Only paths this run wrote, and only inside this entry's destination.
    if (!earlier.IsEmpty() && IsInside(earlier, restoreRoot_)) {
      try {
        ZTRACE(4, "Hardlink Restoring to Path=%s, PrevPath=%s", destination.c_str(), earlier.c_str());
        // The link takes the name as a restored file does: what is there
        // is moved aside until the link holds the name (never deleted
        // first, so a run stopped in between loses nothing).
        RestoreDestination::NewFile link;
        link.fd = open(earlier.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (link.fd < 0) {
          const int err = errno;
          ZV_THROW(xCreateHardlinkFailed, "%! (%d)", FormatSystemError(err), err);
        }
        RestoreDestination::Folder shared;
        try {
          shared = restoreDestination_.Share(folder);
          restoreDestination_.Publish(shared, link, name, destinationFolder);
        } catch (ZVException& failed) {
          if (link.fd >= 0) close(link.fd);
          RestoreDestination::CloseShared(shared);
          ZV_THROW(xCreateHardlinkFailed, "%!", failed.GetErrorDetails());
        }
        RestoreDestination::CloseShared(shared);
        LogRestoreLine(kRestoreOpTypeFile, destination, file.size, 0, startTime, "OK", "");
        return;
      } catch (ZVException& e) {
        LogRestoreLine(kRestoreOpTypeFile, destination, file.size, 0, startTime, e.GetCodeString().c_str(),
                       e.GetErrorDetails().c_str());
        ZREPORT(3, 1, e, "Unable to restore hardlink for %s (restoring as normal file)", destination.c_str());
      }
    }
  }

  if (!isFolder) {
    auto job = std::make_unique<RestoreJob>(this);
    try {
      FetchBlocksOfFile(file, job->blocks);
      job->backupID = backupID;
      job->row = CopyRow(file);
      job->folder = restoreDestination_.Share(folder);
      job->name = name;
      job->destinationFolder = destinationFolder;
      job->destination = destination;
      job->startTime = startTime;
    } catch (ZVException& e) {
      RestoreDestination::CloseShared(job->folder);
      if (e.GetCode() != ZVCode::xOperationAborted) ReleaseChunksOf(job->blocks);
      if (e.GetCode() == ZVCode::xOperationAborted) {
        LogRestoreLine(kRestoreOpTypeFile, destination, file.size, 0, startTime, e.GetCodeString().c_str(),
                       e.GetErrorDetails().c_str());
        ZV_RETHROW(e);
      }
      RestoreFileFailed(e, destination, file.size, startTime);
      return;
    }
    ZTRACE(4, "Restoring to Path=%s, Filename=%s", destinationFolder.c_str(), destinationName.c_str());
    SubmitRestoreJob(std::move(job));
    return;
  }

  try {
    // The folder now, so that its contents have a place; its metadata
    // once they are written (ApplyFolderMetadata).
    if (!components.empty()) {
      if (mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) {
        const int err = errno;
        ZV_THROW(xCreateDirectoryFailed, "Failed create directory during restore: %! (%d)", FormatSystemError(err),
                 err);
      }
      restoreDestination_.OpenFolder(components, components.size());
    }
    PendingFolder pending;
    pending.row = CopyRow(file);
    pending.root = restoreRoot_;
    pending.components = components;
    pending.destination = destination;
    pendingFolders_.push_back(std::move(pending));
    if (restoreOperation_ != nullptr) {
      restoreOperation_->itemsRestored.fetch_add(1);
      restoreOperation_->totalRestoreSize.fetch_add(file.size);
    }
    LogRestoreLine(kRestoreOpTypeFile, destination, file.size, file.size, startTime, "OK", "");
    if (ValidDeviceIdentity(file)) AddRestoreLogRow(backupID, file, destination);
  } catch (ZVException& e) {
    if (e.GetCode() == ZVCode::xOperationAborted) {
      LogRestoreLine(kRestoreOpTypeFile, destination, file.size, 0, startTime, e.GetCodeString().c_str(),
                     e.GetErrorDetails().c_str());
      ZV_RETHROW(e);
    }
    if (!restoreDestination_.TakeRefusal()) RestoreFileFailed(e, destination, file.size, startTime);
  }
}

void BlockBackupManager::ReportRefusedFolders() {
  for (const RestoreDestination::RefusedFolder& refused : restoreDestination_.TakeRefusedFolders()) {
    const ZVException e(ZVCode::xInvalidPath, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xInvalidPath", nullptr,
                        RestoreDestination::RefusalDetails(refused));
    RestoreFileFailed(e, refused.path, 0, refused.time);
  }
}

// --- the files under way ---------------------------------------------------------------------
//
// The worker reads the database, makes the folders, downloads the chunks and
// hands each file over; a writer thread decodes and checks its blocks,
// writes it and names it (or leaves an equal file alone); the worker takes
// the files back in the order it handed them over and logs and counts them
// as before, so the log, the counts and the restore log read as a run on
// one thread would leave them. Only hard links and a second write of the
// same path depend on an earlier file: they wait for the files under way.


namespace {

std::vector<int64_t> DistinctChunks(const FileReassemblyInfoList& blocks) {
  std::vector<int64_t> chunks;
  for (const FileReassemblyInfo* block = blocks.GetHead(); block != nullptr; block = block->next) {
    if (std::find(chunks.begin(), chunks.end(), block->chunkid) == chunks.end()) chunks.push_back(block->chunkid);
  }
  return chunks;
}

std::tuple<int64_t, int64_t, int64_t> IdentityOf(const ActiveFile& file) {
  return {file.deviceid, file.devicefileid, file.addedinbackupid};
}

struct ClosesFile {
  int fd;
  ~ClosesFile() { close(fd); }
};

// A whole decimal number as the stored file properties hold them.
bool ParseStoredNumber(const CStr& text, int64_t* value) {
  const char* end = text.c_str() + text.Length();
  const auto [at, error] = std::from_chars(text.c_str(), end, *value);
  return !text.IsEmpty() && error == std::errc() && at == end;
}

// Files handed to the writers and not yet finished, per writer thread; and
// files handed over and not yet taken back, finished or not: enough that a
// large file at the head of the line leaves the other writers work while it
// is written, few enough that the chunks the files behind it keep pinned
// (on disk until they are taken back) stay a bounded part of the cache. A
// file holds a folder descriptor until it is finished.
constexpr size_t kRestoreJobsPerThread = 8;
constexpr size_t kRestoreJobsWaiting = 256;

}  // namespace

bool BlockBackupManager::RestoreJobConflicts(const ActiveFile& file, const std::string& destination) const {
  return writingIdentities_.count(IdentityOf(file)) != 0 || writingDestinations_.count(destination) != 0;
}

void BlockBackupManager::SubmitRestoreJob(std::unique_ptr<RestoreJob> job) {
  const std::string destination(job->destination.c_str(), job->destination.Length());
  if (writingDestinations_.count(destination) != 0) CollectRestoreJobs(true);
  job->chunks = DistinctChunks(job->blocks);
  chunkManager_.PinRestorationChunks(job->chunks);
  if (ValidDeviceIdentity(*job->row)) writingIdentities_.insert(IdentityOf(*job->row));
  writingDestinations_.insert(destination);
  restoreWriters_.Submit(std::move(job));
  CollectRestoreJobs(false);
  // Files finished behind an unfinished one (a large file, one waiting for
  // its chunk) wait to be taken back in order without holding a writer:
  // the writers get new files while fewer than `most` are unfinished, up to
  // kRestoreJobsWaiting handed over in all.
  const size_t most = kRestoreJobsPerThread * static_cast<size_t>(std::max(1, restoreWriters_.Threads()));
  restoreWriters_.WaitForUnfinishedBelow(most);
  CollectRestoreJobs(false);
  while (restoreWriters_.Pending() >= kRestoreJobsWaiting) {
    std::unique_ptr<RestoreWriters::Job> done = restoreWriters_.TakeFinished(true);
    FinishRestoreJob(static_cast<RestoreJob&>(*done));
  }
}

void BlockBackupManager::CollectRestoreJobs(bool all) {
  while (std::unique_ptr<RestoreWriters::Job> done = restoreWriters_.TakeFinished(all)) {
    FinishRestoreJob(static_cast<RestoreJob&>(*done));
  }
}

void BlockBackupManager::FinishRestoreJob(RestoreJob& job) {
  RestoreDestination::CloseShared(job.folder);
  chunkManager_.UnpinRestorationChunks(job.chunks);
  const ActiveFile& file = *job.row;
  if (ValidDeviceIdentity(file)) writingIdentities_.erase(writingIdentities_.find(IdentityOf(file)));
  writingDestinations_.erase(writingDestinations_.find(std::string(job.destination.c_str(), job.destination.Length())));
  RestoreFileList* list = restoreOperation_ != nullptr ? restoreOperation_->fileList.get() : nullptr;
  if (list != nullptr) list->SetRestoreOptions(restoreOptions_.load());
  if (job.failure != nullptr && job.failure->GetCode() == ZVCode::xOperationAborted) {
    LogRestoreLine(kRestoreOpTypeFile, job.destination, file.size, 0, job.startTime,
                   job.failure->GetCodeString().c_str(), job.failure->GetErrorDetails().c_str());
    ZV_RETHROW(*job.failure);
  }
  ReleaseChunksOf(job.blocks);
  chunkManager_.TrimRestorationChunks();
  if (job.failure != nullptr) {
    RestoreFileFailed(*job.failure, job.destination, file.size, job.startTime);
    return;
  }
  if (job.leftAlone) ZTRACE(4, "Restore: %s already holds the version; left as it is", job.destination.c_str());
  if (restoreOperation_ != nullptr) {
    restoreOperation_->itemsRestored.fetch_add(1);
    restoreOperation_->totalRestoreSize.fetch_add(file.size);
  }
  LogRestoreLine(kRestoreOpTypeFile, job.destination, file.size, file.size, job.startTime, "OK", "");
  if (ValidDeviceIdentity(file)) AddRestoreLogRow(job.backupID, file, job.destination);
}

void BlockBackupManager::AbandonRestoreJobs() {
  while (std::unique_ptr<RestoreWriters::Job> done = restoreWriters_.TakeFinished(true)) {
    auto& job = static_cast<RestoreJob&>(*done);
    chunkManager_.UnpinRestorationChunks(job.chunks);
  }
  writingIdentities_.clear();
  writingDestinations_.clear();
}

void BlockBackupManager::WriteRestoreJob(RestoreJob& job, ChunkRecordCodec& codec) {
  // A finished file waiting to be taken back holds no descriptor.
  struct ClosesFolder {
    RestoreDestination::Folder& folder;
    ~ClosesFolder() { RestoreDestination::CloseShared(folder); }
  } closer{job.folder};
  RestoreReadCursor cursor;
  RestoreDestination::NewFile target;
  try {
    if (MatchesRestoredVersion(job, cursor, codec)) {
      job.leftAlone = true;
      return;
    }
    target = restoreDestination_.CreateFile(job.folder, job.name);
    RestoreFileFromChunks(*job.row, target.fd, job.destination, job.blocks, cursor, &codec);
    restoreDestination_.Publish(job.folder, target, job.name, job.destinationFolder);
  } catch (ZVException& e) {
    restoreDestination_.Discard(job.folder, target);
    job.failure = std::make_unique<ZVException>(e);
  } catch (std::exception& e) {
    restoreDestination_.Discard(job.folder, target);
    job.failure = std::make_unique<ZVException>(ZVCode::xAssertFailed, __FILE__, __LINE__, ZV_FUNCTION_NAME,
                                                "xAssertFailed", nullptr, CStr(e.what()));
  }
}

bool BlockBackupManager::MatchesRestoredVersion(RestoreJob& job, RestoreReadCursor& cursor, ChunkRecordCodec& codec) {
  const ActiveFile& file = *job.row;
  // Only a regular file is opened (a device or a pipe is never read), and
  // only the one looked at. A file with another name too (a hard link) is
  // never left alone: its owner, mode and times would be set for every name
  // it has, in the destination or outside it; replaced, the name becomes a
  // file of its own.
  // The name's status first (an empty destination ends here), then the
  // stored modification time: a file that differs is neither opened nor
  // read.
  struct stat status;
  if (fstatat(job.folder.fd, job.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  const auto storedNumber = [&file](const char* name, int64_t* value) {
    const char* text = file.metadata.GetAttribute(name);
    return text != nullptr && ParseStoredNumber(CStr(text), value);
  };
  const auto sameFile = [&](const struct stat& seen) {
    return S_ISREG(seen.st_mode) && seen.st_nlink == 1 && seen.st_size == file.size - file.dataoffset &&
           seen.st_mtim.tv_sec == seconds && seen.st_mtim.tv_nsec == nanoseconds;
  };
  if (!storedNumber("mtime", &seconds) || !storedNumber("mtimens", &nanoseconds) || !sameFile(status)) return false;
  const int fd = openat(job.folder.fd, job.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const ClosesFile closer{fd};
  const dev_t device = status.st_dev;
  const ino_t inode = status.st_ino;
  if (fstat(fd, &status) != 0 || status.st_dev != device || status.st_ino != inode || !sameFile(status)) return false;
  std::atomic<int64_t> compared{0};
  cursor.Reset(&chunkManager_, &file, &job.blocks, restoreOperation_ != nullptr ? &restoreOperation_->cancelled : nullptr,
               &compared, &codec);
  int32_t type = 0;
  int64_t extra = 0;
  cursor.ReadStreamHeader(&type, &extra);
  if (extra != 0) return false;  // extended attributes and the like are written, not compared
  const std::unique_ptr<char[]> stored(new char[kBackupBufferSize]);
  const std::unique_ptr<char[]> present(new char[kBackupBufferSize]);
  bool same = true;
  int64_t at = 0;
  for (int32_t n; same && (n = cursor.ReadFileData(stored.get(), kBackupBufferSize)) > 0; at += n) {
    same = pread(fd, present.get(), static_cast<size_t>(n), at) == n && memcmp(stored.get(), present.get(), n) == 0;
  }
  // Bytes compared count as progress only when they need not be written too.
  if (!same) return false;
  if (restoreOperation_ != nullptr) restoreOperation_->restoredBytes.fetch_add(compared.load());
  const uint32_t options = static_cast<uint32_t>(restoreOptions_.load());
  FileSnapshotManager::RestoreFileAttributes(job.destination.c_str(), fd, &cursor, options, &status);
  return true;
}

void BlockBackupManager::FetchBlocksOfFile(const ActiveFile& file, FileReassemblyInfoList& blocks) {
  backupDB_.GetReassemblyInfoForFileID(file.fileid, blocks);
  for (const FileReassemblyInfo* block = blocks.GetHead(); block != nullptr; block = block->next) {
    chunkManager_.EnsureDownloadedChunk(block->chunkid);
  }
  if (restoreOperation_ != nullptr) {
    // Chunks downloaded ahead count with the file that takes them.
    const int64_t downloaded = chunkManager_.TakeDownloadedBytes();
    restoreOperation_->restoredBytes.fetch_add(downloaded);
    restoreOperation_->bytesTotal.fetch_add(downloaded - file.size);
  }
}

void BlockBackupManager::AddRestoreLogRow(int64_t backupID, const ActiveFile& file, const CStr& destination) {
  if (!restoreLogOpen_) {
    backupDB_.BeginTransaction();
    restoreLogOpen_ = true;
  }
  backupDB_.AddRestoreLogEntry(backupID, file.deviceid, file.devicefileid, file.addedinbackupid, file.directoryid,
                               file.filename, destination);
  if (++restoreLogRows_ >= kRestoreLogRowsPerTransaction) CommitRestoreLog();
}

void BlockBackupManager::CommitRestoreLog() {
  if (!restoreLogOpen_) return;
  restoreLogOpen_ = false;
  restoreLogRows_ = 0;
  backupDB_.CommitTransaction();
}

void BlockBackupManager::ReleaseChunksOf(const FileReassemblyInfoList& blocks) {
  std::vector<int64_t> chunks;
  for (const FileReassemblyInfo* block = blocks.GetHead(); block != nullptr; block = block->next) {
    if (std::find(chunks.begin(), chunks.end(), block->chunkid) == chunks.end()) chunks.push_back(block->chunkid);
  }
  chunkManager_.ReleaseRestorationUses(chunks);
}

void BlockBackupManager::PlanRestoreReads(int64_t backupID, const CStr& remoteFolder) {
  std::vector<int64_t> order;
  std::unordered_map<int64_t, int32_t> uses;
  const int64_t directoryID = backupDB_.GetDirectoryID(remoteFolder, false);
  if (directoryID >= 0) CollectRestoreReads(backupID, directoryID, remoteFolder, 0, order, uses);
  chunkManager_.PlanRestoration(order, std::move(uses), kRestoreDownloadThreads);
}

void BlockBackupManager::CollectRestoreReads(int64_t backupID, int64_t directoryID, const CStr& currentRemotePath,
                                             int32_t depth, std::vector<int64_t>& order,
                                             std::unordered_map<int64_t, int32_t>& uses) {
  // The walk of RestoreOneDirectory; what it refuses is left out here.
  if (depth >= kMaxRestoreDepth) return;
  std::vector<std::pair<int64_t, int64_t>> fileChunks;
  backupDB_.ChunksOfDirectoryInBackup(backupID, directoryID, fileChunks);
  std::vector<int64_t> ofFile;
  for (size_t i = 0; i < fileChunks.size(); ++i) {
    const int64_t chunk = fileChunks[i].second;
    if (std::find(ofFile.begin(), ofFile.end(), chunk) == ofFile.end()) ofFile.push_back(chunk);
    if (i + 1 < fileChunks.size() && fileChunks[i + 1].first == fileChunks[i].first) continue;
    for (int64_t id : ofFile) {
      if (uses[id]++ == 0) order.push_back(id);
    }
    ofFile.clear();
  }
  BackupDirectoryInfoList subfolders;
  backupDB_.SubdirInfoForDirectoryID(directoryID, subfolders);
  for (const BackupDirectory* sub = subfolders.GetHead(); sub != nullptr; sub = sub->next) {
    const bool below = StartsWith(sub->path, currentRemotePath) && sub->path.Length() > currentRemotePath.Length() &&
                       (currentRemotePath.EndsWith('/') || sub->path.c_str()[currentRemotePath.Length()] == '/');
    if (below && sub->directoryid != directoryID) {
      CollectRestoreReads(backupID, sub->directoryid, sub->path, depth + 1, order, uses);
    }
  }
}

void BlockBackupManager::ApplyFolderMetadata() {
  while (!pendingFolders_.empty()) {
    const PendingFolder pending = std::move(pendingFolders_.back());
    pendingFolders_.pop_back();
    if (restoreOperation_ != nullptr && restoreOperation_->cancelled.load()) {
      ZV_THROW(xOperationAborted, "%s", "Restore cancelled");
    }
    const int64_t startTime = time(nullptr);
    try {
      restoreDestination_.SetRoot(pending.root);
      const int fd = restoreDestination_.OpenFolder(pending.components, pending.components.size());
      FileReassemblyInfoList blocks;
      FetchBlocksOfFile(*pending.row, blocks);
      RestoreFileFromChunks(*pending.row, fd, pending.destination, blocks, restoreCursor_, nullptr);
      chunkManager_.TrimRestorationChunks();
    } catch (ZVException& e) {
      if (e.GetCode() == ZVCode::xOperationAborted) ZV_RETHROW(e);
      if (!restoreDestination_.TakeRefusal()) RestoreFileFailed(e, pending.destination, pending.row->size, startTime);
    }
  }
}

void BlockBackupManager::RestoreFileFromChunks(const ActiveFile& file, int fd, const CStr& shownPath,
                                               const FileReassemblyInfoList& blocks, RestoreReadCursor& cursor,
                                               ChunkRecordCodec* codec) {
  const bool inRun = restoreOperation_ != nullptr && restoreOperation_->fileList != nullptr;
  const bool isFolder = (file.type & 1) != 0;
  int64_t resume = 0;
  for (int attempt = 0;; ++attempt) {
    const int32_t options = inRun ? restoreOptions_.load() : 0;
    try {
      if (attempt > 0 && !isFolder && (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)) {
        const int err = errno;
        ZV_THROW(xFileWriteFailed, "RestoreFile:BackupWrite failed: %! (%d)", FormatSystemError(err), err);
      }
      cursor.Reset(&chunkManager_, &file, &blocks, restoreOperation_ != nullptr ? &restoreOperation_->cancelled : nullptr,
                   restoreOperation_ != nullptr ? &restoreOperation_->restoredBytes : nullptr, codec);
      if (resume > 0) cursor.Advance(resume, false);
      FileSnapshotManager::RestoreFileToHandle(fd, shownPath.c_str(), &cursor, static_cast<uint32_t>(options));
      return;
    } catch (ZVException& e) {
      const int32_t noMetadata = kRestoreFlagNoSecurity | kRestoreFlagOnlyMainData;
      // Each retry changes something (options set once, a new resume
      // count); the bound keeps a vault that always asks again from
      // looping for ever.
      if (attempt >= 8) ZV_RETHROW(e);
      // The options this attempt had: another writer may have set them since.
      if (e.GetCode() == ZVCode::xInvalidFileData && inRun && (options & noMetadata) != noMetadata) {
        restoreOptions_.fetch_or(noMetadata);
        ZREPORT(3, 1, e,
                "An error was encoutered restoring extended filesystem metadata. Retrying restore without metadata "
                "for \"%s\"",
                shownPath.c_str());
        continue;
      }
      if (e.GetCode() == ZVCode::xExcessRestoreData) {
        resume = atoll(e.GetErrorDetails().c_str());
        continue;
      }
      ZV_RETHROW(e);
    }
  }
}
