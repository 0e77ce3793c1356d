-- A backup database at schema version 5, with rows for the upgrade tests.
--
-- The layout is the version-1 layout (see backupdb-v1.sql, inferred from the
-- upgrade steps) as the steps to versions 2 to 5 left it: added columns
-- stand last. The tests run this script with SQLite alone to make their
-- version-5 fixture.
PRAGMA user_version = 5;
CREATE TABLE backups (backupid integer PRIMARY KEY AUTOINCREMENT, startdate integer not null, state integer not null,
  cleanupindex integer null, backupjobid integer not null default 1);
CREATE TABLE blocks (blockid integer PRIMARY KEY, hash1 integer not null, hash2 integer not null,
  lastbackupid integer not null, size integer not null, chunkid integer not null, chunkoffset integer not null);
CREATE INDEX blocks_hash ON blocks (hash1);
CREATE INDEX blocks_chunkid ON blocks (chunkid);
CREATE TABLE directories (directoryid integer PRIMARY KEY, parentdirectoryid integer, path text not null COLLATE BINARY);
CREATE UNIQUE INDEX directories_path ON directories (path);
CREATE TABLE files (fileid integer PRIMARY KEY, directoryid integer not null, filename text not null COLLATE BINARY,
  metadata text COLLATE BINARY, size integer not null, type integer not null, lastmodified integer not null,
  addedinbackupid integer not null, lastbackupid integer not null, backupjobid integer not null,
  deviceid integer not null, devicefileid integer not null, blockdata text, dataoffset integer null);
CREATE INDEX files_directory ON files (directoryid);
CREATE INDEX files_device ON files (deviceid, devicefileid);
CREATE TABLE chunks (chunkid integer PRIMARY KEY, totalsize integer not null, garbagesize integer not null,
  deleteflag integer);
CREATE TABLE fileblocks (fileid integer not null, blockid integer not null, idx integer not null);
CREATE INDEX fileblocks_fileid ON fileblocks (fileid, idx);
CREATE INDEX fileblocks_blockid ON fileblocks (blockid);
CREATE TABLE backupjobs (backupjobid integer PRIMARY KEY AUTOINCREMENT, backupjobguid text not null);
CREATE INDEX backupjobs_guid ON backupjobs (backupjobguid);
CREATE TABLE keyvalues (keyvalueid integer PRIMARY KEY, key text not null, intvalue integer, strvalue text);
CREATE UNIQUE INDEX keyvalues_key ON keyvalues (key);

-- Backups: a week number, none (null), kept for ever.
INSERT INTO backups VALUES (1, 1000000000, 1, 1700, 1), (2, 1000604800, 1, NULL, 1), (3, 1001209600, 1, 1999999999, 2);
INSERT INTO backupjobs VALUES (1, 'job-a'), (2, 'job-b');
INSERT INTO keyvalues VALUES (1, 'gcoffset', 12345, NULL);
INSERT INTO directories VALUES (0, NULL, ''), (1, 0, '/data');
INSERT INTO chunks VALUES (1, 400, 0, 0);
-- Blocks named by lastbackupid: backups 1, 2 and 3, and a missing one.
INSERT INTO blocks VALUES (1, 11, 12, 1, 100, 1, 0), (2, 21, 22, 2, 100, 1, 100), (3, 31, 32, 3, 100, 1, 200),
  (4, 41, 42, 9, 100, 1, 300);
-- Versions: current; ended by backups 1, 2 and 3; ended by one that is gone.
INSERT INTO files VALUES
  (1, 1, 'current.txt', NULL, 10, 0, 999999000, 1, 2000000000, 1, 5, 1, NULL, 0),
  (2, 1, 'a.txt', NULL, 10, 0, 999999000, 1, 0, 1, 5, 2, NULL, 0),
  (3, 1, 'b.txt', NULL, 10, 0, 999999000, 1, 1, 1, 5, 3, NULL, 0),
  (4, 1, 'c.txt', NULL, 10, 0, 999999000, 1, 2, 2, 5, 4, NULL, 0),
  (5, 1, 'd.txt', NULL, 10, 0, 999999000, 1, 3, 2, 5, 5, NULL, 0);
INSERT INTO fileblocks VALUES (1, 1, 0), (2, 2, 0), (3, 3, 0), (4, 4, 0);
