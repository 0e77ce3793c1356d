// The chunk manager on one thread at a time (plus its upload worker): record
// format, fill rules, upload retries and failures, and the restore side.
#include <sys/stat.h>
#include <unistd.h>

#include "ChunkTestSupport.h"
#include "backup/ChunkRecord.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"

using Rows = std::vector<std::string>;

// --- records ---------------------------------------------------------------------------

TEST_F(ChunkFixture, RecordsDecodeWithTheFormatAloneAndMatchTheirRows) {
  struct Case {
    const char* name;
    std::string key;
  };
  for (const Case& c : {Case{"plain", ""}, Case{"encrypted", "the disk's key text"}}) {
    SCOPED_TRACE(c.name);
    MakeManager(c.key);
    manager->ResetState();
    const int64_t base = c.key.empty() ? 100 : 200;
    const std::vector<std::string> blocks = {TextBlock(50000, 1), RandomBlock(40000, 2), TextBlock(3, 3),
                                             RandomBlock(1, 4)};
    std::vector<int32_t> lengths;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const std::string& b = blocks[i];
      lengths.push_back(manager->AddBlock(base + static_cast<int64_t>(i), b.data(), static_cast<int32_t>(b.size()),
                                          reinterpret_cast<const unsigned char*>(Md5Of(b).data())));
    }
    manager->WaitForUploadCompletion();

    const std::map<int64_t, std::string> objects = storage.Objects();
    const int64_t chunkID = std::stoll(db.QueryOne("SELECT chunkid FROM blocks WHERE blockid = " + std::to_string(base)));
    const std::string& body = objects.at(chunkID);
    EXPECT_EQ(db.QueryOne("SELECT md5 FROM chunks WHERE chunkid = " + std::to_string(chunkID)), Md5Hex(body));
    const size_t header = c.key.empty() ? 1 : 17;
    for (size_t i = 0; i < blocks.size(); ++i) {
      const Rows row = db.Query("SELECT chunkoffset, size, cleanupindex FROM blocks WHERE blockid = " +
                                std::to_string(base + static_cast<int64_t>(i)));
      ASSERT_EQ(row.size(), 3u);
      EXPECT_EQ(row[2], "2000000000");
      const std::string record = body.substr(std::stoul(row[0]), std::stoul(row[1]));
      EXPECT_EQ(static_cast<int32_t>(record.size()), lengths[i]);
      EXPECT_TRUE(TestDecodeRecord(record, c.key) == blocks[i]) << i;
      // Deflated only when shorter; encrypted exactly when there is a key.
      const int flags = static_cast<unsigned char>(record[0]);
      EXPECT_EQ((flags & 1) != 0, i == 0) << i;
      EXPECT_EQ((flags & 2) != 0, !c.key.empty());
      if (i == 1) {
        EXPECT_EQ(record.size(), blocks[i].size() + header);  // stored raw
      }
    }
  }
}

TEST_F(ChunkFixture, TheSameBlockTwiceGivesDifferentRecordsUnderAKey) {
  MakeManager("key");
  ChunkManager::Hooks realRandom;
  realRandom.random = [](unsigned char* out, size_t n) { RandomBytes(out, n); };
  manager->SetHooks(realRandom);
  const std::string block = TextBlock(10000, 9);
  Add(1, block);
  Add(2, block);
  manager->WaitForUploadCompletion();
  const std::string body = storage.Objects().begin()->second;
  const Rows rows = db.Query("SELECT chunkoffset, size FROM blocks ORDER BY blockid");
  const std::string first = body.substr(std::stoul(rows[0]), std::stoul(rows[1]));
  const std::string second = body.substr(std::stoul(rows[2]), std::stoul(rows[3]));
  EXPECT_NE(first, second);
  EXPECT_EQ(TestDecodeRecord(first, "key"), block);
  EXPECT_EQ(TestDecodeRecord(second, "key"), block);
}

