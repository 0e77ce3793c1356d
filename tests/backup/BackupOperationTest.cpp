// The vault's operation records: progress bounds, the lines they add to an
// operation report, their event texts; and the block-backup job's entry
// points against a fake bucket manager.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/BackupOperation.h"
#include "backup/BlockBackupJob.h"
#include "core/ZorvikJSON.h"
#include "onlinedisk/types/OperationReport.h"
#include "support/CaughtException.h"

namespace {

std::unique_ptr<BackupJobConfig> JobNamed(const char* name) {
  auto config = std::make_unique<BackupJobConfig>();
  config->jobName.SetValue(name);
  return config;
}

TEST(BackupOperation, ProgressStaysBetweenZeroAndTheTotal) {
  struct Row {
    int64_t total;
    int64_t done;
    int64_t expected;
  };
  const std::vector<Row> rows = {
      {100, 40, 40},    // within
      {100, 100, 100},  // at the total
      {100, 250, 100},  // past the total: the total
      {100, -5, 0},     // negative: 0
      {0, 10, 0},       // nothing to do yet
  };
  for (const Row& row : rows) {
    BackupOperationRunBackup run(JobNamed("j"));
    run.bytesToBackUp.store(row.total);
    run.bytesDone.store(row.done);
    EXPECT_EQ(run.GetProgress(), row.expected) << row.total << " " << row.done;
    EXPECT_EQ(run.GetTotal(), row.total);
  }
  // Without counters: 0 and 0.
  BackupOperationVerifiyBackupDB verify;
  EXPECT_EQ(verify.GetProgress(), 0);
  EXPECT_EQ(verify.GetTotal(), 0);
}

TEST(BackupOperation, IdsAreFreshAndDistinct) {
  BackupOperationRunBackup a(JobNamed("a"));
  BackupOperationRunBackup b(JobNamed("b"));
  EXPECT_GT(a.id.load(), 0);
  EXPECT_NE(a.id.load(), b.id.load());
  EXPECT_NE(a.uploadLineID, a.id.load());
  EXPECT_NE(a.uploadLineID, b.id.load());
}

// A run whose chunk uploads are scripted.
class UploadingRun : public BackupOperationRunBackup {
 public:
  UploadingRun() : BackupOperationRunBackup(JobNamed("nightly & more")) {}
  int64_t GetUploadedBytes() const override { return uploaded; }
  int64_t GetPackedBytes() const override { return 0; }
  int64_t uploaded = 0;
};

TEST(BackupOperation, TheUploadLineAppearsOnceChunkBytesWereUploaded) {
  UploadingRun run;
  run.bytesToBackUp.store(1000);
  run.bytesDone.store(300);
  run.bytesToUpload.store(500);

  OperationReport before;
  run.AddToOperationReport(&before);
  ASSERT_EQ(before.GetCount(), 1);
  EXPECT_EQ(before.GetHead()->opType, otBlockBackup);
  EXPECT_EQ(before.GetHead()->operationID, run.id.load());
  EXPECT_STREQ(before.GetHead()->path, "(nightly & more)");
  EXPECT_EQ(before.GetHead()->maxProgress, 1000);
  EXPECT_EQ(before.GetHead()->totalProgress, 300);

  run.uploaded = 120;
  OperationReport after;
  run.AddToOperationReport(&after);
  ASSERT_EQ(after.GetCount(), 2);
  const OperationReportEntry* upload = after.GetTail();
  EXPECT_EQ(upload->opType, otBlockBackupUpload);
  EXPECT_EQ(upload->operationID, run.uploadLineID);
  EXPECT_STREQ(upload->path, "");
  EXPECT_EQ(upload->maxProgress, 500);
  EXPECT_EQ(upload->totalProgress, 120);
}

TEST(BackupOperation, CancelOfARunWakesItsWaitOnce) {
  BackupOperationRunBackup run(JobNamed("j"));
  run.Cancel();
  run.Cancel();
  EXPECT_TRUE(run.cancelled.load());
  EXPECT_TRUE(run.cancelSemaphore.TryWait());
  EXPECT_FALSE(run.cancelSemaphore.TryWait());
}

TEST(BackupOperation, EventTextsAreValidJSONWhateverTheFailureSays) {
  BackupOperationRunBackup run(JobNamed("j"));
  const ZVException failure(ZVCode::xFileNotFound, __FILE__, __LINE__, "Test", "xFileNotFound", nullptr,
                            CStr("C:\\dir \"quoted\"\nline\x01"));
  const CStr error = run.FormatErrorJSON(failure);
  const std::string document = "{" + std::string(error.View()) + "}";
  EXPECT_TRUE(IsValidJSON(document)) << document;
  EXPECT_EQ(document,
            "{\"error_code\":\"xFileNotFound\",\"error_details\":\"C:\\\\dir \\\"quoted\\\"\\nline\\u0001\"}");

  run.filesFound.store(3);
  run.bytesFound.store(5000000000LL);
  run.errorCount.store(1);
  const CStr summary = run.FormatSummaryJSON();
  EXPECT_TRUE(IsValidJSON("{" + std::string(summary.View()) + "}")) << summary.c_str();
  EXPECT_NE(summary.View().find("\"total_file_count\":3,\"raw_backup_size\":5000000000,"), std::string::npos);

  BackupOperationGarbageCollection gc({}, true);
  EXPECT_TRUE(IsValidJSON("{" + std::string(gc.FormatSummaryJSON().View()) + "}"));
  EXPECT_NE(gc.FormatSummaryJSON().View().find("\"is_optimization\":1"), std::string::npos);
}

class FakeBucketManager : public IBlockBackupJobHost {
 public:
  int32_t StartBlockBackupSearch(std::unique_ptr<BackupJobConfig> config, BackupJobEvents*, int32_t notify) override {
    searches.push_back(std::string(config->jobName.GetValue().View()) + "/" + std::to_string(notify));
    return 11;
  }
  bool CheckBackupVaultOwnership(BackupJobConfig*) override { return owned; }
  int32_t StartBlockBackup(std::unique_ptr<BackupJobConfig> config) override {
    backups.push_back(std::string(config->jobName.GetValue().View()));
    return 12;
  }
  bool owned = true;
  std::vector<std::string> searches;
  std::vector<std::string> backups;
};

TEST(BlockBackupJob, EntryPointsQueueCopiesThroughTheBucketManager) {
  FakeBucketManager host;
  BackupJobConfig config;
  config.jobName.SetValue("daily");
  BackupJobServices services;
  services.now = [] { return int64_t{1700000000}; };
  services.isOnline = [] { return true; };
  services.setWakeTimer = [](int64_t) {};
  BlockBackupJob job(&host, nullptr, nullptr, &config, services);

  EXPECT_FALSE(job.IsActive());
  EXPECT_TRUE(job.StartThreadedSearch(nullptr, 5));
  EXPECT_EQ(host.searches, (std::vector<std::string>{"daily/5"}));

  host.owned = false;
  EXPECT_FALSE(job.StartThreadedBackup());
  EXPECT_TRUE(host.backups.empty());
  EXPECT_FALSE(job.IsActive());

  host.owned = true;
  EXPECT_TRUE(job.StartThreadedBackup());
  EXPECT_EQ(host.backups, (std::vector<std::string>{"daily"}));
  EXPECT_TRUE(job.IsActive());
  EXPECT_EQ(job.GetActiveOperationID(), 12);

  const ZVException refused = CaughtFrom([&] { job.StartThreadedCleanup(); });
  EXPECT_EQ(refused.GetCode(), ZVCode::xAssertFailed);
  EXPECT_EQ(refused.GetErrorDetails(), CStr("false"));
}

}  // namespace
