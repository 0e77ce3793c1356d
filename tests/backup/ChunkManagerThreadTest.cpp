// The encoding pipeline: the same blocks through 0 and 4 encoding workers
// give the same chunks, ids and rows; blocks in flight stay findable; and a
// failure on a worker reaches the backup thread.
#include <condition_variable>

#include "ChunkTestSupport.h"
#include "support/CaughtException.h"

using Rows = std::vector<std::string>;

namespace {

// What one run leaves behind.
struct RunResult {
  std::map<int64_t, std::string> objects;
  Rows chunks;
  Rows blocks;
  std::vector<std::pair<int64_t, int32_t>> lengths;
};

// A backup-like sequence: files of a few blocks, each block followed by the
// fill check with the file's bytes still to come, a check with 0 after each
// file and -1 for a "metadata" block now and then.
void FeedFiles(ChunkManager& manager) {
  int64_t blockID = 1;
  for (uint32_t file = 0; file < 14; ++file) {
    const int blocks = 1 + static_cast<int>(file % 5);
    int64_t left = 0;
    std::vector<std::string> contents;
    for (int b = 0; b < blocks; ++b) {
      const size_t size = 20000 + (file * 7919 + static_cast<uint32_t>(b) * 104729) % 380000;
      contents.push_back(b % 2 == 0 ? TextBlock(size, file * 10 + static_cast<uint32_t>(b))
                                    : RandomBlock(size, file * 10 + static_cast<uint32_t>(b)));
      left += static_cast<int64_t>(size);
    }
    for (const std::string& block : contents) {
      left -= static_cast<int64_t>(block.size());
      manager.AddBlockAsync(blockID++, block.data(), static_cast<int32_t>(block.size()),
                            reinterpret_cast<const unsigned char*>(Md5Of(block).data()));
      manager.CheckChunkFill(file % 3 == 0 ? -1 : left);
    }
    manager.CheckChunkFill(0);
  }
  manager.WaitForUploadCompletion();
}

class PipelineTest : public ChunkFixture {
 protected:
  RunResult Run(int32_t workers) {
    ScopedTempFolder runFolder;
    TracedBackupDB runDB;
    runDB.Open(C(runFolder / "run.db"));
    MemoryChunkStorage runStorage;
    runStorage.SetKey("pipeline key");
    RunResult result;
    {
      ChunkManager runManager;
      ChunkManager::Hooks hooks;
      std::mt19937 random(7);
      hooks.random = [&](unsigned char* out, size_t n) {
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(random());
      };
      runManager.SetHooks(hooks);
      runManager.SetVault(&runDB, &runStorage, "vault", C(runFolder.Path().string()));
      runManager.SetEncodingWorkers(workers);
      runManager.SetRecordLengthSink([&](int64_t id, int32_t length) { result.lengths.emplace_back(id, length); });
      runManager.StartUploadThreads(3);
      runManager.ResetState();
      FeedFiles(runManager);
      runManager.StopUploadThreads();
    }
    result.objects = runStorage.Objects();
    result.chunks = runDB.Query("SELECT chunkid, totalsize, md5 FROM chunks ORDER BY chunkid");
    result.blocks = runDB.Query(
        "SELECT blockid, hash1, hash2, cleanupindex, size, chunkid, chunkoffset FROM blocks ORDER BY blockid");
    return result;
  }
};

}  // namespace

TEST_F(PipelineTest, FourEncodingWorkersGiveTheChunksOfTheSequentialDesign) {
  const RunResult sequential = Run(0);
  const RunResult pooled = Run(4);
  ASSERT_GT(sequential.objects.size(), 3u);
  EXPECT_TRUE(sequential.objects == pooled.objects);
  EXPECT_EQ(sequential.chunks, pooled.chunks);
  EXPECT_EQ(sequential.blocks, pooled.blocks);
  EXPECT_EQ(sequential.lengths, pooled.lengths);
  // Lengths come in block order.
  for (size_t i = 0; i < pooled.lengths.size(); ++i) EXPECT_EQ(pooled.lengths[i].first, static_cast<int64_t>(i + 1));
}

TEST_F(ChunkFixture, ABlockInFlightIsFoundBeforeItIsAppended) {
  // The sink of block 1 holds the assembling thread, so block 2 is handed
  // over but cannot reach a chunk yet.
  std::mutex lock;
  std::condition_variable changed;
  bool inSink = false;
  bool release = false;
  manager->SetEncodingWorkers(2);
  manager->SetRecordLengthSink([&](int64_t id, int32_t) {
    if (id != 1) return;
    std::unique_lock<std::mutex> hold(lock);
    inSink = true;
    changed.notify_all();
    changed.wait(hold, [&] { return release; });
  });
  const std::string first = TextBlock(5000, 1);
  const std::string second = TextBlock(6000, 2);
  manager->AddBlockAsync(1, first.data(), 5000, reinterpret_cast<const unsigned char*>(Md5Of(first).data()));
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return inSink; });
  }
  manager->AddBlockAsync(2, second.data(), 6000, reinterpret_cast<const unsigned char*>(Md5Of(second).data()));
  EXPECT_EQ(manager->FindPendingBlock(reinterpret_cast<const unsigned char*>(Md5Of(second).data())), 2);
  EXPECT_EQ(manager->FindPendingBlock(reinterpret_cast<const unsigned char*>(Md5Of(first).data())), 1);
  {
    std::lock_guard<std::mutex> hold(lock);
    release = true;
  }
  changed.notify_all();
  manager->WaitForUploadCompletion();
  EXPECT_EQ(db.QueryOne("SELECT count(*) FROM blocks"), "2");
  EXPECT_EQ(manager->FindPendingBlock(reinterpret_cast<const unsigned char*>(Md5Of(second).data())), -1);
}

