// The consistency database and the scan's filing of listed names, without a
// bucket: what each kind of object name becomes, the sums of data objects,
// the totals, a fresh file on every open and the failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include "core/ZVException.h"
#include "onlinedisk/ConsistencyDB.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"

namespace {

const std::string kM1 = "00000001aaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kM2 = "00000002bbbbbbbbbbbbbbbbbbbbbbbb";

int64_t Count(ConsistencyDB& db, const char* sql) {
  std::unique_ptr<ConsistencyList> rows(db.GetConsistencyListForSql(sql));
  return rows->GetHead() != nullptr ? rows->GetHead()->fileSize : -1;
}

class ConsistencyDBTest : public ::testing::Test {
 protected:
  void SetUp() override { db.Open(CStr(path.c_str())); }
  ScopedTempFolder folder;
  std::string path = folder / "consistency.db";
  ConsistencyDB db;
};

TEST_F(ConsistencyDBTest, DataObjectsOfOneMarkerAddUpAndTotalsCountEntriesAndChunks) {
  db.BeginScan();
  db.AddFileBlock(CStr(kM1.c_str()), 0, 10, 100);
  db.AddFileBlock(CStr(kM1.c_str()), 1, 5, 300);
  db.AddFileBlock(CStr(kM2.c_str()), 0, 7, 200);
  db.AddPointer(CStr("0.dir"), 1, CStr("ROOT"), CStr("ROOT"), CStr(), true, 0, 0);
  db.AddPointer(CStr("n1"), 1, CStr(kM1.c_str()), CStr("ROOT"), CStr("a"), false, 15, 0);
  db.AddPointer(CStr("n2"), 1, CStr(kM2.c_str()), CStr("ROOT"), CStr("b"), false, 7, 0);
  db.AddChunk(CStr("vault"), 12, 1000);
  db.EndScan();

  std::unique_ptr<ConsistencyList> files(db.GetConsistencyListForSql(
      "select fileid, marker, 0, marker, '', '', 0, filesize, blocks, maxblocks from files order by marker;"));
  ASSERT_EQ(2, files->GetCount());
  EXPECT_EQ(15, files->GetHead()->fileSize);
  EXPECT_EQ(2, files->GetHead()->dataSize);   // blocks
  EXPECT_EQ(2, files->GetHead()->blockSize);  // maxblocks
  EXPECT_EQ(2, Count(db, "select 0, '', 0, '', '', '', 0, count(*), 0, 0 from blocks where marker='"
                         "00000001aaaaaaaaaaaaaaaaaaaaaaaa';"));
  EXPECT_EQ(300, db.GetNewestDataTime(CStr(kM1.c_str())));
  EXPECT_EQ(0, db.GetNewestDataTime(CStr("none")));

  int32_t fileCount = -1, directories = -1;
  int64_t driveBytes = -1, vaultBytes = -1;
  db.GetFileTotals(fileCount, directories, driveBytes, vaultBytes);
  EXPECT_EQ(2, fileCount);
  EXPECT_EQ(1, directories);
  EXPECT_EQ(22, driveBytes);
  EXPECT_EQ(1000, vaultBytes);
}

TEST_F(ConsistencyDBTest, EveryOpenStartsAFreshPrivateFileAndBadQuestionsFailWithCode83) {
  db.AddPointer(CStr("n1"), 1, CStr(kM1.c_str()), CStr("ROOT"), CStr("a"), false, 15, 0);
  db.Close();
  // A leftover file, even one that is no database, is replaced.
  std::ofstream(path, std::ios::trunc) << "not a database";
  chmod(path.c_str(), 0644);
  db.Open(CStr(path.c_str()));
  EXPECT_EQ(0, Count(db, "select 0, '', 0, '', '', '', 0, count(*), 0, 0 from pointers;"));
  struct stat info {};
  ASSERT_EQ(0, stat(path.c_str(), &info));
  EXPECT_EQ(0600u, info.st_mode & 0777u);

  const ZVException e = CaughtFrom([&] { delete db.GetConsistencyListForSql("select nothing from nowhere;"); });
  EXPECT_EQ(83, e.GetCode());
  EXPECT_NE(std::string::npos, std::string(e.GetErrorDetails().c_str()).find("Failed to get consistency list"));
}

TEST(ConsistencyScanTest, EachKindOfNameIsFiledCountedOrIgnored) {
  ScopedTempFolder folder;
  ConsistencyDB db;
  db.Open(CStr((folder / "consistency.db").c_str()));
  ZorvikAdvS3 disk;
  ActiveOperation operation;
  int32_t issues = 0, fixed = 0;
  ConsistencyScanContext context;
  context.db = &db;
  context.issues = &issues;
  context.fixed = &fixed;
  context.layer = &disk;
  context.operation = &operation;

  struct Case {
    std::string name;
    int32_t issues;   // counted as invalid
    int64_t progress; // recorded
  };
  const Case cases[] = {
      {"0.key", 0, 0},
      {"0.keys", 1, 0},  // only the key file itself is ignored
      {std::string(1024, 'x'), 1, 0},
      {"BACKUPS/vault/CHUNKS/0000000012", 0, 0},
      {"BACKUPS/vault/3.db", 0, 0},
      {"0.dir", 0, 1},
      {"FILES/" + kM1 + "/0", 0, 1},
      {"ROOT/" + kM1 + "/file/a.txt/4/0", 0, 1},
      {"ROOT/" + kM2 + "/dir/..", 0, 1},               // recorded as unusable
      {"ROOT/" + kM1 + "X/dir/upper", 1, 0},           // no marker
      {"ROOT/ROOT/dir/root-again", 1, 0},
      {"../" + kM1 + "/dir/escape", 1, 0},
  };
  for (const Case& c : cases) {
    const int32_t issuesBefore = issues;
    const int64_t progressBefore = operation.progress.load();
    EXPECT_TRUE(disk.AddConsistencyObject(false, c.name.c_str(), 4, 1000, context)) << c.name.substr(0, 40);
    EXPECT_EQ(c.issues, issues - issuesBefore) << c.name.substr(0, 40);
    EXPECT_EQ(c.progress, operation.progress.load() - progressBefore) << c.name.substr(0, 40);
  }
  EXPECT_TRUE(disk.AddConsistencyObject(true, "ROOT/", 0, 0, context));
  EXPECT_EQ(0, fixed);
  EXPECT_TRUE(context.rootSeen);

  std::unique_ptr<ConsistencyList> chunks(
      db.GetConsistencyListForSql("select 0, backupguid, 0, '', '', '', 0, chunkindex, chunksize, 0 from chunks;"));
  ASSERT_EQ(1, chunks->GetCount());
  EXPECT_EQ("vault", chunks->GetHead()->objectName);
  EXPECT_EQ(12, chunks->GetHead()->fileSize);
  EXPECT_EQ(4, chunks->GetHead()->dataSize);
  std::unique_ptr<ConsistencyList> unusable(db.GetConsistencyListForSql(
      "select objectid, objectname, createdate, marker, parentmarker, filename, isdir, filesize, filesize, "
      "blocksize, unsafe from pointers where unsafe=1;"));
  ASSERT_EQ(1, unusable->GetCount());
  EXPECT_EQ("..", unusable->GetHead()->fileName);

  // A cancel stops the scan at the next recorded object.
  operation.cancelled.store(true);
  EXPECT_FALSE(disk.AddConsistencyObject(false, ("FILES/" + kM2 + "/0").c_str(), 4, 1000, context));
}

}  // namespace