TEST(ChunkRecordCodec, DamagedRecordsAreRefusedWithTheirCodes) {
  ChunkRecordCodec codec;
  auto deflated = [](const std::string& data) {
    std::string out(compressBound(data.size()), '\0');
    uLongf n = out.size();
    compress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(n);
    return out;
  };
  const struct {
    const char* name;
    std::string record;
    std::string key;
    int32_t code;
  } cases[] = {
      {"empty record", "", "", ZVCode::xAssertFailed},
      {"encrypted without a key", std::string("\x02", 1) + std::string(20, 'x'), "", ZVCode::xAssertFailed},
      {"encrypted header only", std::string("\x02", 1) + std::string(16, 'x'), "k", ZVCode::xAssertFailed},
      {"not a zlib stream", std::string("\x01", 1) + "garbage", "", ZVCode::xInvalidBlockData},
      {"truncated stream", std::string("\x01", 1) + deflated(TextBlock(5000, 1)).substr(0, 20), "",
       ZVCode::xInvalidBlockData},
      {"bytes after the stream", std::string("\x01", 1) + deflated("abc") + "x", "", ZVCode::xInvalidBlockData},
      {"expands past the buffer", std::string("\x01", 1) + deflated(std::string(2000000, 'a')), "",
       ZVCode::xInvalidBlockData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CaughtFrom([&] { codec.Decode(C(c.record), C(c.key)); }).GetCode(), c.code);
  }
  // A header-only plain record is an empty block.
  EXPECT_TRUE(codec.Decode(C(std::string("\x00", 1)), C("")).IsEmpty());
}

TEST(ChunkRecordCodec, SmallBlocksAreDeflatedExactlyWhenZlibIsShorter) {
  // Blocks of 1 to 4,096 bytes, from all repeats to all noise, the lengths
  // near libdeflate's limits (its 55-byte floor, the 100 to 118 bytes where
  // the former room of length - 1 refused streams that fitted) dense.
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 130; ++n) lengths.push_back(n);
  for (size_t n : {255, 256, 257, 500, 1000, 2047, 4096}) lengths.push_back(n);
  std::mt19937 generator(7);
  ChunkRecordCodec codec;
  const CStr key("the disk's key text");
  const unsigned char random[16] = {1, 2, 3};
  int deflatedCount = 0, rawCount = 0, oldRoomRefused = 0;
  // The former call: libdeflate with length - 1 bytes of room.
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> old(libdeflate_alloc_compressor(6),
                                                                               libdeflate_free_compressor);
  z_stream zlib{};
  ASSERT_EQ(deflateInit(&zlib, Z_DEFAULT_COMPRESSION), Z_OK);
  for (size_t length : lengths) {
    for (int noise = 0; noise <= 20; ++noise) {
      std::string block(length, '\0');
      for (size_t i = 0; i < length; ++i) {
        block[i] = static_cast<int>(generator() % 20) < noise ? static_cast<char>(generator())
                                                               : static_cast<char>('a' + i % 13);
      }
      // zlib's length: its default level, one call with finish.
      ASSERT_EQ(deflateReset(&zlib), Z_OK);
      std::string scratch(deflateBound(&zlib, length), '\0');
      zlib.next_in = reinterpret_cast<Bytef*>(block.data());
      zlib.avail_in = static_cast<uInt>(length);
      zlib.next_out = reinterpret_cast<Bytef*>(scratch.data());
      zlib.avail_out = static_cast<uInt>(scratch.size());
      ASSERT_EQ(deflate(&zlib, Z_FINISH), Z_STREAM_END);
      const size_t zlibLength = zlib.total_out;
      const bool zlibShorter = zlibLength < length;
      CStr record;
      codec.Encode(block.data(), static_cast<uint32_t>(length), CStr(), random, record);
      const std::string plain(record.c_str(), record.Length());
      SCOPED_TRACE(::testing::Message() << "length " << length << " noise " << noise << " zlib " << zlibLength);
      ASSERT_EQ((plain[0] & 1) != 0, zlibShorter);
      if (zlibShorter) {
        ++deflatedCount;
        EXPECT_LT(plain.size(), 1 + length);
        // zlib's own inflate reads it.
        uLongf inflated = length;
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(scratch.data()), &inflated,
                             reinterpret_cast<const Bytef*>(plain.data() + 1), plain.size() - 1),
                  Z_OK);
        EXPECT_TRUE(scratch.substr(0, inflated) == block);
      } else {
        ++rawCount;
        EXPECT_TRUE(plain.substr(1) == block);
      }
      if (length % 32 == 0 && noise % 4 == 0) {
        // The same choice under a key, and a reader of the format reads it.
        codec.Encode(block.data(), static_cast<uint32_t>(length), key, random, record);
        const std::string encrypted(record.c_str(), record.Length());
        EXPECT_EQ(encrypted[0], plain[0] | 2);
        EXPECT_EQ(encrypted.size(), plain.size() + 16);
        EXPECT_TRUE(TestDecodeRecord(encrypted, key.c_str()) == block);
      }
      if (zlibShorter && length > 1 &&
          libdeflate_zlib_compress(old.get(), block.data(), length, scratch.data(), length - 1) == 0) {
        ++oldRoomRefused;
      }
    }
  }
  deflateEnd(&zlib);
  // The table holds both outcomes and blocks the former room stored raw.
  EXPECT_GT(deflatedCount, 500);
  EXPECT_GT(rawCount, 500);
  EXPECT_GT(oldRoomRefused, 50);
}

