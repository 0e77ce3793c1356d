// The vault database's local rules without a disk: which versions may be
// given up, the free-space rule, the keys kept at open (with the rollback of
// an interrupted run), the constants version across a large database and
// the optimisation run, and the archive format that follows it.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>

#include "BackupDBTestSupport.h"
#include "backup/BlockBackupManager.h"
#include "onlinedisk/BackupUtil.h"
#include "support/CaughtException.h"

namespace {

constexpr const char* kGUID = "a1b2c3d4e5f60718293a4b5c6d7e8f90";
constexpr int64_t kNow = 1800000000;

BackupDatabaseInfoList* Databases(std::initializer_list<std::pair<int32_t, int64_t>> versions) {
  auto* list = new BackupDatabaseInfoList();
  for (const auto& [index, size] : versions) {
    auto* d = new BackupDatabaseInfo();
    d->backupGUID = CStr(kGUID);
    d->index = index;
    d->size = size;
    list->Append(d);
  }
  return list;
}

BackupGCJournalInfoList* Journals(std::initializer_list<int32_t> versions) {
  auto* list = new BackupGCJournalInfoList();
  for (int32_t index : versions) {
    auto* j = new BackupGCJournalInfo();
    j->backupGUID = CStr(kGUID);
    j->index = index;
    list->Append(j);
  }
  return list;
}

TEST(VaultDatabaseRules, WhichVersionsMayBeGivenUp) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<int32_t, int64_t>> versions;
    std::initializer_list<int32_t> journals;
    int32_t version;
    bool expected;
  };
  const Case cases[] = {
      {"empty start and one real version", {{0, 0}, {5, 900}}, {}, 5, true},
      {"version 0 not empty", {{0, 10}, {5, 900}}, {}, 5, false},
      {"three versions, no journal", {{3, 900}, {4, 900}, {5, 900}}, {}, 5, false},
      {"journals of 3 and 4, giving up 5", {{3, 900}, {4, 900}, {5, 900}}, {3, 4}, 5, true},
      {"journals of 3 and 4, giving up 4", {{3, 900}, {4, 900}, {5, 900}}, {3, 4}, 4, false},
      {"a single version", {{5, 900}}, {}, 5, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<BackupDatabaseInfoList> databases(Databases(c.versions));
    std::unique_ptr<BackupGCJournalInfoList> journals(Journals(c.journals));
    EXPECT_EQ(BlockBackupManager::CanRevertFromListing(*databases, *journals, CStr(kGUID), c.version), c.expected)
        << c.what;
  }
}

TEST(VaultDatabaseRules, FreeSpaceNeedsHalfTheDatabaseAndAReserve) {
  constexpr int64_t MiB = 1048576;
  constexpr int64_t GiB = 1024 * MiB;
  struct Case {
    int64_t size;
    int64_t freeBytes;
    FreeSpaceVerdict::Kind expected;
  };
  const Case cases[] = {
      {4 * GiB, 2 * GiB + 99 * MiB, FreeSpaceVerdict::kTooLow},
      {4 * GiB, 2 * GiB + 100 * MiB, FreeSpaceVerdict::kLow},
      {4 * GiB, 2 * GiB + 750 * MiB - 1, FreeSpaceVerdict::kLow},
      {4 * GiB, 2 * GiB + 750 * MiB, FreeSpaceVerdict::kEnough},
      {0, 0, FreeSpaceVerdict::kUnknown},
      {-1, 10 * GiB, FreeSpaceVerdict::kUnknown},
      {4 * GiB, -1, FreeSpaceVerdict::kUnknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeFreeDiskSpace(c.size, c.freeBytes).kind, c.expected) << c.size << " " << c.freeBytes;
  }
  EXPECT_EQ(JudgeFreeDiskSpace(4 * GiB, 0).required, 2 * GiB + 100 * MiB);
}

class VaultDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VaultDatabaseEnvironment environment;
    environment.cacheFolder = C(folder / "");
    environment.now = [] { return kNow; };
    environment.fileSize = [this](const CStr& path) { return injectedSize >= 0 ? injectedSize : RealSize(path); };
    environment.freeSpace = [this](const CStr&) { return injectedFree; };
    environment.sleep = [](int32_t) {};
    manager.SetDatabaseEnvironment(environment);
    manager.vaultGUID = CStr(kGUID);
    path = folder / (std::string(kGUID) + "-backup.db");
  }
  static int64_t RealSize(const CStr& p) {
    std::ifstream in(p.c_str(), std::ios::binary | std::ios::ate);
    return in ? static_cast<int64_t>(in.tellg()) : -1;
  }
  int64_t Key(const char* key) { return RawQueryInt(path, std::string("SELECT intvalue FROM keyvalues WHERE key='") + key + "'"); }

  ScopedTempFolder folder;
  BlockBackupManager manager;
  std::string path;
  int64_t injectedSize = -1;
  int64_t injectedFree = -1;
};

