// BackupDB: ids, directories, blocks, chunks, file versions, backup rows and
// jobs.
#include <algorithm>
#include <ctime>

#include "backup/BackupDB.h"
#include "backup/BackupDBColumns.h"
#include "core/MD5Digest.h"
#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"

using namespace BackupDBSlot;

namespace {

// Unix seconds as the 32-bit value the tables hold.
int32_t Now32() { return static_cast<int32_t>(std::time(nullptr)); }

}  // namespace

void BackupDB::SplitDigest(const unsigned char digest[16], int64_t& hash1, int64_t& hash2) {
  uint64_t high = 0;
  uint64_t low = 0;
  for (int i = 0; i < 8; ++i) {
    high = (high << 8) | digest[i];
    low = (low << 8) | digest[8 + i];
  }
  hash1 = static_cast<int64_t>(high);
  hash2 = static_cast<int64_t>(low);
}

// --- ids ---------------------------------------------------------------------------

int64_t BackupDB::GetNextIDHelper(int32_t slot, int64_t& cache) {
  if (cache != -1) return ++cache;
  SqlStatement statement(Prepared(slot));
  int64_t highest = -1;
  if (statement.Step() && sqlite3_column_type(statement.Get(), 0) != SQLITE_NULL) {
    highest = sqlite3_column_int64(statement.Get(), 0);
  }
  cache = highest != -1 ? highest + 1 : 1;
  return cache;
}

