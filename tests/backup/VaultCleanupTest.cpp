// The vault's garbage collection over an in-memory vault: the repacking
// plan, its run through the client-side repacker, and whole collection runs
// (success, a failed upload, a cancel), checked by reading every block's
// bytes where the database says they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "VaultEngineFixture.h"

namespace {

constexpr int64_t kCurrent = BackupDB::kCurrent;
constexpr int32_t W = VaultEngineFixture::kWeek;

// --- the plan ---------------------------------------------------------------------------------------

struct PlanCase {
  const char* name;
  std::vector<VaultEngineFixture::Block> blocks;  // of chunk 1, back to back
  std::vector<std::string> instructions;         // action, chunk id, total size
  const char* sortMap;                            // of chunk 1
};

class RepackingPlan : public VaultEngineFixture, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(RepackingPlan, GivesTheInstructionsAndMovesEveryLiveBlockIntact) {
  const PlanCase& c = GetParam();
  AddChunkWithBlocks(1, c.blocks);
  DB().UpdateChunksGarbageSize(kWeek);
  DB().AttachBackupSearchDB(manager.GetLocalSearchDBPath());
  const int32_t last = manager.GenerateRepackingInstructions(kWeek);
  EXPECT_EQ(last, static_cast<int32_t>(c.instructions.size() / 3));
  EXPECT_EQ(Query("SELECT action, chunkid, totalsize FROM backupsearch.instructions ORDER BY instructionid"),
            c.instructions);
  CStr sortMap;
  EXPECT_STREQ(DB().GenerateSortMapForRemappingChunk(sortMap, 1).c_str(), c.sortMap);

