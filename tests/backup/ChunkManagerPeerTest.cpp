// The chunk manager on an encrypted advanced disk of the object-storage peer
// (through DiskChunkStorage): a backup run's chunks as another client (boto3)
// sees them, the restore of every block from them, the bound on local chunk
// files over 120 chunks, and cancelled transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "EncryptedDiskPeerSupport.h"
#include "ChunkTestSupport.h"
#include "SwiftPeer.h"
#include "backup/DiskChunkStorage.h"
#include "onlinedisk/KeyFileManager.h"
#include "onlinedisk/KeyManager.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "support/CaughtException.h"

namespace {

constexpr const char* kVault = "0a1b2c3d4e5f60718293a4b5c6d7e8f9";

class ChunkManagerPeerTest : public EncryptedDiskPeerTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    SetUpEncryptedDisk("disk", "the vault disk's password");
    storage = std::make_unique<HookedDiskStorage>(*disk);
    db.Open(C(folder / "vault-backup.db"));
    manager = MakeManager();
  }
  void TearDown() override {
    manager.reset();
    storage.reset();
    EncryptedDiskPeerTest::TearDown();
  }

  // A manager of the vault on the disk; its pauses are recorded, the random
  // bytes of its records fixed.
  std::unique_ptr<ChunkManager> MakeManager() {
    auto made = std::make_unique<ChunkManager>();
    ChunkManager::Hooks hooks;
    hooks.sleepMs = [this](uint32_t ms) {
      std::lock_guard<std::mutex> hold(hookLock);
      sleeps.push_back(ms);
    };
    hooks.isOnline = [](bool) { return true; };
    hooks.random = [this](unsigned char* out, size_t n) {
      std::lock_guard<std::mutex> hold(hookLock);
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(randomSource());
    };
    made->SetHooks(hooks);
    made->SetVault(&db, storage.get(), kVault, C(folder.Path().string()));
    return made;
  }

  void Add(int64_t blockID, const std::string& data) {
    manager->AddBlock(blockID, data.data(), static_cast<int32_t>(data.size()),
                      reinterpret_cast<const unsigned char*>(Md5Of(data).data()));
  }

  int LocalChunkFiles() { return CountLocalChunkFiles(folder.Path()); }

  static std::string ChunkName(int64_t id) {
    char name[80];
    std::snprintf(name, sizeof(name), "BACKUPS/%s/CHUNKS/%010lld", kVault, static_cast<long long>(id));
    return name;
  }

  std::unique_ptr<HookedDiskStorage> storage;
  ScopedTempFolder folder;
  TracedBackupDB db;
  std::mutex hookLock;
  std::vector<uint32_t> sleeps;
  std::mt19937 randomSource{7};
  std::unique_ptr<ChunkManager> manager;
};

TEST_F(ChunkManagerPeerTest, ABackupRunsChunksAreOnThePeerAndRestoreByteForByte) {
  const CStr key = disk->GetEncryptionKey();
  ASSERT_FALSE(key.IsEmpty());
  ASSERT_TRUE(key == masterKey);

  // Six files of 60-130 KB blocks, two thirds random, about 4.5 MB in all:
  // three chunks or more, packed by two encoding workers, uploaded by three.
  std::map<int64_t, std::string> blocks;
  manager->ResetState();
  manager->SetEncodingWorkers(2);
  manager->StartUploadThreads(3);
  std::mt19937 sizes(3);
  int64_t id = 1;
  for (int file = 0; file < 6; ++file) {
    for (int b = 0; b < 8; ++b, ++id) {
      const size_t size = 60000 + sizes() % 70000;
      blocks[id] =
          (id % 3 != 0) ? RandomBlock(size, static_cast<uint32_t>(id)) : TextBlock(size, static_cast<uint32_t>(id));
      const std::string& block = blocks[id];
      manager->AddBlockAsync(id, block.data(), static_cast<int32_t>(block.size()),
                             reinterpret_cast<const unsigned char*>(Md5Of(block).data()));
    }
    manager->CheckChunkFill(-1);
  }
  manager->WaitForUploadCompletion();
  manager->StopUploadThreads();

  // boto3 sees exactly the committed chunks, each with its row's MD5 and size.
  const std::vector<std::string> chunkRows = db.Query("SELECT chunkid, totalsize, md5 FROM chunks ORDER BY chunkid");
  ASSERT_GE(chunkRows.size(), 9u);
  std::vector<std::string> expectedNames;
  std::vector<std::string> gets;
  std::vector<std::string> expectedGets;
  for (size_t i = 0; i < chunkRows.size(); i += 3) {
    expectedNames.push_back(ChunkName(std::stoll(chunkRows[i])));
    gets.push_back("get:" + peer.Value("BUCKET") + ":" + HexText(prefix + "/" + expectedNames.back()));
    expectedGets.push_back(chunkRows[i + 2] + " " + chunkRows[i + 1]);
  }
  std::vector<std::string> listed = objects->List("BACKUPS/");  // the key file lies outside
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(expectedNames, listed);
  EXPECT_EQ(expectedGets, peer.RunOps("S3_CLIENT", gets));

  // A restore on a new manager: every block from its row, byte for byte.
  manager = MakeManager();
  const std::vector<std::string> rows =
      db.Query("SELECT blockid, chunkid, chunkoffset, size FROM blocks ORDER BY blockid");
  ASSERT_EQ(rows.size(), blocks.size() * 4);
  for (size_t i = 0; i < rows.size(); i += 4) {
    const int64_t blockID = std::stoll(rows[i]);
    const int64_t chunkID = std::stoll(rows[i + 1]);
    manager->EnsureDownloadedChunk(chunkID);
    const CStr block = manager->ReadBlockData(chunkID, std::stoll(rows[i + 2]), std::stoi(rows[i + 3]));
    EXPECT_TRUE(block.View() == blocks.at(blockID)) << blockID;
    if (i == 0) {
      // Encrypted under the disk's key text, as the format alone decodes it.
      const std::string body = ReadTextFile(manager->GetLocalChunkPath(chunkID).c_str());
      const std::string record = body.substr(std::stoul(rows[i + 2]), std::stoul(rows[i + 3]));
      EXPECT_EQ(record[0] & 2, 2);
      EXPECT_TRUE(TestDecodeRecord(record, key.c_str()) == blocks.at(blockID));
    }
  }
  EXPECT_EQ(storage->reads.load(), static_cast<int>(chunkRows.size() / 3));
  manager->FinishRestoration();
  EXPECT_EQ(LocalChunkFiles(), 0);
}