TEST(ChunkPipeline, AFailureOnAWorkerReachesTheBackupThread) {
  ScopedTempFolder folder;
  BackupDB closed;  // never opened: allocating a chunk fails
  MemoryChunkStorage storage;
  ChunkManager manager;
  manager.SetVault(&closed, &storage, "vault", C(folder.Path().string()));
  manager.SetEncodingWorkers(3);
  const std::string block = TextBlock(1000, 1);
  const std::string digest = Md5Of(block);
  const auto* md5 = reinterpret_cast<const unsigned char*>(digest.data());
  manager.AddBlockAsync(1, block.data(), 1000, md5);
  const ZVException e = CaughtFrom([&] { manager.WaitForUploadCompletion(); });
  EXPECT_NE(e.GetCode(), 0);
  EXPECT_EQ(manager.FindPendingBlock(md5), -1);  // never committed, no longer pending
  // Every later call of the run reports it too.
  EXPECT_EQ(CaughtFrom([&] { manager.AddBlockAsync(2, block.data(), 1000, md5); }).GetCode(), e.GetCode());
  EXPECT_EQ(CaughtFrom([&] { manager.CheckChunkFill(0); }).GetCode(), e.GetCode());
  manager.ReleaseOpenChunk();
  manager.ResetState();
}

TEST_F(ChunkFixture, PlannedChunksAreDownloadedAheadOnceAndGoAfterTheirLastFile) {
  // Twelve chunks in plan order; chunk 3 is used by two files, the file of
  // chunk 4 is skipped by the run, and the first download of chunk 5 fails.
  std::vector<int64_t> order;
  std::unordered_map<int64_t, int32_t> uses;
  for (int64_t id = 1; id <= 12; ++id) {
    storage.PutObject(id, RandomBlock(3000 + static_cast<size_t>(id), static_cast<uint32_t>(id)));
    order.push_back(id);
    uses[id] = id == 3 ? 2 : 1;
  }
  storage.ScriptReads(5, {16});
  manager->PlanRestoration(order, uses, 4);
  int64_t downloaded = 0;
  for (int64_t id = 1; id <= 12; ++id) {
    if (id == 4) continue;
    manager->EnsureDownloadedChunk(id);
    EXPECT_TRUE(std::filesystem::exists(manager->GetLocalChunkPath(id).c_str())) << id;
    downloaded += manager->TakeDownloadedBytes();
    manager->ReleaseRestorationUses({id});
    manager->TrimRestorationChunks();
  }
  manager->PlanRestoration({}, {}, 0);  // joins the read-ahead threads
  for (int64_t id = 1; id <= 12; ++id) {
    if (id != 4) {
      EXPECT_EQ(storage.ReadAttempts(id), id == 5 ? 2 : 1) << id;
    }
  }
  EXPECT_LE(storage.ReadAttempts(4), 1);
  // Left: chunk 3 (one file still to read it) and chunk 4 when it came.
  EXPECT_TRUE(std::filesystem::exists(manager->GetLocalChunkPath(3).c_str()));
  EXPECT_EQ(LocalChunkFiles(), 1 + storage.ReadAttempts(4));
  EXPECT_GE(downloaded, 11 * 3000);
  manager->FinishRestoration();
  EXPECT_EQ(LocalChunkFiles(), 0);
}

TEST_F(ChunkFixture, AChunkMissingAheadFailsEachFileOfItWithOneAttempt) {
  // Chunk 2 is missing; the run takes chunk 3 first (passing chunk 2 when its
  // read-ahead is over), then two files need chunk 2.
  for (int64_t id : {1, 3}) storage.PutObject(id, RandomBlock(2000, static_cast<uint32_t>(id)));
  manager->PlanRestoration({1, 2, 3}, {{1, 1}, {2, 2}, {3, 1}}, 3);
  manager->EnsureDownloadedChunk(3);
  manager->EnsureDownloadedChunk(1);
  for (int file = 0; file < 2; ++file) {
    const ZVException e = CaughtFrom([&] { manager->EnsureDownloadedChunk(2); });
    EXPECT_EQ(e.GetCode(), ZVCode::xFileNotFound);
    EXPECT_EQ(std::string(e.GetErrorDetails().c_str()), "Chunk 2 of the vault is missing from its storage");
  }
  manager->PlanRestoration({}, {}, 0);  // joins the read-ahead threads
  EXPECT_EQ(CaughtFrom([&] { manager->EnsureDownloadedChunk(2); }).GetCode(), ZVCode::xFileNotFound);
  EXPECT_EQ(storage.ReadAttempts(2), 1);
  EXPECT_TRUE(Sleeps().empty());
  manager->FinishRestoration();
}
