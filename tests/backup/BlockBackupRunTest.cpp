// Backup runs of a vault on a disk held in memory: what the database holds
// after a first run, a run with nothing changed and a run after changes;
// the edge files (empty, tiny, with extended attributes); a block that comes
// back after being retired; upload failures and cancels that roll the run
// back; the job scripts; and a restore of what the runs stored.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "BlockBackupTestSupport.h"
#include "ChunkTestSupport.h"
#include "support/CaughtException.h"

namespace fs = std::filesystem;

namespace {

std::string Script(const fs::path& path, const std::string& body, mode_t mode = 0755) {
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  chmod(path.c_str(), mode);
  return path.string();
}

class BlockBackupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    src = folder.Path() / "src";
    fs::create_directories(src / "sub");
    harness = std::make_unique<BackupRunHarness>(folder.Path() / "vault");
  }
  void TearDown() override { harness.reset(); }

  // Restores the newest backup (or backupID) of src into a new folder and
  // answers it.
  fs::path Restore(int64_t backupID, const std::string& name) {
    RestoreOutcome outcome;
    std::mutex lock;
    std::condition_variable signal;
    auto op = std::make_unique<RecordedRestore>(outcome, lock, signal);
    op->fileList = std::make_unique<RestoreFileList>();
    const fs::path out = folder.Path() / name / "src";
    op->fileList->AddFile(src.string().c_str(), out.string().c_str(), true, false, backupID, true, 0);
    harness->manager.QueueRestore(std::move(op));
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(signal.wait_for(hold, std::chrono::seconds(60), [&] { return outcome.done; }));
    EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
    return out;
  }
  int64_t Blocks() { return harness->Count("SELECT count(*) FROM blocks"); }
  std::string FileColumn(const std::string& name, const std::string& column) {
    return harness->Query("SELECT " + column + " FROM files WHERE filename = '" + name +
                          "' ORDER BY fileid DESC LIMIT 1")
        .at(0);
  }

  ScopedTempFolder folder;
  fs::path src;
  std::unique_ptr<BackupRunHarness> harness;
};

