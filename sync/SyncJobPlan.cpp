// The plan of a pass: the local scan, the walk of the remote folder in the
// same order, the merge of both and the decision for every path.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "backup/DeletedFileList.h"
#include "backup/RestoreFileList.h"
#include "backup/SimpleBackupSyncUtilities.h"
#include "config/BackupDirectoryConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUnicode.h"
#include "core/platform/ZorvikPathChars.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/ZorvikAPI.h"
#include "sync/ISyncOwner.h"
#include "sync/QueuedSyncOperation.h"
#include "sync/SyncDB.h"
#include "sync/SyncDirectorySearch.h"
#include "sync/SyncJob.h"
#include "sync/SyncSearchData.h"

namespace {

// A remote entry of folder F whose name can be synced: its path is F, "/"
// and one name that is not empty, ".", "..", and holds no control character.
bool IsUsableRemoteEntry(const CStr& folder, const char* path) {
  if (path == nullptr) return false;
  const size_t length = folder.Length();
  if (std::strncmp(path, folder.c_str(), length) != 0 || path[length] != '/') return false;
  const char* name = path + length + 1;
  if (*name == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == '/') return false;
  }
  return true;
}

const GlobalConfig& GlobalSettingsOf(BucketConfig* bucket) {
  if (bucket != nullptr && bucket->globalConfig != nullptr) return *bucket->globalConfig;
  static const GlobalConfig defaults;
  return defaults;
}

const char* StatusName(int32_t status) {
  static const char* const kNames[] = {"resource fork", "unknown", "new", "modified", "existing"};
  return status >= 0 && status <= 4 ? kNames[status] : "unknown";
}

}  // namespace

bool SyncJob::LoadSearchAndDeleteData() {
  searchData_ = std::make_unique<SyncSearchData>(folder_, caseSensitive_, &operation_->aborted);
  SyncDirectorySearch search(folder_, *this);
  search.LoadSyncFileTypes();
  const bool fromRoot = !hasEvent_ || rootLocal_ == localFolder_;
  if (!search.RunSearch(searchData_.get(), true, fromRoot ? nullptr : rootLocal_.c_str(), false) || IsAborted()) {
    return false;
  }
  records_.clear();
  for (BackupFile* record = searchData_->GetFiles().GetHead(); record != nullptr; record = record->next) {
    records_.push_back(record);
  }
  std::stable_sort(records_.begin(), records_.end(), [](const BackupFile* a, const BackupFile* b) {
    return SimpleBackupSyncUtilities::CompareSyncRecords(a, b) < 0;
  });
  // Of two records of one remote path the first goes.
  std::vector<BackupFile*> unique;
  unique.reserve(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    if (i + 1 < records_.size() && std::strcmp(records_[i]->remotePath, records_[i + 1]->remotePath) == 0 &&
        std::strcmp(records_[i]->filename, records_[i + 1]->filename) == 0) {
      continue;
    }
    unique.push_back(records_[i]);
  }
  records_.swap(unique);
  cursor_ = 0;
  if (!SearchRemotePathForDirectories()) return false;
  if (!SearchRemotePathForSyncFiles(rootRemote_)) return false;
  for (; cursor_ < records_.size() && !IsAborted(); ++cursor_) {
    ZTRACE(4, "Extra local file (2) - %s/%s", records_[cursor_]->remotePath, records_[cursor_]->filename);
    MarkNewFile(records_[cursor_]);
  }
  return !IsAborted();
}

std::unique_ptr<DirectoryList> SyncJob::GetRemoteDirectory(const CStr& remoteFolder) {
  const int32_t retries = RetryCount();
  for (int32_t attempt = 0;; ++attempt) {
    try {
      bool exists = false;
      return std::unique_ptr<DirectoryList>(disk_->GetDirectoryListing(remoteFolder, &exists));
    } catch (ZVException& e) {
      if (attempt >= retries || e.FindCode(ZVCode::xOperationAborted) != nullptr) ZV_RETHROW(e);
    }
    Sleep(kListingRetryMs);
  }
}

