// Backup runs into a vault on an encrypted advanced disk of the
// object-storage peer, over a generated tree (tests/support/
// make_backup_tree.py: duplicates, incompressible files, extended
// attributes, a 10 MiB file): a first run, a run with nothing changed, a run
// after changes, and restores of the newest and the first backup compared
// with the tree byte for byte. And the same tree through 0 and 4 encoding
// workers into two vaults: identical chunk objects (read with boto3) and
// rows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "AdvDiskPeerSupport.h"
#include "EncryptedDiskPeerSupport.h"
#include "BackupDBTestSupport.h"
#include "BlockBackupTestSupport.h"
#include "ChunkTestSupport.h"
#include "MakerTestServers.h"
#include "SwiftPeer.h"
#include "backup/DiskChunkStorage.h"
#include "core/MD5Digest.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/KeyFileManager.h"
#include "onlinedisk/KeyManager.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "support/RunCommand.h"

namespace fs = std::filesystem;

namespace {

const std::string kTreeScript = std::string(BACKUP_TEST_DATA) + "/../../support/make_backup_tree.py";

// What a restore must give back of one entry.
struct EntryState {
  std::string md5;
  mode_t mode = 0;
  int64_t mtime = 0;
  std::string xattr;
  bool operator==(const EntryState&) const = default;
};

std::map<std::string, EntryState> Snapshot(const fs::path& root) {
  std::map<std::string, EntryState> entries;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    struct stat status;
    if (lstat(item.path().c_str(), &status) != 0) continue;
    EntryState e;
    e.mode = status.st_mode & 07777;
    if (S_ISREG(status.st_mode)) {
      MD5Digest digest;
      CStr hex;
      if (digest.UpdateFromFile(C(item.path().string()))) e.md5 = digest.Finish(hex).c_str();
      e.mtime = status.st_mtime;
    }
    char value[64] = {};
    const ssize_t n = getxattr(item.path().c_str(), "user.zv.tag", value, sizeof value);
    if (n > 0) e.xattr.assign(value, static_cast<size_t>(n));
    entries[fs::relative(item.path(), root).string()] = e;
  }
  return entries;
}

