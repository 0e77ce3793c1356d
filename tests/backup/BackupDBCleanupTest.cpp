// What a vault may forget: ending versions, block cleanup indexes, aborted
// backups, removed jobs and retention changes, expiry, chunk garbage, and the
// repacking plan with its apply.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "BackupDBVault.h"
#include "support/CaughtException.h"

namespace {

using namespace BackupDBSlot;

constexpr int64_t kWeek = 3000;  // the "current week" of these tests

using BackupDBCleanupTest = BackupDBVaultTest;

// --- block cleanup indexes -----------------------------------------------------------------------------

TEST_F(BackupDBCleanupTest, BlockIndexIsTheHighestOfItsVersionsAndZeroWithoutAny) {
  AddChunk(1, 400);
  AddBlock(1, 1, 0, 100, BackupDB::kCurrent);  // used by a current and an ended version
  AddBlock(2, 1, 100, 100, 1500);  // used by two ended versions only
  AddBlock(3, 1, 200, 100, 1500);  // used by one version that is deleted below
  AddBlock(4, 1, 300, 100, BackupDB::kCurrent);  // used outside the set only
  AddVersion({.fileid = 1, .name = "cur", .blocks = {1, 4}});
  AddVersion({.fileid = 2, .name = "a", .blocks = {1, 2}});
  AddVersion({.fileid = 3, .name = "b", .blocks = {2}});
  AddVersion({.fileid = 4, .name = "c", .blocks = {3}});

  db.StartFileBlockCleanup();
  db.UpdateFileLastBackupIDandCleanupIndex(2, 6, 2100);
  db.UpdateFileLastBackupIDandCleanupIndex(3, 6, 2400);
  db.FileBlockCleanupForLastBackup(6);
  // Only changed values are entered: block 1 stays current.
  EXPECT_EQ(db.Query("SELECT blockid, cleanupindex FROM temp._tempblocks ORDER BY blockid"), (Rows{"2", "2400"}));
  db.FinishFileBlockCleanup();
  EXPECT_EQ(db.QueryOne("SELECT count(*) FROM sqlite_temp_master WHERE name = '_tempblocks'"), "0");

  db.Exec("DELETE FROM fileblocks WHERE fileid = 4; DELETE FROM files WHERE fileid = 4;");
  db.FileBlockCleanupForOrphanedBlocks();
  EXPECT_EQ(db.Query("SELECT blockid, cleanupindex FROM blocks ORDER BY blockid"),
            (Rows{"1", "2000000000", "2", "2400", "3", "0", "4", "2000000000"}));
}

TEST_F(BackupDBCleanupTest, TwoFillsOfOneCleanupFollowTheVersionsAsTheyAreAtTheSecond) {
  // A block of two jobs: the first fill sees job 1 ended, the second finds
  // job 2's version current again, which is the stored value. The entry of
  // the first fill must not survive.
  AddChunk(1, 100);
  AddBlock(1, 1, 0, 100, BackupDB::kCurrent);
  AddVersion({.fileid = 1, .job = 1, .blocks = {1}});
  AddVersion({.fileid = 2, .job = 2, .blocks = {1}});
  db.Exec("UPDATE files SET cleanupindex = 2100 WHERE fileid = 2;");

  db.StartFileBlockCleanup();
  db.Exec("UPDATE files SET cleanupindex = 2200 WHERE fileid = 1;");
  db.FileBlockCleanupForBackupJobID(1);
  db.Exec("UPDATE files SET cleanupindex = 2000000000 WHERE fileid = 2;");
  db.FileBlockCleanupForBackupJobID(2);
  db.FinishFileBlockCleanup();
  EXPECT_EQ(CleanupOf(1), "2000000000");
}

TEST_F(BackupDBCleanupTest, TemporaryStatementsExistOnlyAfterTheFirstCleanupStarts) {
  EXPECT_FALSE(db.HasStatement(kCopyTempCleanupIndexes));
  EXPECT_FALSE(db.HasStatement(kTempCleanupForMissingJobFiles));
  db.StartFileBlockCleanup();
  db.StartFileBlockCleanup();  // an unfinished one starts over
  EXPECT_TRUE(db.HasStatement(kCopyTempCleanupIndexes));
  db.FinishFileBlockCleanup();
  // Used without a table the statement fails loudly.
  EXPECT_EQ(CaughtFrom([&] { db.FileBlockCleanupForMissingBackupJobs(); }).GetCode(), 83);
}

// --- aborted backups, removed jobs, retention -------------------------------------------------------------

TEST_F(BackupDBCleanupTest, AnAbortedBackupLeavesTheIndexAsBeforeIt) {
  AddChunk(1, 300);
  AddBlock(1, 1, 0, 100, BackupDB::kCurrent);
  AddBlock(2, 1, 100, 100, BackupDB::kCurrent);  // only the aborted backup used it
  AddBlock(3, 1, 200, 100, 1800);                 // revived by the aborted backup
  AddVersion({.fileid = 1, .name = "old", .added = 4, .blocks = {1}});
  AddVersion({.fileid = 2, .name = "new", .added = 5, .blocks = {1, 2}});
  AddVersion({.fileid = 3, .name = "gone", .added = 2, .last = 3, .cleanup = 1800, .blocks = {3}});
  AddVersion({.fileid = 4, .name = "back", .added = 5, .blocks = {3}});
  db.Exec("UPDATE blocks SET cleanupindex = 2000000000 WHERE blockid = 3;");

  db.BeginTransaction();
  db.UpdateBackupState(5, 2);
  db.StartFileBlockCleanup();
  db.UpdateFileLastBackupIDandCleanupIndexForAbortedBackup(5);
  db.FileBlockCleanupForAbortedBackup(5);
  db.DeleteFilesForAbortedBackup(5);
  db.FinishFileBlockCleanup();
  db.CommitTransaction();

  EXPECT_EQ(db.Query("SELECT fileid FROM files ORDER BY fileid"), (Rows{"1", "3"}));
  EXPECT_EQ(db.Query("SELECT DISTINCT fileid FROM fileblocks ORDER BY fileid"), (Rows{"1", "3"}));
  EXPECT_EQ(db.Query("SELECT blockid, cleanupindex FROM blocks ORDER BY blockid"),
            (Rows{"1", "2000000000", "2", "0", "3", "1800"}));
}

TEST_F(BackupDBCleanupTest, RemovedAndMissingJobsEndOnlyTheirCurrentVersions) {
  db.GetBackupJobIDFromGUID(C("kept"), 31);  // job 1
  db.GetBackupJobIDFromGUID(C("removed"), 31);  // job 2
  AddVersion({.fileid = 1, .name = "j1", .job = 1});
  AddVersion({.fileid = 2, .name = "j2", .job = 2});
  AddVersion({.fileid = 3, .name = "j2-ended", .last = 4, .cleanup = 2500, .job = 2});
  AddVersion({.fileid = 4, .name = "j9", .job = 9});  // its job row is gone
  AddVersion({.fileid = 5, .name = "j9-ended", .last = 4, .cleanup = 2500, .job = 9});

  db.UpdateFileLastBackupIDandCleanupIndexForMissingBackupJobs(19, 3095);
  db.UpdateFileLastBackupIDandCleanupIndexForDeletedBackupJob(2, 19, 3031);
  EXPECT_EQ(db.Query("SELECT fileid, lastbackupid, cleanupindex FROM files ORDER BY fileid"),
            (Rows{"1", "2000000000", "2000000000", "2", "19", "3031", "3", "4", "2500", "4", "19", "3095", "5",
                  "4", "2500"}));
}

TEST_F(BackupDBCleanupTest, RetentionByDaysRecomputesFromTheEndingBackup) {
  const int64_t offset = 1000;
  // Backup 7 of job 1 started at 6048000 (week 10 without offset).
  db.Exec("INSERT INTO backups (backupid, startdate, state, cleanupindex, backupjobid) VALUES "
          "(7, 6048000, 1, 50, 1), (8, 6048000, 1, 50, 2);");
  struct Case {
    const char* name;
    int64_t last;
    int64_t cleanup;
    int64_t expected;
  };
  const int64_t recomputed = (6048000 + 14 * 86400 + offset) / 604800;  // 12
  const Case cases[] = {
      {"current stays", BackupDB::kCurrent, BackupDB::kCurrent, BackupDB::kCurrent},
      {"ended by backup 7", 6, 40, recomputed},
      {"ending backup gone keeps its index", 2, 40, 40},
      {"ending backup gone and kept for ever gets the fallback", 2, BackupDB::kKeepForever, 777},
  };
  int64_t id = 1;
  for (const Case& c : cases) {
    AddVersion({.fileid = id, .name = c.name, .last = c.last, .cleanup = c.cleanup, .job = 1});
    ++id;
  }
  AddVersion({.fileid = id, .name = "other job", .last = 7, .cleanup = 40, .job = 2});

  EXPECT_EQ(CaughtFrom([&] { db.UpdateCleanupIndexesForJobByDays(1, -1, offset, 777); }).GetCode(), 89);
  EXPECT_EQ(db.QueryOne("SELECT cleanupindex FROM backups WHERE backupid = 7"), "50");  // nothing changed

  db.UpdateCleanupIndexesForJobByDays(1, 14, offset, 777);
  id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(db.QueryOne("SELECT cleanupindex FROM files WHERE fileid = " + N(id)), N(c.expected));
    ++id;
  }
  EXPECT_EQ(db.Query("SELECT cleanupindex FROM backups ORDER BY backupid"), (Rows{N(recomputed), "50"}));
  EXPECT_EQ(db.QueryOne("SELECT cleanupindex FROM files WHERE fileid = " + N(id)), "40");