bool SyncJob::SearchRemotePathForDirectories() {
  std::unique_ptr<DirectoryList> listing;
  CStr listed;
  bool haveListing = false;
  while (cursor_ < records_.size() && records_[cursor_]->flag) {
    if (IsAborted()) return false;
    BackupFile* record = records_[cursor_];
    try {
      const CStr remotePath = RemotePathOf(*record);
      const CStr localPath = LocalPathOf(*record);
      DirectoryEntryPtr found;
      if (caseSensitive_) {
        found.reset(disk_->GetDirectoryEntry(remotePath));
      } else {
        if (!haveListing || listed != record->remotePath) {
          listing = GetRemoteDirectory(CStr(record->remotePath));
          listed = record->remotePath;
          haveListing = true;
        }
        for (DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = entry->next) {
          const char* name = entry->GetBaseName();
          if (strcasecmp(name, record->filename) != 0) continue;
          if (std::strcmp(name, record->filename) != 0) {
            ZV_THROW(xLetterCaseConflict,
                     "Could not sync local folder \"%s\" since \"%s\" and \"%s\" differ only by letter case.",
                     record->localPath, record->filename, name);
          }
          found.reset(entry->Clone());
          break;
        }
      }
      if (found != nullptr && found->isDirectory) {
        database_->AddFileOrDirectoryIfMissing(localPath);
      } else if (found != nullptr) {
        RenameRemoteToConflictedPath(remotePath);
        MarkNewFile(record);
      } else {
        MarkNewFile(record);
      }
      ++cursor_;
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  }
  return true;
}

void SyncJob::SkipRecordsOfFailedFolder(const CStr& remoteFolder) {
  const size_t length = remoteFolder.Length();
  while (cursor_ < records_.size()) {
    BackupFile* record = records_[cursor_];
    const bool inside = std::strncmp(record->remotePath, remoteFolder.c_str(), length) == 0 &&
                        (record->remotePath[length] == '\0' || record->remotePath[length] == '/');
    if (!inside || IsAborted()) break;
    record->fileStatus = 4;
    ZTRACE(4, "Sync: Skipping file for failed directory: %s/%s", record->remotePath, record->filename);
    ++cursor_;
  }
  // What is recorded below the folder stays for the pass that can list it.
  try {
    const CStr localPath = remoteFolder == remoteFolder_ ? localFolder_ : LocalPathOfRemote(remoteFolder);
    MarkRow(localPath, true);
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "Sync: Could not keep the records of %s", remoteFolder);
  }
}

void SyncJob::AbortIfCaseSensitiveDuplicates(const CStr& remoteFolder, DirectoryList& listing) {
  if (caseSensitive_) return;
  for (DirectoryEntry* entry = listing.GetHead(); entry != nullptr && entry->next != nullptr; entry = entry->next) {
    DirectoryEntry* following = entry->next;
    if (entry->isDirectory != following->isDirectory || entry->fileName == nullptr ||
        following->fileName == nullptr) {
      continue;
    }
    if (strcasecmp(entry->fileName, following->fileName) == 0) {
      ZV_THROW(xLetterCaseConflict, "Could not sync remote folder \"%s\" since \"%s\" and \"%s\" differ only by letter case.",
               remoteFolder, entry->GetBaseName(), following->GetBaseName());
    }
  }
}