TEST_F(BlockBackupRunTest, EdgeFilesAndThreeRunsStoreOnlyWhatChanged) {
  WriteFile(src / "empty", "");
  WriteFile(src / "tiny.txt", std::string(50, 't'));
  const std::string big = TextBlock(400000, 1) + RandomBlock(300000, 2);
  WriteFile(src / "sub" / "big.bin", big);
  WriteFile(src / "tagged.txt", TextBlock(30000, 3));
  const bool xattrs = setxattr((src / "tagged.txt").c_str(), "user.zv", "tag", 3, 0) == 0;
  SetTimes(src / "sub" / "big.bin", 1600000000);
  auto job = BackupRunHarness::Job({src.string()});

  const RunOutcome first = harness->Run(*job);
  ASSERT_TRUE(first.done);
  EXPECT_EQ(harness->LastStatus(), "COMPLETE") << harness->ReportsText();
  EXPECT_EQ(first.errorCount, 0);
  EXPECT_EQ(first.filesBackedUp, 5);  // four files and the folder "sub"
  EXPECT_EQ(harness->Query("SELECT state FROM backups WHERE backupid = " + std::to_string(first.backupID)).at(0), "1");
  // Empty: no blocks, nothing inline. Tiny: the whole stream inline.
  EXPECT_EQ(harness->Count("SELECT count(*) FROM fileblocks JOIN files USING (fileid) WHERE filename = 'empty'"), 0);
  EXPECT_EQ(FileColumn("empty", "coalesce(length(blockdata), 0)"), "0");
  EXPECT_EQ(FileColumn("tiny.txt", "length(blockdata)"), "50");
  EXPECT_EQ(harness->Count("SELECT count(*) FROM fileblocks JOIN files USING (fileid) WHERE filename = 'tiny.txt'"),
            0);
  if (xattrs) {
    // The metadata section ends a block of its own: the first block holds
    // exactly the stream part.
    const int64_t dataOffset = std::stoll(FileColumn("tagged.txt", "dataoffset"));
    EXPECT_GT(dataOffset, 0);
    EXPECT_GE(harness->Count("SELECT count(*) FROM fileblocks JOIN files USING (fileid) WHERE filename = "
                             "'tagged.txt'"),
              2);
  }
  const int64_t blocksAfterFirst = Blocks();
  const size_t chunksAfterFirst = harness->chunks.Objects().size();
  EXPECT_GT(chunksAfterFirst, 0u);

  const RunOutcome second = harness->Run(*job);
  EXPECT_EQ(harness->LastStatus(), "COMPLETE");
  EXPECT_EQ(second.filesBackedUp, 0);
  EXPECT_EQ(Blocks(), blocksAfterFirst);
  EXPECT_EQ(harness->chunks.Objects().size(), chunksAfterFirst);

  // A new time alone stores no block; one byte flipped in the middle of the
  // large file stores only the blocks around it.
  SetTimes(src / "tagged.txt", 1600003600);
  std::string flipped = big;
  flipped[200000] = static_cast<char>(flipped[200000] ^ 0x5a);
  WriteFile(src / "sub" / "big.bin", flipped);
  fs::remove(src / "tiny.txt");
  WriteFile(src / "new.txt", "brand new");
  const RunOutcome third = harness->Run(*job);
  EXPECT_EQ(harness->LastStatus(), "COMPLETE");
  EXPECT_EQ(third.filesBackedUp, 3);  // tagged.txt, big.bin, new.txt
  EXPECT_EQ(third.filesRemoved, 3);   // the two replaced versions and tiny.txt
  EXPECT_LE(Blocks() - blocksAfterFirst, 3);
  EXPECT_GE(Blocks() - blocksAfterFirst, 1);

  const fs::path newest = Restore(third.backupID, "restore3");
  EXPECT_EQ(ReadAll(newest / "sub" / "big.bin"), flipped);
  EXPECT_EQ(ReadAll(newest / "new.txt"), "brand new");
  EXPECT_FALSE(fs::exists(newest / "tiny.txt"));
  EXPECT_TRUE(fs::exists(newest / "empty"));
  const fs::path oldest = Restore(first.backupID, "restore1");
  EXPECT_EQ(ReadAll(oldest / "sub" / "big.bin"), big);
  EXPECT_EQ(ReadAll(oldest / "tiny.txt"), std::string(50, 't'));
  EXPECT_FALSE(fs::exists(oldest / "new.txt"));
  struct stat status;
  ASSERT_EQ(stat((oldest / "sub" / "big.bin").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 1600000000);
  if (xattrs) {
    char value[8] = {};
    EXPECT_EQ(getxattr((newest / "tagged.txt").c_str(), "user.zv", value, sizeof value), 3);
  }
}

TEST_F(BlockBackupRunTest, AnOpenedVaultStoresItsChunksOnItsOwnDisk) {
  // No chunk storage is given to the engine: opening the vault connects it.
  harness.reset();
  BackupRunHarness onDisk(folder.Path() / "on-disk", 0, true);
  WriteFile(src / "big.bin", RandomBlock(300000, 4));
  const RunOutcome run = onDisk.Run(*BackupRunHarness::Job({src.string()}));
  ASSERT_TRUE(run.done);
  EXPECT_EQ(onDisk.LastStatus(), "COMPLETE") << onDisk.ReportsText();
  const std::map<int64_t, int64_t> written = onDisk.disk.ChunkFiles();
  EXPECT_EQ(static_cast<int64_t>(written.size()), onDisk.Count("SELECT count(*) FROM chunks"));
  int64_t bytes = 0;
  for (const auto& [id, size] : written) bytes += size;
  EXPECT_GT(bytes, 300000);
  EXPECT_TRUE(onDisk.chunks.Objects().empty());
}

TEST_F(BlockBackupRunTest, BrowsingWhileTheDatabaseIsUploadedAnswersUnavailable) {
  // The upload's pause (the listing shows the new version one look late)
  // comes while the database is closed for the upload.
  WriteFile(src / "a.bin", RandomBlock(20000, 3));
  harness->disk.hideNewDatabaseLooks = 1;
  std::vector<int32_t> codes;
  harness->onSleep = [&](int32_t) {
    BlockBackupManager& vault = harness->manager;
    int32_t count = 0;
    int64_t bytes = 0;
    codes = {CaughtOrNone([&] { vault.GetBackupList(); }).GetCode(),
             CaughtOrNone([&] { vault.GetBackupDirectoryListing(1, C(src.string()), true, true); }).GetCode(),
             CaughtOrNone([&] { vault.GetBackupDirectorySize(1, C(src.string()), true, count, bytes); }).GetCode()};
  };
  const RunOutcome run = harness->Run(*BackupRunHarness::Job({src.string()}));
  ASSERT_TRUE(run.done);
  const int32_t unavailable = ZVCode::xBackupDatabaseUnavailable;
  EXPECT_EQ(codes, (std::vector<int32_t>{unavailable, unavailable, unavailable}));
  // The backup list left the database to the upload, which reopened it.
  EXPECT_EQ(harness->LastStatus(), "COMPLETE") << harness->ReportsText();
  harness->onSleep = nullptr;
  EXPECT_EQ(harness->manager.GetBackupList()->GetCount(), 1);
  int32_t count = 0;
  int64_t bytes = 0;
  harness->manager.GetBackupDirectorySize(harness->manager.GetBackupList()->GetHead()->backupID, C(src.string()),
                                          true, count, bytes);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(bytes, 20000);
}

// The uploaded database version is confirmed by the listing: at once when it
// shows there (no pause), after pauses of 250 ms while it shows late, and a
// version still missing after 2 s fails the run.
TEST_F(BlockBackupRunTest, TheUploadedDatabaseIsConfirmedAsSoonAsTheListingShowsIt) {
  WriteFile(src / "a.bin", RandomBlock(20000, 3));
  std::vector<int32_t> sleeps;
  harness->onSleep = [&](int32_t ms) { sleeps.push_back(ms); };
  struct Case {
    int32_t hiddenLooks;
    std::vector<int32_t> sleeps;
    const char* status;
  };
  const std::vector<Case> cases = {
      {0, {}, "COMPLETE"},
      {3, {250, 250, 250}, "COMPLETE"},
      {100, std::vector<int32_t>(8, 250), "FAILED"},
  };
  int32_t round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hiddenLooks);
    WriteFile(src / "round.txt", std::to_string(++round));  // something to back up each time
    harness->disk.hideNewDatabaseLooks = c.hiddenLooks;
    sleeps.clear();
    const RunOutcome run = harness->Run(*BackupRunHarness::Job({src.string()}));
    ASSERT_TRUE(run.done);
    EXPECT_EQ(harness->LastStatus(), c.status) << harness->ReportsText();
    EXPECT_EQ(sleeps, c.sleeps);
  }
  // The unconfirmed upload left the database open and the run idle, the
  // last confirmed version as it was, and no archive behind.
  BlockBackupManager& vault = harness->manager;
  EXPECT_TRUE(vault.GetBackupDB().IsOpen());
  EXPECT_EQ(vault.backupState.load(), bsIdle);
  EXPECT_EQ(vault.lastDatabaseVersion.load(), harness->disk.Databases().rbegin()->first - 1);
  EXPECT_NE(harness->ReportsText().find("Backup vault upload could not be confirmed"), std::string::npos)
      << harness->ReportsText();
}

