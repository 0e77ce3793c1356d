// Recording a backup run in the backup database: ids, the directory tree,
// blocks and chunks, file versions, backup rows, jobs and key values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BackupDBTestSupport.h"
#include "core/MD5Digest.h"
#include "support/CaughtException.h"

namespace {

using Rows = std::vector<std::string>;

std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char ch : bytes) {
    hex += kDigits[ch >> 4];
    hex += kDigits[ch & 15];
  }
  return hex;
}

class BackupDBRecordsTest : public ::testing::Test {
 protected:
  ScopedTempFolder folder;
  TracedBackupDB db;

  void SetUp() override { db.Open(C(folder / "vault-backup.db")); }

  std::string Count(const std::string& table) { return db.QueryOne("SELECT count(*) FROM " + table); }

  // A digest whose halves read as the numbers high and low.
  static void Digest(unsigned char out[16], uint64_t high, uint64_t low) {
    for (int i = 0; i < 8; ++i) {
      out[7 - i] = static_cast<unsigned char>(high >> (8 * i));
      out[15 - i] = static_cast<unsigned char>(low >> (8 * i));
    }
  }

  // A chunk of two blocks with the given ids.
  static std::unique_ptr<ActiveChunk> TwoBlockChunk(int64_t chunkID, int64_t firstBlock, int64_t secondBlock) {
    auto chunk = std::make_unique<ActiveChunk>();
    chunk->id = chunkID;
    chunk->data = C(std::string("first-record\0second", 19));
    for (int64_t id : {firstBlock, secondBlock}) {
      unsigned char digest[16];
      Digest(digest, static_cast<uint64_t>(id), 0x8000000000000001ULL);
      chunk->AddBlock(digest, id, id == firstBlock ? 12 : 7, id == firstBlock ? 0 : 12);
    }
    return chunk;
  }
};

// --- ids ---------------------------------------------------------------------------------