  db.UpdateCleanupIndexesForJobByIndex(1);
  EXPECT_EQ(db.Query("SELECT cleanupindex FROM files WHERE backupjobid = 1 ORDER BY fileid"),
            (Rows{"2000000000", "1999999999", "1999999999", "1999999999"}));
  EXPECT_EQ(db.QueryOne("SELECT cleanupindex FROM backups WHERE backupid = 7"), "1999999999");
}

// --- expiry ---------------------------------------------------------------------------------------------------

TEST_F(BackupDBCleanupTest, ExpiryRemovesWhatIsBelowTheCurrentWeekOnly) {
  AddVersion({.fileid = 1, .name = "expired", .cleanup = kWeek - 1, .blocks = {1}});
  AddVersion({.fileid = 2, .name = "due now", .cleanup = kWeek, .blocks = {2}});
  AddVersion({.fileid = 3, .name = "aborted", .cleanup = 0, .blocks = {3}});
  db.Exec("INSERT INTO backups (backupid, startdate, state, cleanupindex, backupjobid) VALUES "
          "(1, 1, 1, 2999, 1), (2, 1, 1, 3000, 1), (3, 1, 4, NULL, 0);");
  db.DeleteExpiredFiles(kWeek);
  db.DeleteExpiredBackups(kWeek);
  EXPECT_EQ(db.Query("SELECT fileid FROM files"), Rows{"2"});
  EXPECT_EQ(db.Query("SELECT fileid FROM fileblocks"), Rows{"2"});
  EXPECT_EQ(db.Query("SELECT backupid FROM backups ORDER BY backupid"), (Rows{"2", "3"}));
}

