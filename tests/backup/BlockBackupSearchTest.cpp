// The search-only run of a vault (what a job would back up and what it
// would retire, handed to the monitor) after real backup runs: time shifts
// with and without "ignoreTZChanges", "alwaysBackup", another job's files in
// the same folder, a selected folder that is gone, a share folder that
// cannot be reached, and a cancel during the walk. Also the share matching
// and the error mapping of the share connection.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "BlockBackupTestSupport.h"
#include "backup/BackupNetworkShares.h"
#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikPortUsers.h"
#include "support/CaughtException.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kTime = 1650000000;

struct SearchResult {
  std::set<std::string> found;    // "name:2" new, "name:3" updated
  std::set<std::string> deleted;  // full paths
  bool delivered = false;
  bool done = false;
};

class Receiver : public BackupJobEvents {
 public:
  explicit Receiver(SearchResult& result) : result_(result) {}
  void OnBackupFileList(BackupThreadSearchData* found, DeletedFileList* deleted, int32_t, int32_t, int32_t) override {
    for (const BackupFile* f = found->GetFiles().GetHead(); f != nullptr; f = f->next) {
      result_.found.insert(std::string(f->filename) + ":" + std::to_string(f->fileStatus));
    }
    for (const DeletedFileEntry* e = deleted->GetHead(); e != nullptr; e = e->next) result_.deleted.insert(e->path);
    result_.delivered = true;
  }

 private:
  SearchResult& result_;
};

class RecordedSearch : public BackupOperationRunBackupSearch {
 public:
  RecordedSearch(std::unique_ptr<BackupJobConfig> job, BackupJobEvents* receiver, SearchResult& result,
                 std::mutex& lock, std::condition_variable& signal)
      : BackupOperationRunBackupSearch(std::move(job), receiver, 0), result_(result), lock_(lock), signal_(signal) {}
  ~RecordedSearch() override {
    std::lock_guard<std::mutex> hold(lock_);
    result_.done = true;
    signal_.notify_all();
  }

 private:
  SearchResult& result_;
  std::mutex& lock_;
  std::condition_variable& signal_;
};

class BlockBackupSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = folder.Path() / "data";
    fs::create_directories(dir);
    harness = std::make_unique<BackupRunHarness>(folder.Path() / "vault");
  }
  void TearDown() override { harness.reset(); }

  SearchResult Search(const BackupJobConfig& job, bool cancelFirst = false) {
    SearchResult result;
    Receiver receiver(result);
    std::mutex lock;
    std::condition_variable signal;
    auto* op = new RecordedSearch(std::make_unique<BackupJobConfig>(job, false), &receiver, result, lock, signal);
    if (cancelFirst) op->Cancel();
    harness->manager.QueueOperation(op, false);
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(signal.wait_for(hold, std::chrono::seconds(30), [&] { return result.done; }));
    return result;
  }

  ScopedTempFolder folder;
  fs::path dir;
  std::unique_ptr<BackupRunHarness> harness;
};

TEST_F(BlockBackupSearchTest, TimeShiftsOfWholeHoursUpToTwelveCountOnlyWithIgnoreTZChanges) {
  struct Case {
    const char* name;
    int64_t shift;
    bool updatedIgnoringZones;
  };
  const Case cases[] = {
      {"plus-1h", 3600, false},     {"minus-1h", -3600, false}, {"plus-12h", 43200, false},
      {"minus-12h", -43200, false}, {"plus-13h", 46800, true},  {"plus-90min", 5400, true},
      {"same", 0, false},
  };
  for (const Case& c : cases) {
    WriteFile(dir / c.name, c.name);
    SetTimes(dir / c.name, kTime);
  }
  auto job = BackupRunHarness::Job({dir.string()});
  harness->Run(*job);
  ASSERT_EQ(harness->LastStatus(), "COMPLETE");
  for (const Case& c : cases) SetTimes(dir / c.name, kTime + c.shift);

  for (bool ignore : {true, false}) {
    job->ignoreTZChanges.SetValue(ignore);
    const SearchResult result = Search(*job);
    ASSERT_TRUE(result.delivered);
    for (const Case& c : cases) {
      const bool updated = ignore ? c.updatedIgnoringZones : c.shift != 0;
      EXPECT_EQ(result.found.count(std::string(c.name) + ":3"), updated ? 1u : 0u) << c.name << " " << ignore;
    }
    EXPECT_TRUE(result.deleted.empty());
  }

  // "alwaysBackup" reports every entry of the folder.
  job->backupDirectories.GetHead()->alwaysBackup.SetValue(true);
  const SearchResult always = Search(*job);
  EXPECT_EQ(always.found.size(), std::size(cases));
  EXPECT_EQ(harness->manager.backupState.load(), bsIdle);
}

