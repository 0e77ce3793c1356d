// BackupDB: connection settings, schema creation and migration, statement
// registration, and the search database's attach and detach.
#include "backup/BackupDB.h"

#include <cstdlib>

#include "backup/BackupDBSchema.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"

using namespace BackupDBSlot;

namespace {

// Statements compiled at open. Slots of operations not built yet stay empty.
struct SlotText {
  int32_t slot;
  const char* sql;
};

constexpr SlotText kOpenStatements[] = {
    {kHighestBlockID, "SELECT max(blockid) FROM blocks;"},
    {kHighestFileID, "SELECT max(fileid) FROM files;"},
    {kHighestChunkID, "SELECT max(chunkid) FROM chunks;"},
    {kDirectoryIDByPath, "SELECT directoryid FROM directories WHERE path = @path;"},
    {kHighestBackupID, "SELECT max(backupid) FROM backups;"},
    {kInsertDirectory, "INSERT INTO directories (path, parentdirectoryid) VALUES (@path, @parentdirectoryid);"},
    {kInsertRootDirectory, "INSERT INTO directories (directoryid, path, parentdirectoryid) VALUES (0, '', NULL);"},
    {kInsertChunk,
     "INSERT INTO chunks (chunkid, md5, totalsize, garbagesize, deleteflag) "
     "VALUES (@chunkid, @md5, @totalsize, 0, 0);"},
    {kInsertBlock,
     "INSERT INTO blocks (blockid, hash1, hash2, cleanupindex, size, chunkid, chunkoffset) "
     "VALUES (@blockid, @hash1, @hash2, 2000000000, @size, @chunkid, @chunkoffset);"},
    {kInsertFile,
     "INSERT INTO files (fileid, directoryid, filename, metadata, size, dataoffset, type, lastmodified, "
     "addedinbackupid, lastbackupid, cleanupindex, backupjobid, deviceid, devicefileid, blockdata) "
     "VALUES (@fileid, @directoryid, @filename, @metadata, @size, @dataoffset, @type, @lastmodified, "
     "@addedinbackupid, 2000000000, 2000000000, @backupjobid, @deviceid, @devicefileid, @blockdata);"},
    {kInsertFileBlock, "INSERT INTO fileblocks (fileid, blockid, idx) VALUES (@fileid, @blockid, @idx);"},
    {kSetBlockCleanupIndex, "UPDATE blocks SET cleanupindex = @cleanupindex WHERE blockid = @blockid;"},
    {kInsertBackup,
     "INSERT INTO backups (startdate, state, cleanupindex, backupjobid) "
     "VALUES (@startdate, @state, @cleanupindex, @backupjobid);"},
    {kSetBackupState, "UPDATE backups SET state = @state WHERE backupid = @backupid;"},
    {kBlockByHash, "SELECT blockid, cleanupindex FROM blocks WHERE hash1 = @hash1 AND hash2 = @hash2 LIMIT 1;"},
    {kCurrentFilesOfDirectory,
     "SELECT fileid, filename, lastmodified, size, type, backupjobid FROM files "
     "WHERE directoryid = @directoryid AND lastbackupid = 2000000000;"},
    {kAttachSearchDB, "ATTACH DATABASE @path AS backupsearch;"},
    {kDetachSearchDB, "DETACH DATABASE backupsearch;"},
    {kRunningBackup, "SELECT backupid FROM backups WHERE state = 0 ORDER BY backupid LIMIT 1;"},
    {kJobIDByGUID, "SELECT backupjobid FROM backupjobs WHERE backupjobguid = @guid;"},
    {kInsertJob, "INSERT INTO backupjobs (backupjobguid, cleanupdays) VALUES (@guid, @cleanupdays);"},
    {kSetIntKeyValue, "INSERT OR REPLACE INTO keyvalues (key, intvalue) VALUES (@key, @intvalue);"},
    {kGetIntKeyValue, "SELECT intvalue FROM keyvalues WHERE key = @key;"},
    {kAllJobs, "SELECT backupjobid, backupjobguid, cleanupdays FROM backupjobs ORDER BY backupjobid;"},
    {kDeleteJob, "DELETE FROM backupjobs WHERE backupjobid = @backupjobid;"},
    {kSetJobRetention, "UPDATE backupjobs SET cleanupdays = @cleanupdays WHERE backupjobid = @backupjobid;"},
};

// Statements that name search-database tables, compiled after each attach.
constexpr SlotText kSearchStatements[] = {
    {kSeedSearchDirectories,
     "INSERT INTO backupsearch.backupdirectories (directoryid, path, visited) "
     "SELECT directoryid, path, 0 FROM directories WHERE directoryid IN "
     "(SELECT directoryid FROM files WHERE lastbackupid = 2000000000 AND backupjobid = @backupjobid);"},
    {kMarkDirectoryVisitedByID,
     "UPDATE backupsearch.backupdirectories SET visited = 1 WHERE directoryid = @directoryid;"},
    {kInsertVisitedDirectory,
     "INSERT INTO backupsearch.backupdirectories (directoryid, path, visited) VALUES (@directoryid, @path, 1);"},
    {kQueueUnvisitedAsMissing,
     "INSERT INTO backupsearch.backupfiles (oldfileid, directoryid, filename, size, type, status) "
     "SELECT f.fileid, f.directoryid, f.filename, f.size, f.type, 2 FROM files f "
     "JOIN backupsearch.backupdirectories d ON d.directoryid = f.directoryid "
     "WHERE d.visited = 0 AND f.lastbackupid = 2000000000 AND f.backupjobid = @backupjobid ORDER BY f.fileid;"},
    {kQueueSearchFile,
     "INSERT INTO backupsearch.backupfiles (oldfileid, directoryid, filename, size, type, status) "
     "VALUES (@oldfileid, @directoryid, @filename, @size, @type, @status);"},
    {kDeleteQueuedFileByName,
     "DELETE FROM backupsearch.backupfiles WHERE directoryid = @directoryid AND filename = @filename "
     "AND type = @type;"},
    {kDeleteQueuedFileByID, "DELETE FROM backupsearch.backupfiles WHERE backupfileid = @backupfileid;"},
    {kNextQueuedFile,
     "SELECT f.backupfileid, f.oldfileid, f.size, d.path, f.filename, f.type, f.status "
     "FROM backupsearch.backupfiles f JOIN backupsearch.backupdirectories d ON d.directoryid = f.directoryid "
     "WHERE f.backupfileid > @lastbackupfileid AND (f.status & @flags) <> 0 ORDER BY f.backupfileid LIMIT 1;"},
    {kMarkDirectoryVisitedByPath, "UPDATE backupsearch.backupdirectories SET visited = 1 WHERE path = @path;"},
    // Below: paths in [prefix, prefix with its last byte raised), which under
    // the binary collation are exactly the paths that begin with prefix.
    {kMarkSubDirectoriesVisited,
     "UPDATE backupsearch.backupdirectories SET visited = 1 WHERE path >= @prefix AND path < @prefixend;"},
};

}  // namespace

