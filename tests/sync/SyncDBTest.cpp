// ".sync.db": schema and upgrades, rows and subtrees under both collations,
// job numbers, and the retry policy against another connection's lock.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"
#include "support/TestDatabase.h"
#include "sync/SyncDB.h"

namespace {

struct SyncDBFixture : ::testing::Test {
  ScopedTempFolder folder;
  std::vector<int32_t> sleeps;

  // A database whose back-off is recorded instead of slept and whose case
  // probe answers caseSensitive.
  SyncDB::Environment Environment(bool caseSensitive) {
    SyncDB::Environment environment;
    environment.sleepMs = [this](int32_t ms) { sleeps.push_back(ms); };
    environment.random = [] { return 12345; };
    environment.isCaseSensitive = [caseSensitive](const CStr&) { return caseSensitive; };
    return environment;
  }
  std::string DbPath() const { return folder / ".sync.db"; }
  std::string Fixture(int version) const {
    const std::string path = folder / ".sync.db";
    std::filesystem::copy_file(std::string(SYNC_TEST_DATA) + "/v" + std::to_string(version) + ".sync.db", path);
    return path;
  }
  static std::string One(SyncDB& db, const std::string& sql) {
    const std::vector<std::string> cells = QueryCells(db, sql);
    return cells.empty() ? "" : cells[0];
  }
  static std::vector<std::string> Names(SyncDB& db, const char* table = "files") {
    return QueryCells(db, std::string("select filename from ") + table + " order by filename collate binary");
  }
};

TEST_F(SyncDBFixture, NewFileHasVersionSixAndFourEmptyTables) {
  SyncDB db;  // the real case probe: the test folder tells letter cases apart
  db.Open(CStr(DbPath().c_str()));
  EXPECT_EQ(One(db, "PRAGMA user_version;"), "6");
  EXPECT_EQ(One(db, "PRAGMA journal_mode;"), "truncate");
  EXPECT_EQ(QueryCells(db, "select name from sqlite_master where type = 'table' order by name"),
            (std::vector<std::string>{"files", "filesexcluded", "filesinprogress", "meta"}));
  for (const char* table : {"files", "filesexcluded", "filesinprogress", "meta"}) {
    EXPECT_EQ(One(db, std::string("select count(*) from ") + table), "0") << table;
  }
  EXPECT_EQ(db.GetCollation(), "BINARY");
  db.Close();
  // Reopening changes nothing.
  SyncDB again(Environment(true));
  again.Open(CStr(DbPath().c_str()));
  EXPECT_EQ(One(again, "PRAGMA user_version;"), "6");
}

TEST_F(SyncDBFixture, OlderVersionsUpgradeAndNewerOnesDoNotOpen) {
  {
    SyncDB db(Environment(false));
    db.Open(CStr(Fixture(3).c_str()));
    EXPECT_EQ(One(db, "PRAGMA user_version;"), "6");
    EXPECT_EQ(QueryCells(db, "select filename, lastmodified, filesize, jobid from files order by filename"),
              (std::vector<std::string>{"/home/u/Sync/a.txt", "1600000000", "10", "0", "/home/u/Sync/sub/b.txt",
                                        "1600000001", "20", "0"}));
    EXPECT_EQ(One(db, "select count(*) from sqlite_master where name in ('meta_name', 'files_jobid')"), "2");
    // The rows work as rows of a current file.
    SyncDB::FileRow row;
    ASSERT_TRUE(db.GetSyncDirectoryFile(CStr("/HOME/u/sync/A.TXT"), row));
    EXPECT_EQ(row.lastModified, 1600000000);
    EXPECT_EQ(row.fileSize, 10);
  }
  std::filesystem::remove(DbPath());
  {
    SyncDB db(Environment(false));
    db.Open(CStr(Fixture(2).c_str()));
    EXPECT_EQ(One(db, "PRAGMA user_version;"), "6");
    EXPECT_EQ(One(db, "select count(*) from files where jobid = 0"), "2");
    db.NextFileExclusionsJobId();
    db.AddOrUpdateExcludedFileOrDirectory(CStr("/home/u/Sync/x"));
    EXPECT_TRUE(db.IsFileOrDirectoryExcluded(CStr("/home/u/Sync/x")));
  }
  std::filesystem::remove(DbPath());
  {
    SyncDB db(Environment(false));
    db.Open(CStr(Fixture(1).c_str()));
    EXPECT_EQ(One(db, "PRAGMA user_version;"), "6");
    EXPECT_EQ(One(db, "select count(*) from files"), "0");
    EXPECT_EQ(One(db, "select count(*) from sqlite_master where type = 'table'"), "4");
  }
  std::filesystem::remove(DbPath());
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "PRAGMA user_version = 7;", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    SyncDB db(Environment(true));
    const ZVException e = CaughtFrom([&] { db.Open(CStr(DbPath().c_str())); });
    EXPECT_EQ(e.GetCode(), 89);
    EXPECT_FALSE(db.IsOpen());
    EXPECT_TRUE(sleeps.empty()) << "a version check is not retried";
  }
}

