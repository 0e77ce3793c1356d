// A vault restore with several file writers (run under ThreadSanitizer in
// the tsan phase): files whose blocks share chunks, so that writers read
// and decode the same chunk bodies at once, hard links that must wait for
// the file they link to, and a second run over the restored tree with some
// files changed, some left as they are.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "MemoryChunkStorage.h"
#include "RestoreTestSupport.h"
#include "TestVaultWriter.h"
#include "backup/BackupReports.h"
#include "backup/BlockBackupManager.h"
#include "backup/RestoreFileList.h"
#include "backup/RestoreWriters.h"
#include "support/ThreadWaits.h"
#include "support/ScopedTempFolder.h"

namespace fs = std::filesystem;

namespace {

std::string Content(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + seed * 101 + i / 251) & 0xff);
  return s;
}

class VaultRestoreWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    BackupUtil::SetEventHost(CStr("127.0.0.1:1"));
    manager.GetBackupDB().Open(C(folder / "vault-backup.db"));
    manager.searchDBPath = C(folder / "vault-search.db");
    fs::create_directories(folder / "cache");
    manager.GetChunkManager().SetVault(&manager.GetBackupDB(), &storage, "vault-guid", C(folder / "cache"));
    manager.SetRestoreWriterThreads(4);
    writer.AddBackup(7, 1700086400);
  }
  void TearDown() override {
    manager.Shutdown();
    BackupUtil::SetEventHost(CStr(BackupUtil::kDefaultEventHost));
  }

  RestoreOutcome Run() {
    RestoreOutcome outcome;
    std::mutex lock;
    std::condition_variable signal;
    auto op = std::make_unique<RecordedRestore>(outcome, lock, signal);
    op->fileList = std::make_unique<RestoreFileList>();
    op->fileList->AddFile("/t", Destination().string().c_str(), true, false, 7, true, 0);
    manager.QueueRestore(std::move(op));
    std::unique_lock<std::mutex> hold(lock);
    EXPECT_TRUE(signal.wait_for(hold, std::chrono::seconds(120), [&] { return outcome.done; }));
    return outcome;
  }

  fs::path Destination() const { return folder.Path() / "dest"; }

  ScopedTempFolder folder;
  MemoryChunkStorage storage;
  BlockBackupManager manager;
  TestVaultWriter writer{manager.GetBackupDB(), &storage};
};

TEST_F(VaultRestoreWriters, SharedChunksHardLinksAndARunOverTheRestoredTree) {
  // 48 files in three folders; each file's blocks alternate among chunks
  // 1-4; every eighth file is a second name of the one before, in the same
  // folder (handed over right after it).
  std::map<std::string, std::string> tree;
  for (int i = 0; i < 48; ++i) {
    const bool secondName = i % 8 == 7;
    const int source = secondName ? i - 1 : i;
    const std::string folderPath = "/t/d" + std::to_string(source % 3);
    const std::string name = "f" + std::to_string(i);
    const std::string content = Content(static_cast<size_t>(source % 5) * TestVaultWriter::kBlockSize + 300, source);
    const fs::path sourceFile = folder.Path() / "src" / ("s" + std::to_string(source));
    WriteFile(sourceFile, content);
    TestVaultWriter::Version v = TestVaultWriter::FromSource(sourceFile.string(), folderPath, name, false);
    for (int b = 0; b < 6; ++b) v.chunkOfBlock.push_back(1 + (source + b) % 4);
    v.deviceid = 9;
    v.devicefileid = 1000 + source;
    writer.Add(v);
    tree["d" + std::to_string(source % 3) + "/" + name] = content;
  }
  writer.Flush();

  RestoreOutcome outcome = Run();
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(outcome.errorCount, 0);
  for (const auto& [path, content] : tree) EXPECT_EQ(ReadAll(Destination() / path), content) << path;
  struct stat first {}, second {};
  ASSERT_EQ(stat((Destination() / "d0/f6").c_str(), &first), 0);
  ASSERT_EQ(stat((Destination() / "d0/f7").c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_nlink, 2u);

  // Every third file changed in place (same size): those are written again,
  // the others left as they are; the tree is the backup's again.
  int changed = 0;
  for (const auto& entry : tree) {
    if (++changed % 3 != 0) continue;
    WriteFile(Destination() / entry.first, std::string(entry.second.size(), 'x'));
  }
  outcome = Run();
  EXPECT_EQ(outcome.resultText, "RESTORE COMPLETE");
  EXPECT_EQ(outcome.errorCount, 0);
  size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(Destination()); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) ++files;
  }
  EXPECT_EQ(files, tree.size());
  for (const auto& [path, content] : tree) EXPECT_EQ(ReadAll(Destination() / path), content) << path;
}

// A job at the head of the line that does not finish (a large file, one
// waiting for its chunk) leaves the other threads to run the jobs behind it;
// the jobs are still taken back in the order they were handed over.
TEST(RestoreWritersPool, JobsBehindAnUnfinishedHeadRunAndComeBackInOrder) {
  struct Numbered : RestoreWriters::Job {
    Numbered(int n, Gate* gate) : number(n), gate(gate) {}
    void Run(ChunkRecordCodec&) override {
      if (gate != nullptr) gate->Pass();
    }
    int number;
    Gate* gate;
  };
  Gate head;
  RestoreWriters pool;
  pool.Start(3);
  pool.Submit(std::make_unique<Numbered>(0, &head));
  for (int i = 1; i <= 40; ++i) pool.Submit(std::make_unique<Numbered>(i, nullptr));
  ASSERT_TRUE(WaitFor([&] { return pool.Unfinished() == 1; }));
  EXPECT_EQ(pool.TakeFinished(false), nullptr);
  EXPECT_EQ(pool.Pending(), 41u);
  pool.WaitForUnfinishedBelow(2);  // returns at once: only the head is left
  head.open = true;
  pool.WaitForUnfinishedBelow(1);
  for (int i = 0; i <= 40; ++i) {
    std::unique_ptr<RestoreWriters::Job> job = pool.TakeFinished(false);
    ASSERT_NE(job, nullptr) << i;
    EXPECT_EQ(static_cast<Numbered&>(*job).number, i);
  }
  pool.Stop();
}

}  // namespace