int64_t BackupDB::GetNextChunkID() {
  ZFastMutexLock hold(*this);
  try {
    return GetNextIDHelper(kHighestChunkID, nextChunkID_);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int64_t BackupDB::ReserveChunkIDsThrough(int64_t highest) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kHighestChunkID));
    int64_t used = 0;
    if (statement.Step() && sqlite3_column_type(statement.Get(), 0) != SQLITE_NULL) {
      used = sqlite3_column_int64(statement.Get(), 0);
    }
    // The cache holds the last id handed out.
    nextChunkID_ = std::max({nextChunkID_, used, highest});
    return nextChunkID_ + 1;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int64_t BackupDB::GetNextFileID() {
  ZFastMutexLock hold(*this);
  try {
    return GetNextIDHelper(kHighestFileID, nextFileID_);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int64_t BackupDB::GetNextBlockID() {
  ZFastMutexLock hold(*this);
  try {
    return GetNextIDHelper(kHighestBlockID, nextBlockID_);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int32_t BackupDB::GetLastBackupID() {
  ZFastMutexLock hold(*this);
  try {
    int64_t fresh = -1;
    return static_cast<int32_t>(GetNextIDHelper(kHighestBackupID, fresh) - 1);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- directories -----------------------------------------------------------------------

int64_t BackupDB::GetDirectoryID(const CStr& path, bool create) {
  ZFastMutexLock hold(*this);
  try {
    {
      sqlite3_stmt* s = Prepared(kDirectoryIDByPath);
      SqlStatement statement(s);
      statement.BindText("@path", path);
      if (statement.Step()) return sqlite3_column_int64(s, 0);
    }
    if (!create) return -1;
    if (path.IsEmpty()) {
      SqlStatement statement(Prepared(kInsertRootDirectory));
      statement.Step();
      return 0;
    }
    // "/a/b" has the parent "/a", then "/", then the root "". Every parent is
    // shorter than its child, so the chain ends.
    const int64_t parentID = GetDirectoryID(StripLastPathComponent(path, kPathSeparator), true);
    sqlite3_stmt* s = Prepared(kInsertDirectory);
    SqlStatement statement(s);
    statement.BindText("@path", path);
    statement.BindInt64("@parentdirectoryid", parentID);
    statement.Step();
    return sqlite3_last_insert_rowid(db_);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- blocks, chunks and versions -----------------------------------------------------------

int64_t BackupDB::FindBlockByHash(const unsigned char digest[16], int32_t& cleanupIndex) {
  ZFastMutexLock hold(*this);
  try {
    int64_t hash1 = 0;
    int64_t hash2 = 0;
    SplitDigest(digest, hash1, hash2);
    sqlite3_stmt* s = Prepared(kBlockByHash);
    SqlStatement statement(s);
    statement.BindInt64("@hash1", hash1);
    statement.BindInt64("@hash2", hash2);
    if (!statement.Step()) return -1;
    cleanupIndex = sqlite3_column_int(s, 1);
    return sqlite3_column_int64(s, 0);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::CommitChunk(const ActiveChunk& chunk) {
  ZFastMutexLock hold(*this);
  try {
    BeginTransaction();
    try {
      MD5Digest digest;
      digest.Update(chunk.data.c_str(), chunk.data.Length());
      CStr md5;
      digest.Finish(md5);
      {
        SqlStatement statement(Prepared(kInsertChunk));
        statement.BindInt64("@chunkid", chunk.id);
        statement.BindText("@md5", md5);
        statement.BindInt64("@totalsize", chunk.data.Length());
        statement.Step();
      }
      sqlite3_stmt* s = Prepared(kInsertBlock);
      for (ActiveBlock* block = chunk.blocks.GetHead(); block != nullptr; block = ActiveChunk::BlockList::Next(block)) {
        int64_t hash1 = 0;
        int64_t hash2 = 0;
        SplitDigest(block->digest, hash1, hash2);
        SqlStatement statement(s);
        statement.BindInt64("@blockid", block->blockid);
        statement.BindInt64("@hash1", hash1);
        statement.BindInt64("@hash2", hash2);
        statement.BindInt64("@size", block->size);
        statement.BindInt64("@chunkid", chunk.id);
        statement.BindInt64("@chunkoffset", block->offset);
        statement.Step();
      }
      CommitTransaction();
    } catch (ZVException& e) {
      ZREPORT(3, 2, e, "Failed to commit Chunk in Backup DB");
      RollbackTransaction();
      throw;
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::CommitFile(const ActiveFile& file) {
  ZFastMutexLock hold(*this);
  try {
    BeginTransaction();
    try {
      {
        SqlStatement statement(Prepared(kInsertFile));
        statement.BindInt64("@fileid", file.fileid);
        statement.BindInt64("@directoryid", file.directoryid);
        statement.BindText("@filename", file.filename);
        statement.BindTextOrNull("@metadata", file.metadata);
        statement.BindInt64("@size", file.size);
        statement.BindInt64("@dataoffset", file.dataoffset);
        statement.BindInt64("@type", file.type);
        statement.BindInt64("@lastmodified", static_cast<int32_t>(file.lastmodified));
        statement.BindInt64("@addedinbackupid", file.addedinbackupid);
        statement.BindInt64("@backupjobid", file.backupjobid);
        statement.BindInt64("@deviceid", file.deviceid);
        statement.BindInt64("@devicefileid", file.devicefileid);
        statement.BindTextOrNull("@blockdata", file.blockdata);
        statement.Step();
      }
      sqlite3_stmt* insertBlock = Prepared(kInsertFileBlock);
      sqlite3_stmt* reviveBlock = Prepared(kSetBlockCleanupIndex);
      auto& blocks = const_cast<ActiveFile&>(file).blocks;
      const int32_t count = blocks.GetCount();
      for (int32_t i = 0; i < count; ++i) {
        const uint64_t entry = static_cast<uint64_t>(blocks.GetAt(i));
        const auto blockID = static_cast<int64_t>(entry & ~ActiveFile::kReviveBlockBit);
        {
          SqlStatement statement(insertBlock);
          statement.BindInt64("@fileid", file.fileid);
          statement.BindInt64("@blockid", blockID);
          statement.BindInt64("@idx", i);
          statement.Step();
        }
        if ((entry & ActiveFile::kReviveBlockBit) != 0) {
          SqlStatement statement(reviveBlock);
          statement.BindInt64("@cleanupindex", kCurrent);
          statement.BindInt64("@blockid", blockID);
          statement.Step();
        }
      }
      CommitTransaction();
    } catch (ZVException&) {
      RollbackTransaction();
      throw;
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- backup rows -------------------------------------------------------------------------

int64_t BackupDB::InsertBackupRow(int32_t state, bool hasCleanupIndex, int64_t cleanupIndex, int32_t backupJobID) {
  SqlStatement statement(Prepared(kInsertBackup));
  statement.BindInt64("@startdate", Now32());
  statement.BindInt64("@state", state);
  // Rows of garbage collections and validations get NULL, never a value
  // left bound by an earlier backup: NULL rows are never expired.
  if (hasCleanupIndex) {
    statement.BindInt64("@cleanupindex", cleanupIndex);
  } else {
    statement.BindNull("@cleanupindex");
  }
  statement.BindInt64("@backupjobid", backupJobID);
  statement.Step();
  return sqlite3_last_insert_rowid(db_);
}

int32_t BackupDB::StartNewBackup(int32_t backupJobID, int32_t cleanupIndex) {
  ZFastMutexLock hold(*this);
  try {
    return static_cast<int32_t>(InsertBackupRow(kStateRunning, true, cleanupIndex, backupJobID));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int32_t BackupDB::AddBackupGarbageCollectionEntry() {
  ZFastMutexLock hold(*this);
  try {
    return static_cast<int32_t>(InsertBackupRow(kStateGarbageCollection, false, 0, 0));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int64_t BackupDB::AddChunkValidationEntry() {
  ZFastMutexLock hold(*this);
  try {
    return InsertBackupRow(kStateChunkValidation, false, 0, 0);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::UpdateBackupState(int32_t backupID, int32_t state) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kSetBackupState));
    statement.BindInt64("@state", state);
    statement.BindInt64("@backupid", backupID);
    statement.Step();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool BackupDB::CheckIncompleteBackup(int32_t& backupID) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kRunningBackup));
    if (!statement.Step()) return false;
    backupID = sqlite3_column_int(statement.Get(), 0);
    return true;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- jobs ----------------------------------------------------------------------------------

int32_t BackupDB::GetBackupJobIDFromGUID(const CStr& guid, int32_t cleanupDays) {
  ZFastMutexLock hold(*this);
  try {
    {
      SqlStatement statement(Prepared(kJobIDByGUID));
      statement.BindText("@guid", guid);
      if (statement.Step()) return sqlite3_column_int(statement.Get(), 0);
    }
    SqlStatement statement(Prepared(kInsertJob));
    statement.BindText("@guid", guid);
    statement.BindInt64("@cleanupdays", cleanupDays);
    statement.Step();
    return static_cast<int32_t>(sqlite3_last_insert_rowid(db_));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

std::unique_ptr<BackupJobList> BackupDB::GetBackupJobs() {
  ZFastMutexLock hold(*this);
  try {
    auto jobs = std::make_unique<BackupJobList>();
    sqlite3_stmt* s = Prepared(kAllJobs);
    SqlStatement statement(s);
    while (statement.Step()) {
      auto job = std::make_unique<BackupJob>();
      job->backupjobid = sqlite3_column_int(s, 0);
      job->backupjobguid = ColumnText(s, 1);
      job->cleanupdays = sqlite3_column_int(s, 2);
      jobs->Append(job.release());
    }
    return jobs;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::UpdateBackupJob(int32_t backupJobID, int32_t cleanupDays) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kSetJobRetention));
    statement.BindInt64("@cleanupdays", cleanupDays);
    statement.BindInt64("@backupjobid", backupJobID);
    statement.Step();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::DeleteBackupJob(int32_t backupJobID) {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kDeleteJob));
    statement.BindInt64("@backupjobid", backupJobID);
    statement.Step();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
