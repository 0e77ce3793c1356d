// Garbage collection and chunk validation end to end on an advanced disk of
// the object-storage peer: real backups of a folder, the clock moved past
// the retention of deleted files, a collection run through the client-side
// repacker, chunk objects listed and deleted with boto3 behind the engine's
// back, and restores compared byte for byte with the source.
//
// The vault: backup 1 holds a.del, b.keep and e.keep (200 KB each, one
// chunk); backup 2 adds big.del (2.5 MB) and d.keep; backup 3 deletes a.del
// and big.del. (Before backup 2 the vault's first chunk validation runs.) Thirty days later their versions have expired: backup 1's
// chunk is a third garbage and is repacked, big.del's chunks go whole; the
// newest backup stays listed.
//
// And a vault whose newest database version is damaged: kept aside, and no
// chunk stored before is overwritten by the backups after the fallback.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "BlockBackupTestSupport.h"
#include "ChunkTestSupport.h"
#include "SwiftPeer.h"
#include "backup/DiskChunkStorage.h"
#include "backup/GarbageCollectionHelper.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kCleanupVault = "9a8b7c6d5e4f30211203f4e5d6c7b8a9";
constexpr int64_t kStart = 1800000000;
constexpr int64_t kDay = 86400;

// The client-side repacker with one chunk's upload made to fail.
class FailingUploadHelper : public IGarbageCollectionHelper {
 public:
  void SetSessionTarget(ZorvikBase* disk, const CStr& vaultGUID) override { inner.SetSessionTarget(disk, vaultGUID); }
  CStr GetSessionID() override { return inner.GetSessionID(); }
  CStr GCStart(CStr& sessionID) override { return inner.GCStart(sessionID); }
  void GCCreateChunk(const CStr& sessionID, int64_t chunkID, int32_t logID) override {
    inner.GCCreateChunk(sessionID, chunkID, logID);
  }
  bool GCDownloadAndRepackChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID, const CStr& sortMap,
                                int32_t logID) override {
    return inner.GCDownloadAndRepackChunk(vaultGUID, sessionID, chunkID, sortMap, logID);
  }
  bool GCUploadChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID, int32_t logID) override {
    ++uploads;
    if (failNextUpload) {
      failNextUpload = false;
      ZV_THROW(xFileWriteFailed, "%s", "upload made to fail by the test");
    }
    return inner.GCUploadChunk(vaultGUID, sessionID, chunkID, logID);
  }
  void GCComplete(const CStr& sessionID, int32_t logID, ZorvikBase* disk) override {
    inner.GCComplete(sessionID, logID, disk);
  }

  GarbageCollectionHelper inner;
  bool failNextUpload = false;
  int32_t uploads = 0;
};