TEST_F(BackupDBRecordsTest, IdsStartAtOneOnAnEmptyTableOrAHighestIdOfNullOrMinusOne) {
  // An empty table answers a NULL highest id.
  struct Case {
    const char* name;
    const char* setup;  // rows put in before the first id is asked for
    int64_t firstChunkID;
  };
  const Case cases[] = {
      {"empty", "", 1},
      {"minus one", "INSERT INTO chunks (chunkid, totalsize, garbagesize) VALUES (-1, 1, 0);", 1},
      {"highest 41", "INSERT INTO chunks (chunkid, totalsize, garbagesize) VALUES (41, 1, 0);", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TracedBackupDB fresh;
    const std::string path = folder / (std::string(c.name) + ".db");
    fresh.Open(C(path));
    fresh.Exec(c.setup);
    EXPECT_EQ(fresh.GetNextChunkID(), c.firstChunkID);
    // Later ids come from memory, even when rows appear meanwhile.
    fresh.Exec("INSERT INTO chunks (chunkid, totalsize, garbagesize) VALUES (1000, 1, 0);");
    EXPECT_EQ(fresh.GetNextChunkID(), c.firstChunkID + 1);
  }
}

TEST_F(BackupDBRecordsTest, LastBackupIdIsTheHighestOrZero) {
  EXPECT_EQ(db.GetLastBackupID(), 0);
  db.StartNewBackup(1, 100);
  const int32_t second = db.StartNewBackup(1, 100);
  EXPECT_EQ(db.GetLastBackupID(), second);
  EXPECT_EQ(db.GetLastBackupID(), second);  // never served from a cache
}

// --- directories -----------------------------------------------------------------------------

TEST_F(BackupDBRecordsTest, DirectoryIdsCreateTheRootAndEveryAncestor) {
  EXPECT_EQ(db.GetDirectoryID(C("/a/b"), false), -1);
  EXPECT_EQ(Count("directories"), "0");  // a lookup without create writes nothing

  const int64_t deep = db.GetDirectoryID(C("/a/b"), true);
  EXPECT_EQ(db.Query("SELECT directoryid, coalesce(parentdirectoryid, 'none'), path FROM directories "
                     "ORDER BY directoryid"),
            (Rows{"0", "none", "", "1", "0", "/", "2", "1", "/a", "3", "2", "/a/b"}));
  EXPECT_EQ(deep, 3);
  EXPECT_EQ(db.GetDirectoryID(C("/a/b"), true), 3);  // found, nothing added
  EXPECT_EQ(db.GetDirectoryID(C("/a/c"), true), 4);  // one new row under "/a"
  EXPECT_EQ(db.GetDirectoryID(C(""), true), 0);
  EXPECT_EQ(Count("directories"), "5");

  // Paths compare byte for byte; a name with a backslash is one name.
  EXPECT_EQ(db.GetDirectoryID(C("/A/b"), false), -1);
  EXPECT_EQ(db.GetDirectoryID(C("/a\\b"), true), 5);
  EXPECT_EQ(db.QueryOne("SELECT parentdirectoryid FROM directories WHERE directoryid = 5"), "1");
}

TEST_F(BackupDBRecordsTest, TheRootAloneIsCreatedWithIdZero) {
  TracedBackupDB fresh;
  fresh.Open(C(folder / "root.db"));
  EXPECT_EQ(fresh.GetDirectoryID(C(""), true), 0);
  EXPECT_EQ(fresh.Query("SELECT directoryid, coalesce(parentdirectoryid, 'none'), path FROM directories"),
            (Rows{"0", "none", ""}));
}

// --- blocks and chunks ---------------------------------------------------------------------------

TEST_F(BackupDBRecordsTest, CommittedChunkIsFoundByDigest) {
  db.CommitChunk(*TwoBlockChunk(7, 70, 71));
  MD5Digest md5;
  md5.Update("first-record\0second", 19);
  CStr expected;
  md5.Finish(expected);
  EXPECT_EQ(db.Query("SELECT md5, totalsize, garbagesize, deleteflag FROM chunks"),
            (Rows{Str(expected), "19", "0", "0"}));
  EXPECT_EQ(db.Query("SELECT blockid, hash1, hash2, cleanupindex, size, chunkid, chunkoffset FROM blocks "
                     "ORDER BY blockid"),
            (Rows{"70", "70", "-9223372036854775807", "2000000000", "12", "7", "0",  //
                  "71", "71", "-9223372036854775807", "2000000000", "7", "7", "12"}));

  unsigned char digest[16];
  Digest(digest, 71, 0x8000000000000001ULL);
  int32_t cleanupIndex = -5;
  EXPECT_EQ(db.FindBlockByHash(digest, cleanupIndex), 71);
  EXPECT_EQ(cleanupIndex, 2000000000);

  Digest(digest, 72, 0x8000000000000001ULL);
  cleanupIndex = -5;
  EXPECT_EQ(db.FindBlockByHash(digest, cleanupIndex), -1);
  EXPECT_EQ(cleanupIndex, -5);  // untouched on a miss
}

TEST_F(BackupDBRecordsTest, AChunkThatFailsLeavesNoRowOfIt) {
  db.CommitChunk(*TwoBlockChunk(1, 10, 11));
  // The second block's id is taken: the chunk row and the first block go too.
  const ZVException e = CaughtFrom([&] { db.CommitChunk(*TwoBlockChunk(2, 20, 11)); });
  EXPECT_EQ(e.GetCode(), 83);
  EXPECT_EQ(db.Query("SELECT chunkid FROM chunks"), Rows{"1"});
  EXPECT_EQ(db.Query("SELECT blockid FROM blocks ORDER BY blockid"), (Rows{"10", "11"}));
  // The connection is usable afterwards.
  db.CommitChunk(*TwoBlockChunk(3, 30, 31));
  EXPECT_EQ(Count("chunks"), "2");
}

// --- file versions -------------------------------------------------------------------------------------

class CommitFileTest : public BackupDBRecordsTest {
 protected:
  void SetUp() override {
    BackupDBRecordsTest::SetUp();
    db.CommitChunk(*TwoBlockChunk(1, 10, 11));
    db.Exec("UPDATE blocks SET cleanupindex = 1234;");
  }

  std::unique_ptr<ActiveFile> File(int64_t fileID) {
    auto file = std::make_unique<ActiveFile>();
    file->fileid = fileID;
    file->directoryid = db.GetDirectoryID(C("/data"), true);
    file->filename = C("report.txt");
    file->size = 300;
    file->dataoffset = 40;
    file->type = 0;
    file->lastmodified = 1700000000;
    file->addedinbackupid = 3;
    file->backupjobid = 2;
    file->deviceid = 66;
    file->devicefileid = 77;
    return file;
  }
};

TEST_F(CommitFileTest, BlockListIsStoredInOrderAndBit63RevivesTheBlock) {
  auto file = File(5);
  file->blocks.Add(static_cast<int64_t>(10 | ActiveFile::kReviveBlockBit));
  file->blocks.Add(11);
  file->blocks.Add(10);
  db.CommitFile(*file);

  EXPECT_EQ(db.Query("SELECT fileid, blockid, idx FROM fileblocks ORDER BY idx"),
            (Rows{"5", "10", "0", "5", "11", "1", "5", "10", "2"}));
  EXPECT_EQ(db.Query("SELECT blockid, cleanupindex FROM blocks ORDER BY blockid"),
            (Rows{"10", "2000000000", "11", "1234"}));
  EXPECT_EQ(db.Query("SELECT directoryid, filename, size, dataoffset, type, lastmodified, addedinbackupid, "
                     "lastbackupid, cleanupindex, backupjobid, deviceid, devicefileid FROM files"),
            (Rows{"2", "report.txt", "300", "40", "0", "1700000000", "3", "2000000000", "2000000000", "2", "66",
                  "77"}));
}

TEST_F(CommitFileTest, EmptyTextsAreNullAndNulBytesAreKept) {
  struct Case {
    std::string metadata;
    std::string blockdata;
  };
  const Case cases[] = {
      {"", ""},
      {std::string("attr\0value\0", 11), std::string("\0\0stream\0", 9)},
  };
  int64_t fileID = 1;
  for (const Case& c : cases) {
    auto file = File(fileID);
    file->metadata = C(c.metadata);
    file->blockdata = C(c.blockdata);
    db.CommitFile(*file);
    const std::string where = " FROM files WHERE fileid = " + std::to_string(fileID++);
    for (const auto& [column, value] : {std::pair{"metadata", c.metadata}, std::pair{"blockdata", c.blockdata}}) {
      SCOPED_TRACE(column);
      if (value.empty()) {
        EXPECT_EQ(db.QueryOne(std::string("SELECT typeof(") + column + ")" + where), "null");
      } else {
        EXPECT_EQ(db.QueryOne(std::string("SELECT length(CAST(") + column + " AS BLOB))" + where),
                  std::to_string(value.size()));
        EXPECT_EQ(db.QueryOne(std::string("SELECT hex(") + column + ")" + where), Hex(value));
      }
    }
  }
}

TEST_F(CommitFileTest, AFileThatFailsLeavesNoRowOfIt) {
  // The second block-list entry cannot be stored: the version, its first
  // entry and the revived block's cleanup index are all undone.
  db.Exec("CREATE TEMP TRIGGER refuse_second BEFORE INSERT ON fileblocks WHEN NEW.idx = 1 "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto file = File(9);
  file->blocks.Add(static_cast<int64_t>(10 | ActiveFile::kReviveBlockBit));
  file->blocks.Add(11);
  const ZVException e = CaughtFrom([&] { db.CommitFile(*file); });
  EXPECT_EQ(e.GetCode(), 83);
  EXPECT_EQ(Count("files"), "0");
  EXPECT_EQ(Count("fileblocks"), "0");
  EXPECT_EQ(db.QueryOne("SELECT cleanupindex FROM blocks WHERE blockid = 10"), "1234");

  db.Exec("DROP TRIGGER refuse_second;");
  db.CommitFile(*file);
  EXPECT_EQ(Count("fileblocks"), "2");
}

// --- backup rows, jobs, key values -----------------------------------------------------------------------

TEST_F(BackupDBRecordsTest, BackupRowsOfGarbageCollectionAndValidationHaveNoCleanupIndex) {
  const int32_t backup = db.StartNewBackup(3, 2999);
  const int32_t gc = db.AddBackupGarbageCollectionEntry();
  const int64_t validation = db.AddChunkValidationEntry();
  EXPECT_EQ(db.Query("SELECT backupid, state, coalesce(cleanupindex, 'null'), backupjobid FROM backups "
                     "ORDER BY backupid"),
            (Rows{std::to_string(backup), "0", "2999", "3",     //
                  std::to_string(gc), "4", "null", "0",         // not the 2999 left bound
                  std::to_string(validation), "8", "null", "0"}));

  int32_t incomplete = -1;
  ASSERT_TRUE(db.CheckIncompleteBackup(incomplete));
  EXPECT_EQ(incomplete, backup);
  db.UpdateBackupState(backup, 1);
  EXPECT_FALSE(db.CheckIncompleteBackup(incomplete));
}

TEST_F(BackupDBRecordsTest, AKnownJobKeepsItsRetention) {
  const int32_t job = db.GetBackupJobIDFromGUID(C("{guid-1}"), 31);
  EXPECT_EQ(db.GetBackupJobIDFromGUID(C("{guid-1}"), 90), job);
  const int32_t other = db.GetBackupJobIDFromGUID(C("{guid-2}"), -1);
  EXPECT_NE(other, job);
  db.UpdateBackupJob(other, 7);

  auto jobs = db.GetBackupJobs();
  ASSERT_EQ(jobs->GetCount(), 2);
  EXPECT_EQ(Str(jobs->GetHead()->backupjobguid), "{guid-1}");
  EXPECT_EQ(jobs->GetHead()->cleanupdays, 31);
  EXPECT_EQ(jobs->GetTail()->cleanupdays, 7);

  db.DeleteBackupJob(job);
  EXPECT_EQ(db.GetBackupJobs()->GetCount(), 1);
}

TEST_F(BackupDBRecordsTest, KeyValuesReplaceAndFallBackToTheDefault) {
  EXPECT_EQ(db.GetIntKeyValue("gcoffset", 17), 17);
  db.SetIntKeyValue("gcoffset", 5);
  db.SetIntKeyValue("gcoffset", 604799);
  EXPECT_EQ(db.GetIntKeyValue("gcoffset", 17), 604799);
  EXPECT_EQ(Count("keyvalues"), "1");
  db.Exec("INSERT INTO keyvalues (key, intvalue) VALUES ('empty', NULL);");
  EXPECT_EQ(db.GetIntKeyValue("empty", -3), -3);
}

}  // namespace