bool SyncJob::SearchRemotePathForSyncFiles(const CStr& remoteFolder) {
  const int length = static_cast<int>(remoteFolder.Length());
  while (cursor_ < records_.size() &&
         SimpleBackupSyncUtilities::dircmpn(remoteFolder.c_str(), records_[cursor_]->remotePath, length) > 0) {
    if (IsAborted()) return false;
    BackupFile* record = records_[cursor_];
    ZTRACE(4, "Sync: Extra local file (0) - %s/%s (%d)", record->remotePath, record->filename,
           SimpleBackupSyncUtilities::dircmpn(remoteFolder.c_str(), record->remotePath, length));
    MarkNewFile(record);
    ++cursor_;
  }
  std::unique_ptr<DirectoryList> listing;
  try {
    listing = GetRemoteDirectory(remoteFolder);
    RemoveIgnoredRemoteEntries(*listing, folder_);
    SimpleBackupSyncUtilities::SortListing(*listing);
    AbortIfCaseSensitiveDuplicates(remoteFolder, *listing);
  } catch (ZVException& e) {
    SkipRecordsOfFailedFolder(remoteFolder);
    if (IsAborted()) return false;
    ZREPORT(3, 2, e, "Sync: Remote directory search failed. Files for this directory will be skipped: %s",
            remoteFolder);
    return true;
  }
  for (DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = entry->next) {
    if (IsAborted()) return false;
    if (!IsUsableRemoteEntry(remoteFolder, entry->fileName)) {
      ZTRACE(3, "Sync: Skipping a remote entry of %s whose name cannot be synced", remoteFolder);
      continue;
    }
    const CStr path(entry->fileName);
    const char* name = entry->GetBaseName();
    if (entry->isDirectory) {
      if (path == remoteFolder_) continue;
      try {
        if (!PlanRemoteFolder(*entry, remoteFolder)) return false;
      } catch (ZVException& e) {
        if (e.GetCode() != ZVCode::xInvalidPath) ZV_RETHROW(e);
        ZTRACE(3, "Sync: Skipping remote folder %s: its local path is not usable", path);
      }
      continue;
    }
    int comparison = 1;
    while (cursor_ < records_.size() && std::strcmp(records_[cursor_]->remotePath, remoteFolder.c_str()) == 0) {
      BackupFile* record = records_[cursor_];
      comparison = CompareNamesNormalized(name, record->filename, true);
      if (comparison <= 0) break;
      bool differsByCase = false;
      if (!caseSensitive_) {
        for (DirectoryEntry* other = listing->GetHead(); other != nullptr; other = other->next) {
          const char* otherName = other->GetBaseName();
          if (strcasecmp(otherName, record->filename) == 0) {
            differsByCase = std::strcmp(otherName, record->filename) != 0;
            break;
          }
        }
      }
      if (differsByCase) {
        const ZVException conflict(ZVCode::xLetterCaseConflict, __FILE__, __LINE__, "SyncJob::SearchRemotePathForSyncFiles",
                                   "xLetterCaseConflict", "%s",
                                   "A local filename differs from a remote file only by letter case, and you are "
                                   "syncing from a case-insensitive drive.");
        ZREPORT(3, 1, conflict, "Sync: Skipping local file \"%s/%s\"", record->localPath, record->filename);
      } else {
        ZTRACE(5, "Sync: Extra local file (1) - %s/%s (%d)", record->remotePath, record->filename, comparison);
        MarkNewFile(record);
      }
      ++cursor_;
      comparison = 1;
    }
    if (comparison == 0) {
      BackupFile* record = records_[cursor_];
      if (std::strcmp(name, record->filename) == 0 || TakeRemoteSpelling(record, name)) {
        SetSyncFileAction(record, *entry);
      } else {
        record->fileStatus = 4;  // left as it is for the next pass
      }
      ++cursor_;
      continue;
    }
    ZTRACE(5, "Sync: Extra remote file - %s", path);
    CStr localPath;
    try {
      localPath = LocalPathOfRemote(path);
    } catch (ZVException& e) {
      ZTRACE(3, "Sync: Skipping remote file %s: its local path is not usable", path);
      continue;
    }
    PlanRemoteOnlyFile(*entry, localPath);
  }
  return true;
}

bool SyncJob::TakeRemoteSpelling(BackupFile* record, const char* remoteName) {
  const CStr from = LocalPathOf(*record);
  CStr to(record->localPath);
  if (!to.EndsWith(kPathSeparator)) to += kPathSeparator;
  to += remoteName;
  if (RenameUTF8(from.c_str(), to.c_str()) != 0) {
    const ZVException failed(ZVCode::xFileWriteFailed, __FILE__, __LINE__, "SyncJob::TakeRemoteSpelling",
                             "xFileWriteFailed", "%s",
                             "A local file and a remote one have names that differ only in Unicode form, and the "
                             "local one could not take the remote spelling.");
    ZREPORT(3, 1, failed, "Sync: Skipping local file \"%s\"", from);
    return false;
  }
  ZTRACE(4, "Sync: %s takes the remote spelling of its name", from);
  respelledNames_.emplace_back(remoteName);
  record->filename = respelledNames_.back().c_str();
  return true;
}

