// BackupDB: connection settings, schema creation and migration, statement
// registration, and the search database's attach and detach.
#include "backup/BackupDB.h"

#include <cstdlib>

#include "backup/BackupDBSchema.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"

using namespace BackupDBSlot;

namespace {

// The columns a version is read back from (BackupDB::ReadVersion).
#define VERSION_COLUMNS                                                                                  \
  "fileid, directoryid, filename, metadata, size, dataoffset, type, lastmodified, addedinbackupid, " \
  "backupjobid, deviceid, devicefileid, blockdata"

// Statements compiled at open. Slots 10, 11 and 32 have no operation and stay
// empty.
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

    // Ending versions, aborted backups, removed jobs and retention changes.
    {kSetFileLastBackup,
     "UPDATE files SET lastbackupid = @lastbackupid, cleanupindex = @cleanupindex WHERE fileid = @fileid;"},
    {kCreateTempBlocks, "CREATE TEMP TABLE _tempblocks (blockid integer PRIMARY KEY NOT NULL, cleanupindex integer);"},
    {kDropTempBlocks, "DROP TABLE IF EXISTS temp._tempblocks;"},
    {kFreeUnusedBlocks,
     "UPDATE blocks SET cleanupindex = 0 WHERE cleanupindex <> 0 AND NOT EXISTS "
     "(SELECT 1 FROM fileblocks fb WHERE fb.blockid = blocks.blockid);"},
    {kResetAbortedBackupFiles,
     "UPDATE files SET lastbackupid = 0, cleanupindex = 0 WHERE addedinbackupid = @backupid;"},
    {kDeleteBlockListsAddedByBackup,
     "DELETE FROM fileblocks WHERE fileid IN (SELECT fileid FROM files WHERE addedinbackupid = @backupid);"},
    {kDeleteFilesAddedByBackup, "DELETE FROM files WHERE addedinbackupid = @backupid;"},
    {kEndFilesOfRemovedJob,
     "UPDATE files SET lastbackupid = @lastbackupid, cleanupindex = @cleanupindex "
     "WHERE backupjobid = @backupjobid AND lastbackupid = 2000000000;"},
    {kEndFilesOfMissingJobs,
     "UPDATE files SET lastbackupid = @lastbackupid, cleanupindex = @cleanupindex "
     "WHERE cleanupindex = 2000000000 AND backupjobid NOT IN (SELECT backupjobid FROM backupjobs);"},
    {kRecomputeBackupCleanupByDays,
     "UPDATE backups SET cleanupindex = (startdate + @days * 86400 + @offset) / 604800 "
     "WHERE backupjobid = @backupjobid;"},
    // A version's ending backup is the row just above its lastbackupid.
    {kRecomputeFileCleanupByDays,
     "UPDATE files SET cleanupindex = coalesce("
     "(SELECT (b.startdate + @days * 86400 + @offset) / 604800 FROM backups b WHERE b.backupid = files.lastbackupid + 1), "
     "CASE WHEN cleanupindex = 1999999999 THEN @fallback ELSE cleanupindex END) "
     "WHERE backupjobid = @backupjobid AND lastbackupid <> 2000000000;"},
    {kSetJobBackupCleanup, "UPDATE backups SET cleanupindex = 1999999999 WHERE backupjobid = @backupjobid;"},
    {kSetJobEndedFileCleanup,
     "UPDATE files SET cleanupindex = 1999999999 WHERE backupjobid = @backupjobid AND lastbackupid <> 2000000000;"},

    // Expiry.
    {kDeleteExpiredBlockLists,
     "DELETE FROM fileblocks WHERE fileid IN (SELECT fileid FROM files WHERE cleanupindex < @current);"},
    {kDeleteExpiredFiles, "DELETE FROM files WHERE cleanupindex < @current;"},
    {kDeleteExpiredBackups,
     "DELETE FROM backups WHERE cleanupindex < @current AND backupid NOT IN "
     "(SELECT max(b.backupid) FROM backups b JOIN backupjobs j ON j.backupjobid = b.backupjobid "
     "WHERE b.state = 1 GROUP BY b.backupjobid);"},
    // The subqueries see the table as it was before the statement, so one
    // run removes one level of empty leaves.
    {kDeleteUnusedDirectories,
     "DELETE FROM directories WHERE NOT EXISTS (SELECT 1 FROM files f WHERE f.directoryid = directories.directoryid) "
     "AND NOT EXISTS (SELECT 1 FROM directories c WHERE c.parentdirectoryid = directories.directoryid);"},