TEST_F(SyncDBFixture, RowsJobNumbersAndMarker) {
  SyncDB db(Environment(true));
  db.Open(CStr(DbPath().c_str()));
  db.NextFilesJobId();
  EXPECT_EQ(db.GetFilesJobId(), 0);
  // A time past 2038 (2^33) reads back whole.
  db.AddOrUpdateFileOrDirectory(CStr("/s/big"), int64_t{1} << 33, 5);
  SyncDB::FileRow row;
  ASSERT_TRUE(db.GetSyncDirectoryFile(CStr("/s/big"), row));
  EXPECT_EQ(row.lastModified, int64_t{1} << 33);
  EXPECT_FALSE(db.GetSyncDirectoryFile(CStr("/s/none"), row));

  // A composed and a decomposed name are one row.
  db.AddOrUpdateFileOrDirectory(CStr("/s/caf\xC3\xA9"), 10, 1);
  ASSERT_TRUE(db.GetSyncDirectoryFile(CStr("/s/cafe\xCC\x81"), row));
  EXPECT_EQ(row.lastModified, 10);

  db.AddFileOrDirectoryIfMissing(CStr("/s/dir"));
  ASSERT_TRUE(db.GetSyncDirectoryFile(CStr("/s/dir"), row));
  EXPECT_EQ(row.lastModified, 1);
  EXPECT_EQ(row.fileSize, 1);

  // The job number after 9999 is 0.
  db.AddOrUpdateFileOrDirectory(CStr("/s/a"), 1, 1);
  db.Exec("update files set jobid = 9999 where filename = '/s/a'");
  db.NextFilesJobId();
  EXPECT_EQ(db.GetFilesJobId(), 0);
  db.Exec("update files set jobid = 41 where filename = '/s/a'");
  db.NextFilesJobId();
  EXPECT_EQ(db.GetFilesJobId(), 42);
  db.AddFileOrDirectoryIfMissing(CStr("/s/dir"));  // marks, keeps time and size
  EXPECT_EQ(One(db, "select jobid || ',' || lastmodified from files where filename = '/s/dir'"), "42,1");
  // Marked only when time and size are the recorded ones.
  EXPECT_FALSE(db.UpdateJobIdFilesIfRecorded(CStr("/s/cafe\xCC\x81"), 10, 2));
  EXPECT_FALSE(db.UpdateJobIdFilesIfRecorded(CStr("/s/cafe\xCC\x81"), 11, 1));
  EXPECT_FALSE(db.UpdateJobIdFilesIfRecorded(CStr("/s/none"), 10, 1));
  EXPECT_NE(One(db, "select jobid from files where lastmodified = 10"), "42");
  EXPECT_TRUE(db.UpdateJobIdFilesIfRecorded(CStr("/s/cafe\xCC\x81"), 10, 1));
  EXPECT_EQ(One(db, "select jobid from files where lastmodified = 10"), "42");

  db.NextFileExclusionsJobId();
  EXPECT_EQ(db.GetExclusionsJobId(), 0);
  db.AddOrUpdateExcludedFileOrDirectory(CStr("/s/x"));
  db.AddOrUpdateExcludedFileOrDirectory(CStr("/s/x"));  // marks, no duplicate
  EXPECT_EQ(One(db, "select count(*) from filesexcluded"), "1");

  db.AddOrUpdateFileInProgress(CStr("/s/a"));
  db.AddOrUpdateFileInProgress(CStr("/s/b"));
  db.DeleteFileInProgress(CStr("/s/a"));
  EXPECT_EQ(Names(db, "filesinprogress"), (std::vector<std::string>{"/s/b"}));
  db.DeleteFilesInProgress();
  EXPECT_EQ(One(db, "select count(*) from filesinprogress"), "0");

  db.AddOrUpdateMeta();
  EXPECT_EQ(QueryCells(db, "select name, value from meta"), (std::vector<std::string>{"DELETE_ASAP", "1"}));
  db.DeleteMeta();
  EXPECT_EQ(One(db, "select count(*) from meta"), "0");
  db.AddOrUpdateMeta();
  db.DeleteAll();
  for (const char* table : {"files", "filesexcluded", "filesinprogress", "meta"}) {
    EXPECT_EQ(One(db, std::string("select count(*) from ") + table), "0") << table;
  }
}