TEST_F(BlockBackupRunTest, ARetiredBlockThatComesBackIsCurrentAgain) {
  const std::string content = RandomBlock(40000, 9);
  WriteFile(src / "a.bin", content);
  auto job = BackupRunHarness::Job({src.string()});
  harness->Run(*job);
  fs::remove(src / "a.bin");
  harness->Run(*job);
  const std::string retired = "SELECT count(*) FROM blocks WHERE cleanupindex <> 2000000000";
  const int64_t retiredBlocks = harness->Count(retired);
  EXPECT_GT(retiredBlocks, 0);
  const int64_t blocks = Blocks();

  WriteFile(src / "b.bin", content);
  const RunOutcome back = harness->Run(*job);
  EXPECT_EQ(harness->LastStatus(), "COMPLETE");
  EXPECT_EQ(back.filesBackedUp, 1);
  EXPECT_EQ(Blocks(), blocks);
  EXPECT_EQ(harness->Count(retired), 0);
}

TEST_F(BlockBackupRunTest, AnUploadThatAlwaysFailsRollsTheRunBack) {
  WriteFile(src / "a.bin", RandomBlock(2500000, 4));  // more than one chunk
  const fs::path marker = folder.Path() / "failure-ran";
  auto job = BackupRunHarness::Job({src.string()});
  job->scriptsEnabled.SetValue(true);
  job->failureBackupScript.SetValue(C(Script(folder.Path() / "scripts" / "failed.sh", "touch " + marker.string())));
  harness->chunks.ScriptWrites(1, std::deque<int32_t>(6, 500));

  const RunOutcome failed = harness->Run(*job);
  EXPECT_EQ(harness->LastStatus(), "FAILED");
  EXPECT_EQ(harness->Query("SELECT state FROM backups WHERE backupid = " + std::to_string(failed.backupID)).at(0),
            "2");
  EXPECT_EQ(harness->Count("SELECT count(*) FROM files WHERE addedinbackupid = " + std::to_string(failed.backupID)),
            0);
  EXPECT_EQ(harness->manager.GetChunkManager().GetActiveChunkCount(), 0);
  EXPECT_EQ(harness->manager.backupState.load(), bsIdle);
  EXPECT_TRUE(fs::exists(marker));

  const RunOutcome next = harness->Run(*job);
  EXPECT_EQ(harness->LastStatus(), "COMPLETE");
  EXPECT_EQ(next.filesBackedUp, 2);  // a.bin and the folder "sub"
  EXPECT_EQ(ReadAll(Restore(next.backupID, "restored") / "a.bin"), RandomBlock(2500000, 4));
}