// A cleanup long after a job's last backup: the newest complete backup of a
// job still configured stays listed, whatever its index says.
TEST_F(BackupDBCleanupTest, TheNewestCompleteBackupOfAConfiguredJobNeverExpires) {
  db.Exec("INSERT INTO backupjobs (backupjobid, backupjobguid, cleanupdays) VALUES (1, 'one', 7), (2, 'two', 7);");
  const struct {
    int64_t backupid, state, cleanup, job;
  } rows[] = {
      {1, 1, 10, 1},     // an older backup of job 1
      {2, 1, 11, 1},     // job 1's newest complete backup, unless 7 is there
      {3, 2, 12, 1},     // a later failed run of job 1
      {4, 1, 10, 2},     // job 2's only backup
      {5, 1, 10, 3},     // the newest of a removed job (no backupjobs row)
      {6, 3, 10, 0},     // a cleanup row
      {7, 1, kWeek, 1},  // a backup of job 1 not yet expired
  };
  const auto survivors = [&](bool withSeven) {
    db.Exec("DELETE FROM backups;");
    for (const auto& r : rows) {
      if (r.backupid == 7 && !withSeven) continue;
      db.Exec(("INSERT INTO backups (backupid, startdate, state, cleanupindex, backupjobid) VALUES (" +
               N(r.backupid) + ", 1, " + N(r.state) + ", " + N(r.cleanup) + ", " + N(r.job) + ");")
                  .c_str());
    }
    db.DeleteExpiredBackups(kWeek);
    return db.Query("SELECT backupid FROM backups ORDER BY backupid");
  };
  EXPECT_EQ(survivors(false), (Rows{"2", "4"}));
  EXPECT_EQ(survivors(true), (Rows{"4", "7"}));
}