// Sweeps, marks and deletes of a subtree touch only the rows below the folder:
// not the folder's own row, not a sibling with the folder's name as prefix,
// not a name that LIKE would match through "_" or "%".
TEST_F(SyncDBFixture, SubtreesMatchALiteralPrefix) {
  SyncDB db(Environment(true));
  db.Open(CStr(DbPath().c_str()));
  db.NextFilesJobId();  // 0
  for (const char* path : {"/r/S", "/r/S/x", "/r/S/d/y", "/r/Sx/y", "/r/a_b/1", "/r/axb/1", "/r/p%/1", "/r/pq/1"}) {
    db.AddOrUpdateFileOrDirectory(CStr(path), 5, 5);
  }
  db.Exec("update files set jobid = 7");
  db.NextFilesJobId();  // 8: every row is unmarked for this pass
  db.UpdateJobIdFiles(CStr("/r/S/x"));
  db.CleanupFileAndDirectoryFiles(CStr("/r/S"));
  EXPECT_EQ(Names(db), (std::vector<std::string>{"/r/S", "/r/S/x", "/r/Sx/y", "/r/a_b/1", "/r/axb/1", "/r/p%/1",
                                                  "/r/pq/1"}));
  db.CleanupFileAndDirectoryFiles(CStr("/r/a_b/"));
  db.CleanupFileAndDirectoryFiles(CStr("/r/p%"));
  EXPECT_EQ(Names(db), (std::vector<std::string>{"/r/S", "/r/S/x", "/r/Sx/y", "/r/axb/1", "/r/pq/1"}));

  db.UpdateJobIdLikeFiles(CStr("/r/S"));
  EXPECT_EQ(QueryCells(db, "select filename from files where jobid = 8 order by filename"),
            (std::vector<std::string>{"/r/S/x"}));
  db.DeleteDirectory(CStr("/r/S"));
  EXPECT_EQ(Names(db), (std::vector<std::string>{"/r/Sx/y", "/r/axb/1", "/r/pq/1"}));

  db.NextFileExclusionsJobId();
  db.AddOrUpdateExcludedFileOrDirectory(CStr("/r/e_f/1"));
  db.AddOrUpdateExcludedFileOrDirectory(CStr("/r/exf/1"));
  db.Exec("update filesexcluded set jobid = 3");
  db.NextFileExclusionsJobId();
  db.CleanupFileAndDirectoryExclusions(CStr("/r/e_f"));
  EXPECT_EQ(Names(db, "filesexcluded"), (std::vector<std::string>{"/r/exf/1"}));
}

TEST_F(SyncDBFixture, LetterCaseFollowsTheFolder) {
  {
    SyncDB db(Environment(true));
    db.Open(CStr(DbPath().c_str()));
    db.AddOrUpdateFileOrDirectory(CStr("/r/Docs/a"), 1, 1);
    db.AddOrUpdateFileOrDirectory(CStr("/r/docs/a"), 2, 2);
    db.AddOrUpdateFileOrDirectory(CStr("/r/Docs"), 1, 1);
    db.AddOrUpdateFileOrDirectory(CStr("/r/docs"), 1, 1);
    EXPECT_EQ(One(db, "select count(*) from files"), "4");
    db.DeleteDirectory(CStr("/r/Docs"));
    EXPECT_EQ(Names(db), (std::vector<std::string>{"/r/docs", "/r/docs/a"}));
  }
  std::filesystem::remove(DbPath());
  {
    SyncDB db(Environment(false));
    db.Open(CStr(DbPath().c_str()));
    EXPECT_EQ(db.GetCollation(), "NOCASE");
    db.AddOrUpdateFileOrDirectory(CStr("/r/Docs/b.txt"), 1, 1);
    db.AddOrUpdateFileOrDirectory(CStr("/r/docs/B.TXT"), 2, 2);
    db.AddOrUpdateFileOrDirectory(CStr("/r/DOCS/c"), 3, 3);
    EXPECT_EQ(One(db, "select count(*) from files"), "2");
    db.DeleteDirectory(CStr("/r/docs"));
    EXPECT_EQ(One(db, "select count(*) from files"), "0");
  }
}

// Another connection holds the write lock; the write fails, backs off through
// the injected sleep (which lets the other connection go on the third wait)
// and then succeeds.
TEST_F(SyncDBFixture, WriteRetriesUntilAnotherConnectionReleasesItsLock) {
  SyncDB::Environment environment = Environment(true);
  int32_t attempts = 0;
  sqlite3* other = nullptr;
  environment.random = [&attempts] { return 250 + ++attempts; };
  environment.sleepMs = [&](int32_t ms) {
    sleeps.push_back(ms);
    if (sleeps.size() == 3 && other != nullptr) {
      sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
      sqlite3_close(other);
      other = nullptr;
    }
  };
  SyncDB db(environment);
  db.Open(CStr(DbPath().c_str()));
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);

  db.AddOrUpdateFileOrDirectory(CStr("/s/a"), 3, 4);
  SyncDB::FileRow row;
  ASSERT_TRUE(db.GetSyncDirectoryFile(CStr("/s/a"), row));
  EXPECT_EQ(row.fileSize, 4);
  // Waits are random() % (n x 100): 251 % 100, 252 % 200, 253 % 300.
  EXPECT_EQ(sleeps, (std::vector<int32_t>{51, 52, 253}));
  EXPECT_EQ(other, nullptr);
}

TEST_F(SyncDBFixture, GivesUpAfterSixteenAttempts) {
  SyncDB db(Environment(true));
  db.Open(CStr(DbPath().c_str()));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
  const ZVException e = CaughtFrom([&] { db.AddOrUpdateFileOrDirectory(CStr("/s/a"), 3, 4); });
  EXPECT_EQ(e.GetCode(), 83);
  EXPECT_EQ(sleeps.size(), 15u);
  sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}

}  // namespace