class VaultCleanupPeerTest : public S3PeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    BackupUtil::SetEventHost(CStr("127.0.0.1:1"));
    src = folder.Path() / "src";
    fs::create_directories(src);
    prefix = Key("gc");
    settings = std::make_unique<AdvDiskSettings>(peer, peer.Value("BUCKET") + "/" + prefix);
    objects = std::make_unique<AdvDiskObjects>(peer, peer.Value("BUCKET"), prefix + "/");
    disk = std::make_unique<ZorvikAdvS3>();
    disk->GetS3Request().GetHTTP().SetRetrySleep(waits.Sleeper());
    disk->SetServerSettingSource([](const char* name, const char* defaultValue) {
      // The client-side repacker, and validation on.
      if (std::string(name) == "serversidegc") return CStr("0");
      if (std::string(name) == "chunkvalidation") return CStr("1");
      return CStr(defaultValue);
    });
    auto helper = std::make_unique<FailingUploadHelper>();
    GarbageCollectionHelper::Hooks hooks;
    hooks.sleepMs = [](uint32_t) {};
    hooks.isOnline = [] { return true; };
    helper->inner.SetHooks(hooks);
    repacker = helper.get();
    disk->SetGarbageCollectionHelper(std::move(helper));
    disk->SetInitialConfiguration(settings->bucket, nullptr, nullptr);
    chunkStorage = std::make_unique<DiskChunkStorage>(*disk);

    OpenVault("cache", vomCreate);
    job = BackupRunHarness::Job({src.string()}, "5555666677778888");
    job->archiveCleanupConfig.archiveDuration.SetValue(7);
  }
  void TearDown() override {
    if (manager) manager->Shutdown();
    manager.reset();
    chunkStorage.reset();
    disk.reset();
    BackupUtil::SetEventHost(CStr(BackupUtil::kDefaultEventHost));
    S3PeerTest::TearDown();
  }

  // A vault engine on the disk with its own cache folder (below the test's).
  void OpenVault(const std::string& cacheName, VaultOpenMode mode) {
    if (manager) manager->Shutdown();
    const fs::path cache = folder.Path() / cacheName;
    fs::create_directories(cache);
    manager = std::make_unique<BlockBackupManager>();
    VaultDatabaseEnvironment environment;
    environment.cacheFolder = C(cache.string() + "/");
    environment.configGUID = CStr("config-gc");
    environment.machineKey = CStr("machine-gc");
    environment.computerName = CStr("host-gc");
    environment.now = [this] { return now.load(); };
    environment.sleep = [](int32_t) {};
    environment.freeSpace = [](const CStr&) { return int64_t{100} << 30; };
    environment.isOnline = [] { return true; };
    manager->SetDatabaseEnvironment(environment);
    manager->OpenBackup(disk.get(), CStr(kCleanupVault), mode);
    ChunkManager::Hooks chunkHooks;
    chunkHooks.sleepMs = [](uint32_t) {};
    chunkHooks.isOnline = [](bool) { return true; };
    manager->GetChunkManager().SetHooks(chunkHooks);
    manager->GetChunkManager().SetVault(&manager->GetBackupDB(), chunkStorage.get(), CStr(kCleanupVault),
                                        environment.cacheFolder);
  }

  // Runs one operation and waits (bounded) until the worker deleted it.
  template <class Operation, class... Args>
  void RunAndWait(Args&&... args) {
    std::mutex lock;
    std::condition_variable signal;
    bool done = false;
    struct Signalled : Operation {
      Signalled(std::mutex& l, std::condition_variable& s, bool& d, Args&&... a)
          : Operation(std::forward<Args>(a)...), lock_(l), signal_(s), done_(d) {}
      ~Signalled() override {
        std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
        signal_.notify_all();
      }
      std::mutex& lock_;
      std::condition_variable& signal_;
      bool& done_;
    };
    manager->QueueOperation(new Signalled(lock, signal, done, std::forward<Args>(args)...), false);
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(signal.wait_for(hold, std::chrono::seconds(120), [&] { return done; }));
  }
  void Backup() {
    RunAndWait<BackupOperationRunBackup>(std::make_unique<BackupJobConfig>(*job, false));
    newestBackup = std::stoll(Query("SELECT max(backupid) FROM backups WHERE state = 1").at(0));
  }
  // Runs a collection; its row is the next backups row.
  void Collect() {
    collectionRow = std::stoll(Query("SELECT max(backupid) FROM backups").at(0)) + 1;
    std::vector<std::unique_ptr<BackupJobConfig>> jobs;
    jobs.push_back(std::make_unique<BackupJobConfig>(*job, false));
    RunAndWait<BackupOperationGarbageCollection>(std::move(jobs), false);
  }
  void Validate() { RunAndWait<BackupOperationCleanupChunkValidation>(CStr(kCleanupVault)); }
  // Waits until what the last run queued (a validation) has run too: an
  // operation of no known type, which the worker drops, queued behind it.
  void Drain() { RunAndWait<BackupOperation>(9999); }

  // The three backups of the vault described at the top.
  void BuildVault() {
    WriteFile(src / "a.del", RandomBlock(200000, 1));
    WriteFile(src / "b.keep", RandomBlock(200000, 2));
    WriteFile(src / "e.keep", RandomBlock(200000, 3));
    WriteFile(src / "small.txt", "inline");
    Backup();
    now += kDay;
    WriteFile(src / "big.del", RandomBlock(2500000, 4));
    WriteFile(src / "d.keep", RandomBlock(300000, 5));
    Backup();
    now += kDay;
    fs::remove(src / "a.del");
    fs::remove(src / "big.del");
    Backup();
    // The second backup first ran the vault's first chunk validation (row 2).
    ASSERT_EQ(Query("SELECT backupid, state FROM backups ORDER BY backupid"),
              (std::vector<std::string>{"1", "1", "2", "11", "3", "1", "4", "1"}));
    now += 30 * kDay;
  }

  std::vector<std::string> Query(const std::string& sql) { return QueryCells(manager->GetBackupDB(), sql); }
  std::set<int64_t> ChunkRows() {
    std::set<int64_t> ids;
    for (const std::string& id : Query("SELECT chunkid FROM chunks")) ids.insert(std::stoll(id));
    return ids;
  }
  // The chunk objects of the vault, as boto3 lists them.
  std::set<int64_t> ChunkObjects() {
    std::set<int64_t> ids;
    const std::string chunkPrefix = std::string("BACKUPS/") + kCleanupVault + "/CHUNKS/";
    for (const std::string& name : objects->List(chunkPrefix)) ids.insert(std::stoll(name.substr(chunkPrefix.size())));
    return ids;
  }
  size_t DatabaseVersions() { return objects->List(std::string("BACKUPS/") + kCleanupVault + "/DB/").size(); }
  // Chunks none of whose blocks a version still in retention uses.
  std::set<int64_t> WhollyExpiredChunks(int64_t week) {
    std::set<int64_t> ids;
    for (const std::string& id :
         Query("SELECT chunkid FROM chunks c WHERE NOT EXISTS (SELECT 1 FROM blocks b JOIN fileblocks fb ON "
               "fb.blockid = b.blockid JOIN files f ON f.fileid = fb.fileid WHERE b.chunkid = c.chunkid AND "
               "f.cleanupindex >= " + std::to_string(week) + ")")) {
      ids.insert(std::stoll(id));
    }
    return ids;
  }

  // "<md5> <size>" of every chunk object by name, as boto3 reads them.
  std::map<std::string, std::string> ChunkObjectStats() {
    const std::vector<std::string> names = objects->List(std::string("BACKUPS/") + kCleanupVault + "/CHUNKS/");
    std::vector<std::string> ops;
    for (const std::string& name : names) ops.push_back("get:" + peer.Value("BUCKET") + ":" + HexText(prefix + "/" + name));
    const std::vector<std::string> stats = names.empty() ? std::vector<std::string>{} : peer.RunOps("S3_CLIENT", ops);
    std::map<std::string, std::string> byName;
    for (size_t i = 0; i < names.size() && i < stats.size(); ++i) byName[names[i]] = stats[i];
    return byName;
  }
  // The bytes of one object of the disk.
  std::string ObjectBody(const std::string& name) {
    const std::string reply = peer.RunClient("body", {peer.Value("BUCKET"), prefix + "/" + name});
    const std::string key = "\"body\": \"";
    const size_t at = reply.find(key);
    if (at == std::string::npos) return "<no body: " + reply + ">";
    const size_t end = reply.find('"', at + key.size());
    std::string bytes;
    for (size_t i = at + key.size(); i + 1 < end; i += 2) {
      bytes += static_cast<char>(std::stoi(reply.substr(i, 2), nullptr, 16));
    }
    return bytes;
  }

  // Restores the newest backup of src and compares it with src.
  void ExpectNewestRestoresTheSource(const std::string& name) {
    RestoreOutcome outcome;
    std::mutex lock;
    std::condition_variable signal;
    auto op = std::make_unique<RecordedRestore>(outcome, lock, signal);
    op->fileList = std::make_unique<RestoreFileList>();
    const fs::path out = folder.Path() / name / "src";
    op->fileList->AddFile(src.string().c_str(), out.string().c_str(), true, false, newestBackup, true, 0);
    manager->QueueRestore(std::move(op));
    {
      std::unique_lock<std::mutex> hold(lock);
      ASSERT_TRUE(signal.wait_for(hold, std::chrono::seconds(120), [&] { return outcome.done; }));
    }
    EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE") << name;
    std::set<std::string> sourceNames, restoredNames;
    for (const auto& e : fs::directory_iterator(src)) sourceNames.insert(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(out)) restoredNames.insert(e.path().filename().string());
    EXPECT_EQ(restoredNames, sourceNames) << name;
    for (const std::string& file : sourceNames) EXPECT_EQ(ReadAll(out / file), ReadAll(src / file)) << file;
  }

  ScopedTempFolder folder;
  fs::path src;
  std::string prefix;
  std::atomic<int64_t> now{kStart};
  std::unique_ptr<AdvDiskSettings> settings;
  std::unique_ptr<AdvDiskObjects> objects;
  std::unique_ptr<ZorvikAdvS3> disk;
  FailingUploadHelper* repacker = nullptr;  // owned by the disk
  std::unique_ptr<DiskChunkStorage> chunkStorage;
  std::unique_ptr<BlockBackupManager> manager;
  std::unique_ptr<BackupJobConfig> job;
  int64_t newestBackup = -1;
  int64_t collectionRow = -1;
  std::string CollectionState() {
    return Query("SELECT state FROM backups WHERE backupid = " + std::to_string(collectionRow)).at(0);
  }
};

