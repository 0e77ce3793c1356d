// Chunk validation in the backup database: stage 1 records what lost chunks
// held and makes the next backup store the affected files again; stage 2
// points the old versions at the new copies and reports what stays lost.
#include <gtest/gtest.h>

#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

#include "BackupDBVault.h"
#include "onlinedisk/DirectoryList.h"
#include "support/CaughtException.h"

namespace {

std::unique_ptr<Int64Set> Set(std::initializer_list<int64_t> ids) {
  auto set = std::make_unique<Int64Set>();
  for (int64_t id : ids) set->Add(id);
  return set;
}

std::vector<int64_t> Ids(const Int64Set& set) { return {set.begin(), set.end()}; }

class BackupDBValidationTest : public BackupDBVaultTest {
 protected:
  void SetUp() override {
    BackupDBVaultTest::SetUp();
    AddChunk(1, 100);
    AddChunk(2, 200, "");  // written by repacking; its object is lost
    AddChunk(3, 100, "");  // written by repacking; stored
    AddBlock(1, 1, 0, 100, BackupDB::kCurrent, 11, 1);
    AddBlock(2, 2, 0, 100, BackupDB::kCurrent, 22, 2);
    AddBlock(3, 2, 100, 100, BackupDB::kCurrent, 33, 3);
    AddBlock(4, 3, 0, 100, BackupDB::kCurrent, 44, 4);
    AddVersion({.fileid = 1, .path = "/data", .name = "a", .last = 5, .cleanup = 2500, .blocks = {1}});
    AddVersion({.fileid = 2, .path = "/data", .name = "a", .blocks = {1, 2}, .lastmodified = 1000});
    AddVersion({.fileid = 3, .path = "/data", .name = "b", .blocks = {3}, .lastmodified = 2000});
    AddVersion({.fileid = 4, .path = "/other", .name = "a", .blocks = {4}, .lastmodified = 3000});
  }

  // Stage 1 as the engine runs it, with the vault reporting missing chunks.
  int64_t StageOne(std::initializer_list<int64_t> missing) {
    const int64_t run = db.AddChunkValidationEntry();
    const int64_t validation = db.InsertChunkValidationJob(run);
    EXPECT_EQ(Ids(*db.GetCleanupChunkSet()), (std::vector<int64_t>{2, 3}));
    db.BeginTransaction();
    db.InsertMissingBlocksFromChunks(Set(missing), validation);
    db.InsertValidationChunks(Set(missing), validation);
    db.InsertValidationFiles(db.GetFilesFromMissingBlocks(db.GetMissingBlocksForValidation(validation)), validation);
    db.UpdateMissingBlockHashes(validation);
    db.UpdateValidationFileModifyDate(validation);
    db.UpdateBackupState(static_cast<int32_t>(run), 11);
    db.CommitTransaction();
    return validation;
  }

  void StageTwo(int64_t validation, int64_t& repointed, int64_t& recorded) {
    const int64_t run = db.AddChunkValidationEntry();
    db.BeginTransaction();
    db.UpdateFileBlocksForMatchedValidation(db.GetMatchingBlocksForValidation(validation), repointed);
    db.UpdateValidationBlocksWithNewID(db.GetMatchingBlocksForValidation(validation), recorded);
    db.DeleteMissingChunkRows(validation);
    db.UpdateChunkValidationJob(validation, run, std::time(nullptr));
    db.UpdateBackupState(static_cast<int32_t>(run), 11);
    db.CommitTransaction();
  }

