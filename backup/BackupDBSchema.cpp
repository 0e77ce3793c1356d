// The backup database's schema scripts.
#include "backup/BackupDBSchema.h"

namespace {

// Shared by a new file's schema and the step to version 12.
#define ZV_VALIDATION_TABLES                                                                         \
  "CREATE TABLE IF NOT EXISTS validations (validationid integer PRIMARY KEY AUTOINCREMENT, "         \
  "backupjobid integer not null, processed_time integer, processed_jobid integer);"                  \
  "CREATE INDEX IF NOT EXISTS validations_processed ON validations (processed_time);"                \
  "CREATE TABLE IF NOT EXISTS validation_blocks (blockid integer PRIMARY KEY, newblockid integer, "  \
  "validationid integer not null, hash1 integer not null, hash2 integer not null, "                  \
  "cleanupindex integer not null, size integer not null, chunkid integer not null, "                 \
  "chunkoffset integer not null);"                                                                   \
  "CREATE INDEX IF NOT EXISTS validation_blocks_hash ON validation_blocks (hash1, hash2, chunkoffset);" \
  "CREATE INDEX IF NOT EXISTS validation_blocks_chunkid ON validation_blocks (chunkid);"             \
  "CREATE TABLE IF NOT EXISTS validation_chunks (chunkid integer PRIMARY KEY, "                      \
  "validationid integer not null, md5 text, totalsize integer not null, "                            \
  "garbagesize integer not null, deleteflag integer);"                                               \
  "CREATE INDEX IF NOT EXISTS validation_chunks_chunkid ON validation_chunks (chunkid);"             \
  "CREATE TABLE IF NOT EXISTS validation_files (fileid integer PRIMARY KEY, "                        \
  "validationid integer not null, can_restore integer, directoryid integer not null, "               \
  "filename text not null COLLATE BINARY, metadata text COLLATE BINARY, size integer not null, "     \
  "dataoffset integer not null, type integer not null, lastmodified integer not null, "              \
  "addedinbackupid integer not null, lastbackupid integer not null, cleanupindex integer not null, " \
  "backupjobid integer not null, deviceid integer not null, devicefileid integer not null, "         \
  "blockdata text);"                                                                                 \
  "CREATE INDEX IF NOT EXISTS validation_files_directory ON validation_files (directoryid);"         \
  "CREATE INDEX IF NOT EXISTS validation_files_device ON validation_files (deviceid, devicefileid);"  \
  "CREATE INDEX IF NOT EXISTS validation_files_filename ON validation_files (filename);"

// The blocks table of version 6 on; step 6 creates it too.
#define ZV_BLOCKS_TABLE                                                                         \
  "CREATE TABLE IF NOT EXISTS blocks (blockid integer PRIMARY KEY, hash1 integer not null, "    \
  "hash2 integer not null, cleanupindex integer not null, size integer not null, "             \
  "chunkid integer not null, chunkoffset integer not null);"

}  // namespace