// --- fill rules ---------------------------------------------------------------------------

TEST_F(ChunkFixture, FillRulesDecideWhenAChunkCloses) {
  // Raw blocks without a key: each record is its block plus one byte, so a
  // block of n - 1 bytes makes a body of n. The last block shows whether the
  // chunk was closed: it then lands in a chunk of its own.
  const struct {
    const char* name;
    int32_t body;
    int64_t stillToCome;  // INT64_MIN: no CheckChunkFill, the next block decides
    int32_t nextBlock;
    int chunks;
  } cases[] = {
      {"below the least fill", 767999, 0, 10, 1},
      {"exactly the least fill", 768000, 0, 10, 1},
      {"above the least fill at a file's end", 768001, 0, 10, 2},
      {"exactly the early close, metadata", 1048576, -1, 10, 1},
      {"exactly the early close, rest fits", 1048576, 524288, 10, 1},
      {"above the early close, rest fits exactly", 1048577, 524287, 10, 1},
      {"above the early close, rest does not fit", 1048577, 524288, 10, 2},
      {"the largest chunk", 1572864, 5, 10, 2},
      {"a large block still joins", 72864, INT64_MIN, 1500000, 1},
      {"a larger block starts a new chunk", 72865, INT64_MIN, 1500000, 2},
  };
  int64_t blockID = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manager.reset();
    MakeManager("");
    manager->ResetState();
    const int64_t before = std::stoll(db.QueryOne("SELECT count(*) FROM chunks"));
    Add(blockID, RandomBlock(static_cast<size_t>(c.body - 1), static_cast<uint32_t>(blockID)));
    if (c.stillToCome != INT64_MIN) manager->CheckChunkFill(c.stillToCome);
    Add(blockID + 1, RandomBlock(static_cast<size_t>(c.nextBlock), static_cast<uint32_t>(blockID + 1)));
    blockID += 2;
    manager->WaitForUploadCompletion();
    EXPECT_EQ(std::stoll(db.QueryOne("SELECT count(*) FROM chunks")) - before, c.chunks);
  }
}

// --- uploads ----------------------------------------------------------------------------------

TEST_F(ChunkFixture, AChunkFailingSixTimesFailsTheRunAndCancelsTheRest) {
  manager->ResetState();
  manager->StartUploadThreads(1);
  storage.ScriptWrites(1, {16, 16, 16, 16, 16, 16});
  for (int64_t i = 1; i <= 3; ++i) {
    Add(i, RandomBlock(1000000, static_cast<uint32_t>(i)));  // one chunk each
  }
  const ZVException e = CaughtFrom([&] { manager->WaitForUploadCompletion(); });
  EXPECT_EQ(e.GetCode(), 16);
  EXPECT_STREQ(e.GetErrorDetails().c_str(), "chunk 1 attempt 6");
  EXPECT_EQ(storage.WriteAttempts(1), 6);
  EXPECT_EQ(storage.WriteAttempts(2), 0);  // failed with 37 without an attempt
  EXPECT_EQ(storage.WriteAttempts(3), 0);
  EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{1000, 2000, 3000, 4000, 5000}));
  EXPECT_EQ(db.QueryOne("SELECT count(*) FROM chunks"), "0");
  EXPECT_EQ(manager->GetUploadedBytes(), 0);
  EXPECT_EQ(manager->GetActiveChunkCount(), 0);
  EXPECT_TRUE(manager->IsCancelled());
  manager->StopUploadThreads();
  // The next run starts clean.
  manager->ResetState();
  EXPECT_FALSE(manager->IsCancelled());
  EXPECT_FALSE(manager->HasUploadError());
}

