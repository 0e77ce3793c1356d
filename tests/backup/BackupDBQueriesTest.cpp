// Answers the backup database gives the browser, the restore and the
// statistics view.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "BackupDBVault.h"
#include "onlinedisk/DirectoryList.h"
#include "support/CaughtException.h"

namespace {

using BackupDBQueriesTest = BackupDBVaultTest;

// "name|size|time" or "name/|..." for a directory, per entry in list order.
std::vector<std::string> Entries(const DirectoryList& list) {
  std::vector<std::string> out;
  for (DirectoryEntry* e = list.GetHead(); e != nullptr; e = DirectoryList::Next(e)) {
    out.push_back(std::string(e->fileName) + (e->isDirectory ? "/" : "") + "|" + std::to_string(e->fileSize) + "|" +
                  std::to_string(e->modifiedTime));
  }
  return out;
}

TEST_F(BackupDBQueriesTest, BackupListHoldsCompletedBackupsNewestFirst) {
  EXPECT_FALSE(db.HasBackupHistory());
  EXPECT_FALSE(db.HasFiles());
  db.Exec("INSERT INTO backups (backupid, startdate, state, cleanupindex, backupjobid) VALUES "
          "(1, 100, 1, 5, 1), (2, 300, 1, 5, 1), (3, 400, 0, 5, 1), (4, 500, 2, 5, 1), (5, 600, 4, NULL, 0), "
          "(6, 700, 8, NULL, 0), (7, 200, 1, 5, 2);");
  std::unique_ptr<BackupInfoList> list = db.GetBackupList();
  std::vector<std::string> got;
  for (BackupInfo* b = list->GetHead(); b != nullptr; b = BackupInfoList::Next(b)) {
    got.push_back(std::to_string(b->backupID) + "@" + std::to_string(b->startTime));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"2@300", "7@200", "1@100"}));
  EXPECT_TRUE(db.HasBackupHistory());
  AddVersion({.fileid = 1});
  EXPECT_TRUE(db.HasFiles());
}

