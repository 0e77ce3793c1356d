// A vault engine over an in-memory vault (RepackingVaultDisk) for the tests of
// garbage collection and chunk validation: a real backup database opened the
// way the engine opens it (week offset 0), the clock and waits injected,
// rows written with VaultRows, chunk bodies made from a pattern so that a
// test can check that every block still reads its own bytes, and a way to
// run the worker until its queue is empty.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <memory>
#include <string>

#include "BackupDBVault.h"
#include "RepackingVaultDisk.h"
#include "backup/BlockBackupManager.h"
#include "backup/BackupReports.h"
#include "backup/ZorvikArk.h"
#include "core/ZorvikLogger.h"
#include "onlinedisk/BackupUtil.h"
#include "support/TestTimeScale.h"

class VaultEngineFixture : public ::testing::Test {
 public:
  static constexpr const char* kGUID = "c0ffee00c0ffee00c0ffee00c0ffee00";
  static constexpr int64_t kNow = 1800000000;
  static constexpr int32_t kWeek = static_cast<int32_t>(kNow / 604800);
  static constexpr int32_t kMarker = 9999;  // an operation type of the test's own
  using Rows = std::vector<std::string>;
  struct Block {
    int64_t id;
    int64_t size;
    int64_t cleanup;
  };

 protected:
  VaultEngineFixture() : manager(MarkerSteps()) {}

  void SetUp() override {
    BackupUtil::SetEventHost(CStr("127.0.0.1:1"));
    VaultDatabaseEnvironment environment;
    environment.cacheFolder = C(folder / "");
    environment.now = [this] { return now; };
    environment.fileSize = [](const CStr& path) {
      std::error_code ignored;
      const auto size = std::filesystem::file_size(path.c_str(), ignored);
      return ignored ? int64_t{-1} : static_cast<int64_t>(size);
    };
    environment.freeSpace = [](const CStr&) { return int64_t{-1}; };
    environment.sleep = [](int32_t) {};
    environment.isOnline = [] { return true; };
    manager.SetDatabaseEnvironment(environment);
    manager.vaultGUID = CStr(kGUID);
    manager.storage = &disk;
    std::filesystem::create_directories(folder / "logs");
    logger.SetLogDirectory(C(folder / "logs"));
    manager.logger = &logger;
    {
      BackupDB fresh;
      fresh.Open(manager.GetLocalBackupDBPath());
      fresh.SetIntKeyValue("gcoffset", 0);
      fresh.SetIntKeyValue("lastgcindex", kWeek - 1);
      fresh.Close();
    }
    manager.OpenLocalBackupDB();
  }
  void TearDown() override {
    manager.Shutdown();
    manager.logger = nullptr;
    BackupUtil::SetEventHost(CStr(BackupUtil::kDefaultEventHost));
  }

  BackupDB& DB() { return manager.GetBackupDB(); }
  std::string QueryOne(const std::string& sql) {
    const Rows cells = QueryCells(DB(), sql);
    return cells.empty() ? "(none)" : cells[0];
  }
  Rows Query(const std::string& sql) { return QueryCells(DB(), sql); }