TEST_F(BlockBackupRunTest, ACancelInTheMiddleOfAFileRollsTheRunBackAndIsNoError) {
  WriteFile(src / "a.bin", RandomBlock(4000000, 5));
  auto job = BackupRunHarness::Job({src.string()});
  harness->chunks.SetBeforeWrite([this](int64_t) {
    if (BackupOperationRunBackup* run = harness->current.load()) run->Cancel();
  });
  const RunOutcome cancelled = harness->Run(*job);
  EXPECT_EQ(harness->LastStatus(), "CANCELED");
  // What the owner asked for: no error in the log, none reported for the
  // upload or the file it stopped.
  EXPECT_EQ(harness->LastErrorCount(), 0);
  EXPECT_TRUE(harness->ReportedCodes().empty()) << harness->ReportsText();
  EXPECT_EQ(harness->Query("SELECT state FROM backups WHERE backupid = " + std::to_string(cancelled.backupID)).at(0),
            "2");
  EXPECT_EQ(harness->Count("SELECT count(*) FROM files"), 0);
  EXPECT_EQ(harness->manager.GetChunkManager().GetActiveChunkCount(), 0);

  harness->chunks.SetBeforeWrite(nullptr);
  const RunOutcome next = harness->Run(*job);
  EXPECT_EQ(harness->LastStatus(), "COMPLETE");
  EXPECT_EQ(next.filesBackedUp, 2);
}