TEST_F(BlockBackupSearchTest, OnlyThisJobsVanishedEntriesAreReportedDeleted) {
  WriteFile(dir / "theirs.txt", "of job B");
  WriteFile(dir / "mine.txt", "of job A");
  auto jobA = BackupRunHarness::Job({dir.string()}, "aaaaaaaaaaaaaaaa");
  auto jobB = BackupRunHarness::Job({dir.string()}, "bbbbbbbbbbbbbbbb");
  jobB->backupDirectories.GetHead()->excludeFiles.EditValues().Add("mine.txt");
  harness->Run(*jobB);
  harness->Run(*jobA);
  ASSERT_EQ(harness->LastStatus(), "COMPLETE");

  fs::remove(dir / "theirs.txt");
  fs::remove(dir / "mine.txt");
  const SearchResult result = Search(*jobA);
  ASSERT_TRUE(result.delivered);
  EXPECT_EQ(result.deleted, std::set<std::string>{(dir / "mine.txt").string()});
}

TEST_F(BlockBackupSearchTest, AFolderThatIsGoneOrUnreachableRetiresNothing) {
  WriteFile(dir / "kept.txt", "kept");
  WriteFile(dir / "sub" / "deep.txt", "deep");
  auto job = BackupRunHarness::Job({dir.string()});
  harness->Run(*job);
  ASSERT_EQ(harness->LastStatus(), "COMPLETE");

  fs::rename(dir, folder.Path() / "unmounted");
  auto withShare = BackupRunHarness::Job({dir.string(), "\\\\srv\\share\\data"});
  const SearchResult result = Search(*withShare);
  ASSERT_TRUE(result.delivered);
  EXPECT_TRUE(result.deleted.empty());
  EXPECT_TRUE(result.found.empty());
  int32_t missing = 0;
  for (int32_t code : harness->ReportedCodes()) missing += code == ZVCode::xMissingDirectory ? 1 : 0;
  EXPECT_EQ(missing, 2);

  // A backup run over the gone folder keeps every version current.
  harness->Run(*job);
  EXPECT_EQ(harness->LastStatus(), "COMPLETE");
  EXPECT_EQ(harness->Count("SELECT count(*) FROM files WHERE lastbackupid <> 2000000000"), 0);
}

TEST_F(BlockBackupSearchTest, TheMountPathOfTheProgramsOwnDriveIsNeverWalked) {
  WriteFile(dir / "local.txt", "local");
  WriteFile(dir / "drive" / "remote.txt", "on the online disk");
  harness->manager.excludedMountPaths.push_back(C((dir / "drive").string()));
  const SearchResult around = Search(*BackupRunHarness::Job({dir.string()}));
  EXPECT_EQ(around.found, std::set<std::string>{"local.txt:2"});
  const SearchResult selected = Search(*BackupRunHarness::Job({(dir / "drive").string()}));
  ASSERT_TRUE(selected.delivered);
  EXPECT_TRUE(selected.found.empty());
}

TEST_F(BlockBackupSearchTest, ACancelledSearchEndsQuietlyWithNothingQueued) {
  WriteFile(dir / "a.txt", "a");
  auto job = BackupRunHarness::Job({dir.string()});
  const SearchResult result = Search(*job, true);
  EXPECT_FALSE(result.delivered);
  EXPECT_EQ(harness->manager.backupState.load(), bsIdle);
  EXPECT_TRUE(harness->ReportedCodes().empty()) << harness->ReportsText();

  // The same cancel in a backup run: "CANCELED", no backup row.
  auto* run = new BackupOperationRunBackup(std::make_unique<BackupJobConfig>(*job, false));
  run->Cancel();
  harness->manager.QueueOperation(run, false);
  const RunOutcome after = harness->Run(*job);  // queued behind it
  EXPECT_EQ(harness->LastStatus(), "COMPLETE");
  EXPECT_EQ(harness->Count("SELECT count(*) FROM backups"), 1);
  EXPECT_EQ(after.filesBackedUp, 1);
}