TEST_F(VaultCleanupPeerTest, ACollectionFreesExpiredChunksAndEveryCurrentFileStillRestores) {
  BuildVault();
  const int32_t week = manager->CurrentWeekIndex();
  const std::set<int64_t> expired = WhollyExpiredChunks(week);
  ASSERT_FALSE(expired.empty());
  ASSERT_EQ(ChunkObjects(), ChunkRows());

  Collect();
  Drain();  // the validation the run queued for its new chunks
  EXPECT_EQ(CollectionState(), "3");
  EXPECT_EQ(manager->GetBackupDB().GetIntKeyValue("lastgcindex", -1), week);
  const std::set<int64_t> stored = ChunkObjects();
  for (int64_t id : expired) EXPECT_EQ(stored.count(id), 0u) << "expired chunk " << id << " is still stored";
  EXPECT_EQ(stored, ChunkRows());
  EXPECT_GT(std::stoll(Query("SELECT count(*) FROM chunks WHERE md5 IS NULL").at(0)), 0);
  EXPECT_LE(DatabaseVersions(), 5u);
  // Every backup's index has passed; the newest still lists the current files.
  EXPECT_EQ(Query("SELECT backupid FROM backups WHERE state = 1"), std::vector<std::string>{std::to_string(newestBackup)});
  // The validation found every repacked chunk in the vault.
  EXPECT_EQ(Query("SELECT count(*) FROM validations WHERE processed_time IS NULL"), std::vector<std::string>{"0"});
  EXPECT_EQ(Query("SELECT count(*) FROM validations"), std::vector<std::string>{"2"});
  EXPECT_EQ(Query("SELECT count(*) FROM validation_chunks"), std::vector<std::string>{"0"});
  ExpectNewestRestoresTheSource("restored");
}