    // Chunk garbage and flagged chunks.
    {kComputeChunkGarbage,
     "UPDATE chunks SET garbagesize = coalesce((SELECT sum(b.size) FROM blocks b "
     "WHERE b.chunkid = chunks.chunkid AND b.cleanupindex < @current), 0);"},
    {kDeleteBlocksOfFlaggedChunks,
     "DELETE FROM blocks WHERE chunkid IN (SELECT chunkid FROM chunks WHERE deleteflag = 1);"},
    {kDeleteFlaggedChunks, "DELETE FROM chunks WHERE deleteflag = 1;"},
    {kCountFlaggedChunks, "SELECT count(*) FROM chunks WHERE deleteflag = 1;"},
    {kLiveBlocksOfChunk,
     "SELECT blockid, chunkoffset, size, cleanupindex FROM blocks "
     "WHERE chunkid = @chunkid AND cleanupindex >= @current ORDER BY chunkoffset;"},
    {kNextFlaggedChunk,
     "SELECT chunkid FROM chunks WHERE deleteflag = 1 AND chunkid > @lastchunkid ORDER BY chunkid LIMIT 1;"},

    // Browsing, statistics and restore.
    {kFileByPathInBackup,
     "SELECT " VERSION_COLUMNS " FROM files WHERE directoryid = "
     "(SELECT directoryid FROM directories WHERE path = @path) AND filename = @filename "
     "AND addedinbackupid <= @backupid AND lastbackupid >= @backupid ORDER BY fileid DESC LIMIT 1;"},
    // A LEFT JOIN: an entry whose block row is missing must not vanish from
    // the list (the restore refuses it instead of leaving a hole).
    {kBlockLocationsOfFile,
     "SELECT b.chunkid, b.chunkoffset, b.size, fb.blockid, b.hash1, b.hash2 FROM fileblocks fb "
     "LEFT JOIN blocks b ON b.blockid = fb.blockid WHERE fb.fileid = @fileid ORDER BY fb.idx;"},
    {kSubdirectoryPaths, "SELECT path FROM directories WHERE parentdirectoryid = @parentid ORDER BY directoryid;"},
    {kSubdirectoryIDs, "SELECT directoryid FROM directories WHERE parentdirectoryid = @parentid ORDER BY directoryid;"},
    {kSubdirectoriesWithPath,
     "SELECT directoryid, path FROM directories WHERE parentdirectoryid = @parentid ORDER BY directoryid;"},
    {kFilesOfDirectoryInBackup,
     "SELECT filename, size - ifnull(dataoffset, 0), lastmodified FROM files WHERE directoryid = @directoryid "
     "AND addedinbackupid <= @backupid AND lastbackupid >= @backupid AND (type & 1) = 0 ORDER BY fileid;"},
    {kDirectoryReparsePointsInBackup,
     "SELECT filename, size - ifnull(dataoffset, 0), lastmodified FROM files WHERE directoryid = @directoryid "
     "AND addedinbackupid <= @backupid AND lastbackupid >= @backupid AND type = 3 ORDER BY fileid;"},
    {kDirectoryCountAndSizeInBackup,
     "SELECT count(*), ifnull(sum(size - ifnull(dataoffset, 0)), 0) FROM files WHERE directoryid = @directoryid "
     "AND addedinbackupid <= @backupid AND lastbackupid >= @backupid AND (type & 1) = 0;"},
    {kAllVersionsOfDirectoryInBackup,
     "SELECT " VERSION_COLUMNS " FROM files WHERE directoryid = @directoryid "
     "AND addedinbackupid <= @backupid AND lastbackupid >= @backupid ORDER BY fileid;"},
    {kChunksOfDirectoryInBackup,
     "SELECT f.fileid, b.chunkid FROM files f JOIN fileblocks fb ON fb.fileid = f.fileid "
     "JOIN blocks b ON b.blockid = fb.blockid WHERE f.directoryid = @directoryid "
     "AND f.addedinbackupid <= @backupid AND f.lastbackupid >= @backupid AND (f.type & 1) = 0 "
     "ORDER BY f.fileid, fb.idx;"},
    {kCompletedBackups, "SELECT backupid, startdate FROM backups WHERE state = 1 ORDER BY startdate DESC, backupid DESC;"},
    {kQuickCheck, "PRAGMA quick_check;"},
    {kFileCountByCleanupIndex, "SELECT cleanupindex, count(*), sum(size) FROM files GROUP BY cleanupindex;"},
    {kBlockCountByCleanupIndex, "SELECT cleanupindex, count(*), sum(size) FROM blocks GROUP BY cleanupindex;"},
    {kChunkSizes, "SELECT ifnull(sum(totalsize), 0), ifnull(sum(garbagesize), 0) FROM chunks;"},
    {kBackupCount, "SELECT count(*) FROM (SELECT 1 FROM backups LIMIT 1);"},
    {kFileCount, "SELECT count(*) FROM (SELECT 1 FROM files LIMIT 1);"},

