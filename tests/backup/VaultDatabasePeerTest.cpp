// A vault's database on an advanced disk of the object-storage peer: a new
// vault and its first uploaded version read back by boto3 and Python's
// gzip and sqlite3; a second computer in the three other modes; a local
// copy behind the vault and one level with it; a damaged newest version
// (kept aside when given up); an upload the listing does not confirm;
// pruning of old versions.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "AdvDiskPeerSupport.h"
#include "BackupDBTestSupport.h"
#include "backup/BlockBackupManager.h"
#include "onlinedisk/BackupUtil.h"
#include "support/CaughtException.h"
#include "support/RunCommand.h"

namespace {

constexpr const char* kDatabaseVault = "7a6b5c4d3e2f10011223344556677889";

class VaultDatabasePeerTest : public SignedAdvDiskTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    SetUpDisk("vaultdb");
    base = std::string("BACKUPS/") + kDatabaseVault + "/DB/";
  }
  void TearDown() override {
    managers.clear();
    SignedAdvDiskTest::TearDown();
  }

  // A vault manager of one computer with its own cache folder.
  BlockBackupManager& Computer(const std::string& cacheFolder, const std::string& configGUID,
                               std::function<void(int32_t)> sleep = [](int32_t) {}) {
    std::filesystem::create_directories(cacheFolder);
    managers.push_back(std::make_unique<BlockBackupManager>());
    VaultDatabaseEnvironment environment;
    environment.cacheFolder = C(cacheFolder + "/");
    environment.configGUID = C(configGUID);
    environment.machineKey = C("machine-" + configGUID);
    environment.computerName = C("host-" + configGUID);
    environment.sleep = std::move(sleep);
    managers.back()->SetDatabaseEnvironment(environment);
    return *managers.back();
  }
  // Waits (bounded: 15 s) until the worker has settled the open.
  static int32_t SettledProgress(BlockBackupManager& m) {
    for (int i = 0; i < 1500; ++i) {
      const int32_t p = m.databaseOpenProgress.load();
      if ((p == 100 || p == -1) && m.GetQueuedCount() == 0 && !m.IsActive()) return p;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return m.databaseOpenProgress.load();
  }
  // Computer "one" makes the vault and uploads version n, holding backup n;
  // its database is left closed.
  BlockBackupManager& FirstVersion(int32_t n) {
    BlockBackupManager& first = Computer(caches / "one", "cfg-one");
    first.OpenBackup(disk.get(), CStr(kDatabaseVault), vomCreate);
    AddBackupRow(first, n);
    first.UploadBackupDatabase(n, 0);
    first.GetBackupDB().Close();
    return first;
  }
  static void AddBackupRow(BlockBackupManager& m, int32_t id) {
    m.GetBackupDB().Exec(("INSERT INTO backups (backupid, startdate, state, cleanupindex, backupjobid) VALUES (" +
                          std::to_string(id) + ", 1, 1, 0, 1);")
                             .c_str());
  }
  // "<md5> <size>" of a version object as boto3 sees it.
  std::string Stat(int32_t version) {
    char name[16];
    snprintf(name, sizeof(name), "%010d", version);
    return peer.RunOps("S3_CLIENT", {"get:" + std::string(kBucket) + ":" + HexText(prefix + "/" + base + name)})[0];
  }
  // Python fetches the version with boto3, unpacks it with gzip and answers
  // the query's first value.
  std::string QueryVersion(int32_t version, const std::string& sql) {
    char name[16];
    snprintf(name, sizeof(name), "%010d", version);
    return RunCommand({"/usr/bin/python3", "-c",
                       "import sys, json, subprocess, gzip, sqlite3, tempfile\n"
                       "out = subprocess.run([sys.executable] + sys.argv[1:7], capture_output=True, text=True).stdout\n"
                       "data = gzip.decompress(bytes.fromhex(json.loads(out)['body']))\n"
                       "with tempfile.NamedTemporaryFile(suffix='.db') as f:\n"
                       "    f.write(data); f.flush()\n"
                       "    print(sqlite3.connect(f.name).execute(sys.argv[7]).fetchone()[0])",
                       peer.Value("S3_CLIENT"), "body", peer.Value("PROXY"), peer.CAFile(), kBucket,
                       prefix + "/" + base + name, sql});
  }
  void PutVersionObject(int32_t version, const std::string& body) {
    TextWriteSource source{body};
    disk->WriteBackupDatabase(CStr(kDatabaseVault), version, 0, false, static_cast<int64_t>(body.size()),
                              TextWriteSource::Get, &source, 0);
  }

  ScopedTempFolder caches;
  std::string base;
  std::vector<std::unique_ptr<BlockBackupManager>> managers;
};