TEST_F(BackupDBQueriesTest, ADirectoryInOneBackupHoldsTheVersionsOfThatBackup) {
  // Backup 4 ended "old" (its lastbackupid is 3) and stored "new".
  AddVersion({.fileid = 1, .name = "old", .added = 1, .last = 3, .cleanup = 2500, .size = 110, .lastmodified = 11});
  AddVersion({.fileid = 2, .name = "new", .added = 4, .size = 220, .dataoffset = 20, .lastmodified = 22});
  AddVersion({.fileid = 3, .name = "always", .added = 1, .size = 330, .lastmodified = 33});
  AddVersion({.fileid = 4, .name = "subdir", .added = 1, .size = 44, .type = 1});
  AddVersion({.fileid = 5, .name = "dirlink", .added = 1, .size = 55, .dataoffset = 5, .type = 3, .lastmodified = 55});
  AddVersion({.fileid = 6, .name = "filelink", .added = 1, .size = 66, .type = 2, .lastmodified = 66});
  const int64_t directory = db.GetDirectoryID(C("/data"), false);

  struct Case {
    int64_t backup;
    std::vector<std::string> files;
    int32_t count;  // directory reparse points are not counted
    int64_t size;
    std::vector<std::string> versions;
  };
  const Case cases[] = {
      {3, {"old|100|11", "always|320|33", "filelink|56|66", "dirlink|50|55"}, 3, 100 + 320 + 56,
       {"old", "always", "subdir", "dirlink", "filelink"}},
      {4, {"new|200|22", "always|320|33", "filelink|56|66", "dirlink|50|55"}, 3, 200 + 320 + 56,
       {"new", "always", "subdir", "dirlink", "filelink"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backup);
    DirectoryList list;
    db.GetBackupDirectoryFiles(directory, c.backup, list);
    EXPECT_EQ(Entries(list), c.files);
    int32_t count = -1;
    int64_t size = -1;
    db.GetBackupDirectorySize(directory, c.backup, count, size);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(size, c.size);
    ActiveFileList versions;
    db.FileInfoForDirectoryID(c.backup, directory, versions);
    std::vector<std::string> names;
    for (ActiveFile* f = versions.GetHead(); f != nullptr; f = ActiveFileList::Next(f)) names.push_back(Str(f->filename));
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = c.versions;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

TEST_F(BackupDBQueriesTest, AVersionIsFoundByPathInEveryFormOfItsDirectory) {
  AddVersion({.fileid = 1, .path = "/data", .name = "a"});
  AddVersion({.fileid = 2, .path = "/", .name = "a"});
  AddVersion({.fileid = 3, .path = "", .name = "a"});  // the root of a vault written elsewhere
  AddVersion({.fileid = 4, .path = "C:\\dir", .name = "a"});
  AddVersion({.fileid = 5, .path = "\\\\server\\share", .name = "a"});
  struct Case {
    const char* path;
    int64_t fileid;  // 0: not found
  };
  const Case cases[] = {
      {"/data", 1},      {"/data/", 1},  {"/data//", 0}, {"/", 2},   {"", 3},
      {"\\", 3},         {"C:\\dir", 4}, {"C:\\dir\\", 4}, {"\\\\server\\share\\", 5}, {"/missing", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ActiveFile file;
    EXPECT_EQ(db.GetFileInfoForPathAndFile(1, C(c.path), C("a"), file), c.fileid != 0);
    if (c.fileid != 0) {
      EXPECT_EQ(file.fileid, c.fileid);
    }
  }
}

TEST_F(BackupDBQueriesTest, AVersionReadBackKeepsItsBytes) {
  AddVersion({.fileid = 9, .name = "n", .added = 2, .job = 3, .size = 90, .dataoffset = 9, .lastmodified = 1234});
  db.Exec("UPDATE files SET metadata = CAST(X'610062' AS TEXT), blockdata = CAST(X'00FF01' AS TEXT), "
          "deviceid = -1, devicefileid = 77 WHERE fileid = 9;");
  ActiveFile file;
  ASSERT_TRUE(db.GetFileInfoForPathAndFile(2, C("/data"), C("n"), file));
  EXPECT_EQ(Str(file.metadata), std::string("a\0b", 3));
  EXPECT_EQ(Str(file.blockdata), std::string("\0\xff\x01", 3));
  EXPECT_EQ(file.directoryid, db.GetDirectoryID(C("/data"), false));
  EXPECT_EQ(file.size, 90);
  EXPECT_EQ(file.dataoffset, 9);
  EXPECT_EQ(file.lastmodified, 1234);
  EXPECT_EQ(file.addedinbackupid, 2);
  EXPECT_EQ(file.backupjobid, 3);
  EXPECT_EQ(file.deviceid, -1);
  EXPECT_EQ(file.devicefileid, 77);
  EXPECT_EQ(file.blocks.GetCount(), 0);
  EXPECT_FALSE(db.GetFileInfoForPathAndFile(1, C("/data"), C("n"), file));  // added after backup 1
}

TEST_F(BackupDBQueriesTest, SubdirectoriesAreListedWithTheirFullPaths) {
  const int64_t data = db.GetDirectoryID(C("/data"), true);
  db.GetDirectoryID(C("/data/b"), true);
  db.GetDirectoryID(C("/data/a"), true);
  db.GetDirectoryID(C("/data/a/deeper"), true);
  DirectoryList list;
  db.GetBackupDirectories(data, list);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"/data/b/|0|0", "/data/a/|0|0"}));
  std::unique_ptr<ZorvikBasicArray<int64_t>> ids = db.SubDirsForParentID(data);
  ASSERT_EQ(ids->GetCount(), 2);
  EXPECT_EQ(ids->GetAt(0), data + 1);
  EXPECT_EQ(ids->GetAt(2), -1);
  BackupDirectoryInfoList infos;
  db.SubdirInfoForDirectoryID(data, infos);
  ASSERT_EQ(infos.GetCount(), 2);
  EXPECT_EQ(Str(infos.GetTail()->path), "/data/a");
  EXPECT_EQ(infos.GetTail()->directoryid, data + 2);
}

TEST_F(BackupDBQueriesTest, ReassemblyFollowsTheBlockListAndRefusesAHole) {
  AddChunk(1, 300);
  AddChunk(2, 300);
  AddBlock(10, 1, 200, 100, BackupDB::kCurrent);
  AddBlock(11, 2, 0, 150, BackupDB::kCurrent);
  AddVersion({.fileid = 1, .blocks = {11, 10, 11}});
  AddVersion({.fileid = 2, .name = "hole", .blocks = {10, 99}});

  FileReassemblyInfoList list;
  list.Append(new FileReassemblyInfo());  // from an earlier file: replaced, and freed
  db.GetReassemblyInfoForFileID(1, list);
  std::vector<std::string> got;
  for (FileReassemblyInfo* i = list.GetHead(); i != nullptr; i = FileReassemblyInfoList::Next(i)) {
    got.push_back(std::to_string(i->chunkid) + ":" + std::to_string(i->chunkoffset) + ":" + std::to_string(i->size));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"2:0:150", "1:200:100", "2:0:150"}));

  const ZVException e = CaughtFrom([&] { db.GetReassemblyInfoForFileID(2, list); });
  EXPECT_EQ(e.GetCode(), 83);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(BackupDBQueriesTest, RestoreLogNamesAnEarlierPlaceOfTheSameFileOnly) {
  AttachSearch();
  db.AddRestoreLogEntry(9, 5, 77, 3, 1, C("first"), C("/restore/first"));
  CStr path = C("stale");
  // The same directory and name is the entry itself, never its link target.
  EXPECT_EQ(Str(db.GetRestorePathFromLog(path, 9, 5, 77, 3, 1, C("first"))), "");
  EXPECT_EQ(Str(db.GetRestorePathFromLog(path, 9, 5, 77, 3, 1, C("second"))), "/restore/first");
  EXPECT_EQ(Str(db.GetRestorePathFromLog(path, 9, 5, 77, 3, 2, C("first"))), "/restore/first");
  EXPECT_EQ(Str(db.GetRestorePathFromLog(path, 8, 5, 77, 3, 1, C("second"))), "");  // another restore
  EXPECT_EQ(Str(db.GetRestorePathFromLog(path, 9, 5, 78, 3, 1, C("second"))), "");  // another file
}