TEST_F(ChunkFixture, UploadRetriesWaitAsTheErrorAndTheOnlineCheckSay) {
  const struct {
    const char* name;
    std::deque<int32_t> faults;
    bool cachedOnline;
    std::deque<bool> forced;
    std::vector<uint32_t> sleeps;
    int attempts;
    bool committed;
  } cases[] = {
      {"network error while online", {2, 2}, true, {}, {1000, 2000}, 3, true},
      {"network error while offline", {2}, false, {false, false, true}, {1000, 1000}, 2, true},
      {"not retryable", {39}, true, {}, {}, 1, false},
  };
  int64_t blockID = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeManager("");
    manager->ResetState();
    {
      std::lock_guard<std::mutex> hold(hookLock);
      sleeps.clear();
      cachedOnline = c.cachedOnline;
      forcedAnswers = c.forced;
    }
    const int64_t chunkID = db.GetNextChunkID() + 1;  // the id the manager takes next
    storage.ScriptWrites(chunkID, c.faults);
    Add(blockID++, TextBlock(1000, 1));
    const ZVException e = CaughtOrNone([&] { manager->WaitForUploadCompletion(); });
    EXPECT_EQ(e.GetCode() == 0, c.committed);
    EXPECT_EQ(Sleeps(), c.sleeps);
    EXPECT_EQ(storage.WriteAttempts(chunkID), c.attempts);
    EXPECT_EQ(db.QueryOne("SELECT count(*) FROM chunks WHERE chunkid = " + std::to_string(chunkID)),
              c.committed ? "1" : "0");
  }
}

TEST_F(ChunkFixture, PendingBlocksAreFoundUntilTheirChunkIsCommitted) {
  std::mutex gate;
  gate.lock();  // holds the first upload
  storage.SetBeforeWrite([&](int64_t) { std::lock_guard<std::mutex> wait(gate); });
  const std::string block = TextBlock(2000, 5);
  const std::string digest = Md5Of(block);
  const auto* md5 = reinterpret_cast<const unsigned char*>(digest.data());
  EXPECT_EQ(manager->FindPendingBlock(md5), -1);
  Add(77, block);
  EXPECT_EQ(manager->FindPendingBlock(md5), 77);  // open
  manager->QueueChunkForUpload();
  EXPECT_EQ(manager->FindPendingBlock(md5), 77);  // queued or uploading
  gate.unlock();
  manager->WaitForUploadCompletion();
  EXPECT_EQ(manager->FindPendingBlock(md5), -1);
  int32_t cleanupIndex = 0;
  EXPECT_EQ(db.FindBlockByHash(md5, cleanupIndex), 77);
}

TEST_F(ChunkFixture, ChunkCellsAreReusedAcrossChunks) {
  manager->ResetState();
  for (int64_t i = 1; i <= 40; ++i) {
    Add(i, RandomBlock(1000, static_cast<uint32_t>(i)));
    manager->QueueChunkForUpload();
    manager->WaitForUploadCompletion();
  }
  EXPECT_EQ(db.QueryOne("SELECT count(*) FROM chunks"), "40");
  EXPECT_EQ(manager->GetTotalChunkCells(), ChunkManager::kFirstChunkCells);
}

// --- restore side ---------------------------------------------------------------------------