  static void Digest(unsigned char out[16], uint64_t high, uint64_t low) {
    for (int i = 0; i < 8; ++i) {
      out[7 - i] = static_cast<unsigned char>(high >> (8 * i));
      out[15 - i] = static_cast<unsigned char>(low >> (8 * i));
    }
  }
};

TEST_F(BackupDBValidationTest, StageOneStopsDeduplicationAndAgesTheAffectedNames) {
  EXPECT_FALSE(db.HasChunkValidation());
  const int64_t validation = StageOne({2});
  EXPECT_TRUE(db.HasChunkValidation());
  EXPECT_TRUE(db.HasIncompleteChunkValidations());
  EXPECT_EQ(Ids(*db.GetUnprocessedValidationIDs()), std::vector<int64_t>{validation});
  EXPECT_TRUE(db.GetProcessedValidationsIDs()->IsEmpty());

  unsigned char digest[16];
  int32_t cleanupIndex = 0;
  Digest(digest, 22, 2);
  EXPECT_EQ(db.FindBlockByHash(digest, cleanupIndex), -1);
  Digest(digest, 11, 1);
  EXPECT_EQ(db.FindBlockByHash(digest, cleanupIndex), 1);  // blocks of stored chunks stay

  EXPECT_EQ(db.Query("SELECT blockid, hash1, hash2, chunkid, chunkoffset, ifnull(newblockid, 'none') "
                     "FROM validation_blocks ORDER BY blockid"),
            (Rows{"2", "22", "2", "2", "0", "none", "3", "33", "3", "2", "100", "none"}));
  EXPECT_EQ(db.Query("SELECT chunkid, totalsize FROM validation_chunks"), (Rows{"2", "200"}));
  EXPECT_EQ(db.Query("SELECT fileid, can_restore FROM validation_files ORDER BY fileid"),
            (Rows{"2", "1", "3", "1"}));
  // The newest version of each affected name, in any directory, is 10 s
  // older: the next search sees them changed. Older versions stay as they were.
  EXPECT_EQ(db.Query("SELECT fileid, lastmodified FROM files ORDER BY fileid"),
            (Rows{"1", "1700000000", "2", "990", "3", "1990", "4", "2990"}));
}

TEST_F(BackupDBValidationTest, StageTwoRepointsToReplacementsOfTheSameDigestAndSize) {
  const int64_t validation = StageOne({2});
  // The next backup stored "a" again (block 5, same digest and size as the
  // lost block 2) and "b" with the lost digest of block 3 but another size.
  AddChunk(5, 400);
  AddBlock(5, 5, 0, 100, 2400, 22, 2);  // already ended, with a shorter retention
  AddBlock(6, 5, 100, 120, BackupDB::kCurrent, 33, 3);

  int64_t repointed = -1;
  int64_t recorded = -1;
  StageTwo(validation, repointed, recorded);
  EXPECT_EQ(repointed, 1);
  EXPECT_EQ(recorded, 1);
  EXPECT_EQ(db.Query("SELECT fileid, blockid FROM fileblocks WHERE fileid = 2 ORDER BY idx"),
            (Rows{"2", "1", "2", "5"}));
  // The replacement now lives as long as the current version that uses it.
  EXPECT_EQ(CleanupOf(5), "2000000000");
  EXPECT_EQ(db.QueryOne("SELECT count(*) FROM chunks WHERE chunkid = 2"), "0");
  EXPECT_FALSE(db.HasIncompleteChunkValidations());
  EXPECT_EQ(Ids(*db.GetProcessedValidationsIDs()), std::vector<int64_t>{validation});

  DirectoryList lost;
  db.GetAndFlagUnrestorableFiles(validation, lost);
  ASSERT_EQ(lost.GetCount(), 1);
  EXPECT_STREQ(lost.GetHead()->fileName, "/data/b");
  EXPECT_FALSE(lost.GetHead()->isDirectory);
  EXPECT_EQ(lost.GetHead()->modifiedTime, 1990);
  EXPECT_EQ(db.Query("SELECT fileid, can_restore FROM validation_files ORDER BY fileid"),
            (Rows{"2", "1", "3", "0"}));
  EXPECT_EQ(db.GetSavedFileCountForValidation(validation), 1);

  // Garbage collection later drops the copies of a processed validation.
  db.DeleteProcessedValidationBlocks(validation);
  db.DeleteProcessedValidationChunks(validation);
  db.DeleteProcessedValidationFiles(validation);
  db.DeleteProcessedValidations(validation);
  for (const char* table : {"validations", "validation_blocks", "validation_chunks", "validation_files"}) {
    EXPECT_EQ(db.QueryOne(std::string("SELECT count(*) FROM ") + table), "0") << table;
  }
}

TEST_F(BackupDBValidationTest, AVersionLostAgainInALaterValidationDoesNotBlockIt) {
  const int64_t first = StageOne({2});
  int64_t count = 0;
  StageTwo(first, count, count);
  // Chunk 3 is lost later; version 4 is new to the copies, version 2 is not
  // (it uses no block of chunk 3 here, so give it one).
  db.Exec("INSERT INTO fileblocks (fileid, blockid, idx) VALUES (2, 4, 2);");
  const int64_t run = db.AddChunkValidationEntry();
  const int64_t second = db.InsertChunkValidationJob(run);
  db.InsertMissingBlocksFromChunks(Set({3}), second);
  db.InsertValidationFiles(db.GetFilesFromMissingBlocks(db.GetMissingBlocksForValidation(second)), second);
  EXPECT_EQ(db.Query("SELECT fileid, validationid FROM validation_files ORDER BY fileid"),
            (Rows{"2", N(second), "3", N(first), "4", N(second)}));
}

TEST_F(BackupDBValidationTest, ASetIsConsumedEvenWhenItsOperationFails) {
  const int64_t validation = db.InsertChunkValidationJob(db.AddChunkValidationEntry());
  db.InsertMissingBlocksFromChunks(Set({2}), validation);
  // Chunk 1 goes in, chunk 2's blocks are there already: the copy stops
  // there and the set is freed all the same (the address sanitizer checks).
  db.BeginTransaction();
  EXPECT_EQ(CaughtFrom([&] { db.InsertMissingBlocksFromChunks(Set({1, 2, 3}), validation); }).GetCode(), 83);
  EXPECT_EQ(db.Query("SELECT blockid FROM validation_blocks ORDER BY blockid"), (Rows{"1", "2", "3"}));
  db.RollbackTransaction();
  EXPECT_EQ(db.Query("SELECT blockid FROM validation_blocks ORDER BY blockid"), (Rows{"2", "3"}));
}

TEST(BackupDBValidationCopies, AMigratedFileCopiesTheSameValuesAsANewOne) {
  ScopedTempFolder folder;
  const std::string oldPath = folder / "old-backup.db";
  ASSERT_EQ(RunSqlite(oldPath, ReadTextFile(TestDataPath("backupdb-v1.sql"))), "");
  TracedBackupDB migrated;
  migrated.Open(C(oldPath));
  TracedBackupDB fresh;
  fresh.Open(C(folder / "new-backup.db"));

  // The same rows in both, column by column by name.
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"directories", "directoryid, parentdirectoryid, path"},
      {"chunks", "chunkid, md5, totalsize, garbagesize, deleteflag"},
      {"blocks", "blockid, hash1, hash2, cleanupindex, size, chunkid, chunkoffset"},
      {"files",
       "fileid, directoryid, filename, metadata, size, dataoffset, type, lastmodified, addedinbackupid, "
       "lastbackupid, cleanupindex, backupjobid, deviceid, devicefileid, blockdata"},
      {"fileblocks", "fileid, blockid, idx"},
  };
  // Values where the upgrade left nulls that a new file does not allow.
  migrated.Exec("UPDATE files SET dataoffset = fileid, cleanupindex = ifnull(cleanupindex, 1500); "
                "UPDATE files SET dataoffset = 3, metadata = 'm', blockdata = 'x' WHERE fileid = 2;");
  for (const auto& [table, columns] : tables) {
    std::string quoted;
    for (size_t start = 0; start < columns.size();) {
      size_t end = columns.find(", ", start);
      if (end == std::string::npos) end = columns.size();
      quoted += (quoted.empty() ? "" : " || ',' || ") + std::string("quote(") + columns.substr(start, end - start) + ")";
      start = end + 2;
    }
    for (const std::string& values : migrated.Query("SELECT " + quoted + " FROM " + table)) {
      fresh.Exec(("INSERT INTO " + table + " (" + columns + ") VALUES (" + values + ");").c_str());
    }
  }

  for (TracedBackupDB* db : {&migrated, &fresh}) {
    const int64_t validation = db->InsertChunkValidationJob(7);
    db->InsertMissingBlocksFromChunks(Set({1}), validation);
    db->InsertValidationChunks(Set({1}), validation);
    db->InsertValidationFiles(db->GetFilesFromMissingBlocks(db->GetMissingBlocksForValidation(validation)),
                              validation);
  }
  const std::vector<std::string> reads = {
      "SELECT * FROM validation_blocks ORDER BY blockid",
      "SELECT * FROM validation_chunks ORDER BY chunkid",
      "SELECT fileid, validationid, can_restore, directoryid, filename, metadata, size, dataoffset, type, "
      "lastmodified, addedinbackupid, lastbackupid, cleanupindex, backupjobid, deviceid, devicefileid, blockdata "
      "FROM validation_files ORDER BY fileid",
  };
  for (const std::string& read : reads) {
    SCOPED_TRACE(read);
    const std::vector<std::string> rows = migrated.Query(read);
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(rows, fresh.Query(read));
  }
  EXPECT_EQ(migrated.QueryOne("SELECT dataoffset || metadata || blockdata FROM validation_files WHERE fileid = 2"),
            "3mx");
}

}  // namespace