TEST_F(BackupDBQueriesTest, StatisticsCountKeptForEverVersionsAsCurrentAndSuchBlocksAsOld) {
  BackupStats stats;
  stats.garbageSize = 5;
  db.GetBackupStats(stats);
  EXPECT_EQ(stats.garbageSize, 0);
  EXPECT_EQ(stats.currentBackupFiles + stats.oldBackupFiles, 0);

  AddVersion({.fileid = 1, .name = "a", .size = 1000});
  AddVersion({.fileid = 2, .name = "b", .last = 3, .cleanup = BackupDB::kKeepForever, .size = 200});
  AddVersion({.fileid = 3, .name = "c", .last = 3, .cleanup = 2500, .size = 30});
  AddVersion({.fileid = 4, .name = "d", .last = 3, .cleanup = 0, .size = 4});
  AddChunk(1, 1000);
  AddChunk(2, 500);
  db.Exec("UPDATE chunks SET garbagesize = totalsize / 10;");
  AddBlock(1, 1, 0, 600, BackupDB::kCurrent);
  AddBlock(2, 1, 600, 300, BackupDB::kKeepForever);
  AddBlock(3, 2, 0, 50, 2500);
  db.GetBackupStats(stats);
  EXPECT_EQ(stats.currentBackupFiles, 2);
  EXPECT_EQ(stats.currentBackupTotalSize, 1200);
  EXPECT_EQ(stats.oldBackupFiles, 2);
  EXPECT_EQ(stats.oldBackupTotalSize, 34);
  EXPECT_EQ(stats.currentBackupBlockSize, 600);
  EXPECT_EQ(stats.oldBackupBlockSize, 350);
  EXPECT_EQ(stats.garbageSize, 150);
}

TEST_F(BackupDBQueriesTest, QuickCheckOfASoundFileAnswersOk) {
  AddVersion({.fileid = 1});
  CStr result = C("stale");
  EXPECT_TRUE(db.QuickCheck(result));
  EXPECT_EQ(Str(result), "ok");
}

TEST(BackupDBQueriesUpgraded, VersionsWithoutADataOffsetListTheirWholeSize) {
  // The upgrade to version 4 added dataoffset as null to the versions there.
  ScopedTempFolder folder;
  const std::string path = folder / "old-backup.db";
  ASSERT_EQ(RunSqlite(path, ReadTextFile(TestDataPath("backupdb-v1.sql"))), "");
  TracedBackupDB db;
  db.Open(C(path));
  ASSERT_EQ(db.QueryOne("SELECT count(*) FROM files WHERE dataoffset IS NULL"), "3");
  DirectoryList list;
  db.GetBackupDirectoryFiles(1, 1, list);
  EXPECT_EQ(Entries(list), (std::vector<std::string>{"current.txt|10|999999000", "ended.txt|10|999999000",
                                                     "orphan.txt|10|999999000"}));
  int32_t count = 0;
  int64_t size = 0;
  db.GetBackupDirectorySize(1, 1, count, size);
  EXPECT_EQ(size, 30);
}

}  // namespace