namespace {

// The body of one chunk holding the records of blocks, with their offsets.
std::string ChunkOf(const std::vector<std::string>& blocks, std::vector<size_t>& offsets) {
  ChunkRecordCodec codec;
  std::string body;
  for (const std::string& block : blocks) {
    CStr record;
    codec.Encode(block.data(), static_cast<uint32_t>(block.size()), CStr(), nullptr, record);
    offsets.push_back(body.size());
    body.append(record.c_str(), record.Length());
  }
  return body;
}

}  // namespace

TEST_F(ChunkFixture, RestoringKeepsAtMostFiftyLocalChunkFiles) {
  // 120 chunks of one block each; files use 7 chunks each, except one that
  // needs 60 at once.
  std::vector<size_t> offsets;
  for (int64_t id = 1; id <= 120; ++id) {
    std::vector<size_t> unused;
    storage.PutObject(id, ChunkOf({TextBlock(3000, static_cast<uint32_t>(id))}, unused));
  }
  for (const auto& file : RestoredFilesOf120Chunks()) {
    for (int64_t id : file) {
      manager->EnsureDownloadedChunk(id);
      const CStr block = manager->ReadBlockData(id, 0, static_cast<int32_t>(storage.Objects()[id].size()));
      EXPECT_TRUE(block.View() == TextBlock(3000, static_cast<uint32_t>(id)));
    }
    manager->TrimRestorationChunks();
    EXPECT_LE(LocalChunkFiles(), std::max<int>(50, static_cast<int>(file.size())));
    EXPECT_EQ(LocalChunkFiles(), manager->GetDownloadedChunkCount());
  }
  manager->FinishRestoration();
  EXPECT_EQ(LocalChunkFiles(), 0);
}

TEST_F(ChunkFixture, RecordsOutsideTheChunkAreRefused) {
  std::vector<size_t> offsets;
  storage.PutObject(5, ChunkOf({TextBlock(1000, 1), RandomBlock(500, 2)}, offsets));
  manager->EnsureDownloadedChunk(5);
  const std::string body = storage.Objects()[5];
  const int64_t size = static_cast<int64_t>(body.size());
  EXPECT_TRUE(manager->ReadBlockData(5, static_cast<int64_t>(offsets[1]), 501).View() == RandomBlock(500, 2));
  // A cut through the deflated first record at a byte that reads as the
  // flags of a deflated, unencrypted record.
  int64_t inside = 1;
  while (inside + 1 < static_cast<int64_t>(offsets[1]) && (body[static_cast<size_t>(inside)] & 3) != 1) ++inside;
  ASSERT_EQ(body[static_cast<size_t>(inside)] & 3, 1);
  const struct {
    int64_t offset;
    int32_t length;
    int32_t code;
  } cases[] = {
      {size, 1, ZVCode::xInvalidBlockData},
      {0, static_cast<int32_t>(size) + 1, ZVCode::xInvalidBlockData},
      {-1, 10, ZVCode::xInvalidBlockData},
      {1LL << 40, 10, ZVCode::xInvalidBlockData},
      {0, 0, ZVCode::xInvalidBlockData},
      {inside, 30, ZVCode::xInvalidBlockData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    const ZVException e = CaughtFrom([&] { manager->ReadBlockData(5, c.offset, c.length); });
    EXPECT_EQ(e.GetCode(), c.code);
    // Reported as damaged stored data, naming the chunk.
    const std::string details = e.GetErrorDetails().c_str();
    EXPECT_EQ(details.rfind("Stored data is damaged", 0), 0u) << details;
    EXPECT_NE(details.find("chunk 5 "), std::string::npos) << details;
  }
}

TEST_F(ChunkFixture, LocalChunkFilesArePrivateAndNeverWrittenThroughALink) {
  storage.PutObject(1, "chunk one");
  storage.PutObject(2, "chunk two");
  manager->EnsureDownloadedChunk(1);
  struct stat status {};
  ASSERT_EQ(stat(C(folder / "vault-guid-1.chunk").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);

  const std::string target = folder.WriteFile("elsewhere", "untouched");
  ASSERT_EQ(symlink(target.c_str(), (folder / "vault-guid-2.chunk").c_str()), 0);
  const ZVException e = CaughtFrom([&] { manager->SaveChunkLocally(2, "chunk two"); });
  EXPECT_EQ(e.GetCode(), ZVCode::xFileOpenFailed);
  EXPECT_EQ(ReadTextFile(target), "untouched");

  ChunkManager other;
  EXPECT_EQ(CaughtFrom([&] { other.SetVault(&db, &storage, "../x", C(folder.Path().string())); }).GetCode(),
            ZVCode::xInvalidPath);
}

TEST_F(ChunkFixture, AChunkFileAlreadyGoneAtTheEndOfARestoreIsNoWarning) {
  // Chunk 1's file went before the end (a run killed after it deleted it);
  // chunk 2's cannot be deleted (a folder with something in it took its
  // place): only that one is a warning.
  storage.PutObject(1, "chunk one");
  storage.PutObject(2, "chunk two");
  manager->EnsureDownloadedChunk(1);
  manager->EnsureDownloadedChunk(2);
  const std::filesystem::path second = folder / "vault-guid-2.chunk";
  ASSERT_EQ(unlink(C(folder / "vault-guid-1.chunk").c_str()), 0);
  ASSERT_EQ(unlink(second.c_str()), 0);
  std::filesystem::create_directories(second / "inside");
  RecordingEventSink sink;
  TraceLevelScope level(3);
  manager->FinishRestoration();
  const auto reports = sink.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].message, "Failed to delete local chunk file");
  EXPECT_NE(reports[0].details.find("vault-guid-2.chunk"), std::string::npos) << reports[0].details;
}