  // A chunk row and its body: the bytes of block b are Bytes(b, size).
  static std::string Bytes(int64_t blockID, int64_t size) {
    std::string s(static_cast<size_t>(size), '\0');
    for (int64_t i = 0; i < size; ++i) s[static_cast<size_t>(i)] = static_cast<char>((blockID * 31 + i * 7 + i / 253) & 0xff);
    return s;
  }
  // Blocks lie back to back from offset 0.
  void AddChunkWithBlocks(int64_t chunkID, const std::vector<Block>& blocks, const std::string& md5 = "5a") {
    std::string body;
    for (const Block& b : blocks) {
      rows.AddBlock(b.id, chunkID, static_cast<int64_t>(body.size()), b.size, b.cleanup);
      body += Bytes(b.id, b.size);
    }
    rows.AddChunk(chunkID, static_cast<int64_t>(body.size()), md5);
    disk.chunks[chunkID] = body;
  }
  // Blocks whose row leads to bytes other than their own (or to nothing).
  std::vector<int64_t> BlocksNotReadable() {
    std::vector<int64_t> bad;
    const Rows cells = Query("SELECT blockid, chunkid, chunkoffset, size FROM blocks ORDER BY blockid");
    for (size_t i = 0; i + 3 < cells.size(); i += 4) {
      const int64_t id = std::stoll(cells[i]);
      const auto chunk = disk.chunks.find(std::stoll(cells[i + 1]));
      const int64_t offset = std::stoll(cells[i + 2]);
      const int64_t size = std::stoll(cells[i + 3]);
      if (chunk == disk.chunks.end() || offset + size > static_cast<int64_t>(chunk->second.size()) ||
          chunk->second.compare(static_cast<size_t>(offset), static_cast<size_t>(size), Bytes(id, size)) != 0) {
        bad.push_back(id);
      }
    }
    return bad;
  }
  void AddBackupRow(int64_t id, int64_t state, int64_t cleanupIndex, int64_t job = 1) {
    DB().Exec(("INSERT INTO backups (backupid, startdate, state, cleanupindex, backupjobid) VALUES (" +
               VaultRows::N(id) + ", " + VaultRows::N(kNow - 86400 * (10 - id)) + ", " + VaultRows::N(state) + ", " +
               VaultRows::N(cleanupIndex) + ", " + VaultRows::N(job) + ");")
                  .c_str());
  }
  std::vector<std::unique_ptr<BackupJobConfig>> Jobs(const std::vector<std::pair<std::string, int32_t>>& jobs) {
    std::vector<std::unique_ptr<BackupJobConfig>> configs;
    for (const auto& [guid, days] : jobs) {
      auto job = std::make_unique<BackupJobConfig>();
      job->backupJobGUID.SetValue(CStr(guid.c_str()));
      job->archiveCleanupConfig.archiveDuration.SetValue(days);
      configs.push_back(std::move(job));
    }
    return configs;
  }

  // Runs the worker until nothing is queued or running (bounded): a marker
  // operation queued behind the work notes, on the worker, how many
  // operations still wait behind it (work queued meanwhile by the work).
  void RunQueue() {
    for (int round = 0; round < 10; ++round) {
      const int32_t before = markersRun_.load();
      manager.QueueOperation(new BackupOperation(kMarker), false);
      const auto deadline = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(30));
      while (markersRun_.load() == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_NE(markersRun_.load(), before) << "the worker did not reach the marker";
      if (waitingAtMarker_.load() == 0) return;
    }
    FAIL() << "the queue did not run empty";
  }

  // The last summary line of the operation log ("backuplog.csv").
  std::string LastLogLine() {
    logger.Flush();
    std::ifstream in(folder / "logs/backuplog.csv");
    std::string line, last;
    while (std::getline(in, line)) {
      if (!line.empty()) last = line;
    }
    return last;
  }

  // The value of a row of the uploaded version (unpacked into a file).
  int64_t QueryUploaded(int32_t version, const std::string& sql) {
    const std::string archive = folder / ("uploaded-" + std::to_string(version));
    const std::string unpacked = archive + ".db";
    std::ofstream(archive, std::ios::binary) << disk.databases.at(version);
    std::filesystem::remove(unpacked);
    ZorvikArk::UnArchive(C(archive), C(unpacked));
    return RawQueryInt(unpacked, sql);
  }

  ScopedTempFolder folder;
  ZorvikLogger logger{30};
  RepackingVaultDisk disk;
  int64_t now = kNow;
  BlockBackupManager manager;
  VaultRows rows{manager.GetBackupDB()};

 private:
  BlockBackupSteps MarkerSteps() {
    BlockBackupSteps steps;
    steps.replaced[kMarker] = [this](BackupOperation&) {
      waitingAtMarker_.store(manager.GetQueuedCount());
      markersRun_.fetch_add(1);
    };
    return steps;
  }
  std::atomic<int32_t> markersRun_{0};
  std::atomic<int32_t> waitingAtMarker_{0};
};
