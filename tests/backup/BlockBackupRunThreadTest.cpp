// A backup run with 4 encoding workers beside one with none: the same
// chunk bodies, rows, stored bytes and log lines, while another thread reads
// the running operation's report throughout (also run under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BlockBackupTestSupport.h"
#include "ChunkTestSupport.h"
#include "onlinedisk/types/OperationReport.h"

namespace fs = std::filesystem;

namespace {

struct Stored {
  std::map<int64_t, std::string> chunks;
  std::vector<std::vector<std::string>> rows;
  int64_t storedBytes = 0;
  std::string log;
};

Stored BackUp(const fs::path& tree, const fs::path& folder, int32_t workers) {
  BackupRunHarness harness(folder, workers);
  std::atomic<bool> running{true};
  std::thread reader([&] {
    while (running.load()) {
      OperationReport report;
      harness.manager.AddActiveOperationReport(&report);
      std::this_thread::yield();
    }
  });
  const RunOutcome outcome = harness.Run(*BackupRunHarness::Job({tree.string()}));
  running.store(false);
  reader.join();
  EXPECT_EQ(harness.LastStatus(), "COMPLETE");
  Stored stored;
  stored.chunks = harness.chunks.Objects();
  for (const char* sql : {"SELECT fileid, directoryid, filename, size, dataoffset, type, blockdata FROM files "
                          "ORDER BY fileid",
                          "SELECT * FROM fileblocks ORDER BY fileid, idx", "SELECT * FROM blocks ORDER BY blockid",
                          "SELECT chunkid, md5, totalsize FROM chunks ORDER BY chunkid"}) {
    stored.rows.push_back(harness.Query(sql));
  }
  stored.storedBytes = outcome.storedBytes;
  harness.logger.Flush();
  // The file lines of the run's log, without their times.
  for (const auto& entry : fs::directory_iterator(harness.logs_)) {
    if (entry.path().filename().string().rfind("backup-", 0) != 0) continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      const size_t path = line.find(tree.string());
      if (path != std::string::npos) stored.log += line.substr(path, line.find(',', path) - path) + "\n";
    }
  }
  return stored;
}

TEST(BlockBackupRunThreads, FourEncodingWorkersStoreWhatNoneStores) {
  ScopedTempFolder folder;
  const fs::path tree = folder.Path() / "tree";
  for (int i = 0; i < 12; ++i) {
    WriteFile(tree / ("d" + std::to_string(i % 3)) / ("f" + std::to_string(i) + ".txt"),
              i % 4 == 0 ? RandomBlock(300000 + i, static_cast<uint32_t>(i)) : TextBlock(200000 + i * 7, i));
  }
  WriteFile(tree / "copy.txt", TextBlock(200000 + 7, 1));  // a duplicate of f1.txt
  const Stored none = BackUp(tree, folder.Path() / "none", 0);
  const Stored four = BackUp(tree, folder.Path() / "four", 4);
  EXPECT_FALSE(none.chunks.empty());
  EXPECT_EQ(none.chunks, four.chunks);
  EXPECT_EQ(none.rows, four.rows);
  EXPECT_EQ(none.storedBytes, four.storedBytes);
  EXPECT_GT(none.storedBytes, 0);
  EXPECT_FALSE(none.log.empty());
  EXPECT_EQ(none.log, four.log);
}

}  // namespace
