// Chunk validation over an in-memory vault: stage 1 finds the chunks written
// by garbage collection that the vault lacks, takes their blocks out of
// deduplication and ages the files that used them; stage 2, after a backup
// stored them again, points the files at the new blocks and records what
// stays lost.
#include <gtest/gtest.h>

#include <string>

#include "VaultEngineFixture.h"

namespace {

constexpr int64_t kCurrent = BackupDB::kCurrent;

class VaultValidation : public VaultEngineFixture {
 protected:
  // Cleanup chunks 5, 6 and 7 (no md5); 6 is missing from the vault. Its four
  // blocks are used by the current versions of "a" (3) and "b" (2); "a" has
  // an older version (1) too.
  void SetUp() override {
    VaultEngineFixture::SetUp();
    ASSERT_EQ(DB().GetBackupJobIDFromGUID(CStr("job-1"), 30), 1);
    AddBackupRow(1, 1, kWeek + 4);
    AddBackupRow(2, 1, kWeek + 4);
    AddChunkWithBlocks(5, {{51, 100, kCurrent}}, "");
    AddChunkWithBlocks(6, {{61, 100, kCurrent}, {62, 100, kCurrent}, {63, 100, kCurrent}, {64, 100, kCurrent}}, "");
    AddChunkWithBlocks(7, {{71, 100, kCurrent}}, "");
    disk.chunks.erase(6);
    rows.AddVersion({.fileid = 1, .name = "a", .added = 1, .last = 1, .cleanup = kWeek + 4, .blocks = {51},
                     .lastmodified = 4000});
    rows.AddVersion({.fileid = 2, .name = "b", .added = 1, .blocks = {63, 64}, .lastmodified = 6000});
    rows.AddVersion({.fileid = 3, .name = "a", .added = 2, .blocks = {61, 62, 51}, .lastmodified = 5000});
    rows.AddVersion({.fileid = 4, .name = "c", .added = 1, .blocks = {71}, .lastmodified = 7000});
  }