TEST_F(BackupDBCleanupTest, UnusedDirectoriesGoOneLevelPerPassAtMost51PerCall) {
  std::string path;
  for (int i = 1; i <= 60; ++i) path += "/d" + std::to_string(i);
  db.GetDirectoryID(C(path), true);  // the root, "/" and 60 below it
  AddVersion({.fileid = 1, .path = "/kept"});
  ASSERT_EQ(db.QueryOne("SELECT count(*) FROM directories"), "63");

  db.DeleteUnusedDirectories();
  // The 51 deepest went; "/d1" to "/d9" remain, with "/", the root and "/kept".
  EXPECT_EQ(db.QueryOne("SELECT count(*) FROM directories"), "12");
  EXPECT_EQ(db.QueryOne("SELECT max(length(path)) FROM directories WHERE path LIKE '/d%'"),
            N(static_cast<int64_t>(std::string("/d1/d2/d3/d4/d5/d6/d7/d8/d9").size())));
  db.DeleteUnusedDirectories();
  EXPECT_EQ(db.Query("SELECT path FROM directories ORDER BY directoryid"), (Rows{"", "/", "/kept"}));
}

// --- chunk garbage and the repacking plan ---------------------------------------------------------------------

TEST_F(BackupDBCleanupTest, ChunksWithAQuarterOfGarbageAreCandidates) {
  AttachSearch();
  struct Case {
    int64_t chunk;
    int64_t total;
    int64_t garbage;
    bool candidate;
    bool repacked;  // returned by GetNextRepackChunk
  };
  const Case cases[] = {
      {1, 1000, 250, true, true},    // exactly 25 %
      {2, 1000, 249, false, false},  // 24.9 %
      {3, 0, 0, false, false},       // total 0 never
      {4, 400, 400, true, false},    // wholly expired: nothing to repack
      {5, 1000, 999, true, true},
  };
  for (const Case& c : cases) {
    AddChunk(c.chunk, c.total);
    // An expired and a live block make up the measured garbage.
    if (c.garbage > 0) AddBlock(c.chunk * 10, c.chunk, 0, c.garbage, kWeek - 1);
    if (c.total > c.garbage) AddBlock(c.chunk * 10 + 1, c.chunk, c.garbage, c.total - c.garbage, kWeek);
  }
  db.Exec("UPDATE chunks SET garbagesize = 12345;");  // stale values are replaced
  db.UpdateChunksGarbageSize(kWeek);
  db.CreateRemoveChunksList();

  std::set<int64_t> candidates;
  for (const std::string& id : db.Query("SELECT chunkid FROM backupsearch.removechunks")) candidates.insert(std::stoll(id));
  std::set<int64_t> repacked;
  for (int64_t last = -1; db.GetNextRepackChunk(last);) repacked.insert(last);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    EXPECT_EQ(db.QueryOne("SELECT garbagesize FROM chunks WHERE chunkid = " + N(c.chunk)), N(c.garbage));
    EXPECT_EQ(candidates.count(c.chunk) == 1, c.candidate);
    EXPECT_EQ(repacked.count(c.chunk) == 1, c.repacked);
  }
}