  BackupOperationGarbageCollection operation({}, false);
  manager.PerformRepackingInstructions(operation);
  EXPECT_EQ(operation.instructionsPerformed.load(), last);
  EXPECT_EQ(BlocksNotReadable(), std::vector<int64_t>{});
  if (c.instructions.empty()) {
    EXPECT_EQ(disk.calls, (Rows{"start", "complete"}));
    EXPECT_EQ(QueryOne("SELECT deleteflag FROM chunks WHERE chunkid = 1"), "0");
  } else {
    EXPECT_EQ(QueryOne("SELECT count(*) FROM blocks WHERE chunkid = 1"), "0");
    EXPECT_EQ(QueryOne("SELECT deleteflag FROM chunks WHERE chunkid = 1"), "1");
    EXPECT_EQ(QueryOne("SELECT count(*) FROM chunks WHERE md5 IS NULL"), std::to_string(operation.totalNewChunks));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepackingPlan,
    ::testing::Values(
        // 514,286 of 1,714,286 bytes are garbage: 30 %.
        PlanCase{"ThirtyPercent",
                 {{1, 400000, kCurrent}, {2, 400000, kCurrent}, {3, 400000, kCurrent}, {4, 514286, W - 1}},
                 {"0", "2", "0", "0", "3", "0", "1", "1", "0", "2", "2", "800000", "2", "3", "400000"},
                 "0\t800000\t2\n800000\t400000\t3\n"},
        PlanCase{"SixtyAndFiftyThreeWeeksShare",
                 {{1, 100, W + 60}, {2, 100, W + 53}, {3, 200, W - 2}},
                 {"0", "2", "0", "1", "1", "0", "2", "2", "200"},
                 "0\t200\t2\n"},
        PlanCase{"ExpiryWeeksApartDoNotShare",
                 {{1, 100, W + 3}, {2, 100, W + 4}, {3, 100, W + 3}, {4, 300, W - 2}},
                 {"0", "2", "0", "0", "3", "0", "1", "1", "0", "2", "2", "200", "2", "3", "100"},
                 "0\t100\t2\n100\t100\t3\n200\t100\t2\n"},
        PlanCase{"ALargeBlockGetsItsOwnChunk",
                 {{1, 100, kCurrent}, {2, 1100000, kCurrent}, {3, 100, kCurrent}, {4, 899800, W - 1}},
                 {"0", "2", "0", "0", "3", "0", "0", "4", "0", "1", "1", "0", "2", "2", "100", "2", "3", "1100000",
                  "2", "4", "100"},
                 "0\t100\t2\n100\t1100000\t3\n1100100\t100\t4\n"},
        PlanCase{"BelowAQuarterNothing", {{1, 760, kCurrent}, {2, 240, W - 1}}, {}, ""}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

TEST_F(VaultEngineFixture, ARepackAnsweredFalseKeepsItsNewChunksFromBeingStored) {
  // Chunk 1 plans new chunks 3 (current) and 4; chunk 2 then opens 5 and
  // adds a block to 3 behind chunk 1's. The repack of 1 answers false, as a
  // server-side session may: 3 misses its first range, so it must not be
  // stored, and chunk 2, part of whose blocks were meant for it, stays.
  AddChunkWithBlocks(1, {{1, 100, kCurrent}, {2, 100, W + 5}, {3, 100, W - 1}});
  AddChunkWithBlocks(2, {{4, 100, W + 10}, {5, 100, kCurrent}, {6, 100, W - 1}});
  disk.falseRepacks.insert(1);
  DB().UpdateChunksGarbageSize(kWeek);
  DB().AttachBackupSearchDB(manager.GetLocalSearchDBPath());
  ASSERT_EQ(manager.GenerateRepackingInstructions(kWeek), 8);
  BackupOperationGarbageCollection operation({}, false);
  manager.PerformRepackingInstructions(operation);
  EXPECT_EQ(disk.calls, (Rows{"start", "create 3", "create 4", "repack 1", "create 5", "repack 2", "upload 5",
                              "complete"}));
  EXPECT_EQ(BlocksNotReadable(), std::vector<int64_t>{});
  EXPECT_EQ(Query("SELECT chunkid FROM chunks WHERE deleteflag = 1"), Rows{});
  EXPECT_EQ(Query("SELECT blockid, chunkid FROM blocks ORDER BY blockid"),
            (Rows{"1", "1", "2", "1", "3", "1", "4", "2", "5", "2", "6", "2"}));
}

// --- whole runs ---------------------------------------------------------------------------------------

class VaultCleanupRun : public VaultEngineFixture {
 protected:
  // Three backups of job "job-1"; backup 1 has expired. Chunk 1 is all
  // garbage, chunk 2 half (repacked into new chunk 5), chunk 3 a tenth
  // (stays), chunk 4 three tenths (repacked into new chunk 6, its block
  // expiring in three weeks).
  void SetUp() override {
    VaultEngineFixture::SetUp();
    ASSERT_EQ(DB().GetBackupJobIDFromGUID(CStr("job-1"), 30), 1);
    AddBackupRow(1, 1, kWeek - 1);
    AddBackupRow(2, 1, kWeek + 4);
    AddBackupRow(3, 1, kWeek + 4);
    AddChunkWithBlocks(1, {{1, 200, W - 1}, {2, 100, W - 1}});
    AddChunkWithBlocks(2, {{3, 300, kCurrent}, {4, 300, W - 2}});
    AddChunkWithBlocks(3, {{5, 900, kCurrent}, {6, 100, W - 1}});
    AddChunkWithBlocks(4, {{7, 700, W + 3}, {8, 300, W - 1}});
    rows.AddVersion({.fileid = 1, .name = "a", .added = 1, .blocks = {3, 5}});
    rows.AddVersion({.fileid = 2, .name = "b", .added = 1, .last = 2, .cleanup = W + 3, .blocks = {7}});
    rows.AddVersion({.fileid = 3, .path = "/data/old", .name = "c", .added = 1, .last = 1, .cleanup = W - 1,
                     .blocks = {1, 2, 4, 6, 8}});
    for (int32_t version = 0; version <= 3; ++version) disk.databases[version] = "older";
  }

  void Collect() {
    manager.QueueGarbageCollection(Jobs({{"job-1", 30}}));
    RunQueue();
  }
  int64_t Key(const char* key) { return DB().GetIntKeyValue(key, -1); }
  bool SearchDatabaseExists() { return std::filesystem::exists(manager.GetLocalSearchDBPath().c_str()); }
};

TEST_F(VaultCleanupRun, RepacksStoresTheVersionThenDeletesAndKeepsEveryLiveBlock) {
  std::string stateWhileDeleting;
  std::string stateAtJournal;
  disk.beforeCall = [&](const std::string& call) {
    if (call == "delete 1") stateWhileDeleting = QueryOne("SELECT state FROM backups WHERE backupid = 4");
    if (call == "journal 4") stateAtJournal = QueryOne("SELECT state FROM backups WHERE backupid = 4");
  };
  Collect();
  // New chunks before the version that refers to them, the journal before
  // the version, deletions after it.
  EXPECT_EQ(disk.calls, (Rows{"start", "create 5", "repack 2", "create 6", "repack 4", "upload 5", "upload 6",
                              "complete", "journal 4", "database 4", "delete 1", "delete 2", "delete 4"}));
  EXPECT_EQ(stateAtJournal, "4");
  EXPECT_EQ(QueryUploaded(4, "SELECT state FROM backups WHERE backupid = 4"), 3);
  EXPECT_EQ(stateWhileDeleting, "7");
  EXPECT_EQ(QueryOne("SELECT state FROM backups WHERE backupid = 4"), "3");
  EXPECT_EQ(Key("lastgcindex"), kWeek);
  EXPECT_EQ(manager.lastGCIndex, kWeek);
  EXPECT_NE(LastLogLine().find(",CLEANUP,"), std::string::npos) << LastLogLine();

  EXPECT_EQ(BlocksNotReadable(), std::vector<int64_t>{});
  EXPECT_EQ(disk.chunks.size(), 3u);  // 3, 5 and 6
  EXPECT_EQ(Query("SELECT chunkid FROM chunks ORDER BY chunkid"), (Rows{"3", "5", "6"}));
  EXPECT_EQ(Query("SELECT fileid FROM files ORDER BY fileid"), (Rows{"1", "2"}));
  EXPECT_EQ(Query("SELECT backupid FROM backups WHERE state = 1 ORDER BY backupid"), (Rows{"2", "3"}));
  EXPECT_EQ(Query("SELECT path FROM directories WHERE path LIKE '/data%' ORDER BY path"), Rows{"/data"});
  EXPECT_LE(disk.databases.size(), 5u);
  EXPECT_FALSE(SearchDatabaseExists());
  // The new chunks were checked by a validation queued behind the run.
  EXPECT_EQ(QueryOne("SELECT count(*) FROM validations WHERE processed_time IS NOT NULL"), "1");
  EXPECT_EQ(QueryOne("SELECT count(*) FROM validation_chunks"), "0");
}

TEST_F(VaultCleanupRun, AFailedUploadLosesNothingAndTheNextRunRepacksAgain) {
  disk.failingWrites[6] = ZVCode::xFileWriteFailed;
  Collect();
  EXPECT_EQ(disk.pauses, 50);  // 51 attempts
  EXPECT_EQ(disk.calls, (Rows{"start", "create 5", "repack 2", "create 6", "repack 4", "upload 5", "upload 6",
                              "complete"}));
  EXPECT_EQ(QueryOne("SELECT state FROM backups WHERE backupid = 4"), "5");
  EXPECT_NE(LastLogLine().find("CLEANUP FAILED"), std::string::npos) << LastLogLine();
  EXPECT_EQ(Key("lastgcindex"), kWeek - 1);
  EXPECT_FALSE(SearchDatabaseExists());
  EXPECT_EQ(BlocksNotReadable(), std::vector<int64_t>{});
  EXPECT_EQ(Query("SELECT count(*) FROM chunks WHERE deleteflag = 1 OR md5 IS NULL"), Rows{"0"});
  for (int64_t id : {1, 2, 3, 4}) EXPECT_EQ(disk.chunks.count(id), 1u) << id;

  disk.failingWrites.clear();
  disk.calls.clear();
  Collect();
  EXPECT_EQ(disk.CallsStartingWith("repack"), (Rows{"repack 2", "repack 4"}));
  EXPECT_EQ(disk.CallsStartingWith("delete"), (Rows{"delete 1", "delete 2", "delete 4"}));
  EXPECT_EQ(QueryOne("SELECT state FROM backups WHERE backupid = 5"), "3");
  EXPECT_EQ(Key("lastgcindex"), kWeek);
  EXPECT_EQ(BlocksNotReadable(), std::vector<int64_t>{});
}

TEST_F(VaultCleanupRun, ACancelWhileRepackingEndsTheSessionAndChangesNothingStored) {
  disk.beforeCall = [&](const std::string& call) {
    if (call == "upload 5") manager.CancelActiveOperation();
  };
  Collect();
  EXPECT_EQ(disk.calls, (Rows{"start", "create 5", "repack 2", "create 6", "repack 4", "upload 5", "complete"}));
  EXPECT_EQ(QueryOne("SELECT state FROM backups WHERE backupid = 4"), "6");
  EXPECT_NE(LastLogLine().find("CLEANUP CANCELED"), std::string::npos) << LastLogLine();
  EXPECT_EQ(Key("lastgcindex"), kWeek - 1);
  EXPECT_EQ(manager.lastGCIndex, kWeek - 1);
  EXPECT_FALSE(SearchDatabaseExists());
  EXPECT_TRUE(disk.helper.GetSessionID().IsEmpty());
  EXPECT_EQ(BlocksNotReadable(), std::vector<int64_t>{});
  EXPECT_EQ(disk.databases.count(4), 0u);
}

TEST_F(VaultCleanupRun, WithNothingToRepackOnlyTheSessionAndTheVersionAreWritten) {
  // Every chunk below a quarter: drop the garbage-heavy ones' dead blocks
  // from view by making them live.
  DB().Exec("UPDATE blocks SET cleanupindex = 2000000000 WHERE blockid IN (1, 2, 4, 8);"
            "UPDATE files SET cleanupindex = 2000000000 WHERE fileid = 3;");
  manager.QueueOptimization(Jobs({{"job-1", 30}}));
  RunQueue();
  EXPECT_EQ(disk.calls, (Rows{"start", "complete", "journal 4", "database 4"}));
  EXPECT_EQ(QueryOne("SELECT state FROM backups WHERE backupid = 4"), "3");
  EXPECT_EQ(QueryOne("SELECT count(*) FROM validations"), "0");  // no new chunk, no validation
  EXPECT_EQ(Key("lastgcindex"), kWeek);
}

TEST_F(VaultCleanupRun, RetentionOfRemovedAndChangedJobsIsRecomputed) {
  // job-2 is no longer configured (10 days); job 9 has no row at all;
  // job-3's retention goes from 30 to 60 days.
  ASSERT_EQ(DB().GetBackupJobIDFromGUID(CStr("job-2"), 10), 2);
  ASSERT_EQ(DB().GetBackupJobIDFromGUID(CStr("job-3"), 30), 3);
  AddChunkWithBlocks(7, {{20, 100, kCurrent}, {21, 100, kCurrent}, {22, 100, W + 1}});
  rows.AddVersion({.fileid = 20, .name = "removed", .job = 2, .blocks = {20}});
  rows.AddVersion({.fileid = 21, .name = "orphan", .job = 9, .blocks = {21}});
  // Ended by backup 3, which started at kNow - 7 days.
  rows.AddVersion({.fileid = 22, .name = "changed", .last = 2, .cleanup = W + 1, .job = 3, .blocks = {22}});
  manager.IdentifyDeleteableData(Jobs({{"job-1", 30}, {"job-3", 60}}), kWeek, 4);
  const auto week = [](int64_t seconds) { return std::to_string(seconds / 604800); };
  EXPECT_EQ(Query("SELECT fileid, lastbackupid, cleanupindex FROM files WHERE fileid >= 20 ORDER BY fileid"),
            (Rows{"20", "3", week(kNow + 10 * 86400), "21", "3", week(kNow + 95 * 86400), "22", "2",
                  week(kNow - 7 * 86400 + 60 * 86400)}));
  EXPECT_EQ(Query("SELECT blockid, cleanupindex FROM blocks WHERE blockid >= 20 ORDER BY blockid"),
            (Rows{"20", week(kNow + 10 * 86400), "21", week(kNow + 95 * 86400), "22",
                  week(kNow - 7 * 86400 + 60 * 86400)}));
  EXPECT_EQ(Query("SELECT backupjobguid, cleanupdays FROM backupjobs ORDER BY backupjobid"),
            (Rows{"job-1", "30", "job-3", "60"}));
  // Garbage as of this week: chunk 1 wholly, 2 half, 3 a tenth, 4 three tenths.
  EXPECT_EQ(Query("SELECT chunkid, garbagesize FROM chunks WHERE chunkid <= 4 ORDER BY chunkid"),
            (Rows{"1", "300", "2", "300", "3", "100", "4", "300"}));
}

TEST_F(VaultCleanupRun, OnlyTheThreeNewestProcessedValidationsKeepTheirRows) {
  for (int id = 1; id <= 5; ++id) {
    const std::string n = std::to_string(id);
    DB().Exec(("INSERT INTO validations (validationid, backupjobid, processed_time, processed_jobid) VALUES (" + n +
               ", 1, " + (id == 5 ? "NULL" : n) + ", 1);"
               "INSERT INTO validation_chunks (chunkid, validationid, md5, totalsize, garbagesize, deleteflag) "
               "VALUES (" + n + "0, " + n + ", NULL, 1, 0, 0);"
               "INSERT INTO validation_blocks (blockid, validationid, hash1, hash2, cleanupindex, size, chunkid, "
               "chunkoffset) VALUES (" + n + "0, " + n + ", 0, 0, 0, 1, 1, 0);"
               "INSERT INTO validation_files (fileid, validationid, can_restore, directoryid, filename, size, "
               "dataoffset, type, lastmodified, addedinbackupid, lastbackupid, cleanupindex, backupjobid, deviceid, "
               "devicefileid) VALUES (" + n + "0, " + n + ", 1, 0, 'f', 1, 0, 0, 1, 1, 1, 1, 1, 1, 1);")
                  .c_str());
  }
  manager.DeleteProcessedValidationData();
  EXPECT_EQ(Query("SELECT validationid FROM validations ORDER BY 1"), (Rows{"2", "3", "4", "5"}));
  for (const char* table : {"validation_chunks", "validation_blocks", "validation_files"}) {
    EXPECT_EQ(Query(std::string("SELECT validationid FROM ") + table + " ORDER BY 1"), (Rows{"2", "3", "4", "5"}))
        << table;
  }
}

}  // namespace