  // What the next backup does for the files stage 1 aged: it stores their
  // blocks again (same digests and sizes) in a new chunk and new versions.
  void StoreAgain(const std::vector<int64_t>& fileIDs) {
    int64_t block = 80;
    for (int64_t fileID : fileIDs) {
      const Rows lost = Query("SELECT v.blockid, v.hash1, v.hash2, v.size FROM validation_blocks v JOIN fileblocks fb "
                              "ON fb.blockid = v.blockid WHERE fb.fileid = " + VaultRows::N(fileID) +
                              " ORDER BY fb.idx");
      for (size_t i = 0; i + 3 < lost.size(); i += 4) {
        ++block;
        rows.AddBlock(block, 8, (block - 81) * 100, std::stoll(lost[i + 3]), kCurrent, std::stoll(lost[i + 1]),
                      std::stoll(lost[i + 2]));
      }
    }
    rows.AddChunk(8, (block - 80) * 100);
  }
  void RunStage2() {
    manager.QueueCleanupChunkValidation(CStr(kGUID));
    RunQueue();
  }
};

TEST_F(VaultValidation, WithoutCleanupChunksStage1RecordsAProcessedValidation) {
  DB().Exec("UPDATE chunks SET md5 = '5a';");
  manager.RunCleanupChunkValidation();
  EXPECT_EQ(Query("SELECT validationid, backupjobid, processed_jobid FROM validations"), (Rows{"1", "3", "3"}));
  EXPECT_EQ(QueryOne("SELECT processed_time FROM validations"), std::to_string(kNow));
  EXPECT_EQ(QueryOne("SELECT state FROM backups WHERE backupid = 3"), "11");
  EXPECT_FALSE(manager.validationPending.load());
  EXPECT_EQ(manager.backupState.load(), bsIdle);
}

TEST_F(VaultValidation, Stage1RecordsTheMissingChunkItsBlocksAndFilesAndAgesTheFiles) {
  manager.RunCleanupChunkValidation();
  EXPECT_EQ(Query("SELECT chunkid FROM validation_chunks"), Rows{"6"});
  EXPECT_EQ(Query("SELECT blockid, hash1 FROM validation_blocks ORDER BY blockid"),
            (Rows{"61", "61", "62", "62", "63", "63", "64", "64"}));
  EXPECT_EQ(Query("SELECT fileid, can_restore FROM validation_files ORDER BY fileid"), (Rows{"2", "1", "3", "1"}));
  // No backup finds the lost blocks by digest any more.
  EXPECT_EQ(Query("SELECT DISTINCT hash1, hash2 FROM blocks WHERE chunkid = 6"), (Rows{"0", "0"}));
  EXPECT_EQ(Query("SELECT fileid, lastmodified FROM files ORDER BY fileid"),
            (Rows{"1", "4000", "2", "5990", "3", "4990", "4", "7000"}));
  EXPECT_EQ(QueryOne("SELECT processed_time FROM validations"), "NULL");
  EXPECT_EQ(QueryOne("SELECT state FROM backups WHERE backupid = 3"), "11");
  EXPECT_TRUE(manager.validationPending.load());
}

TEST_F(VaultValidation, Stage2PointsTheFilesAtTheBlocksStoredAgainAndDropsTheChunk) {
  manager.RunCleanupChunkValidation();
  StoreAgain({3, 2});
  RunStage2();
  EXPECT_EQ(Query("SELECT fileid, blockid FROM fileblocks WHERE fileid IN (2, 3) ORDER BY fileid, idx"),
            (Rows{"2", "83", "2", "84", "3", "81", "3", "82", "3", "51"}));
  EXPECT_EQ(Query("SELECT blockid, newblockid FROM validation_blocks ORDER BY blockid"),
            (Rows{"61", "81", "62", "82", "63", "83", "64", "84"}));
  EXPECT_EQ(QueryOne("SELECT count(*) FROM chunks WHERE chunkid = 6"), "0");
  EXPECT_EQ(Query("SELECT can_restore FROM validation_files ORDER BY fileid"), (Rows{"1", "1"}));
  EXPECT_EQ(Query("SELECT processed_jobid, state FROM validations JOIN backups ON backupid = processed_jobid"),
            (Rows{"4", "11"}));
  EXPECT_EQ(disk.CallsStartingWith("database"), Rows{"database 4"});
  EXPECT_EQ(manager.backupState.load(), bsIdle);
}

TEST_F(VaultValidation, AFileGoneBeforeTheBackupIsMarkedUnrestorable) {
  manager.RunCleanupChunkValidation();
  StoreAgain({3});
  RunStage2();
  EXPECT_EQ(Query("SELECT fileid, can_restore FROM validation_files ORDER BY fileid"), (Rows{"2", "0", "3", "1"}));
  EXPECT_EQ(Query("SELECT blockid FROM validation_blocks WHERE newblockid IS NULL ORDER BY blockid"),
            (Rows{"63", "64"}));
  EXPECT_EQ(QueryOne("SELECT count(*) FROM chunks WHERE chunkid = 6"), "0");
}

TEST_F(VaultValidation, Stage2FinishesTheLowestAndQueuesItselfForTheNext) {
  manager.RunCleanupChunkValidation();
  DB().Exec("INSERT INTO validations (backupjobid) VALUES (3);");
  StoreAgain({3, 2});
  RunStage2();
  EXPECT_EQ(Query("SELECT validationid, processed_jobid FROM validations ORDER BY validationid"),
            (Rows{"1", "4", "2", "5"}));
  EXPECT_EQ(disk.CallsStartingWith("database"), (Rows{"database 4", "database 5"}));
}

TEST_F(VaultValidation, AFailedUploadOfStage2IsRecordedAndTheWorkerGoesOn) {
  manager.RunCleanupChunkValidation();
  StoreAgain({3, 2});
  disk.failDatabaseWrites = true;
  RunStage2();
  EXPECT_EQ(QueryOne("SELECT state FROM backups WHERE backupid = 4"), "9");
  // The result stays in the local database for the next upload.
  EXPECT_EQ(QueryOne("SELECT processed_jobid FROM validations"), "4");
  EXPECT_EQ(manager.backupState.load(), bsIdle);
  disk.failDatabaseWrites = false;
  manager.QueueCleanupChunkValidation(CStr(kGUID));  // nothing left: runs stage 1 again
  RunQueue();
  EXPECT_EQ(QueryOne("SELECT count(*) FROM validations"), "2");
}

TEST_F(VaultValidation, NothingRunsWhereTheDiskDoesNotAllowIt) {
  disk.validationAllowed = false;
  RunStage2();
  EXPECT_EQ(QueryOne("SELECT count(*) FROM validations"), "0");
  EXPECT_EQ(QueryOne("SELECT count(*) FROM backups"), "2");
}

}  // namespace