class BlockBackupPeerTest : public EncryptedDiskPeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    // Events go to the fixture's stand-in; the published options turn the
    // chunk validation off, as on the disks these tests make.
    events = std::make_unique<MakerSession>("reports", "{\"ticket\":\"T\"}");
    BackupUtil::SetEventHost(events->Host());
    options = std::make_unique<MakerSession>(
        "options", R"({"options": "<options><chunkvalidation>0</chunkvalidation></options>"})");
    savedCheckHost = ZorvikOnlineCheck::GetOnlineCheckHost();
    ZorvikOnlineCheck::SetOnlineCheckHost(options->Host());
    SetUpEncryptedDisk("blockbackup", "the backup disk's password");
    storage = std::make_unique<DiskChunkStorage>(*disk);
  }
  void TearDown() override {
    vaults.clear();
    storage.reset();
    BackupUtil::SetEventHost(CStr(BackupUtil::kDefaultEventHost));
    if (options != nullptr) ZorvikOnlineCheck::SetOnlineCheckHost(savedCheckHost);
    events.reset();
    options.reset();
    EncryptedDiskPeerTest::TearDown();
  }

  struct Vault {
    std::string guid;
    std::unique_ptr<BlockBackupManager> manager;
    uint32_t random = 0;
  };
  Vault& NewVault(const std::string& guid, int32_t workers) {
    auto vault = std::make_unique<Vault>();
    vault->guid = guid;
    const fs::path cache = folder.Path() / ("cache-" + guid);
    fs::create_directories(cache);
    vault->manager = std::make_unique<BlockBackupManager>();
    VaultDatabaseEnvironment environment;
    environment.cacheFolder = C(cache.string() + "/");
    environment.configGUID = CStr("config-peer");
    environment.machineKey = CStr("machine-peer");
    environment.computerName = CStr("host-peer");
    environment.sleep = [](int32_t) {};
    environment.isOnline = [] { return true; };
    BlockBackupManager& m = *vault->manager;
    m.SetDatabaseEnvironment(environment);
    m.OpenBackup(disk.get(), C(guid), vomCreate);
    ChunkManager::Hooks hooks;
    hooks.sleepMs = [](uint32_t) {};
    hooks.isOnline = [](bool) { return true; };
    Vault* v = vault.get();
    hooks.random = [v](unsigned char* bytes, size_t n) {
      for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(v->random++ * 131 + 7);
    };
    m.GetChunkManager().SetHooks(hooks);
    m.GetChunkManager().SetVault(&m.GetBackupDB(), storage.get(), C(guid), C(cache.string() + "/"));
    m.GetChunkManager().SetEncodingWorkers(workers);
    vaults.push_back(std::move(vault));
    return *vaults.back();
  }

  RunOutcome Run(BlockBackupManager& m, const BackupJobConfig& job) {
    RunOutcome outcome;
    std::mutex lock;
    std::condition_variable signal;
    m.QueueOperation(new RecordedRun(std::make_unique<BackupJobConfig>(job, false), outcome, lock, signal), false);
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(signal.wait_for(hold, std::chrono::seconds(300), [&] { return outcome.done; }));
    return outcome;
  }

  fs::path Restore(BlockBackupManager& m, const fs::path& tree, int64_t backupID, const std::string& name) {
    RestoreOutcome outcome;
    std::mutex lock;
    std::condition_variable signal;
    auto op = std::make_unique<RecordedRestore>(outcome, lock, signal);
    op->fileList = std::make_unique<RestoreFileList>();
    const fs::path out = folder.Path() / name;
    op->fileList->AddFile(tree.string().c_str(), out.string().c_str(), true, false, backupID, true, 0);
    m.QueueRestore(std::move(op));
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(signal.wait_for(hold, std::chrono::seconds(300), [&] { return outcome.done; }));
    EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
    return out;
  }

  static int64_t Count(BlockBackupManager& m, const std::string& sql) {
    return std::stoll(QueryCells(m.GetBackupDB(), sql).at(0));
  }
  static std::set<int64_t> BlocksOf(BlockBackupManager& m, const std::string& name, int64_t backupID) {
    std::set<int64_t> ids;
    for (const std::string& id : QueryCells(m.GetBackupDB(),
                                            "SELECT blockid FROM fileblocks JOIN files USING (fileid) WHERE filename = '" +
                                                name + "' AND addedinbackupid = " + std::to_string(backupID))) {
      ids.insert(std::stoll(id));
    }
    return ids;
  }
  // "<name> <md5> <size>" of every chunk object of the vault, as boto3 reads them.
  std::vector<std::string> ChunkObjects(const std::string& guid) {
    const std::string chunkPrefix = "BACKUPS/" + guid + "/CHUNKS/";
    const std::vector<std::string> names = objects->List(chunkPrefix);
    std::vector<std::string> ops;
    for (const std::string& name : names) {
      ops.push_back("get:" + peer.Value("BUCKET") + ":" + HexText(prefix + "/" + name));
    }
    const std::vector<std::string> stats = ops.empty() ? std::vector<std::string>() : peer.RunOps("S3_CLIENT", ops);
    std::vector<std::string> described;
    for (size_t i = 0; i < names.size(); ++i) {
      described.push_back(names[i].substr(chunkPrefix.size()) + " " + (i < stats.size() ? stats[i] : "?"));
    }
    return described;
  }

  ScopedTempFolder folder;
  std::unique_ptr<MakerSession> events;
  std::unique_ptr<MakerSession> options;
  CStr savedCheckHost;
  std::unique_ptr<DiskChunkStorage> storage;
  std::vector<std::unique_ptr<Vault>> vaults;
};