TEST_F(VaultCleanupPeerTest, AFailedRepackUploadDeletesNothingAndTheNextRunRepacks) {
  BuildVault();
  const std::set<int64_t> before = ChunkObjects();
  repacker->failNextUpload = true;
  Collect();
  EXPECT_EQ(CollectionState(), "5");
  EXPECT_GE(repacker->uploads, 1);
  // Nothing the database knows was deleted (a new chunk stored before the
  // failure may be left over, unknown to the database).
  const std::set<int64_t> afterFailure = ChunkObjects();
  for (int64_t id : before) EXPECT_EQ(afterFailure.count(id), 1u) << id;
  EXPECT_EQ(ChunkRows(), before);
  ExpectNewestRestoresTheSource("after-failure");

  const int32_t uploadsBefore = repacker->uploads;
  Collect();
  Drain();
  EXPECT_GT(repacker->uploads, uploadsBefore);
  EXPECT_EQ(CollectionState(), "3");
  for (int64_t id : WhollyExpiredChunks(manager->CurrentWeekIndex())) EXPECT_EQ(ChunkObjects().count(id), 0u) << id;
  ExpectNewestRestoresTheSource("after-second-run");
}

TEST_F(VaultCleanupPeerTest, ALostRepackedChunkIsStoredAgainByTheNextBackup) {
  BuildVault();
  Collect();
  Drain();
  // The repacked chunk that holds b.keep's blocks disappears from the vault.
  const std::vector<std::string> lost =
      Query("SELECT DISTINCT c.chunkid FROM chunks c JOIN blocks b ON b.chunkid = c.chunkid JOIN fileblocks fb ON "
            "fb.blockid = b.blockid JOIN files f ON f.fileid = fb.fileid WHERE c.md5 IS NULL AND "
            "f.filename = 'b.keep'");
  ASSERT_EQ(lost.size(), 1u);
  const std::vector<std::string> users =
      Query("SELECT DISTINCT f.filename FROM files f JOIN fileblocks fb ON fb.fileid = f.fileid JOIN blocks b ON "
            "b.blockid = fb.blockid WHERE b.chunkid = " + lost[0] + " AND f.lastbackupid = 2000000000 ORDER BY 1");
  ASSERT_GE(users.size(), 2u);  // b.keep and e.keep at least: backup 1's chunk held both
  char name[16];
  snprintf(name, sizeof name, "%010lld", std::stoll(lost[0]));
  objects->Delete(std::string("BACKUPS/") + kCleanupVault + "/CHUNKS/" + name);

  Validate();  // nothing pending: stage 1
  const std::string validation = Query("SELECT max(validationid) FROM validations").at(0);
  EXPECT_EQ(Query("SELECT chunkid FROM validation_chunks"), lost);
  EXPECT_EQ(Query("SELECT count(*) FROM validation_files WHERE validationid = " + validation),
            std::vector<std::string>{std::to_string(users.size())});
  EXPECT_EQ(Query("SELECT count(*) FROM blocks WHERE chunkid = " + lost[0] + " AND (hash1 <> 0 OR hash2 <> 0)"),
            std::vector<std::string>{"0"});
  EXPECT_TRUE(manager->validationPending.load());

  // e.keep is deleted before the next backup, which stores the others again.
  fs::remove(src / "e.keep");
  now += 3600;
  Backup();
  Validate();
  Drain();
  EXPECT_EQ(Query("SELECT count(*) FROM chunks WHERE chunkid = " + lost[0]), std::vector<std::string>{"0"});
  EXPECT_EQ(Query("SELECT filename, can_restore FROM validation_files WHERE validationid = " + validation + " AND "
                  "filename IN ('b.keep', 'e.keep') ORDER BY filename"),
            (std::vector<std::string>{"b.keep", "1", "e.keep", "0"}));
  EXPECT_EQ(Query("SELECT count(*) FROM validations WHERE processed_time IS NULL"), std::vector<std::string>{"0"});
  ExpectNewestRestoresTheSource("after-validation");
}