namespace BackupDBSchema {

const char* const kConfigure =
    "PRAGMA legacy_file_format = OFF;"
    "PRAGMA page_size = 4096;"
    "PRAGMA cache_size = 4000;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA locking_mode = EXCLUSIVE;"
    "PRAGMA journal_mode = WAL;";

const char* const kCreate =
    "PRAGMA user_version = 12;"
    "CREATE TABLE IF NOT EXISTS backups (backupid integer PRIMARY KEY AUTOINCREMENT, "
    "startdate integer not null, state integer not null, cleanupindex integer null, "
    "backupjobid integer not null);"
    "CREATE INDEX IF NOT EXISTS state_cleanupindex_backupjobid ON backups (state, cleanupindex, backupjobid);"
    ZV_BLOCKS_TABLE
    "CREATE INDEX IF NOT EXISTS blocks_hash ON blocks (hash1, hash2, chunkoffset);"
    "CREATE INDEX IF NOT EXISTS blocks_chunkid ON blocks (chunkid);"
    "CREATE INDEX IF NOT EXISTS blockid ON blocks (blockid);"
    "CREATE TABLE IF NOT EXISTS directories (directoryid integer PRIMARY KEY, parentdirectoryid integer, "
    "path text not null COLLATE BINARY);"
    "CREATE UNIQUE INDEX IF NOT EXISTS directories_path ON directories (path);"
    "CREATE INDEX IF NOT EXISTS directories_parentdirectoryid ON directories (parentdirectoryid);"
    "CREATE TABLE IF NOT EXISTS files (fileid integer PRIMARY KEY, directoryid integer not null, "
    "filename text not null COLLATE BINARY, metadata text COLLATE BINARY, size integer not null, "
    "dataoffset integer not null, type integer not null, lastmodified integer not null, "
    "addedinbackupid integer not null, lastbackupid integer not null, cleanupindex integer not null, "
    "backupjobid integer not null, deviceid integer not null, devicefileid integer not null, blockdata text);"
    "CREATE INDEX IF NOT EXISTS files_directory ON files (directoryid);"
    "CREATE INDEX IF NOT EXISTS files_device ON files (deviceid, devicefileid);"
    "CREATE INDEX IF NOT EXISTS files_filename ON files (filename);"
    "CREATE INDEX IF NOT EXISTS fileid ON files (fileid);"
    "CREATE TABLE IF NOT EXISTS chunks (chunkid integer PRIMARY KEY, md5 text null, totalsize integer not null, "
    "garbagesize integer not null, deleteflag integer);"
    "CREATE TABLE IF NOT EXISTS fileblocks (fileid integer not null, blockid integer not null, "
    "idx integer not null);"
    "CREATE INDEX IF NOT EXISTS fileblocks_fileid ON fileblocks (fileid, idx);"
    "CREATE INDEX IF NOT EXISTS fileblocks_blockid ON fileblocks (blockid);"
    "CREATE TABLE IF NOT EXISTS backupjobs (backupjobid integer PRIMARY KEY AUTOINCREMENT, "
    "backupjobguid text not null, cleanupdays integer not null);"
    "CREATE INDEX IF NOT EXISTS backupjobs_guid ON backupjobs (backupjobguid);"
    "CREATE TABLE IF NOT EXISTS keyvalues (keyvalueid integer PRIMARY KEY, key text not null, "
    "intvalue integer, strvalue text);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keyvalues_key ON keyvalues (key);"
    ZV_VALIDATION_TABLES;

const char* const kCreateSearch =
    "CREATE TABLE IF NOT EXISTS backupsearch.backupfiles (backupfileid integer PRIMARY KEY AUTOINCREMENT, "
    "oldfileid integer, directoryid integer not null, filename text not null COLLATE BINARY, "
    "size integer not null, type integer not null, status integer not null);"
    "CREATE INDEX IF NOT EXISTS backupsearch.directoryid_filename_type ON backupfiles "
    "(directoryid, filename, type, backupfileid);"
    "CREATE TABLE IF NOT EXISTS backupsearch.backupdirectories (directoryid integer PRIMARY KEY, "
    "path text not null COLLATE BINARY, visited integer not null);"
    "CREATE INDEX IF NOT EXISTS backupsearch.directoryid_path ON backupdirectories (directoryid, path);"
    "CREATE TABLE IF NOT EXISTS backupsearch.removechunks (chunkid integer PRIMARY KEY, "
    "garbagesize integer not null, totalsize integer not null);"
    "CREATE INDEX IF NOT EXISTS backupsearch.chunkid_garbagesize ON removechunks (chunkid, garbagesize);"
    "CREATE TABLE IF NOT EXISTS backupsearch.remapping (remappingid integer PRIMARY KEY, "
    "blockid integer not null, blocklen integer not null, oldchunkid integer not null, "
    "oldchunkoffset integer not null, newchunkid integer not null, newchunkoffset integer not null);"
    "CREATE INDEX IF NOT EXISTS backupsearch.blockid_chunk_newchunk_oldchunk ON remapping "
    "(blockid, newchunkid, oldchunkid);"
    "CREATE TABLE IF NOT EXISTS backupsearch.instructions (instructionid integer PRIMARY KEY, "
    "action integer not null, chunkid integer not null, totalsize integer not null, success integer not null);"
    "CREATE INDEX IF NOT EXISTS backupsearch.instructionid_action ON instructions (instructionid, action);"
    "CREATE TABLE IF NOT EXISTS backupsearch.restorelog (restorefrombackupid integer not null, "
    "deviceid integer not null, devicefileid integer not null, backupid integer not null, "
    "directoryid integer not null, filename text not null, restorepath text not null);"
    "CREATE INDEX IF NOT EXISTS backupsearch.restorelog_id ON restorelog "
    "(restorefrombackupid, deviceid, devicefileid, backupid, directoryid);";

const char* const kFastWrites = "PRAGMA synchronous = 0;";
const char* const kNormalWrites = "PRAGMA synchronous = 1;";

const char* MigrationStep(int32_t version) {
  switch (version) {
    case 2:
      return "PRAGMA user_version = 2;"
             "ALTER TABLE backups ADD COLUMN cleanupindex integer null;"
             "ALTER TABLE backups ADD COLUMN backupjobid integer not null default 1;"
             "CREATE TABLE IF NOT EXISTS backupjobs (backupjobid integer PRIMARY KEY AUTOINCREMENT, "
             "backupjobguid text not null);"
             "CREATE INDEX IF NOT EXISTS backupjobs_guid ON backupjobs (backupjobguid);"
             "CREATE INDEX IF NOT EXISTS blocks_chunkid ON blocks (chunkid);";
    case 3:
      return "PRAGMA user_version = 3;"
             "CREATE TABLE IF NOT EXISTS keyvalues (keyvalueid integer PRIMARY KEY, key text not null, "
             "intvalue integer, strvalue text);"
             "CREATE INDEX IF NOT EXISTS keyvalues_key ON keyvalues (key);";
    case 4:
      return "PRAGMA user_version = 4;"
             "ALTER TABLE files ADD COLUMN dataoffset integer null;";
    case 5:
      return "PRAGMA user_version = 5;"
             "DROP INDEX IF EXISTS keyvalues_key;"
             "DELETE FROM keyvalues;"
             "CREATE UNIQUE INDEX IF NOT EXISTS keyvalues_key ON keyvalues (key);";
    case 6:
      // Blocks take the cleanup index of the backup their lastbackupid named;
      // file versions that ended take that of the backup which ended them,
      // or its start plus 31 days when it had none.
      return "CREATE TEMP TABLE blocks_upgrade AS SELECT b.blockid AS blockid, b.hash1 AS hash1, "
             "b.hash2 AS hash2, coalesce((SELECT k.cleanupindex FROM backups k WHERE k.backupid = "
             "b.lastbackupid), 2000000000) AS cleanupindex, b.size AS size, b.chunkid AS chunkid, "
             "b.chunkoffset AS chunkoffset FROM blocks b;"
             "DROP TABLE blocks;"
             ZV_BLOCKS_TABLE
             "CREATE INDEX IF NOT EXISTS blocks_hash ON blocks (hash1);"
             "CREATE INDEX IF NOT EXISTS blocks_chunkid ON blocks (chunkid);"
             "INSERT INTO blocks (blockid, hash1, hash2, cleanupindex, size, chunkid, chunkoffset) "
             "SELECT blockid, hash1, hash2, cleanupindex, size, chunkid, chunkoffset FROM blocks_upgrade;"
             "DROP TABLE blocks_upgrade;"
             "ALTER TABLE files ADD COLUMN cleanupindex integer null;"
             "ALTER TABLE backupjobs ADD COLUMN cleanupdays integer null;"
             "UPDATE backupjobs SET cleanupdays = 31;"
             "UPDATE files SET cleanupindex = 2000000000 WHERE lastbackupid = 2000000000;"
             "UPDATE files SET cleanupindex = (SELECT coalesce(k.cleanupindex, "
             "(k.startdate + 31 * 86400) / 604800) FROM backups k WHERE k.backupid = files.lastbackupid + 1) "
             "WHERE lastbackupid <> 2000000000;"
             "PRAGMA user_version = 6;";
    case 7:
      return "CREATE INDEX IF NOT EXISTS directories_parentdirectoryid ON directories (parentdirectoryid);"
             "PRAGMA user_version = 7;";
    case 8:
      return "CREATE INDEX IF NOT EXISTS blocks_cleanupindex ON blocks (cleanupindex);"
             "CREATE INDEX IF NOT EXISTS chunks_deleteflag ON chunks (deleteflag);"
             "CREATE INDEX IF NOT EXISTS files_filename ON files (filename);"
             "CREATE INDEX IF NOT EXISTS files_cleanupindex ON files (cleanupindex);"
             "CREATE INDEX IF NOT EXISTS files_backupjob ON files (backupjobid);"
             "CREATE INDEX IF NOT EXISTS files_lastbackup ON files (lastbackupid);"
             "PRAGMA user_version = 8;";
    case 9:
      return "DROP INDEX IF EXISTS blocks_cleanupindex;"
             "DROP INDEX IF EXISTS chunks_deleteflag;"
             "DROP INDEX IF EXISTS files_cleanupindex;"
             "DROP INDEX IF EXISTS files_backupjob;"
             "DROP INDEX IF EXISTS files_lastbackup;"
             "PRAGMA user_version = 9;";
    case 10:
      return "ALTER TABLE chunks ADD COLUMN md5 text null;"
             "PRAGMA user_version = 10;";
    case 11:
      return "DROP INDEX IF EXISTS blocks_hash;"
             "CREATE INDEX IF NOT EXISTS blocks_hash ON blocks (hash1, hash2, chunkoffset);"
             "CREATE INDEX IF NOT EXISTS blockid ON blocks (blockid);"
             "CREATE INDEX IF NOT EXISTS fileid ON files (fileid);"
             "CREATE INDEX IF NOT EXISTS state_cleanupindex_backupjobid ON backups (state, cleanupindex, backupjobid);"
             "PRAGMA user_version = 11;";
    case 12:
      return ZV_VALIDATION_TABLES "PRAGMA user_version = 12;";
    default:
      return nullptr;
  }
}

}  // namespace BackupDBSchema
