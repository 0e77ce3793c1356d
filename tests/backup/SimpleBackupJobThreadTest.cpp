// The file-by-file backup job while the manager's thread looks at it: the
// progress report and cancel of a running upload, and Shutdown while a
// report of a finished run is still being submitted (run under
// ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "SimpleJobTestSupport.h"
#include "onlinedisk/InMemoryZorvikAPI.h"
#include "onlinedisk/types/OperationReport.h"
#include "support/ThreadWaits.h"

namespace {

// A disk whose uploads wait at a gate before they read any data.
class GatedDisk : public InMemoryZorvikAPI {
 public:
  void WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context, bool noCache,
                 bool untracked, const CStr* attributes, int64_t* bytesSent, CStr* etag, int32_t logID,
                 BackupJobConfig* jobConfig) override {
    gate.Pass();
    InMemoryZorvikAPI::WriteFile(path, size, callback, context, noCache, untracked, attributes, bytesSent, etag,
                                 logID, jobConfig);
  }
  Gate gate;
};

class SimpleBackupJobThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.AddFolder("/B");
    world.Write("Files/a.txt", "alpha");
    world.Write("Files/b.txt", "bravo!");
  }
  SimpleJobWorld world;
  GatedDisk disk;
};

TEST_F(SimpleBackupJobThreadTest, ARunningUploadIsReportedAndDisablingTheJobCancelsIt) {
  SimpleBackupJob job(&disk, nullptr, world.job, world.MakeEnvironment());
  ASSERT_TRUE(job.StartThreadedBackup());
  ASSERT_TRUE(WaitFor([&] { return disk.gate.arrived.load() == 1; }));
  EXPECT_TRUE(job.IsActive());
  EXPECT_FALSE(job.StartThreadedBackup()) << "one run at a time";
  OperationReport report;
  job.AddActiveOperationReport(&report);
  ASSERT_EQ(report.GetCount(), 1);
  EXPECT_EQ(report.GetHead()->opType, SimpleBackupJob::kBackup);
  EXPECT_EQ(report.GetHead()->operationID, job.GetActiveOperationID());
  EXPECT_EQ(report.GetHead()->maxProgress, 11);

  job.SetEnabled(false);
  EXPECT_EQ(job.GetCancelReason(), SimpleBackupJob::kCancelled);
  disk.gate.open.store(true);
  ASSERT_TRUE(SimpleJobWorld::WaitIdle(job));
  EXPECT_EQ(disk.Find("/B/a.txt"), nullptr) << "the cancelled upload stored nothing";
  EXPECT_STREQ(world.LastSummary().result, "CANCELED");
  EXPECT_TRUE(world.Reports().empty());
  EXPECT_EQ(job.GetActiveOperationID() == report.GetHead()->operationID, false);
}

TEST_F(SimpleBackupJobThreadTest, ShutdownWakesAReportThatWaitsAndJoinsTheThread) {
  disk.gate.open.store(true);
  SimpleBackupJob::Environment env = world.MakeEnvironment();
  std::atomic<bool> waiting{false};
  std::atomic<bool> woken{false};
  // A report that waits (like the pause between two attempts) on the job's
  // semaphore.
  env.submitReport = [&](const BackupUtil::BackupReport&, ZorvikSemaphore* semaphore, std::atomic<int32_t>*) {
    waiting.store(true);
    woken.store(semaphore->WaitFor(20000));
  };
  auto job = std::make_unique<SimpleBackupJob>(&disk, nullptr, world.job, env);
  ASSERT_TRUE(job->StartThreadedBackup());
  ASSERT_TRUE(WaitFor([&] { return waiting.load(); }));
  EXPECT_FALSE(job->IsActive()) << "the run is over; its report is not";
  EXPECT_EQ(job->GetPendingReports(), 1);
  job->Shutdown();
  EXPECT_TRUE(woken.load());
  EXPECT_EQ(job->GetPendingReports(), 0);
  job.reset();
  EXPECT_NE(disk.Find("/B/b.txt"), nullptr);
}

}  // namespace
