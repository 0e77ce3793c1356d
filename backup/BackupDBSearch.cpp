// BackupDB: the backup search's queue and visited directories (search
// database attached), and the vault's integer key values.
#include "backup/BackupDB.h"
#include "backup/BackupDBColumns.h"
#include "core/ZVException.h"
#include "core/platform/ZorvikPathChars.h"

using namespace BackupDBSlot;

void BackupDB::GenerateUnvisitedDirectories(int32_t backupJobID) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kSeedSearchDirectories));
    statement.BindInt64("@backupjobid", backupJobID);
    statement.Step();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::GetBackupDirectoryList(BackupDirectoryList& list, int64_t directoryID) {
  ZFastMutexLock hold(*this);
  try {
    list.Reset();
    sqlite3_stmt* s = Prepared(kCurrentFilesOfDirectory);
    SqlStatement statement(s);
    statement.BindInt64("@directoryid", directoryID);
    while (statement.Step()) {
      BackupDirectoryFile* entry = list.Add(ColumnText(s, 1));
      entry->fileid = sqlite3_column_int64(s, 0);
      entry->lastmodified = sqlite3_column_int(s, 2);
      entry->size = sqlite3_column_int64(s, 3);
      entry->type = sqlite3_column_int(s, 4);
      entry->backupjobid = sqlite3_column_int(s, 5);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::MarkDirectoryVisited(int64_t directoryID, const CStr& path) {
  ZFastMutexLock hold(*this);
  try {
    {
      SqlStatement statement(Prepared(kMarkDirectoryVisitedByID));
      statement.BindInt64("@directoryid", directoryID);
      statement.Step();
    }
    if (sqlite3_changes(db_) != 0) return;
    SqlStatement statement(Prepared(kInsertVisitedDirectory));
    statement.BindInt64("@directoryid", directoryID);
    statement.BindText("@path", path);
    statement.Step();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::MarkDirectoryAndSubDirectoriesVisited(const CStr& path) {
  ZFastMutexLock hold(*this);
  try {
    {
      SqlStatement statement(Prepared(kMarkDirectoryVisitedByPath));
      statement.BindText("@path", path);
      statement.Step();
    }
    // The paths below begin with prefix: path and one separator (the root
    // "/" already ends with it). Under the binary collation they are exactly
    // those from prefix up to, not including, prefix with its last byte
    // raised by one; no wildcard and no case rule takes part.
    CStr prefix = path;
    if (!prefix.EndsWith(kPathSeparator)) prefix.Append(kPathSeparator);
    CStr prefixEnd(prefix.c_str(), prefix.Length() - 1, 0);
    prefixEnd.Append(static_cast<char>(kPathSeparator + 1));
    SqlStatement statement(Prepared(kMarkSubDirectoriesVisited));
    statement.BindText("@prefix", prefix);
    statement.BindText("@prefixend", prefixEnd);
    statement.Step();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::AddBackupSearchFile(int64_t oldFileID, int64_t directoryID, const CStr& filename, int64_t size,
                                   int32_t type, int32_t status) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kQueueSearchFile));
    statement.BindInt64("@oldfileid", oldFileID);
    statement.BindInt64("@directoryid", directoryID);
    statement.BindText("@filename", filename);
    statement.BindInt64("@size", size);
    statement.BindInt64("@type", type);
    statement.BindInt64("@status", status);
    statement.Step();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::DeleteDuplicateBackupSearchFile(int64_t directoryID, const CStr& filename, int32_t type) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kDeleteQueuedFileByName));
    statement.BindInt64("@directoryid", directoryID);
    statement.BindText("@filename", filename);
    statement.BindInt64("@type", type);
    statement.Step();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::InsertMissingFilesFromUnvisited(int32_t backupJobID) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kQueueUnvisitedAsMissing));
    statement.BindInt64("@backupjobid", backupJobID);
    statement.Step();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::GetNextBackupSearchFile(int64_t& lastBackupFileID, int32_t flags, BackupSearchFile& out) {
  ZFastMutexLock hold(*this);
  try {
    sqlite3_stmt* s = Prepared(kNextQueuedFile);
    SqlStatement statement(s);
    statement.BindInt64("@lastbackupfileid", lastBackupFileID);
    statement.BindInt64("@flags", flags);
    if (!statement.Step()) return false;
    lastBackupFileID = sqlite3_column_int64(s, 0);
    out.oldfileid = sqlite3_column_int64(s, 1);
    out.size = sqlite3_column_int64(s, 2);
    out.path = ColumnText(s, 3);
    out.filename = ColumnText(s, 4);
    out.type = sqlite3_column_int(s, 5);
    out.status = sqlite3_column_int(s, 6);
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::DeleteBackupSearchFile(int64_t backupFileID) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kDeleteQueuedFileByID));
    statement.BindInt64("@backupfileid", backupFileID);
    statement.Step();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- key values ------------------------------------------------------------------------------

void BackupDB::SetIntKeyValue(const char* key, int64_t value) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kSetIntKeyValue));
    statement.BindText("@key", CStr(key));
    statement.BindInt64("@intvalue", value);
    statement.Step();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int64_t BackupDB::GetIntKeyValue(const char* key, int64_t defaultValue) {
  ZFastMutexLock hold(*this);
  try {
    sqlite3_stmt* s = Prepared(kGetIntKeyValue);
    SqlStatement statement(s);
    statement.BindText("@key", CStr(key));
    if (!statement.Step() || sqlite3_column_type(s, 0) == SQLITE_NULL) return defaultValue;
    return sqlite3_column_int64(s, 0);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
