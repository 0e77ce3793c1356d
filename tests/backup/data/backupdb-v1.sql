-- A backup database at schema version 1, with rows for the upgrade tests.
--
-- No file of that version is at hand, so this layout is inferred from what
-- the upgrade steps to versions 2 to 12 change: what they add was missing,
-- what they read or drop was there (for example the lastbackupid column of
-- blocks, which the step to version 6 reads and removes). The tests run this
-- script with SQLite alone to make their version-1 fixture.
PRAGMA user_version = 1;
CREATE TABLE backups (backupid integer PRIMARY KEY AUTOINCREMENT, startdate integer not null, state integer not null);
CREATE TABLE blocks (blockid integer PRIMARY KEY, hash1 integer not null, hash2 integer not null,
  lastbackupid integer not null, size integer not null, chunkid integer not null, chunkoffset integer not null);
CREATE INDEX blocks_hash ON blocks (hash1);
CREATE TABLE directories (directoryid integer PRIMARY KEY, parentdirectoryid integer, path text not null COLLATE BINARY);
CREATE UNIQUE INDEX directories_path ON directories (path);
CREATE TABLE files (fileid integer PRIMARY KEY, directoryid integer not null, filename text not null COLLATE BINARY,
  metadata text COLLATE BINARY, size integer not null, type integer not null, lastmodified integer not null,
  addedinbackupid integer not null, lastbackupid integer not null, backupjobid integer not null,
  deviceid integer not null, devicefileid integer not null, blockdata text);
CREATE INDEX files_directory ON files (directoryid);
CREATE INDEX files_device ON files (deviceid, devicefileid);
CREATE TABLE chunks (chunkid integer PRIMARY KEY, totalsize integer not null, garbagesize integer not null,
  deleteflag integer);
CREATE TABLE fileblocks (fileid integer not null, blockid integer not null, idx integer not null);
CREATE INDEX fileblocks_fileid ON fileblocks (fileid, idx);
CREATE INDEX fileblocks_blockid ON fileblocks (blockid);

-- Version 1 has no cleanup index on backups: every backup's is null after
-- the step to version 2.
INSERT INTO backups VALUES (1, 1000000000, 1), (2, 1000604800, 1);
INSERT INTO directories VALUES (0, NULL, ''), (1, 0, '/data');
INSERT INTO chunks VALUES (1, 300, 0, 0);
-- Blocks named by lastbackupid: an existing backup, "current", a missing one.
INSERT INTO blocks VALUES (1, 11, 12, 1, 100, 1, 0), (2, 21, 22, 2000000000, 100, 1, 100), (3, 31, 32, 7, 100, 1, 200);
-- Versions: current; ended by backup 2; ended by a backup that is gone.
INSERT INTO files VALUES
  (1, 1, 'current.txt', NULL, 10, 0, 999999000, 1, 2000000000, 1, 5, 1, NULL),
  (2, 1, 'ended.txt', NULL, 10, 0, 999999000, 1, 1, 1, 5, 2, NULL),
  (3, 1, 'orphan.txt', NULL, 10, 0, 999999000, 1, 5, 1, 5, 3, NULL);
INSERT INTO fileblocks VALUES (1, 1, 0), (2, 2, 0), (3, 3, 0);
