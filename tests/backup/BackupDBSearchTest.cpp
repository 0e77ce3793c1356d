// The backup search's work in the backup database: visited directories, the
// queue of new, changed and missing files, and the listing of a directory.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BackupDBTestSupport.h"

namespace {

using Rows = std::vector<std::string>;

class BackupDBSearchTest : public ::testing::Test {
 protected:
  ScopedTempFolder folder;
  TracedBackupDB db;
  int64_t nextFileID = 1;

  void SetUp() override {
    db.Open(C(folder / "vault-backup.db"));
    db.AttachBackupSearchDB(C(folder / "vault-search.db"));
  }

  // A current version of job in directory path.
  int64_t AddCurrentFile(const std::string& path, const std::string& name, int32_t job, int32_t type = 0) {
    ActiveFile file;
    file.fileid = nextFileID++;
    file.directoryid = db.GetDirectoryID(C(path), true);
    file.filename = C(name);
    file.size = 10;
    file.type = type;
    file.lastmodified = 1700000000 + file.fileid;
    file.addedinbackupid = 1;
    file.backupjobid = job;
    db.CommitFile(file);
    return file.fileid;
  }

  std::set<std::string> VisitedPaths() {
    const Rows rows = db.Query("SELECT path FROM backupsearch.backupdirectories WHERE visited = 1");
    return {rows.begin(), rows.end()};
  }
};

TEST_F(BackupDBSearchTest, SubdirectoriesAreMatchedByLiteralPrefixNotByPattern) {
  const char* const paths[] = {"/a_b", "/a_b/c", "/a_b/c/d", "/aXb", "/aXb/c", "/A_b/c", "/a_bc", "/a_b%", "/a"};
  int64_t id = 1;
  for (const char* path : paths) db.MarkDirectoryVisited(id++, C(path));
  db.Exec("UPDATE backupsearch.backupdirectories SET visited = 0;");

  db.MarkDirectoryAndSubDirectoriesVisited(C("/a_b"));
  EXPECT_EQ(VisitedPaths(), (std::set<std::string>{"/a_b", "/a_b/c", "/a_b/c/d"}));

  // "%" in a name is a character like any other; "/" ends with its separator.
  db.Exec("UPDATE backupsearch.backupdirectories SET visited = 0;");
  db.MarkDirectoryAndSubDirectoriesVisited(C("/a_b%"));
  EXPECT_EQ(VisitedPaths(), (std::set<std::string>{"/a_b%"}));
  db.MarkDirectoryAndSubDirectoriesVisited(C("/"));
  EXPECT_EQ(VisitedPaths().size(), std::size(paths));
}

TEST_F(BackupDBSearchTest, MarkingADirectoryNotSeededInsertsItVisited) {
  AddCurrentFile("/seeded", "f", 1);
  db.GenerateUnvisitedDirectories(1);
  const int64_t seeded = db.GetDirectoryID(C("/seeded"), false);
  EXPECT_EQ(db.Query("SELECT directoryid, path, visited FROM backupsearch.backupdirectories"),
            (Rows{std::to_string(seeded), "/seeded", "0"}));

  db.MarkDirectoryVisited(seeded, C("/seeded"));
  db.MarkDirectoryVisited(99, C("/new"));
  EXPECT_EQ(db.Query("SELECT directoryid, path, visited FROM backupsearch.backupdirectories ORDER BY directoryid"),
            (Rows{std::to_string(seeded), "/seeded", "1", "99", "/new", "1"}));
}

TEST_F(BackupDBSearchTest, SearchQueueIsReadInOrderByStatusMask) {
  // Job 1 has versions in /kept (visited) and /gone (never visited); job 2's
  // version in /gone is not this search's business.
  const int64_t kept = AddCurrentFile("/kept", "old.txt", 1);
  const int64_t gone = AddCurrentFile("/gone", "lost.txt", 1);
  AddCurrentFile("/gone", "other-job.txt", 2);
  db.GenerateUnvisitedDirectories(1);
  const int64_t keptDir = db.GetDirectoryID(C("/kept"), false);
  db.MarkDirectoryVisited(keptDir, C("/kept"));

  db.AddBackupSearchFile(-1, keptDir, C("new.txt"), 5, 0, BackupSearchFile::kNew);
  db.AddBackupSearchFile(kept, keptDir, C("old.txt"), 6, 0, BackupSearchFile::kChanged);
  db.AddBackupSearchFile(-1, keptDir, C("dup.txt"), 7, 0, BackupSearchFile::kNew);
  db.AddBackupSearchFile(-1, 424242, C("no-directory-row.txt"), 8, 0, BackupSearchFile::kChanged);
  db.DeleteDuplicateBackupSearchFile(keptDir, C("dup.txt"), 0);
  db.InsertMissingFilesFromUnvisited(1);

  struct Seen {
    int64_t oldfileid;
    std::string where;
    int32_t status;
    bool operator==(const Seen&) const = default;
  };
  auto read = [&](int32_t flags) {
    std::vector<Seen> seen;
    int64_t last = -1;
    BackupSearchFile out;
    for (int guard = 0; guard < 20 && db.GetNextBackupSearchFile(last, flags, out); ++guard) {
      seen.push_back({out.oldfileid, Str(out.path) + "|" + Str(out.filename), out.status});
    }
    return seen;
  };
  EXPECT_EQ(read(BackupSearchFile::kMissing | BackupSearchFile::kChanged),
            (std::vector<Seen>{{kept, "/kept|old.txt", 4}, {gone, "/gone|lost.txt", 2}}));
  EXPECT_EQ(read(BackupSearchFile::kNew | BackupSearchFile::kChanged),
            (std::vector<Seen>{{-1, "/kept|new.txt", 1}, {kept, "/kept|old.txt", 4}}));

  // A changed entry whose backup failed leaves the queue.
  int64_t last = -1;
  BackupSearchFile out;
  ASSERT_TRUE(db.GetNextBackupSearchFile(last, BackupSearchFile::kChanged, out));
  db.DeleteBackupSearchFile(last);
  EXPECT_EQ(read(BackupSearchFile::kChanged), std::vector<Seen>{});
}

TEST_F(BackupDBSearchTest, DirectoryListingHoldsTheCurrentVersionsOfEveryJob) {
  const int64_t first = AddCurrentFile("/d", "one.txt", 1);
  AddCurrentFile("/d", "two", 2, 1);
  const int64_t ended = AddCurrentFile("/d", "ended.txt", 1);
  db.Exec(("UPDATE files SET lastbackupid = 4 WHERE fileid = " + std::to_string(ended)).c_str());
  AddCurrentFile("/elsewhere", "x", 1);

  BackupDirectoryList list;
  db.GetBackupDirectoryList(list, db.GetDirectoryID(C("/elsewhere"), false));
  db.GetBackupDirectoryList(list, db.GetDirectoryID(C("/d"), false));  // a refill starts empty
  EXPECT_EQ(list.GetCount(), 2);
  const BackupDirectoryFile* one = list.Find("one.txt");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->fileid, first);
  EXPECT_EQ(one->lastmodified, 1700000000 + first);
  EXPECT_EQ(one->backupjobid, 1);
  const BackupDirectoryFile* two = list.Find("two");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->type, 1);
  EXPECT_EQ(two->backupjobid, 2);
  EXPECT_EQ(list.Find("ended.txt"), nullptr);
  EXPECT_EQ(list.Find("x"), nullptr);
}

}  // namespace