TEST_F(BackupDBCleanupTest, SortMapJoinsAdjacentMovesToTheSameChunk) {
  AttachSearch();
  db.InsertRemapping(1, 50, 3, 100, 7, 100);  // given out of order on purpose
  db.InsertRemapping(2, 100, 3, 0, 7, 0);
  db.InsertRemapping(3, 10, 3, 150, 8, 0);
  db.InsertRemapping(4, 10, 4, 0, 7, 150);  // another old chunk
  CStr text = C("left over");
  EXPECT_EQ(Str(db.GenerateSortMapForRemappingChunk(text, 3)), "0\t150\t7\n150\t10\t8\n");
  EXPECT_EQ(Str(db.GenerateSortMapForRemappingChunk(text, 99)), "");
  // A gap between moves to one chunk starts a new run.
  db.InsertRemapping(5, 10, 4, 20, 7, 160);
  EXPECT_EQ(Str(db.GenerateSortMapForRemappingChunk(text, 4)), "0\t10\t7\n20\t10\t7\n");
}

TEST_F(BackupDBCleanupTest, InstructionsAreWalkedInOrderAndSuccessIsSetPerChunk) {
  AttachSearch();
  EXPECT_EQ(db.InsertRepackingInstruction(BackupDB::kActionCreateChunk, 50, 0), 1);
  EXPECT_EQ(db.InsertRepackingInstruction(BackupDB::kActionRepackChunk, 3, 0), 2);
  EXPECT_EQ(db.InsertRepackingInstruction(BackupDB::kActionUploadChunk, 50, 900), 3);
  db.UpdateInstructionSuccess(50, 1);
  EXPECT_EQ(db.Query("SELECT instructionid, success FROM backupsearch.instructions ORDER BY 1"),
            (Rows{"1", "1", "2", "0", "3", "1"}));
  std::vector<std::string> walked;
  int64_t last = -1;
  int32_t action = -1;
  int64_t chunk = -1;
  while (db.GetNextRepackingInstruction(last, action, chunk)) walked.push_back(N(action) + ":" + N(chunk));
  EXPECT_EQ(walked, (std::vector<std::string>{"0:50", "1:3", "2:50"}));
}

// --- a garbage collection end to end ------------------------------------------------------------------------------

// Plays the engine's part of a garbage collection: plan, repack and upload
// (with the given new chunks failing), apply, expire, delete flagged chunks.
class GarbageCollectionTest : public BackupDBVaultTest {
 protected:
  static constexpr int64_t kNewChunkLimit = 250;  // small, so one plan makes several new chunks

