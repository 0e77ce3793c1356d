// A folder of a vault restored from chunk objects on an encrypted advanced
// disk of the object-storage peer (through DiskChunkStorage): only the
// chosen backup's versions come back, with contents, mode, times and
// extended attributes of the source; a chunk object the peer no longer has
// fails the files that need it after one request. A computer with an empty
// cache folder restores a vault another computer backed up while the backup
// list is asked for as the monitor asks: the vault keeps its database
// versions and the files come back whole.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "EncryptedDiskPeerSupport.h"
#include "BackupDBTestSupport.h"
#include "RestoreTestSupport.h"
#include "SwiftPeer.h"
#include "TestVaultWriter.h"
#include "support/ThreadWaits.h"
#include "backup/BackupReports.h"
#include "backup/BlockBackupManager.h"
#include "backup/DiskChunkStorage.h"
#include "onlinedisk/KeyFileManager.h"
#include "onlinedisk/KeyManager.h"
#include "onlinedisk/ZorvikAdvS3.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRestoreVault = "1b2c3d4e5f60718293a4b5c6d7e8f90a";

class VaultRestorePeerTest : public EncryptedDiskPeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    BackupUtil::SetEventHost(CStr("127.0.0.1:1"));
    SetUpEncryptedDisk("disk", "the restore disk's password");
    storage = std::make_unique<DiskChunkStorage>(*disk);
    manager = std::make_unique<BlockBackupManager>();
    manager->GetBackupDB().Open(C(folder / "vault-backup.db"));
    manager->searchDBPath = C(folder / "vault-search.db");
    fs::create_directories(folder.Path() / "cache");
    manager->GetChunkManager().SetVault(&manager->GetBackupDB(), storage.get(), kRestoreVault, C(folder / "cache"));
  }
  void TearDown() override {
    manager.reset();
    storage.reset();
    BackupUtil::SetEventHost(CStr(BackupUtil::kDefaultEventHost));
    EncryptedDiskPeerTest::TearDown();
  }

  // Queues a restore of remote into out (backup 7) and waits for its end.
  RestoreOutcome Restore(const char* remote, const fs::path& out) {
    RestoreOutcome outcome;
    std::mutex lock;
    std::condition_variable signal;
    auto op = std::make_unique<RecordedRestore>(outcome, lock, signal);
    op->fileList = std::make_unique<RestoreFileList>();
    op->fileList->AddFile(remote, out.string().c_str(), true, false, 7, true, 0);
    manager->QueueRestore(std::move(op));
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(signal.wait_for(hold, std::chrono::seconds(60), [&] { return outcome.done; }));
    return outcome;
  }

  ScopedTempFolder folder;
  std::unique_ptr<DiskChunkStorage> storage;
  std::unique_ptr<BlockBackupManager> manager;
};

