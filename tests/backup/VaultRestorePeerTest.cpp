// A folder of a vault restored from chunk objects on an encrypted advanced
// disk of the object-storage peer (through DiskChunkStorage): only the
// chosen backup's versions come back, with contents, mode, times and
// extended attributes of the source.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "AdvDiskPeerSupport.h"
#include "EncryptedDiskPeerSupport.h"
#include "BackupDBTestSupport.h"
#include "RestoreTestSupport.h"
#include "SwiftPeer.h"
#include "TestVaultWriter.h"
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

  RestoreOutcome outcome;
  std::mutex lock;
  std::condition_variable signal;
  auto op = std::make_unique<RecordedRestore>(outcome, lock, signal);
  op->fileList = std::make_unique<RestoreFileList>();
  const fs::path out = folder.Path() / "restored" / "docs";
  op->fileList->AddFile("/docs", out.string().c_str(), true, false, 7, true, 0);
  manager->QueueRestore(std::move(op));
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(signal.wait_for(hold, std::chrono::seconds(60), [&] { return outcome.done; }));
  }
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

}  // namespace