// --- network shares ---------------------------------------------------------------------------

TEST(BackupNetworkShares, AFolderMatchesAShareByWholeComponentsIgnoringCase) {
  struct Case {
    const char* folder;
    const char* share;
    bool matches;
  };
  const Case cases[] = {
      {"\\\\Server\\Share\\Data", "\\\\server\\share", true},
      {"\\\\srv\\share", "\\\\srv\\share", true},
      {"\\\\srv\\share", "\\\\srv\\share\\", true},
      {"\\\\srv\\share2", "\\\\srv\\share", false},
      {"\\\\srvX\\share", "\\\\srv", false},
      {"\\\\srv\\share", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BackupUtil::FolderMatchesShare(CStr(c.folder), CStr(c.share)), c.matches) << c.folder << " " << c.share;
  }
}

TEST(BackupNetworkShares, ConnectionErrorsMapToAccessDeniedOrOpenFailed) {
  BackupJobConfig job;
  auto* share = new NetworkShareConfig();
  share->uncPath.SetValue(CStr("\\\\srv\\share"));
  share->username.SetValue(CStr("DOM\\user"));
  share->password.SetValue(CStr("secret"));
  job.networkShares.Append(share);

  struct Case {
    int error;
    int32_t code;
  };
  const Case cases[] = {{5, ZVCode::xNetworkShareAccessDenied},
                        {1326, ZVCode::xNetworkShareAccessDenied},
                        {53, ZVCode::xOpenNetworkShareFailed},
                        {kNetworkShareNotSupported, ZVCode::xOpenNetworkShareFailed}};
  for (const Case& c : cases) {
    NetworkShareCalls calls = NetworkShareCalls::System();
    calls.addConnection = [&](const char*, const char*, const char*) { return c.error; };
    CStr connected;
    EXPECT_EQ(CaughtFrom([&] {
                BackupUtil::NetAddConnectionForBackupDir(CStr("\\\\SRV\\Share\\x"), job, connected, calls);
              }).GetCode(),
              c.code)
        << c.error;
  }
  const ZVException none = CaughtFrom([&] {
    CStr connected;
    BackupUtil::NetAddConnectionForBackupDir(CStr("\\\\other\\share"), job, connected);
  });
  EXPECT_EQ(none.GetCode(), ZVCode::xOpenNetworkShareFailed);
  EXPECT_STREQ(none.GetErrorDetails().c_str(), "Missing username and password for network directory: \\\\other\\share");

  // Impersonation is tried with the user, then without its domain; the
  // share must then be reachable twice in a row.
  std::vector<std::string> users;
  int reverts = 0;
  int probes = 0;
  NetworkShareCalls calls = NetworkShareCalls::System();
  calls.addConnection = [](const char*, const char*, const char*) { return 1326; };
  calls.impersonate = [&](const char* user, const char*) {
    users.emplace_back(user);
    return true;
  };
  calls.revertToSelf = [&] {
    ++reverts;
    return true;
  };
  calls.isOnline = [&](const char*, bool) { return users.size() == 2 && ++probes >= 1; };
  calls.sleep = [](int32_t) {};
  bool impersonating = false;
  EXPECT_TRUE(BackupUtil::ConnectIfNetworkShareHelper(CStr("\\\\srv\\share\\x"), job, impersonating, calls));
  EXPECT_TRUE(impersonating);
  EXPECT_EQ(users, (std::vector<std::string>{"DOM\\user", "user"}));
  EXPECT_EQ(reverts, 1);

  // On this system nothing connects: unreachable, not impersonating.
  impersonating = false;
  EXPECT_FALSE(BackupUtil::ConnectIfNetworkShareHelper(CStr("\\\\srv\\share\\x"), job, impersonating));
  EXPECT_FALSE(impersonating);
}

}  // namespace