    // Chunk validation.
    {kValidationCount, "SELECT count(*) FROM (SELECT 1 FROM validations LIMIT 1);"},
    {kPendingValidationCount,
     "SELECT count(*) FROM (SELECT 1 FROM validations WHERE processed_time IS NULL LIMIT 1);"},
    {kInsertValidation, "INSERT INTO validations (backupjobid) VALUES (@backupid);"},
    {kMarkValidationProcessed,
     "UPDATE validations SET processed_time = @processedtime, processed_jobid = @processedjobid "
     "WHERE validationid = @validationid;"},
    {kPendingValidationIDs, "SELECT validationid FROM validations WHERE processed_time IS NULL;"},
    {kProcessedValidationIDs, "SELECT validationid FROM validations WHERE processed_time IS NOT NULL;"},
    // Copies name their columns: a migrated file orders them differently.
    {kCopyChunkBlocksToValidation,
     "INSERT INTO validation_blocks (blockid, newblockid, validationid, hash1, hash2, cleanupindex, size, chunkid, "
     "chunkoffset) SELECT blockid, NULL, @validationid, hash1, hash2, cleanupindex, size, chunkid, chunkoffset "
     "FROM blocks WHERE chunkid = @chunkid;"},
    {kChunksWithoutDigest, "SELECT chunkid FROM chunks WHERE md5 IS NULL;"},
    {kCopyChunkToValidation,
     "INSERT INTO validation_chunks (chunkid, validationid, md5, totalsize, garbagesize, deleteflag) "
     "SELECT chunkid, @validationid, md5, totalsize, garbagesize, deleteflag FROM chunks WHERE chunkid = @chunkid;"},
    {kDeleteValidationChunks,
     "DELETE FROM chunks WHERE chunkid IN (SELECT chunkid FROM validation_chunks WHERE validationid = @validationid);"},
    {kBlocksOfValidation, "SELECT blockid FROM validation_blocks WHERE validationid = @validationid;"},
    {kFilesUsingBlock, "SELECT fileid FROM fileblocks WHERE blockid = @blockid;"},
    // A version that an earlier validation kept a copy of moves to this one,
    // so that a second loss never blocks the validation.
    {kCopyFileToValidation,
     "INSERT OR REPLACE INTO validation_files (fileid, validationid, can_restore, directoryid, filename, metadata, "
     "size, dataoffset, type, lastmodified, addedinbackupid, lastbackupid, cleanupindex, backupjobid, deviceid, "
     "devicefileid, blockdata) SELECT fileid, @validationid, 1, directoryid, filename, metadata, size, dataoffset, "
     "type, lastmodified, addedinbackupid, lastbackupid, cleanupindex, backupjobid, deviceid, devicefileid, "
     "blockdata FROM files WHERE fileid = @fileid;"},
    {kClearValidationBlockDigests,
     "UPDATE blocks SET hash1 = 0, hash2 = 0 "
     "WHERE blockid IN (SELECT blockid FROM validation_blocks WHERE validationid = @validationid);"},
    {kNamesOfValidationFiles,
     "SELECT DISTINCT filename, directoryid FROM files "
     "WHERE filename IN (SELECT filename FROM validation_files WHERE validationid = @validationid);"},
    {kAgeNewestVersionOfName,
     "UPDATE files SET lastmodified = lastmodified - 10 WHERE fileid = "
     "(SELECT max(fileid) FROM files WHERE filename = @filename AND directoryid = @directoryid);"},
    // One replacement per lost block: the lowest id of the blocks with the
    // lost block's digest and size.
    {kReplacementBlocks,
     "SELECT min(b.blockid), v.blockid FROM validation_blocks v JOIN blocks b "
     "ON b.hash1 = v.hash1 AND b.hash2 = v.hash2 AND b.size = v.size "
     "WHERE v.validationid = @validationid AND b.blockid <> v.blockid AND (v.hash1 <> 0 OR v.hash2 <> 0) "
     "GROUP BY v.blockid;"},
    {kRepointBlockListEntries, "UPDATE fileblocks SET blockid = @newblockid WHERE blockid = @oldblockid;"},
    // The replacement now serves older versions too: it must live as long as
    // the longest-kept of them.
    {kRaiseReplacementCleanupIndex,
     "UPDATE blocks SET cleanupindex = (SELECT max(f.cleanupindex) FROM fileblocks fb JOIN files f "
     "ON f.fileid = fb.fileid WHERE fb.blockid = blocks.blockid) WHERE blockid = @newblockid AND cleanupindex < "
     "(SELECT max(f.cleanupindex) FROM fileblocks fb JOIN files f ON f.fileid = fb.fileid "
     "WHERE fb.blockid = blocks.blockid);"},
    {kRecordReplacement, "UPDATE validation_blocks SET newblockid = @newblockid WHERE blockid = @oldblockid;"},
    {kUnreplacedFilesWithPath,
     "SELECT f.fileid, d.path, f.filename, f.lastmodified FROM files f "
     "JOIN directories d ON d.directoryid = f.directoryid "
     "WHERE f.fileid IN (SELECT fileid FROM validation_files) AND EXISTS (SELECT 1 FROM fileblocks fb "
     "JOIN validation_blocks vb ON vb.blockid = fb.blockid WHERE fb.fileid = f.fileid "
     "AND vb.validationid = @validationid AND vb.newblockid IS NULL) ORDER BY f.fileid;"},
    {kDeleteValidationBlocks, "DELETE FROM validation_blocks WHERE validationid = @validationid;"},
    {kDeleteValidationChunkRows, "DELETE FROM validation_chunks WHERE validationid = @validationid;"},
    {kDeleteValidationFiles, "DELETE FROM validation_files WHERE validationid = @validationid;"},
    {kDeleteValidation, "DELETE FROM validations WHERE validationid = @validationid;"},
    {kMarkValidationFileUnrestorable, "UPDATE validation_files SET can_restore = 0 WHERE fileid = @fileid;"},
    {kCountRestorableValidationFiles,
     "SELECT count(*) FROM validation_files WHERE validationid = @validationid AND can_restore = 1;"},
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

