#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/ZorvikLogger.h"
#include "support/ZorvikTempFolder.h"

namespace {

constexpr int64_t kNow = 1710504000;  // 2024-03-15 12:00:00 UTC
constexpr int kWriters = 4;
constexpr int kRunsPerWriter = 5;
constexpr int kOperationsPerRun = 20;

// Backup workers, the manager and a reading monitor share one logger: every
// line written is read back whole, and the backup ids stay unique.
TEST(ZorvikLoggerThreads, ConcurrentWritersReadersAndExpiryLoseNothing) {
  struct UtcZone {
    UtcZone() : tz("TZ", "UTC") { tzset(); }
    ~UtcZone() { tzset(); }
    ScopedEnvironment tz;
  } zone;
  ZorvikTempFolder folder;
  std::atomic<int64_t> now{kNow};
  ZorvikLogger logger(30, [&now] { return now.load(); });
  logger.SetLogDirectory(folder.Join("logs"));

  std::vector<std::vector<uint32_t>> ids(kWriters);
  std::atomic<bool> writing{true};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int run = 0; run < kRunsPerWriter; ++run) {
        const uint32_t id = logger.StartBackupLog();
        ids[w].push_back(id);
        for (int op = 0; op < kOperationsPerRun; ++op) {
          logger.LogOperation(id, 1, "bkt", "a,b", op, op, kNow, 1, "OK", "");
          logger.LogOperation(0, 2, "bkt", "daily", op, op, kNow, 1, "OK", "x,y");
        }
        logger.FinishBackupLog(id, static_cast<uint32_t>(kNow), 1, "bkt", 1, 1, 1, 1, 0, "COMPLETE", "job");
      }
    });
  }
  // The monitor's view: every operation read is complete.
  threads.emplace_back([&] {
    for (int i = 0; i < 200 && writing.load(); ++i) {
      std::unique_ptr<OperationInfoList> ops(logger.LoadOperationLog("daily-20240315.csv"));
      for (_OperationInfo* op = ops->GetHead(); op != nullptr; op = ops->Next(op)) {
        ASSERT_STREQ(op->details, "x,y");
      }
      delete logger.LoadBackupLog();
      auto* files = logger.EnumerateOperationLogFiles();
      files->RemoveAll();
      delete files;
      logger.GetLastModifiedTime();
    }
  });
  // The manager: retention changes, flushes and expiry.
  threads.emplace_back([&] {
    for (int i = 0; i < 200 && writing.load(); ++i) {
      logger.SetRetention(i % 2 == 0 ? 30 : ZorvikLogger::kKeepForever);
      logger.Flush();
      logger.CheckLogExpiration();
    }
  });
  for (int w = 0; w < kWriters; ++w) threads[w].join();
  writing.store(false);
  for (size_t t = kWriters; t < threads.size(); ++t) threads[t].join();

  std::set<uint32_t> unique;
  for (const auto& writerIds : ids) {
    for (size_t i = 0; i < writerIds.size(); ++i) {
      ASSERT_NE(writerIds[i], 0xFFFFFFFFu);
      if (i > 0) {
        EXPECT_GT(writerIds[i], writerIds[i - 1]);
      }
      unique.insert(writerIds[i]);
      std::unique_ptr<OperationInfoList> ops(logger.LoadBackupOperationLog(static_cast<int32_t>(writerIds[i])));
      EXPECT_EQ(ops->GetCount(), kOperationsPerRun);
    }
  }
  EXPECT_EQ(unique.size(), static_cast<size_t>(kWriters * kRunsPerWriter));
  std::unique_ptr<OperationInfoList> daily(logger.LoadOperationLog("daily-20240315.csv"));
  EXPECT_EQ(daily->GetCount(), kWriters * kRunsPerWriter * kOperationsPerRun);
  std::unique_ptr<BackupLogList> backups(logger.LoadBackupLog());
  ASSERT_NE(backups, nullptr);
  EXPECT_EQ(backups->GetCount(), kWriters * kRunsPerWriter);
}

}  // namespace
