// BackupDB: browsing, statistics and restore queries. None of them changes
// the index except the restore log of a running restore.
#include <cstring>

#include "backup/BackupDB.h"
#include "backup/BackupDBColumns.h"
#include "core/ZVException.h"
#include "core/platform/ZorvikPathChars.h"
#include "onlinedisk/DirectoryList.h"

using namespace BackupDBSlot;

namespace {

// The directory path as the directories table holds it. Local paths (empty
// or starting with "/") are stored as GetDirectoryID makes them: "/" is a row
// of its own and no other path ends with "/". Paths written on another system
// use their own separator, and a trailing one is dropped (a lone one means
// that system's root, the empty path).
CStr DirectoryLookupPath(const CStr& path) {
  const size_t length = path.Length();
  if (length == 0) return path;
  if (path[0] == kPathSeparator) {
    if (length > 1 && path.EndsWith(kPathSeparator)) return CStr(path.c_str(), length - 1, 0);
    return path;
  }
  char separator = kPathSeparator;
  if (length > 1 && path[1] == kPathSeparator) {
    separator = kPathSeparator;
  } else if ((length > 1 && path[1] == kDriveColon) ||
             std::memchr(path.c_str(), kForeignPathSeparator, length) != nullptr) {
    separator = kForeignPathSeparator;
  }
  if (!path.EndsWith(separator)) return path;
  if (length < 2) return CStr();
  return CStr(path.c_str(), length - 1, 0);
}

}  // namespace

void BackupDB::ReadVersion(sqlite3_stmt* s, ActiveFile& file) {
  file.fileid = sqlite3_column_int64(s, 0);
  file.directoryid = sqlite3_column_int64(s, 1);
  file.filename = ColumnText(s, 2);
  file.metadata = ColumnText(s, 3);
  file.size = sqlite3_column_int64(s, 4);
  file.dataoffset = sqlite3_column_int64(s, 5);
  file.type = sqlite3_column_int(s, 6);
  file.lastmodified = sqlite3_column_int(s, 7);
  file.addedinbackupid = sqlite3_column_int(s, 8);
  file.backupjobid = sqlite3_column_int(s, 9);
  file.deviceid = sqlite3_column_int64(s, 10);
  file.devicefileid = sqlite3_column_int64(s, 11);
  file.blockdata = ColumnText(s, 12);
}

// --- backups and predicates -----------------------------------------------------------------