    // Repacking plan and its apply.
    {kChooseChunksToRepack,
     "INSERT INTO backupsearch.removechunks (chunkid, garbagesize, totalsize) "
     "SELECT chunkid, garbagesize, totalsize FROM chunks WHERE totalsize > 0 AND garbagesize * 100 / totalsize >= 25;"},
    {kNextChunkToRepack,
     "SELECT chunkid FROM backupsearch.removechunks WHERE chunkid > @lastchunkid AND garbagesize < totalsize "
     "ORDER BY chunkid LIMIT 1;"},
    {kInsertBlockMove,
     "INSERT INTO backupsearch.remapping (blockid, blocklen, oldchunkid, oldchunkoffset, newchunkid, newchunkoffset) "
     "VALUES (@blockid, @blocklen, @oldchunkid, @oldchunkoffset, @newchunkid, @newchunkoffset);"},
    {kInsertInstruction,
     "INSERT INTO backupsearch.instructions (action, chunkid, totalsize, success) "
     "VALUES (@action, @chunkid, @totalsize, 0);"},
    {kSetInstructionSuccess, "UPDATE backupsearch.instructions SET success = @success WHERE chunkid = @chunkid;"},
    {kNextInstruction,
     "SELECT instructionid, action, chunkid FROM backupsearch.instructions WHERE instructionid > @lastinstructionid "
     "ORDER BY instructionid LIMIT 1;"},
    {kBlockMovesOutOfChunk,
     "SELECT oldchunkoffset, blocklen, newchunkid FROM backupsearch.remapping WHERE oldchunkid = @chunkid "
     "ORDER BY oldchunkoffset;"},
    {kConfirmRepackedChunks,
     "UPDATE backupsearch.instructions SET success = 0 WHERE action = 1 AND success <> 0 AND EXISTS "
     "(SELECT 1 FROM backupsearch.remapping r WHERE r.oldchunkid = instructions.chunkid AND NOT EXISTS "
     "(SELECT 1 FROM backupsearch.instructions u WHERE u.action = 2 AND u.chunkid = r.newchunkid "
     "AND u.success = 1));"},
    {kInsertRepackedChunks,
     "INSERT INTO chunks (chunkid, md5, totalsize, garbagesize, deleteflag) "
     "SELECT chunkid, NULL, totalsize, 0, 0 FROM backupsearch.instructions WHERE action = 2 AND success = 1;"},
    {kDropMovesOutOfFailedChunks,
     "DELETE FROM backupsearch.remapping WHERE oldchunkid IN "
     "(SELECT chunkid FROM backupsearch.instructions WHERE success = 0);"},
    {kApplyBlockMoves,
     "UPDATE blocks SET chunkid = r.newchunkid, chunkoffset = r.newchunkoffset FROM backupsearch.remapping r "
     "WHERE blocks.blockid = r.blockid AND blocks.chunkid = r.oldchunkid;"},
    // Repacked chunks, and chunks that hold nothing live (never repacked).
    {kFlagRepackedChunks,
     "UPDATE chunks SET deleteflag = 1 WHERE chunkid IN (SELECT r.chunkid FROM backupsearch.removechunks r "
     "WHERE r.garbagesize >= r.totalsize OR EXISTS (SELECT 1 FROM backupsearch.instructions i "
     "WHERE i.chunkid = r.chunkid AND i.success = 1));"},
    {kInsertRestoreLog,
     "INSERT INTO backupsearch.restorelog (restorefrombackupid, deviceid, devicefileid, backupid, directoryid, "
     "filename, restorepath) VALUES (@restorefrombackupid, @deviceid, @devicefileid, @backupid, @directoryid, "
     "@filename, @restorepath);"},
    {kEarlierRestorePath,
     "SELECT restorepath FROM backupsearch.restorelog WHERE restorefrombackupid = @restorefrombackupid "
     "AND deviceid = @deviceid AND devicefileid = @devicefileid AND backupid = @backupid "
     "AND (directoryid <> @directoryid OR filename <> @filename) LIMIT 1;"},
};