void BackupDB::ConfigureDatabase() {
  try {
    Exec(BackupDBSchema::kConfigure);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::CreateDatabaseTables() {
  try {
    char** table = nullptr;
    int rows = 0;
    int columns = 0;
    GetTable("PRAGMA user_version;", &table, &rows, &columns);
    int64_t version = 0;
    if (rows == 1 && columns == 1 && table[1] != nullptr) version = std::strtoll(table[1], nullptr, 10);
    sqlite3_free_table(table);
    if (version == 0) {
      ExecInTransaction(BackupDBSchema::kCreate);
    } else if (version < 1 || version > kSchemaVersion) {
      ZTRACE(2, "Backup database %! reports schema version %lld; used unchanged", path_, version);
    } else if (version < kSchemaVersion) {
      MigrateFrom(static_cast<int32_t>(version));
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::MigrateFrom(int32_t version) {
  for (int32_t next = version + 1; next <= kSchemaVersion; ++next) {
    ZTRACE(4, "Upgrading backup database %! to version %d", path_, next);
    const bool rebuildsBlocks = next == 6;
    if (rebuildsBlocks) Exec(BackupDBSchema::kFastWrites);
    ExecInTransaction(BackupDBSchema::MigrationStep(next));
    if (rebuildsBlocks) Exec(BackupDBSchema::kNormalWrites);
  }
}

void BackupDB::ExecInTransaction(const char* script) {
  // The prepared transaction statements do not exist yet while the schema is
  // made, so the script is wrapped in plain ones.
  Exec("BEGIN;");
  try {
    Exec(script);
    Exec("COMMIT;");
  } catch (ZVException&) {
    if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    throw;
  }
}

void BackupDB::RegisterSQLStatements() {
  for (const SlotText& statement : kOpenStatements) RegisterStatement(statement.slot, statement.sql);
  // The table reaches its full size now, so an unfilled number is a gap
  // (null statement) rather than an index error.
  RegisterStatement(kSlotCount - 1, "");
}

void BackupDB::RegisterSearchStatements() {
  for (const SlotText& statement : kSearchStatements) RegisterStatement(statement.slot, statement.sql);
}

sqlite3_stmt* BackupDB::Prepared(int32_t slot) {
  sqlite3_stmt* statement = GetStatement(slot);
  if (statement == nullptr) ZV_THROW(xDatabaseFailure, "Statement %d is not compiled", slot);
  return statement;
}

void BackupDB::AttachBackupSearchDB(const CStr& path) {
  ZFastMutexLock hold(*this);
  try {
    CreatePrivateFile(path);  // the run's file names are the owner's business only
    {
      sqlite3_stmt* s = Prepared(kAttachSearchDB);
      SqlStatement statement(s);
      sqlite3_bind_text(s, sqlite3_bind_parameter_index(s, "@path"), path.c_str(), static_cast<int>(path.Length()),
                        SQLITE_TRANSIENT);
      statement.Step();
    }
    ConfigureDatabase();
    Exec(BackupDBSchema::kCreateSearch);
    RegisterSearchStatements();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void BackupDB::DetachBackupSearchDB() {
  ZFastMutexLock hold(*this);
  try {
    SqlStatement statement(Prepared(kDetachSearchDB));
    statement.Step();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}