  void SetUp() override {
    BackupDBVaultTest::SetUp();
    // Chunk 1: A current, B and C expired, D kept until a later week.
    AddChunk(1, 400);
    AddBlock(1, 1, 0, 100, BackupDB::kCurrent);
    AddBlock(2, 1, 100, 100, kWeek - 5);
    AddBlock(3, 1, 200, 100, kWeek - 5);
    AddBlock(4, 1, 300, 100, kWeek + 10);
    // Chunk 2: wholly expired.
    AddChunk(2, 300);
    AddBlock(5, 2, 0, 300, kWeek - 1);
    // Chunk 3: a quarter expired.
    AddChunk(3, 400);
    AddBlock(6, 3, 0, 100, kWeek - 1);
    AddBlock(7, 3, 100, 100, BackupDB::kCurrent);
    AddBlock(8, 3, 200, 100, BackupDB::kCurrent);
    AddBlock(9, 3, 300, 100, kWeek + 20);
    // Chunk 4: below the threshold.
    AddChunk(4, 1000);
    AddBlock(10, 4, 0, 249, kWeek - 1);
    AddBlock(11, 4, 249, 751, BackupDB::kCurrent);

    AddVersion({.fileid = 1, .name = "current", .blocks = {1, 7, 8, 11}});
    AddVersion({.fileid = 2, .name = "kept", .last = 3, .cleanup = kWeek + 10, .blocks = {4, 1}});
    AddVersion({.fileid = 3, .name = "kept2", .last = 3, .cleanup = kWeek + 20, .blocks = {9}});
    AddVersion({.fileid = 4, .name = "expired", .last = 2, .cleanup = kWeek - 5, .blocks = {2, 3}});
    AddVersion({.fileid = 5, .name = "expired2", .last = 2, .cleanup = kWeek - 1, .blocks = {5, 6, 10}});
  }

  // Blocks still needed, not known lost, whose chunk is missing or flagged.
  int64_t BlocksWithoutStoredData() {
    return std::stoll(db.QueryOne(
        "SELECT count(*) FROM blocks b WHERE b.cleanupindex >= " + N(kWeek) +
        " AND (b.hash1 <> 0 OR b.hash2 <> 0) AND NOT EXISTS "
        "(SELECT 1 FROM chunks c WHERE c.chunkid = b.chunkid AND c.deleteflag = 0)"));
  }

  // Block-list entries of remaining versions that lead to no stored record.
  int64_t UnrestorableEntries() {
    return std::stoll(db.QueryOne(
        "SELECT count(*) FROM fileblocks fb JOIN files f ON f.fileid = fb.fileid "
        "LEFT JOIN blocks b ON b.blockid = fb.blockid "
        "LEFT JOIN chunks c ON c.chunkid = b.chunkid AND c.deleteflag = 0 WHERE c.chunkid IS NULL"));
  }

  // The planner: live blocks go to an open new chunk per capped cleanup
  // index while it stays within the limit. Returns the new chunk ids.
  std::vector<int64_t> Plan() {
    db.CreateRemoveChunksList();
    struct Open {
      int64_t id;
      int64_t total;
    };
    std::map<int64_t, Open> open;
    std::vector<int64_t> made;
    BlockToRepackArray blocks;
    for (int64_t chunk = -1; db.GetNextRepackChunk(chunk);) {
      db.GetBlocksToRepackForChunk(chunk, blocks, kWeek);
      std::vector<Open> closed;
      for (int32_t i = 0; i < blocks.GetCount(); ++i) {
        const BlockToRepack* block = blocks.GetAt(i);
        const int64_t key = std::min<int64_t>(block->cleanupindex, kWeek + 53);
        auto it = open.find(key);
        if (it == open.end() || it->second.total + block->size > kNewChunkLimit) {
          if (it != open.end()) closed.push_back(it->second);
          const int64_t id = db.GetNextChunkID();
          db.InsertRepackingInstruction(BackupDB::kActionCreateChunk, id, 0);
          made.push_back(id);
          it = open.insert_or_assign(key, Open{id, 0}).first;
        }
        db.InsertRemapping(block->blockid, block->size, chunk, block->chunkoffset, it->second.id, it->second.total);
        it->second.total += block->size;
      }
      db.InsertRepackingInstruction(BackupDB::kActionRepackChunk, chunk, 0);
      for (const Open& c : closed) db.InsertRepackingInstruction(BackupDB::kActionUploadChunk, c.id, c.total);
    }
    for (const auto& [key, c] : open) db.InsertRepackingInstruction(BackupDB::kActionUploadChunk, c.id, c.total);
    return made;
  }