TEST_F(BlockBackupRunTest, APreBackupScriptThatIsUnsafeOrFailsStopsTheRunBeforeTheSearch) {
  WriteFile(src / "a.txt", "a");
  const fs::path scripts = folder.Path() / "scripts";
  const fs::path ran = folder.Path() / "ran";
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"writable by others", Script(scripts / "open.sh", "touch " + ran.string(), 0757)},
      {"exits 1", Script(scripts / "fails.sh", "exit 1")},
      {"relative path", "fails.sh"},
  };
  for (const Case& c : cases) {
    auto job = BackupRunHarness::Job({src.string()});
    job->scriptsEnabled.SetValue(true);
    job->preBackupScript.SetValue(C(c.script));
    const RunOutcome outcome = harness->Run(*job);
    EXPECT_EQ(harness->LastStatus(), "FAILED") << c.what;
    const std::vector<int32_t> codes = harness->ReportedCodes();
    EXPECT_TRUE(!codes.empty() && codes.back() == ZVCode::xScriptReturnedError) << c.what << harness->ReportsText();
    EXPECT_EQ(outcome.filesFound, 0) << c.what;
    EXPECT_EQ(harness->Count("SELECT count(*) FROM backups"), 0) << c.what;
  }
  EXPECT_FALSE(fs::exists(ran));

  // A trusted script gets its arguments as plain text: no shell reads ";".
  const fs::path args = folder.Path() / "args";
  const fs::path injected = folder.Path() / "injected";
  auto job = BackupRunHarness::Job({src.string()});
  job->scriptsEnabled.SetValue(true);
  job->preBackupScript.SetValue(
      C(Script(scripts / "args.sh", "printf '%s|' \"$@\" > " + args.string()) + " a;touch " + injected.string()));
  harness->Run(*job);
  EXPECT_EQ(harness->LastStatus(), "COMPLETE");
  EXPECT_EQ(ReadAll(args), "a;touch|" + injected.string() + "|");
  EXPECT_FALSE(fs::exists(injected));
}

}  // namespace

namespace {

TEST_F(BlockBackupRunTest, RetentionOfJobsDecidesHowLongRetiredVersionsStay) {
  WriteFile(src / "kept.txt", "kept for ever");
  WriteFile(src / "sub" / "other.txt", "of the other job");
  auto forever = BackupRunHarness::Job({src.string()}, "aaaaaaaaaaaaaaaa");
  forever->archiveCleanupConfig.archiveDuration.SetValue(-1);
  forever->backupDirectories.GetHead()->excludeDirectories.EditValues().Add("sub");
  auto other = BackupRunHarness::Job({(src / "sub").string()}, "bbbbbbbbbbbbbbbb");
  harness->Run(*forever);
  harness->Run(*other);
  fs::remove(src / "kept.txt");
  const RunOutcome third = harness->Run(*forever);
  EXPECT_EQ(third.filesRemoved, 1);
  EXPECT_EQ(harness->Query("SELECT cleanupindex FROM files WHERE filename = 'kept.txt'").at(0), "1999999999");

  // The other job now keeps 10 days; then it is removed from the settings.
  std::vector<std::unique_ptr<BackupJobConfig>> jobs;
  jobs.push_back(std::make_unique<BackupJobConfig>(*forever, false));
  jobs.push_back(std::make_unique<BackupJobConfig>(*other, false));
  jobs.back()->archiveCleanupConfig.archiveDuration.SetValue(10);
  BlockBackupManager& m = harness->manager;
  m.UpdateCleanupIndexesForBackupJobs(jobs);
  EXPECT_EQ(harness->Query("SELECT cleanupdays FROM backupjobs WHERE backupjobguid = 'bbbbbbbbbbbbbbbb'").at(0), "10");
  EXPECT_EQ(harness->Query("SELECT cleanupdays FROM backupjobs WHERE backupjobguid = 'aaaaaaaaaaaaaaaa'").at(0), "-1");

  jobs.pop_back();
  m.RemoveDeletedBackupJobsFromDatabase(third.backupID, jobs);
  EXPECT_EQ(harness->Count("SELECT count(*) FROM backupjobs"), 1);
  // The removed job's versions end with the backup before the newest and
  // are kept for its 10 days.
  EXPECT_EQ(harness->Query("SELECT lastbackupid FROM files WHERE filename = 'other.txt'").at(0),
            std::to_string(third.backupID - 1));
  EXPECT_EQ(harness->Query("SELECT cleanupindex FROM files WHERE filename = 'other.txt'").at(0),
            std::to_string(m.CleanupIndexForDays(10)));
}

}  // namespace