// The vault of one backup (versions 0 and 1) whose version 1 is cut short,
// opened from an empty cache: the open falls back to version 0 and keeps
// version 1 aside under its kept name; the next backup (whose database is
// version 1 again) stores new chunks without touching one stored before.
TEST_F(VaultCleanupPeerTest, ADamagedNewestVersionIsKeptAsideAndNoStoredChunkIsOverwritten) {
  WriteFile(src / "a.bin", RandomBlock(300000, 21));
  WriteFile(src / "b.bin", RandomBlock(300000, 22));
  Backup();
  const std::string versions = std::string("BACKUPS/") + kCleanupVault + "/DB/";
  ASSERT_EQ(objects->List(versions), (std::vector<std::string>{versions + "0000000000", versions + "0000000001"}));
  const std::map<std::string, std::string> before = ChunkObjectStats();
  ASSERT_FALSE(before.empty());
  const std::string whole = ObjectBody(versions + "0000000001");
  const std::string damaged = whole.substr(0, whole.size() / 2);
  objects->Put({{versions + "0000000001", damaged}});

  OpenVault("other-cache", vomOwn);
  WriteFile(src / "c.bin", RandomBlock(300000, 23));
  Backup();
  EXPECT_EQ(newestBackup, 1) << "the fallback opened the empty version 0";

  const std::map<std::string, std::string> after = ChunkObjectStats();
  for (const auto& [name, stat] : before) {
    ASSERT_EQ(after.count(name), 1u) << name;
    EXPECT_EQ(after.at(name), stat) << name << " was overwritten";
  }
  EXPECT_GT(after.size(), before.size());
  const std::vector<std::string> kept = objects->List(std::string("BACKUPS/") + kCleanupVault + ".damaged.");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].ends_with("/DB/0000000001")) << kept[0];
  EXPECT_EQ(ObjectBody(kept[0]), damaged);
  ExpectNewestRestoresTheSource("after-fallback");

  // Deleting the vault takes the kept copy with it.
  manager->Shutdown();
  manager.reset();
  disk->DeleteEntireBackup(CStr(kCleanupVault), 0);
  EXPECT_TRUE(objects->List(std::string("BACKUPS/") + kCleanupVault).empty());
}

}  // namespace