void SyncJob::PlanRemoteOnlyFile(const DirectoryEntry& entry, const CStr& localPath) {
  if (!CheckTrailingWhitespaceOnRestoreFilename(localPath)) return;
  const CStr path(entry.fileName);
  if (!LocalExists(localPath)) {
    const int64_t recorded = RecordedTime(localPath);
    const int64_t remote = entry.GetModifiedTime(entry.modifiedTime);
    const SyncFileLogicAction action = SyncLogic::GetSyncFileLogicAction(Direction(), 0, recorded, remote);
    ZTRACE(5, "Sync: l: %d, d: %d, r: %d/%d, a: %d, %s, SearchRemotePathForSyncFiles", 0, recorded, remote,
           entry.modifiedTime, static_cast<int32_t>(action), localPath);
    if (action == sfilaDeleteRemote) {
      remoteDeletions_->AddFile(path.c_str(), false);
    } else if (action == sfilaDownload) {
      AddDownload(path, localPath, remote, entry.fileSize, false);
    }
    return;
  }
  const CStr actual = GetActualFileNameUTF8(localPath.c_str());
  if (actual != CStr(entry.GetBaseName())) {
    const ZVException conflict(ZVCode::xLetterCaseConflict, __FILE__, __LINE__, "SyncJob::PlanRemoteOnlyFile",
                               "xLetterCaseConflict", "%s",
                               "A remote filename differs from a local file only by letter case, and you are "
                               "syncing to a case-insensitive drive.");
    ZREPORT(3, 1, conflict, "Sync: Skipping remote file \"%s\"", path);
  }
}

bool SyncJob::PlanRemoteFolder(const DirectoryEntry& entry, const CStr& remoteFolder) {
  const CStr path(entry.fileName);
  const CStr localPath = LocalPathOfRemote(path);
  if (!LocalExists(localPath)) {
    SyncDB::FileRow row;
    const bool hasRow = database_->GetSyncDirectoryFile(localPath, row);
    const SyncFolderLogicAction action = SyncLogic::GetSyncFolderLogicAction(Direction(), false, hasRow, true);
    if (action == sfolaDeleteRemote) {
      remoteDeletions_->AddFile(path.c_str(), true);
    } else if (action == sfolaCreateLocal) {
      if (CreateLocalFolder(localPath)) {
        ZTRACE(5, "Creating missing directory on local: %s", localPath);
        for (CStr folder = localPath; folder.Length() > localFolder_.Length();
             folder = StripLastPathComponent(folder, '/')) {
          database_->AddOrUpdateFileOrDirectory(folder, 1, 1);
        }
      } else {
        ZTRACE(3, "Failed to create missing directory on local: %s", localPath);
      }
    }
  } else if (IsLocalFolder(localPath)) {
    if (hasEvent_ && !eventModified_) return true;
  } else {
    GetUnusedConflictedPath(localPath);
    if (cursor_ < records_.size() && std::strcmp(records_[cursor_]->remotePath, remoteFolder.c_str()) == 0 &&
        std::strcmp(records_[cursor_]->filename, entry.GetBaseName()) == 0) {
      ++cursor_;
    }
  }
  return SearchRemotePathForSyncFiles(path);
}

bool SyncJob::CheckTrailingWhitespaceOnRestoreFilename(const CStr& path) {
  if (!path.EndsWith(' ')) return true;
  const ZVException invalid(ZVCode::xInvalidFilename, __FILE__, __LINE__, "SyncJob::CheckTrailingWhitespaceOnRestoreFilename",
                            "xInvalidFilename", "%s",
                            "Filename contains trailing whitespace characters, which are not supported on Windows.");
  ZREPORT(3, 1, invalid, "Sync: Skipping file \"%s\"", path);
  return false;
}