std::unique_ptr<BackupInfoList> BackupDB::GetBackupList() {
  ZFastMutexLock hold(*this);
  try {
    auto backups = std::make_unique<BackupInfoList>();  // freed on the way out of a failure
    sqlite3_stmt* s = Prepared(kCompletedBackups);
    SqlStatement statement(s);
    while (statement.Step()) {
      auto* info = new BackupInfo();
      info->backupID = sqlite3_column_int(s, 0);
      info->startTime = sqlite3_column_int(s, 1);
      backups->Append(info);
    }
    return backups;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::HasBackupHistory() {
  ZFastMutexLock hold(*this);
  try {
    return QueryInt(kBackupCount) > 0;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::HasFiles() {
  ZFastMutexLock hold(*this);
  try {
    return QueryInt(kFileCount) > 0;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::QuickCheck(CStr& result) {
  ZFastMutexLock hold(*this);
  try {
    result.Empty();
    SqlStatement statement(Prepared(kQuickCheck));
    if (!statement.Step()) return true;
    result = ColumnText(statement.Get(), 0);
    return result.View() == "ok";
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- directories -------------------------------------------------------------------------------

void BackupDB::GetBackupDirectories(int64_t parentID, DirectoryList& list) {
  ZFastMutexLock hold(*this);
  try {
    sqlite3_stmt* s = Prepared(kSubdirectoryPaths);
    SqlStatement statement(s);
    statement.BindInt64("@parentid", parentID);
    while (statement.Step()) list.AddEntry(ColumnText(s, 0).c_str(), true, 0, 0, 0);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

std::unique_ptr<ZorvikBasicArray<int64_t>> BackupDB::SubDirsForParentID(int64_t parentID) {
  ZFastMutexLock hold(*this);
  try {
    auto ids = std::make_unique<ZorvikBasicArray<int64_t>>(20);
    ids->SetGrowthPercent(50);
    ids->SetDefaultElement(-1);
    sqlite3_stmt* s = Prepared(kSubdirectoryIDs);
    SqlStatement statement(s);
    statement.BindInt64("@parentid", parentID);
    while (statement.Step()) ids->Add(sqlite3_column_int64(s, 0));
    return ids;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::SubdirInfoForDirectoryID(int64_t parentID, BackupDirectoryInfoList& list) {
  ZFastMutexLock hold(*this);
  try {
    sqlite3_stmt* s = Prepared(kSubdirectoriesWithPath);
    SqlStatement statement(s);
    statement.BindInt64("@parentid", parentID);
    while (statement.Step()) {
      auto* directory = new BackupDirectory();
      directory->directoryid = sqlite3_column_int64(s, 0);
      directory->path = ColumnText(s, 1);
      list.Append(directory);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- files of a directory in one backup --------------------------------------------------------------

void BackupDB::GetBackupDirectoryFiles(int64_t directoryID, int64_t backupID, DirectoryList& list) {
  ZFastMutexLock hold(*this);
  try {
    for (int32_t slot : {kFilesOfDirectoryInBackup, kDirectoryReparsePointsInBackup}) {
      sqlite3_stmt* s = Prepared(slot);
      SqlStatement statement(s);
      statement.BindInt64("@directoryid", directoryID);
      statement.BindInt64("@backupid", backupID);
      while (statement.Step()) {
        list.AddEntry(ColumnText(s, 0).c_str(), false, sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2), 0);
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::GetBackupDirectorySize(int64_t directoryID, int64_t backupID, int32_t& count, int64_t& size) {
  ZFastMutexLock hold(*this);
  try {
    count = 0;
    size = 0;
    sqlite3_stmt* s = Prepared(kDirectoryCountAndSizeInBackup);
    SqlStatement statement(s);
    statement.BindInt64("@directoryid", directoryID);
    statement.BindInt64("@backupid", backupID);
    if (statement.Step()) {
      count = sqlite3_column_int(s, 0);
      size = sqlite3_column_int64(s, 1);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::FileInfoForDirectoryID(int64_t backupID, int64_t directoryID, ActiveFileList& list) {
  ZFastMutexLock hold(*this);
  try {
    sqlite3_stmt* s = Prepared(kAllVersionsOfDirectoryInBackup);
    SqlStatement statement(s);
    statement.BindInt64("@directoryid", directoryID);
    statement.BindInt64("@backupid", backupID);
    while (statement.Step()) {
      auto file = std::make_unique<ActiveFile>();
      ReadVersion(s, *file);
      list.Append(file.release());
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::ChunksOfDirectoryInBackup(int64_t backupID, int64_t directoryID,
                                         std::vector<std::pair<int64_t, int64_t>>& fileChunks) {
  ZFastMutexLock hold(*this);
  try {
    fileChunks.clear();
    sqlite3_stmt* s = Prepared(kChunksOfDirectoryInBackup);
    SqlStatement statement(s);
    statement.BindInt64("@directoryid", directoryID);
    statement.BindInt64("@backupid", backupID);
    while (statement.Step()) fileChunks.emplace_back(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::GetFileInfoForPathAndFile(int64_t backupID, const CStr& path, const CStr& filename, ActiveFile& file) {
  ZFastMutexLock hold(*this);
  try {
    sqlite3_stmt* s = Prepared(kFileByPathInBackup);
    SqlStatement statement(s);
    statement.BindText("@path", DirectoryLookupPath(path));
    statement.BindText("@filename", filename);
    statement.BindInt64("@backupid", backupID);
    if (!statement.Step()) return false;
    ReadVersion(s, file);
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- restore ------------------------------------------------------------------------------------------

void BackupDB::GetReassemblyInfoForFileID(int64_t fileID, FileReassemblyInfoList& list) {
  ZFastMutexLock hold(*this);
  try {
    list.RemoveAll();
    sqlite3_stmt* s = Prepared(kBlockLocationsOfFile);
    SqlStatement statement(s);
    statement.BindInt64("@fileid", fileID);
    while (statement.Step()) {
      // A block without a row has no data to restore from: restoring the
      // version around the hole would hand back a corrupt file.
      if (sqlite3_column_type(s, 0) == SQLITE_NULL) {
        const auto blockID = static_cast<long long>(sqlite3_column_int64(s, 3));
        list.RemoveAll();
        ZV_THROW(xDatabaseFailure, "Block %lld of file %lld is not in the backup database", blockID,
                 static_cast<long long>(fileID));
      }
      auto* info = new FileReassemblyInfo();
      info->chunkid = sqlite3_column_int64(s, 0);
      info->chunkoffset = sqlite3_column_int(s, 1);
      info->size = sqlite3_column_int(s, 2);
      info->hash1 = sqlite3_column_int64(s, 4);
      info->hash2 = sqlite3_column_int64(s, 5);
      list.Append(info);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::AddRestoreLogEntry(int64_t restoreFromBackupID, int64_t deviceID, int64_t deviceFileID,
                                  int64_t backupID, int64_t directoryID, const CStr& filename,
                                  const CStr& restorePath) {
  ZFastMutexLock hold(*this);
  try {
    Run(kInsertRestoreLog, [&](SqlStatement& s) {
      s.BindInt64("@restorefrombackupid", restoreFromBackupID);
      s.BindInt64("@deviceid", deviceID);
      s.BindInt64("@devicefileid", deviceFileID);
      s.BindInt64("@backupid", backupID);
      s.BindInt64("@directoryid", directoryID);
      s.BindText("@filename", filename);
      s.BindText("@restorepath", restorePath);
    });
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

CStr& BackupDB::GetRestorePathFromLog(CStr& result, int64_t restoreFromBackupID, int64_t deviceID,
                                      int64_t deviceFileID, int64_t backupID, int64_t directoryID,
                                      const CStr& filename) {
  ZFastMutexLock hold(*this);
  try {
    result.Empty();
    sqlite3_stmt* s = Prepared(kEarlierRestorePath);
    SqlStatement statement(s);
    statement.BindInt64("@restorefrombackupid", restoreFromBackupID);
    statement.BindInt64("@deviceid", deviceID);
    statement.BindInt64("@devicefileid", deviceFileID);
    statement.BindInt64("@backupid", backupID);
    statement.BindInt64("@directoryid", directoryID);
    statement.BindText("@filename", filename);
    if (statement.Step()) result = ColumnText(s, 0);
    return result;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- statistics --------------------------------------------------------------------------------------

void BackupDB::GetBackupStats(BackupStats& stats) {
  ZFastMutexLock hold(*this);
  try {
    stats = BackupStats();
    {
      sqlite3_stmt* s = Prepared(kFileCountByCleanupIndex);
      SqlStatement statement(s);
      while (statement.Step()) {
        const bool isNull = sqlite3_column_type(s, 0) == SQLITE_NULL;
        const int64_t cleanupIndex = sqlite3_column_int64(s, 0);
        const bool current = !isNull && (cleanupIndex == kCurrent || cleanupIndex == kKeepForever);
        (current ? stats.currentBackupFiles : stats.oldBackupFiles) += sqlite3_column_int(s, 1);
        (current ? stats.currentBackupTotalSize : stats.oldBackupTotalSize) += sqlite3_column_int64(s, 2);
      }
    }
    {
      sqlite3_stmt* s = Prepared(kBlockCountByCleanupIndex);
      SqlStatement statement(s);
      while (statement.Step()) {
        const bool current = sqlite3_column_type(s, 0) != SQLITE_NULL && sqlite3_column_int64(s, 0) == kCurrent;
        (current ? stats.currentBackupBlockSize : stats.oldBackupBlockSize) += sqlite3_column_int64(s, 2);
      }
    }
    sqlite3_stmt* s = Prepared(kChunkSizes);
    SqlStatement statement(s);
    if (statement.Step()) stats.garbageSize = sqlite3_column_int64(s, 1);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