// About 60 MB in 1,500 files, backed up three times and restored twice:
// about 20 s under AddressSanitizer, most of it cutting, packing and
// unpacking the 60 MB.
TEST_F(BlockBackupPeerTest, ThreeRunsOfAGeneratedTreeAndTwoRestores) {
  const fs::path tree = folder.Path() / "tree";
  RunCommand({"/usr/bin/python3", kTreeScript, "make", tree.string(), "62914560", "1500", "7"});
  const std::map<std::string, EntryState> first = Snapshot(tree);
  BlockBackupManager& m = *NewVault("5e4d3c2b1a0918273645546372819000", 0).manager;
  auto job = BackupRunHarness::Job({tree.string()});
  job->multipleUploads.SetValue(3);

  const RunOutcome one = Run(m, *job);
  EXPECT_EQ(one.errorCount, 0);
  EXPECT_EQ(Count(m, "SELECT state FROM backups WHERE backupid = " + std::to_string(one.backupID)), 1);
  const std::string chunkPrefix = "BACKUPS/" + vaults[0]->guid + "/CHUNKS/";
  const int64_t chunks = static_cast<int64_t>(objects->List(chunkPrefix).size());
  EXPECT_EQ(chunks, Count(m, "SELECT count(*) FROM chunks"));
  const int64_t blocks = Count(m, "SELECT count(*) FROM blocks");

  const RunOutcome two = Run(m, *job);
  EXPECT_EQ(Count(m, "SELECT state FROM backups WHERE backupid = " + std::to_string(two.backupID)), 1);
  EXPECT_EQ(two.filesBackedUp, 0);
  EXPECT_EQ(Count(m, "SELECT count(*) FROM blocks"), blocks);
  EXPECT_EQ(static_cast<int64_t>(objects->List(chunkPrefix).size()), chunks);

  RunCommand({"/usr/bin/python3", kTreeScript, "change", tree.string(), "1.3", "7"});
  const RunOutcome three = Run(m, *job);
  EXPECT_EQ(three.errorCount, 0);
  const std::set<int64_t> before = BlocksOf(m, "large.bin", one.backupID);
  std::set<int64_t> added;
  for (int64_t id : BlocksOf(m, "large.bin", three.backupID)) {
    if (before.count(id) == 0) added.insert(id);
  }
  EXPECT_GE(added.size(), 1u);
  EXPECT_LE(added.size(), 3u);
  // Files whose time alone changed reuse their blocks.
  EXPECT_EQ(Count(m, "SELECT count(*) FROM fileblocks fb JOIN files f USING (fileid) WHERE f.addedinbackupid = " +
                         std::to_string(three.backupID) +
                         " AND f.filename NOT LIKE 'added-%' AND f.filename <> 'large.bin' AND fb.blockid NOT IN "
                         "(SELECT blockid FROM fileblocks JOIN files USING (fileid) WHERE addedinbackupid = " +
                         std::to_string(one.backupID) + ") AND f.fileid IN (SELECT f2.fileid FROM files f2 JOIN files f1 "
                         "ON f1.directoryid = f2.directoryid AND f1.filename = f2.filename AND f1.size = f2.size "
                         "WHERE f1.addedinbackupid = " + std::to_string(one.backupID) + ")"),
            0);

  EXPECT_EQ(Snapshot(Restore(m, tree, three.backupID, "newest")), Snapshot(tree));
  EXPECT_EQ(Snapshot(Restore(m, tree, one.backupID, "first")), first);
}

// A smaller tree of the same generator (about 8 MB in 300 files) through 0
// and 4 encoding workers, so the suite stays within its time.
TEST_F(BlockBackupPeerTest, ZeroAndFourEncodingWorkersStoreTheSameVault) {
  const fs::path tree = folder.Path() / "tree";
  RunCommand({"/usr/bin/python3", kTreeScript, "make", tree.string(), "8000000", "300", "11"});
  auto job = BackupRunHarness::Job({tree.string()});
  Vault& sequential = NewVault("11112222333344445555666677778888", 0);
  Vault& pooled = NewVault("88887777666655554444333322221111", 4);
  const RunOutcome a = Run(*sequential.manager, *job);
  const RunOutcome b = Run(*pooled.manager, *job);
  EXPECT_EQ(a.errorCount, 0);
  EXPECT_EQ(b.errorCount, 0);

  const std::vector<std::string> chunksA = ChunkObjects(sequential.guid);
  EXPECT_FALSE(chunksA.empty());
  EXPECT_EQ(chunksA, ChunkObjects(pooled.guid));
  for (const char* table : {"SELECT * FROM files ORDER BY fileid", "SELECT * FROM fileblocks ORDER BY fileid, idx",
                            "SELECT * FROM blocks ORDER BY blockid", "SELECT * FROM chunks ORDER BY chunkid"}) {
    EXPECT_EQ(QueryCells(sequential.manager->GetBackupDB(), table), QueryCells(pooled.manager->GetBackupDB(), table))
        << table;
  }
}

}  // namespace