TEST_F(VaultDatabasePeerTest, ANewVaultAndItsFirstVersionOnTwoComputers) {
  BlockBackupManager& first = Computer(caches / "one", "cfg-one");
  first.OpenBackup(disk.get(), CStr(kDatabaseVault), vomCreate);
  EXPECT_EQ(first.databaseOpenProgress.load(), 100);
  EXPECT_TRUE(first.GetBackupDB().IsOpen());
  EXPECT_EQ(first.GetBackupDB().GetIntKeyValue("constantsversion", 0), 2);
  EXPECT_EQ(Stat(0).substr(Stat(0).find(' ') + 1), "0");
  EXPECT_EQ(objects->List("BACKUPS/NAMES/").size(), 1u);

  AddBackupRow(first, 1);
  EXPECT_GT(first.UploadBackupDatabase(1, 0), 0);
  EXPECT_TRUE(first.GetBackupDB().IsOpen());
  EXPECT_EQ(first.lastDatabaseVersion.load(), 1);
  EXPECT_EQ(QueryVersion(1, "SELECT count(*) FROM backups WHERE backupid = 1"), "1\n");

  std::unique_ptr<BackupVaultInfoList> before(disk->GetBackupVaultList());
  const int64_t stamp = before->GetHead()->timeStamp;

  BlockBackupManager& second = Computer(caches / "two", "cfg-two");
  EXPECT_EQ(CaughtFrom([&] { second.OpenBackup(disk.get(), CStr(kDatabaseVault), vomOwn); }).GetCode(),
            ZVCode::xBackupVaultMismatch);
  EXPECT_EQ(second.databaseOpenProgress.load(), -1);

  BlockBackupManager& takeover = Computer(caches / "two", "cfg-two");
  takeover.OpenBackup(disk.get(), CStr(kDatabaseVault), vomTakeOver);
  std::unique_ptr<BackupVaultInfoList> after(disk->GetBackupVaultList());
  ASSERT_EQ(after->GetCount(), 1);
  EXPECT_STREQ(after->GetHead()->configGUID.c_str(), "cfg-two");
  EXPECT_STREQ(after->GetHead()->machineID.c_str(), "machine-cfg-two");
  EXPECT_EQ(after->GetHead()->timeStamp, stamp);
  EXPECT_EQ(SettledProgress(takeover), 100);

  BlockBackupManager& restore = Computer(caches / "three", "cfg-three");
  restore.OpenBackup(disk.get(), CStr(kDatabaseVault), vomRestore);
  EXPECT_EQ(SettledProgress(restore), 100);
  EXPECT_EQ(restore.GetBackupDB().GetLastBackupID(), 1);
}

TEST_F(VaultDatabasePeerTest, ALocalCopyBehindTheVaultIsReplacedOneLevelIsOnlyChecked) {
  BlockBackupManager& first = FirstVersion(12);
  std::filesystem::create_directories(caches / "behind");
  const std::string name = std::string(kDatabaseVault) + "-backup.db";
  std::filesystem::copy_file(caches / ("one/" + name), caches / ("behind/" + name));
  first.OpenLocalBackupDB();
  AddBackupRow(first, 14);
  first.UploadBackupDatabase(14, 0);
  first.GetBackupDB().Close();

  BlockBackupManager& behind = Computer(caches / "behind", "cfg-one");
  behind.OpenBackup(disk.get(), CStr(kDatabaseVault), vomOwn);
  EXPECT_FALSE(behind.GetBackupDB().IsOpen());  // deleted; the download is queued
  EXPECT_EQ(SettledProgress(behind), 100);
  EXPECT_EQ(behind.GetBackupDB().GetLastBackupID(), 14);

  BlockBackupManager& level = Computer(caches / "one", "cfg-one");
  level.OpenBackup(disk.get(), CStr(kDatabaseVault), vomOwn);
  EXPECT_TRUE(level.GetBackupDB().IsOpen());
  EXPECT_EQ(SettledProgress(level), 100);
  EXPECT_EQ(level.GetBackupDB().GetLastBackupID(), 14);
  EXPECT_EQ(level.lastDatabaseVersion.load(), 14);
}

