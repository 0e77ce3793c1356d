// Restoring files and folders from a vault, and browsing it, against vaults
// made by the test writer: a real backup database, chunk records in the
// in-memory chunk storage, streams read from real source files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "MemoryChunkStorage.h"
#include "TestVaultWriter.h"
#include "backup/BackupReports.h"
#include "backup/BlockBackupManager.h"
#include "backup/RestoreFileList.h"
#include "onlinedisk/DirectoryList.h"
#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"

namespace fs = std::filesystem;

namespace {

struct RestoreOutcome {
  int32_t itemsRestored = -1;
  int32_t errorCount = -1;
  int64_t totalRestoreSize = -1;
  std::string resultText;
  bool done = false;
};

// Hands its counters to the test when the worker deletes it.
class RecordedRestore : public BackupOperationRestore {
 public:
  RecordedRestore(RestoreOutcome& outcome, std::mutex& lock, std::condition_variable& signal)
      : outcome_(outcome), lock_(lock), signal_(signal) {}
  ~RecordedRestore() override {
    std::lock_guard<std::mutex> hold(lock_);
    outcome_ = {itemsRestored.load(), errorCount.load(), totalRestoreSize.load(),
                std::string(resultText.c_str(), resultText.Length()), true};
    signal_.notify_all();
  }

 private:
  RestoreOutcome& outcome_;
  std::mutex& lock_;
  std::condition_variable& signal_;
};

// Calls back before reading a chosen chunk (to cancel during a file).
class HookedStorage : public MemoryChunkStorage {
 public:
  void ReadChunkFile(const CStr& guid, int64_t chunkID, ZorvikReadDataCallback consumer, void* context,
                     int32_t stall) override {
    if (onRead) onRead(chunkID);
    MemoryChunkStorage::ReadChunkFile(guid, chunkID, consumer, context, stall);
  }
  std::function<void(int64_t)> onRead;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 97) & 0xff);
  return s;
}

std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

class VaultRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    BackupUtil::SetEventHost(CStr("127.0.0.1:1"));
    fs::create_directories(Source());
    fs::create_directories(Destination());
    manager.GetBackupDB().Open(C(folder / "vault-backup.db"));
    manager.searchDBPath = C(folder / "vault-search.db");
    fs::create_directories(folder / "cache");
    manager.GetChunkManager().SetVault(&manager.GetBackupDB(), &storage, "vault-guid", C(folder / "cache"));
    writer.AddBackup(6, 1700000000);
    writer.AddBackup(7, 1700086400);
  }
  void TearDown() override {
    manager.Shutdown();
    BackupUtil::SetEventHost(CStr(BackupUtil::kDefaultEventHost));
  }

  fs::path Source() const { return folder.Path() / "src"; }
  fs::path Destination() const { return folder.Path() / "out" / "dest"; }

  // Queues the list and waits (bounded) until the worker deleted the run.
  RestoreOutcome Run(std::unique_ptr<RestoreFileList> list) {
    RestoreOutcome outcome;
    std::mutex lock;
    std::condition_variable signal;
    auto op = std::make_unique<RecordedRestore>(outcome, lock, signal);
    op->fileList = std::move(list);
    manager.QueueRestore(std::move(op));
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(signal.wait_for(hold, std::chrono::seconds(20), [&] { return outcome.done; }));
    return outcome;
  }

  static std::unique_ptr<RestoreFileList> FolderEntry(const std::string& remote, const fs::path& local,
                                                      int64_t backupID, int32_t options = 0) {
    auto list = std::make_unique<RestoreFileList>();
    list->SetRestoreOptions(options);
    list->AddFile(remote.c_str(), local.string().c_str(), true, false, backupID, true, 0);
    return list;
  }

  ScopedTempFolder folder;
  HookedStorage storage;
  BlockBackupManager manager;
  TestVaultWriter writer{manager.GetBackupDB(), storage};
};

TEST_F(VaultRestore, FolderEntryRestoresItsTreeAsOfTheChosenBackup) {
  const fs::path docs = Source() / "docs";
  WriteFile(docs / "big.bin", Pattern(3 * TestVaultWriter::kBlockSize + 123, 1));
  WriteFile(docs / "tiny.txt", "hi");
  WriteFile(docs / "empty", "");
  WriteFile(docs / "a" / "deep.txt", Pattern(5000, 2));
  chmod((docs / "big.bin").c_str(), 0640);
  const bool xattrs = setxattr((docs / "big.bin").c_str(), "user.zv", "value", 5, 0) == 0;
  struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  utimensat(AT_FDCWD, (docs / "tiny.txt").c_str(), times, 0);

  auto add = [&](const fs::path& path, const std::string& remoteFolder, const std::string& name, bool isFolder,
                 int64_t added, int64_t last) {
    TestVaultWriter::Version v = TestVaultWriter::FromSource(path.string(), remoteFolder, name, isFolder);
    v.added = added;
    v.last = last;
    writer.Add(v);
  };
  add(docs, "/", "docs", true, 6, BackupDB::kCurrent);
  add(docs / "big.bin", "/docs", "big.bin", false, 7, BackupDB::kCurrent);
  add(docs / "tiny.txt", "/docs", "tiny.txt", false, 6, BackupDB::kCurrent);
  add(docs / "empty", "/docs", "empty", false, 6, BackupDB::kCurrent);
  add(docs / "a", "/docs", "a", true, 6, BackupDB::kCurrent);
  add(docs / "a" / "deep.txt", "/docs/a", "deep.txt", false, 6, BackupDB::kCurrent);
  // Versions outside backup 7: an older big.bin and a file deleted before 7.
  WriteFile(Source() / "old", "old content of big.bin");
  add(Source() / "old", "/docs", "big.bin", false, 5, 6);
  add(Source() / "old", "/docs", "gone.txt", false, 6, 6);
  writer.Flush();

  const RestoreOutcome outcome = Run(FolderEntry("/docs", Destination() / "docs", 7));
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(outcome.errorCount, 0);
  const fs::path out = Destination() / "docs";
  EXPECT_EQ(Names(out), (std::set<std::string>{"a", "big.bin", "empty", "tiny.txt"}));
  EXPECT_EQ(ReadAll(out / "big.bin"), ReadAll(docs / "big.bin"));
  EXPECT_EQ(ReadAll(out / "tiny.txt"), "hi");
  EXPECT_EQ(fs::file_size(out / "empty"), 0u);
  EXPECT_EQ(ReadAll(out / "a" / "deep.txt"), ReadAll(docs / "a" / "deep.txt"));
  struct stat restored, original;
  ASSERT_EQ(stat((out / "big.bin").c_str(), &restored), 0);
  ASSERT_EQ(stat((docs / "big.bin").c_str(), &original), 0);
  EXPECT_EQ(restored.st_mode & 07777, 0640u);
  ASSERT_EQ(stat((out / "tiny.txt").c_str(), &restored), 0);
  EXPECT_EQ(restored.st_mtim.tv_sec, 1600000000);
  if (xattrs) {
    char value[16] = {};
    EXPECT_EQ(getxattr((out / "big.bin").c_str(), "user.zv", value, sizeof value), 5);
    EXPECT_STREQ(value, "value");
  }
  EXPECT_EQ(outcome.itemsRestored, 6);  // docs, big.bin, tiny.txt, empty, a, deep.txt
}

}  // namespace