TEST_F(ChunkManagerPeerTest, RestoringFrom120ChunksKeepsAtMostFiftyLocalFiles) {
  // 120 chunks of one block each (about 240 objects moved: some seconds).
  manager->ResetState();
  manager->StartUploadThreads(4);
  for (int64_t id = 1; id <= 120; ++id) {
    Add(id, TextBlock(2000, static_cast<uint32_t>(id)));
    manager->QueueChunkForUpload();
  }
  manager->WaitForUploadCompletion();
  manager->StopUploadThreads();
  EXPECT_EQ(objects->List("BACKUPS/").size(), 120u);

  manager = MakeManager();
  for (const auto& file : RestoredFilesOf120Chunks()) {
    for (int64_t blockID : file) {
      const std::vector<std::string> row =
          db.Query("SELECT chunkid, chunkoffset, size FROM blocks WHERE blockid = " + std::to_string(blockID));
      ASSERT_EQ(row.size(), 3u);
      const int64_t chunkID = std::stoll(row[0]);
      manager->EnsureDownloadedChunk(chunkID);
      const CStr block = manager->ReadBlockData(chunkID, std::stoll(row[1]), std::stoi(row[2]));
      EXPECT_TRUE(block.View() == TextBlock(2000, static_cast<uint32_t>(blockID))) << blockID;
    }
    manager->TrimRestorationChunks();
    EXPECT_LE(LocalChunkFiles(), std::max<int>(50, static_cast<int>(file.size())));
    EXPECT_EQ(LocalChunkFiles(), manager->GetDownloadedChunkCount());
  }
  manager->FinishRestoration();
  EXPECT_EQ(LocalChunkFiles(), 0);
}

TEST_F(ChunkManagerPeerTest, CancelledTransfersStopAtOnce) {
  manager->ResetState();
  manager->StartUploadThreads(1);
  Add(1, RandomBlock(5000, 1));
  manager->QueueChunkForUpload();
  manager->WaitForUploadCompletion();

  // Cancelled while its upload is under way: no retry, nothing stored.
  storage->beforeTransfer = [this] { manager->Cancel(); };
  storage->writes = 0;
  Add(2, RandomBlock(5000, 2));
  manager->QueueChunkForUpload();
  EXPECT_EQ(CaughtFrom([&] { manager->WaitForUploadCompletion(); }).GetCode(), ZVCode::xOperationAborted);
  manager->StopUploadThreads();
  EXPECT_EQ(storage->writes.load(), 1);
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(waits.Count(), 0u);
  EXPECT_EQ(objects->List("BACKUPS/"), std::vector<std::string>{ChunkName(1)});
  EXPECT_EQ(db.QueryOne("SELECT count(*) FROM chunks"), "1");

  // Cancelled while its download is under way: no retry, no local file.
  manager->ResetState();
  EXPECT_EQ(CaughtFrom([&] { manager->EnsureDownloadedChunk(1); }).GetCode(), ZVCode::xOperationAborted);
  EXPECT_EQ(storage->reads.load(), 1);
  EXPECT_EQ(LocalChunkFiles(), 0);
}

}  // namespace