TEST_F(VaultDatabasePeerTest, ADamagedNewestVersionIsGivenUpOnlyWhereAllowed) {
  FirstVersion(1);
  objects->Put({{base + "0000000001", "not an archive at all"}});

  // Versions 0 (empty) and 1: version 1 may go, and goes aside, kept.
  BlockBackupManager& reader = Computer(caches / "two", "cfg-one");
  reader.OpenBackup(disk.get(), CStr(kDatabaseVault), vomRestore);
  SettledProgress(reader);
  const std::vector<std::string> left = objects->List(base);
  EXPECT_EQ(left, std::vector<std::string>{base + "0000000000"});
  const std::vector<std::string> kept = objects->List(std::string("BACKUPS/") + kDatabaseVault + ".damaged.");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].ends_with("/DB/0000000001")) << kept[0];
  bool keptBad = false;
  for (const auto& entry : std::filesystem::directory_iterator(caches / "two")) {
    keptBad |= entry.path().string().ends_with("-bad-archive");
  }
  EXPECT_TRUE(keptBad);

  // Versions 2, 3 and no journal: the damaged 3 stays and the open fails.
  PutVersionObject(2, "x");
  PutVersionObject(3, "y");
  BlockBackupManager& stuck = Computer(caches / "three", "cfg-one");
  stuck.OpenBackup(disk.get(), CStr(kDatabaseVault), vomRestore);
  EXPECT_EQ(SettledProgress(stuck), -1);
  EXPECT_EQ(objects->List(base + "0000000003").size(), 1u);
}

// A computer killed while it downloaded, checked, uploaded or deleted a
// copy of the database left it in the cache folder under a private name:
// the next open of the vault (a new download here) deletes those and keeps
// every other file.
TEST_F(VaultDatabasePeerTest, CopiesOfTheDatabaseAKilledRunLeftGoWhenTheVaultOpens) {
  FirstVersion(3);

  const std::filesystem::path folder = caches / "killed";
  std::filesystem::create_directories(folder);
  const std::string db = std::string(kDatabaseVault) + "-backup.db";
  const std::vector<std::string> left = {
      db + ".1797594756",                         // a download cut short (or an upload's archive)
      db + ".1797594756.1797594757",              // its unpacked copy
      db + ".1797594756.1797594757-journal",      // and a side file of its check
      db + ".4021998311-1797594758.tmp",          // the database, renamed for deletion
      db + "-wal.17-1797594758.tmp",
      db + ".1797594756.1797594757.99-1797594759.tmp",
  };
  const std::vector<std::string> kept = {
      db + ".1797594756-bad",            // kept aside for a look
      db + ".1797594756-bad-archive",
      db + ".x1797594756",
      db + ".1.2.3",
      "0123456789abcdef0123456789abcdef-backup.db.1797594756",  // another vault's
      std::string(kDatabaseVault) + "-search.db.1797594756",
      "notes.txt",
  };
  for (const std::string& name : left) std::ofstream(folder / name) << "left";
  for (const std::string& name : kept) std::ofstream(folder / name) << "kept";

  BlockBackupManager& restarted = Computer(folder.string(), "cfg-one");
  restarted.OpenBackup(disk.get(), CStr(kDatabaseVault), vomRestore);
  EXPECT_EQ(SettledProgress(restarted), 100);
  EXPECT_EQ(restarted.GetBackupDB().GetLastBackupID(), 3);
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  for (const std::string& name : left) EXPECT_EQ(names.count(name), 0u) << name;
  for (const std::string& name : kept) EXPECT_EQ(names.count(name), 1u) << name;
  EXPECT_EQ(names.count(db), 1u);
}

// The peer lists a new version at once: the upload is confirmed without a
// pause. (A listing that shows it late, or never, is covered on the disk in
// memory: BlockBackupRunTest.)
TEST_F(VaultDatabasePeerTest, AnUploadTheListingShowsIsConfirmedWithoutAPause) {
  std::vector<int32_t> pauses;
  BlockBackupManager& first = Computer(caches / "one", "cfg-one", [&](int32_t ms) { pauses.push_back(ms); });
  first.OpenBackup(disk.get(), CStr(kDatabaseVault), vomCreate);
  AddBackupRow(first, 2);
  EXPECT_GT(first.UploadBackupDatabase(2, 0), 0);
  EXPECT_TRUE(pauses.empty());
  EXPECT_EQ(first.lastDatabaseVersion.load(), 2);
  EXPECT_TRUE(first.GetBackupDB().IsOpen());
  EXPECT_EQ(objects->List(base + "0000000002").size(), 1u);
}

TEST_F(VaultDatabasePeerTest, OldVersionsArePrunedBeyondTheKeptNumber) {
  BlockBackupManager& m = Computer(caches / "one", "cfg-one");
  m.vaultGUID = CStr(kDatabaseVault);
  m.storage = disk.get();
  for (int32_t v = 0; v < 20; v += 2) PutVersionObject(v, "v");  // ten versions
  m.DeleteOldBackupDatabases(10, CStr(kDatabaseVault), 25, 0);
  EXPECT_EQ(objects->List(base).size(), 10u);

  PutVersionObject(20, "v");
  PutVersionObject(22, "v");  // twelve
  m.DeleteOldBackupDatabases(10, CStr(kDatabaseVault), 25, 0);
  EXPECT_EQ(objects->List(base), (std::vector<std::string>{base + "0000000016", base + "0000000018",
                                                            base + "0000000020", base + "0000000022"}));
}

}  // namespace