// Fills of _tempblocks: for every block used by a version of one set, the
// highest cleanup index of all versions that use it. A block is entered when
// that differs from its stored value, or when an earlier fill of the same
// cleanup entered it (its entry must then follow the versions as they are
// now, even back to the stored value).
#define TEMP_BLOCK_FILL(versions)                                                                            \
  "INSERT OR REPLACE INTO temp._tempblocks (blockid, cleanupindex) "                                      \
  "SELECT m.blockid, m.cleanupindex FROM (SELECT fb.blockid AS blockid, max(f.cleanupindex) AS cleanupindex " \
  "FROM fileblocks fb JOIN files f ON f.fileid = fb.fileid WHERE fb.blockid IN (SELECT sfb.blockid "      \
  "FROM files sf JOIN fileblocks sfb ON sfb.fileid = sf.fileid WHERE " versions ") GROUP BY fb.blockid) m " \
  "JOIN blocks b ON b.blockid = m.blockid WHERE b.cleanupindex IS NOT m.cleanupindex "                     \
  "OR EXISTS (SELECT 1 FROM temp._tempblocks t WHERE t.blockid = m.blockid);"

// Statements that name _tempblocks, compiled after each creation of it.
constexpr SlotText kTempBlockStatements[] = {
    {kCopyTempCleanupIndexes,
     "UPDATE blocks SET cleanupindex = t.cleanupindex FROM temp._tempblocks t "
     "WHERE blocks.blockid = t.blockid AND blocks.cleanupindex IS NOT t.cleanupindex;"},
    {kTempCleanupForBackupFiles, TEMP_BLOCK_FILL("sf.addedinbackupid = @backupid")},
    {kTempCleanupForEndedFiles, TEMP_BLOCK_FILL("sf.lastbackupid = @backupid")},
    {kTempCleanupForJobFiles, TEMP_BLOCK_FILL("sf.backupjobid = @backupjobid")},
    {kTempCleanupForMissingJobFiles, TEMP_BLOCK_FILL("sf.backupjobid NOT IN (SELECT backupjobid FROM backupjobs)")},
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
  // The table reaches its full size first, so an unfilled number is a gap
  // (null statement) rather than an index error.
  RegisterStatement(kSlotCount - 1, "");
  for (const SlotText& statement : kOpenStatements) RegisterStatement(statement.slot, statement.sql);
}

void BackupDB::RegisterSearchStatements() {
  for (const SlotText& statement : kSearchStatements) RegisterStatement(statement.slot, statement.sql);
}

void BackupDB::RegisterTempBlockStatements() {
  for (const SlotText& statement : kTempBlockStatements) RegisterStatement(statement.slot, statement.sql);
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
    // One commit for the whole schema: a sync per table and index made a
    // fresh search database cost a second on a busy disk.
    ExecInTransaction(BackupDBSchema::kCreateSearch);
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