void SyncJob::MarkNewFile(BackupFile* record) {
  const CStr localPath = LocalPathOf(*record);
  const int64_t recorded = RecordedTime(localPath);
  bool deleteLocal;
  bool upload;
  if (record->flag) {
    const SyncFolderLogicAction action =
        SyncLogic::GetSyncFolderLogicAction(Direction(), true, recorded != 0, false);
    deleteLocal = action == sfolaDeleteLocal;
    upload = action == sfolaCreateRemote;
  } else {
    const SyncFileLogicAction action =
        SyncLogic::GetSyncFileLogicAction(Direction(), record->modifiedTime, recorded, 0);
    ZTRACE(5, "Sync: l: %d, d: %d, r: %d/%d, a: %d, %s, MarkNewFile", record->modifiedTime, recorded, 0, 0,
           static_cast<int32_t>(action), localPath);
    deleteLocal = action == sfilaDeleteLocal;
    upload = action == sfilaUpload;
  }
  if (deleteLocal) {
    ZTRACE(5, "Sync: Delete local (remote was deleted since last sync): %s", localPath);
    localDeletions_.push_back(DeleteLocalFileInfo{localPath, record->flag, record->fileSize, record->modifiedTime});
    return;
  }
  if (!SimpleBackupSyncUtilities::CheckHardExclusions(*record, GlobalSettingsOf(owner_->GetBucketConfig()))) return;
  ZV_ASSERT_TEXT(upload,
                 "backupFile->isDirectory ? syncFolderLogicAction == sfolaCreateRemote : syncFileLogicAction == "
                 "sfilaUpload");
  ZTRACE(5, "Sync: Copy to remote: %s", localPath);
  record->workState &= ~kRenameDestination;
  record->fileStatus = 2;
  record->previousSize = 0;
  operation_->progressTotal.fetch_add(record->fileSize);
  if (!record->flag) {
    transfersPlanned_ = true;
    database_->AddOrUpdateFileInProgress(localPath);
  }
}