TEST_F(VaultDatabaseTest, AnInterruptedRunIsRolledBackAtOpen) {
  {
    BackupDB db;
    db.Open(C(path));
    db.Exec("INSERT INTO backups (backupid, startdate, state, cleanupindex, backupjobid) VALUES (1, 1, 1, 0, 1);"
            "INSERT INTO backups (backupid, startdate, state, cleanupindex, backupjobid) VALUES (2, 2, 0, 0, 1);"
            "INSERT INTO keyvalues (key, intvalue) VALUES ('gcoffset', 1000);");
    const int64_t dir = db.GetDirectoryID(CStr("/data"), true);
    for (const auto& [id, added] : {std::pair<int, int>{1, 1}, {2, 2}}) {
      db.Exec(("INSERT INTO files (fileid, directoryid, filename, size, dataoffset, type, lastmodified, "
               "addedinbackupid, lastbackupid, cleanupindex, backupjobid, deviceid, devicefileid) VALUES (" +
               std::to_string(id) + ", " + std::to_string(dir) + ", 'f" + std::to_string(id) + "', 1, 0, 0, 1, " +
               std::to_string(added) + ", 2000000000, 2000000000, 1, 5, " + std::to_string(id) + ");")
                  .c_str());
    }
  }
  manager.OpenLocalBackupDB();
  EXPECT_EQ(manager.backupState.load(), bsIdle);
  manager.GetBackupDB().Close();
  EXPECT_EQ(RawQueryInt(path, "SELECT state FROM backups WHERE backupid = 2"), 2);
  EXPECT_EQ(RawQueryInt(path, "SELECT count(*) FROM files WHERE addedinbackupid = 2"), 0);
  EXPECT_EQ(RawQueryInt(path, "SELECT count(*) FROM files WHERE addedinbackupid = 1"), 1);
  EXPECT_EQ(Key("lastgcindex"), (kNow + 1000) / 604800 - 1);
  EXPECT_EQ(Key("gcoffset"), 1000);
}

TEST_F(VaultDatabaseTest, ANewDatabaseGetsItsKeys) {
  manager.OpenLocalBackupDB();
  manager.GetBackupDB().Close();
  const int64_t offset = Key("gcoffset");
  EXPECT_GE(offset, 0);
  EXPECT_LT(offset, 604800);
  EXPECT_EQ(Key("lastgcindex"), (kNow + offset) / 604800);
  EXPECT_EQ(Key("constantsversion"), 2);
  EXPECT_EQ(manager.constants.load()->GetVersion(), 1);
}

TEST_F(VaultDatabaseTest, ALargeVersion1DatabaseMovesToBzip2UntilOptimised) {
  {
    BackupDB db;
    db.Open(C(path));
    db.SetIntKeyValue("constantsversion", 1);
    db.Exec("INSERT INTO backups (backupid, startdate, state, cleanupindex, backupjobid) VALUES (1, 1, 1, 0, 1);");
  }
  injectedSize = 3000000000;
  manager.OpenLocalBackupDB();
  EXPECT_EQ(manager.constants.load()->GetVersion(), 2);
  EXPECT_EQ(manager.GetBackupDB().GetIntKeyValue("constantsversion", 0), 3);

  int64_t progress = 0;
  const CStr archive = manager.CompressBackupDatabase(C(path), progress);
  std::ifstream in(archive.c_str(), std::ios::binary);
  std::string magic(3, '\0');
  in.read(magic.data(), 3);
  EXPECT_EQ(magic, "BZh");
  EXPECT_TRUE(DeleteLocalFile(archive));

  std::atomic<int64_t> optimised{-1};
  manager.OptimizeBackupDB(optimised);
  EXPECT_EQ(optimised.load(), 100);
  EXPECT_EQ(manager.GetBackupDB().GetIntKeyValue("constantsversion", 0), 2);
  EXPECT_EQ(manager.constants.load()->GetVersion(), 1);
}

TEST_F(VaultDatabaseTest, OptimisingAClosedDatabaseFailsAtTheFirstStep) {
  std::atomic<int64_t> progress{-1};
  const auto e = CaughtFrom([&] { manager.OptimizeBackupDB(progress); });
  EXPECT_EQ(e.GetCode(), ZVCode::xBackupDatabaseIntegrityCheck);
  EXPECT_NE(std::string(e.GetErrorDetails().c_str()).find("full integrity check"), std::string::npos);
  EXPECT_EQ(progress.load(), 0);
}

TEST_F(VaultDatabaseTest, TooLittleFreeSpaceStopsABackup) {
  constexpr int64_t MiB = 1048576;
  injectedSize = 4096 * MiB;
  injectedFree = 2048 * MiB + 99 * MiB;
  const auto e = CaughtFrom([&] { manager.VerifyFreeDiskSpace(); });
  EXPECT_EQ(e.GetCode(), ZVCode::xLowDiskSpace);
  injectedFree = 2048 * MiB + 100 * MiB;
  EXPECT_NO_THROW(manager.VerifyFreeDiskSpace());
  injectedFree = -1;  // unknown: no verdict
  EXPECT_NO_THROW(manager.VerifyFreeDiskSpace());
}

TEST_F(VaultDatabaseTest, AGUIDThatCannotNameAFileIsRefused) {
  manager.vaultGUID = CStr("../x");
  EXPECT_EQ(CaughtFrom([&] { manager.OpenLocalBackupDB(); }).GetCode(), ZVCode::xInvalidFilename);
}

TEST_F(VaultDatabaseTest, DeletingAFileLeavesNothingAndAMissingOneCounts) {
  const std::string file = folder.WriteFile("x.db", "data");
  EXPECT_TRUE(DeleteLocalFile(C(file)));
  EXPECT_FALSE(std::ifstream(file).good());
  EXPECT_TRUE(DeleteLocalFile(C(file)));
}

}  // namespace