TEST_F(ChunkFixture, DownloadsAreRetriedAndCountedOnce) {
  storage.PutObject(9, std::string(200000, 'z'));
  storage.ScriptReads(9, {16, 2});
  {
    std::lock_guard<std::mutex> hold(hookLock);
    cachedOnline = false;
    forcedAnswers = {true};
  }
  manager->EnsureDownloadedChunk(9);
  EXPECT_EQ(storage.ReadAttempts(9), 3);
  EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{1000}));  // after the plain error; the network one found us online
  EXPECT_EQ(manager->GetDownloadedBytes(), 200000);
  EXPECT_EQ(ReadTextFile(folder / "vault-guid-9.chunk"), std::string(200000, 'z'));
  manager->EnsureDownloadedChunk(9);  // already there
  EXPECT_EQ(storage.ReadAttempts(9), 3);
}

TEST_F(ChunkFixture, AChunkThatFailedForGoodFailsAtOnceUntilTheRunEnds) {
  // A chunk storage does not have: no retry. Other failures: 21 attempts.
  storage.PutObject(12, "chunk twelve");
  storage.ScriptReads(12, std::deque<int32_t>(21, 16));
  const struct {
    const char* name;
    int64_t chunkID;
    int attempts;
    int32_t code;
    const char* details;
  } cases[] = {
      {"missing", 10, 1, ZVCode::xFileNotFound, "Chunk 10 of the vault is missing from its storage"},
      {"21 failures", 12, 21, 16, "Chunk 12 of the vault could not be downloaded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ZVException first = CaughtFrom([&] { manager->EnsureDownloadedChunk(c.chunkID); });
    EXPECT_EQ(first.GetCode(), c.code);
    EXPECT_EQ(std::string(first.GetErrorDetails().c_str()), c.details);
    EXPECT_EQ(storage.ReadAttempts(c.chunkID), c.attempts);
    // The next file that needs it fails with the same error, without asking.
    const ZVException again = CaughtFrom([&] { manager->EnsureDownloadedChunk(c.chunkID); });
    EXPECT_EQ(again.GetCode(), c.code);
    EXPECT_EQ(std::string(again.GetErrorDetails().c_str()), c.details);
    EXPECT_EQ(storage.ReadAttempts(c.chunkID), c.attempts);
  }
  EXPECT_EQ(Sleeps(), std::vector<uint32_t>(20, 1000));
  // A new run asks again.
  manager->FinishRestoration();
  manager->EnsureDownloadedChunk(12);
  EXPECT_EQ(storage.ReadAttempts(12), 22);
  storage.PutObject(10, "chunk ten");
  manager->ResetState();
  manager->EnsureDownloadedChunk(10);
  EXPECT_EQ(storage.ReadAttempts(10), 2);
}