  void Collect(const std::set<int64_t>& failingUploads) {
    AttachSearch();
    db.BeginTransaction();
    db.FileBlockCleanupForOrphanedBlocks();
    db.UpdateChunksGarbageSize(kWeek);
    db.CommitTransaction();

    db.BeginTransaction();
    newChunks = Plan();
    db.CommitTransaction();

    // The engine runs the instructions; every repack itself succeeds.
    int64_t last = -1;
    int32_t action = 0;
    int64_t chunk = 0;
    while (db.GetNextRepackingInstruction(last, action, chunk)) {
      if (action == BackupDB::kActionRepackChunk) db.UpdateInstructionSuccess(chunk, 1);
      if (action == BackupDB::kActionUploadChunk) db.UpdateInstructionSuccess(chunk, failingUploads.count(chunk) ? 0 : 1);
    }

    db.BeginTransaction();
    db.ConfirmRepackedChunks();
    db.InsertNewRemappingChunks();
    db.RemoveFailedRemappingChunks();
    db.UpdateBlocksRemapping();
    db.UpdateChunksDeleteFlag();
    db.DeleteFlaggedChunkBlocks();
    db.CommitTransaction();
    flaggedAfterApply = BlocksWithoutStoredData();
    db.DetachBackupSearchDB();

    db.DeleteExpiredFiles(kWeek);
    db.DeleteExpiredBackups(kWeek);
    db.DeleteUnusedDirectories();
    for (int64_t c = -1; db.GetNextFlaggedChunk(c);) deletedObjects.push_back(c);
    db.DeleteFlaggedChunks();
  }

  std::vector<int64_t> newChunks;
  std::vector<int64_t> deletedObjects;
  int64_t flaggedAfterApply = -1;
};

TEST_F(GarbageCollectionTest, FailedUploadsLeaveEveryNeededBlockOnStoredData) {
  // The plan (new ids follow the highest chunk, 4): block 1 and block 7 go to
  // chunk 5, 4 to 6, 8 to 7, 9 to 8. Chunk 7's upload fails: chunk 3 must
  // keep all its blocks, while chunk 1, wholly moved to stored chunks, goes.
  Collect({7});
  ASSERT_EQ(newChunks, (std::vector<int64_t>{5, 6, 7, 8}));
  EXPECT_EQ(flaggedAfterApply, 0);
  EXPECT_EQ(BlocksWithoutStoredData(), 0);
  EXPECT_EQ(UnrestorableEntries(), 0);
  EXPECT_EQ(deletedObjects, (std::vector<int64_t>{1, 2}));  // chunk 3 stays, its repack did not count
  EXPECT_EQ(db.Query("SELECT blockid, chunkid FROM blocks ORDER BY blockid"),
            (Rows{"1", "5", "4", "6", "6", "3", "7", "3", "8", "3", "9", "3", "10", "4", "11", "4"}));
  EXPECT_EQ(db.Query("SELECT chunkid, ifnull(md5, 'none'), totalsize FROM chunks ORDER BY chunkid"),
            (Rows{"3", "d41d8cd98f00b204e9800998ecf8427e", "400", "4", "d41d8cd98f00b204e9800998ecf8427e", "1000",
                  "5", "none", "200", "6", "none", "100", "8", "none", "100"}));
}

TEST_F(GarbageCollectionTest, SuccessfulUploadsFreeEveryRepackedAndWhollyExpiredChunk) {
  Collect({});
  EXPECT_EQ(flaggedAfterApply, 0);
  EXPECT_EQ(BlocksWithoutStoredData(), 0);
  EXPECT_EQ(UnrestorableEntries(), 0);
  EXPECT_EQ(deletedObjects, (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(db.Query("SELECT fileid FROM files ORDER BY fileid"), (Rows{"1", "2", "3"}));
  EXPECT_EQ(db.QueryOne("SELECT count(*) FROM blocks WHERE chunkid IN (1, 2, 3)"), "0");

  BackupStats stats;
  db.UpdateChunksGarbageSize(kWeek);
  db.GetBackupStats(stats);
  EXPECT_EQ(stats.garbageSize, 249);  // only the chunk below the threshold keeps its garbage
}

}  // namespace