TEST_F(VaultRestorePeerTest, FolderOfBackupSevenComesBackFromChunkObjects) {
  const fs::path docs = folder.Path() / "src" / "docs";
  std::string big;
  for (int i = 0; big.size() < 3 * TestVaultWriter::kBlockSize + 77; ++i) big += "line " + std::to_string(i) + "\n";
  WriteFile(docs / "report.txt", big);
  WriteFile(docs / "sub" / "note.txt", std::string(6000, 'n'));
  chmod((docs / "report.txt").c_str(), 0600);
  const bool xattrs = setxattr((docs / "report.txt").c_str(), "user.zv", "peer", 4, 0) == 0;
  struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
  utimensat(AT_FDCWD, (docs / "sub" / "note.txt").c_str(), times, 0);
  WriteFile(folder.Path() / "src" / "old", "a version of backup 6 only");

  TestVaultWriter writer(manager->GetBackupDB());
  writer.AddBackup(6, 1700000000);
  writer.AddBackup(7, 1700086400);
  auto add = [&](const fs::path& path, const std::string& remote, const std::string& name, bool isFolder,
                 int64_t added, int64_t last, std::vector<int64_t> chunks) {
    TestVaultWriter::Version v = TestVaultWriter::FromSource(path.string(), remote, name, isFolder);
    v.added = added;
    v.last = last;
    v.chunkOfBlock = std::move(chunks);
    writer.Add(v);
  };
  add(docs, "/", "docs", true, 6, BackupDB::kCurrent, {});
  add(docs / "report.txt", "/docs", "report.txt", false, 7, BackupDB::kCurrent, {1, 2, 1, 2});
  add(docs / "sub", "/docs", "sub", true, 6, BackupDB::kCurrent, {});
  add(docs / "sub" / "note.txt", "/docs/sub", "note.txt", false, 6, BackupDB::kCurrent, {2});
  add(folder.Path() / "src" / "old", "/docs", "report.txt", false, 5, 6, {});
  writer.UploadTo(*storage, kRestoreVault);

  const fs::path out = folder.Path() / "restored" / "docs";
  const RestoreOutcome outcome = Restore("/docs", out);
  ASSERT_TRUE(outcome.done);
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(outcome.errorCount, 0);
  EXPECT_EQ(ReadAll(out / "report.txt"), big);
  EXPECT_EQ(ReadAll(out / "sub" / "note.txt"), std::string(6000, 'n'));
  struct stat status;
  ASSERT_EQ(stat((out / "report.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((out / "sub" / "note.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 1500000000);
  if (xattrs) {
    char value[8] = {};
    EXPECT_EQ(getxattr((out / "report.txt").c_str(), "user.zv", value, sizeof value), 4);
  }
}

TEST_F(VaultRestorePeerTest, AChunkObjectThePeerLostFailsOnlyItsFilesAfterOneRequest) {
  // Chunk 2 is deleted from the peer; files "a" and "c" need it.
  const fs::path src = folder.Path() / "src";
  TestVaultWriter writer(manager->GetBackupDB());
  writer.AddBackup(7, 1700086400);
  const std::map<std::string, std::vector<int64_t>> files = {{"a", {1, 2}}, {"b", {1, 3}}, {"c", {2}}, {"d", {3}}};
  for (const auto& [name, chunks] : files) {
    std::string content;
    for (int i = 0; content.size() < chunks.size() * TestVaultWriter::kBlockSize - 5; ++i) {
      content += name + " line " + std::to_string(i) + "\n";
    }
    content.resize(chunks.size() * TestVaultWriter::kBlockSize - 5);
    WriteFile(src / name, content);
    TestVaultWriter::Version v = TestVaultWriter::FromSource((src / name).string(), "/m", name, false);
    v.chunkOfBlock = chunks;
    writer.Add(v);
  }
  writer.UploadTo(*storage, kRestoreVault);
  disk->DeleteChunkFile(kRestoreVault, 2, 0);
  HookedDiskStorage counted(*disk);
  manager->GetChunkManager().SetVault(&manager->GetBackupDB(), &counted, kRestoreVault, C(folder / "cache"));
  std::atomic<int> sleeps{0};
  ChunkManager::Hooks hooks;
  hooks.sleepMs = [&sleeps](uint32_t) { ++sleeps; };
  manager->GetChunkManager().SetHooks(hooks);

  const fs::path out = folder.Path() / "restored" / "m";
  const RestoreOutcome outcome = Restore("/m", out);
  ASSERT_TRUE(outcome.done);
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE WITH ERRORS");
  EXPECT_EQ(outcome.errorCount, 2);
  EXPECT_EQ(outcome.itemsRestored, 2);
  EXPECT_EQ(ReadAll(out / "b"), ReadAll(src / "b"));
  EXPECT_EQ(ReadAll(out / "d"), ReadAll(src / "d"));
  EXPECT_FALSE(fs::exists(out / "a"));
  EXPECT_FALSE(fs::exists(out / "c"));
  // One request for each of the three chunks, the lost one included.
  EXPECT_EQ(counted.reads.load(), 3);
  EXPECT_EQ(sleeps.load(), 0);
}

// A new computer (no cache) opens another computer's vault for a restore and
// the backup list is asked for without a pause while the newest database
// version downloads and is checked, over several rounds: no round may take
// a sound version for damaged, so the vault's versions stay as they were
// and every restore is byte-equal.
TEST_F(VaultRestorePeerTest, ANewComputerRestoresWhileTheBackupListIsPolled) {
  ScopedTempFolder caches;
  auto Computer = [&](const std::string& name) {
    fs::create_directories(caches.Path() / name);
    auto m = std::make_unique<BlockBackupManager>();
    VaultDatabaseEnvironment environment;
    environment.cacheFolder = C(caches.Path() / name) + "/";
    environment.configGUID = C("cfg-" + name);
    environment.machineKey = C("machine-" + name);
    environment.computerName = C("host-" + name);
    m->SetDatabaseEnvironment(environment);
    return m;
  };
  const fs::path docs = folder.Path() / "src" / "docs";
  std::unique_ptr<BlockBackupManager> maker = Computer("maker");
  maker->OpenBackup(disk.get(), CStr(kRestoreVault), vomCreate);
  {
    TestVaultWriter writer(maker->GetBackupDB());
    writer.AddBackup(7, 1700086400);
    fs::create_directories(docs);
    writer.Add(TestVaultWriter::FromSource(docs.string(), "/", "docs", true));
    // Enough rows that the database takes a while to download and check.
    for (int i = 0; i < 300; ++i) {
      const std::string name = "file-" + std::to_string(i) + ".txt";
      WriteFile(docs / name, std::string(static_cast<size_t>(200 + i * 37), static_cast<char>('a' + i % 26)) +
                                 std::to_string(i));
      TestVaultWriter::Version v = TestVaultWriter::FromSource((docs / name).string(), "/docs", name, false);
      v.chunkOfBlock = {1 + i / 25};  // twelve chunk objects
      writer.Add(v);
    }
    writer.UploadTo(*storage, kRestoreVault);
  }
  maker->UploadBackupDatabase(7, 0);
  maker.reset();
  const std::string versions = std::string("BACKUPS/") + kRestoreVault + "/DB/";
  const std::string damaged = std::string("BACKUPS/") + kRestoreVault + ".damaged";
  const std::vector<std::string> before = objects->List(versions);
  ASSERT_EQ(before, (std::vector<std::string>{versions + "0000000000", versions + "0000000007"}));

  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::unique_ptr<BlockBackupManager> fresh = Computer("fresh-" + std::to_string(round));
    fresh->OpenBackup(disk.get(), CStr(kRestoreVault), vomRestore);
    std::unique_ptr<BackupInfoList> listed;
    int32_t unavailable = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
          try {
            listed = fresh->GetBackupList();
            return true;
          } catch (ZVException& e) {
            EXPECT_EQ(e.GetCode(), ZVCode::xBackupDatabaseUnavailable);
            ++unavailable;
            return fresh->databaseOpenProgress.load() == -1;
          }
        },
        std::chrono::seconds(60)));
    EXPECT_GT(unavailable, 0);  // asked while the database was not there
    EXPECT_TRUE(WaitFor([&] {
      const int32_t progress = fresh->databaseOpenProgress.load();
      return (progress == 100 || progress == -1) && fresh->GetQueuedCount() == 0 && !fresh->IsActive();
    }));
    EXPECT_EQ(fresh->databaseOpenProgress.load(), 100);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->GetCount(), 1);
    EXPECT_EQ(objects->List(versions), before);
    EXPECT_EQ(objects->List(damaged), std::vector<std::string>{});

    const fs::path out = folder.Path() / ("restored-" + std::to_string(round));
    RestoreOutcome outcome;
    std::mutex lock;
    std::condition_variable signal;
    auto op = std::make_unique<RecordedRestore>(outcome, lock, signal);
    op->fileList = std::make_unique<RestoreFileList>();
    op->fileList->AddFile("/docs", out.string().c_str(), true, false, 7, true, 0);
    fresh->QueueRestore(std::move(op));
    {
      std::unique_lock<std::mutex> hold(lock);
      ASSERT_TRUE(signal.wait_for(hold, ScaledLimit(std::chrono::seconds(120)), [&] { return outcome.done; }));
    }
    EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
    EXPECT_EQ(outcome.itemsRestored, 301);  // the folder and its files
    for (int i = 0; i < 300; i += 37) {
      const std::string name = "file-" + std::to_string(i) + ".txt";
      EXPECT_EQ(ReadAll(out / name), ReadAll(docs / name)) << name;
    }
  }
  EXPECT_EQ(objects->List(versions), before);
}

}  // namespace