void SyncJob::SetSyncFileAction(BackupFile* record, const DirectoryEntry& entry) {
  try {
    if (!SimpleBackupSyncUtilities::CheckHardExclusions(*record, GlobalSettingsOf(owner_->GetBucketConfig()))) {
      record->fileStatus = 1;
      return;
    }
    const CStr localPath = LocalPathOf(*record);
    const int64_t local = record->modifiedTime;
    const int64_t remoteTime = entry.GetModifiedTime(entry.modifiedTime);
    // The usual case in one statement: both sides as recorded (L = D = R)
    // decide nothing in every direction, and the row already says so.
    if (local == remoteTime && database_->UpdateJobIdFilesIfRecorded(localPath, local, record->fileSize)) {
      ZTRACE(5, "Sync: l: %d, d: %d, r: %d/%d, a: %d, %s, SetSyncFileAction", local, local, remoteTime,
             entry.modifiedTime, static_cast<int32_t>(sfilaNone), localPath);
      record->fileStatus = 4;
      return;
    }
    SyncDB::FileRow row;
    const bool hasRow = database_->GetSyncDirectoryFile(localPath, row);
    const int64_t recorded = hasRow ? row.lastModified : 0;
    const int64_t remote = remoteTime;
    // A row that already says what is to be written is only marked.
    auto writeRow = [&](int64_t time) {
      if (hasRow && row.lastModified == time && row.fileSize == record->fileSize) {
        database_->UpdateJobIdFiles(localPath);
      } else {
        database_->AddOrUpdateFileOrDirectory(localPath, time, record->fileSize);
      }
    };
    SyncFileLogicAction action = SyncLogic::GetSyncFileLogicAction(Direction(), local, recorded, remote);
    ZTRACE(5, "Sync: l: %d, d: %d, r: %d/%d, a: %d, %s, SetSyncFileAction", local, recorded, remote,
           entry.modifiedTime, static_cast<int32_t>(action), localPath);
    if (SyncLogic::MayShortCircuit(action)) {
      action = SyncLogic::ApplyShortCircuit(action, localPath, record->fileSize, CStr(entry.fileName),
                                            entry.fileSize, entry.attributes.GetAttribute("md5"));
    }
    switch (action) {
      case sfilaNone:
      case sfilaShortCircuit:
        record->fileStatus = 4;
        writeRow(remote);
        break;
      case sfilaUpdateDb:
        record->fileStatus = 4;
        writeRow(local);
        break;
      case sfilaDownload:
      case sfilaUpload:
      case sfilaConflict:
        record->workState = (action == sfilaConflict ? kRenameDestination : 0) |
                            (action == sfilaUpload ? 0 : kDownload);
        record->modifiedTime = action == sfilaUpload ? local : remote;
        record->previousSize = entry.fileSize;
        record->fileStatus = 3;
        operation_->progressTotal.fetch_add(record->fileSize);
        transfersPlanned_ = true;
        database_->AddOrUpdateFileInProgress(localPath);
        break;
      default:
        ZV_ASSERT_TEXT(false, "\"Invalid action for two existing files\"");
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void SyncJob::AddDownload(const CStr& remotePath, const CStr& localPath, int64_t time, int64_t size, bool rename) {
  downloads_->AddFile(remotePath.c_str(), localPath.c_str(), false, false, time, true, size, this, rename);
  operation_->progressTotal.fetch_add(size);
  transfersPlanned_ = true;
  database_->AddOrUpdateFileInProgress(localPath);
}

void SyncJob::DumpPlan() {
  if (zorvikDebugLevel.load() < LEVEL_VERBOSE) return;
  ZTRACE(5, "*** S Y N C    P L A N   F O R   F O L D E R ***");
  ZTRACE(5, "%d files/folders considered for upload/backup", static_cast<int32_t>(records_.size()));
  int32_t number = 0;
  for (const BackupFile* record : records_) {
    if (record->fileStatus != 2 && record->fileStatus != 3) continue;
    ZTRACE(5, "%d, %s, %s, %s, %s/%s, %s", ++number, StatusName(record->fileStatus),
           record->flag ? "is dir" : "not dir", (record->workState & kRenameDestination) ? "do rename" : "no rename",
           record->localPath, record->filename, record->remotePath);
  }
  // Downloads of local records join the list only when the uploads run.
  int32_t downloads = downloads_->GetCount();
  for (const BackupFile* record : records_) {
    if (record->fileStatus == 3 && (record->workState & kDownload) != 0) ++downloads;
  }
  ZTRACE(5, "%d files to be downloaded/restored", downloads);
  number = 0;
  for (const RestoreFileInfo* entry = downloads_->GetHead(); entry != nullptr; entry = entry->next) {
    ZTRACE(5, "%d, %s, %s, %s, %s%s, %s", number++, entry->isDir ? "is dir" : "not dir",
           entry->conflictCopy ? "do rename" : "no rename", entry->isLocalRestore ? "local" : "download",
           entry->remotePath, entry->remoteFileName, entry->localPath);
  }
  ZTRACE(5, "%d local files and folders to be deleted", static_cast<int32_t>(localDeletions_.size()));
  number = 0;
  for (const DeleteLocalFileInfo& entry : localDeletions_) {
    ZTRACE(5, "%d, Local %s to be deleted, %s", ++number, entry.isFolder ? "folder" : "file", entry.path);
  }
  ZTRACE(5, "%d remote files and folders to be deleted", remoteDeletions_->GetCount());
  number = 0;
  for (const DeletedFileEntry* entry = remoteDeletions_->GetHead(); entry != nullptr; entry = entry->next) {
    ZTRACE(5, "%d, Remote %s to be deleted, %s", ++number, entry->isDir ? "folder" : "file", entry->path);
  }
  ZTRACE(5, "*** S Y N C    P L A N   F O R   F O L D E R   E N D ***");
}
