// The file-by-file backup job's report as the stand-in for the maker's
// report service receives it: one report with the run's log after a run,
// nothing after a cancelled one.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "MakerTestServers.h"
#include "SimpleJobTestSupport.h"
#include "backup/BackupReports.h"
#include "onlinedisk/InMemoryZorvikAPI.h"

namespace {

class SimpleBackupJobNetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!MakerSession::Available()) GTEST_SKIP() << "needs the stand-ins of the ctest fixtures (run via ctest)";
    session = std::make_unique<MakerSession>("reports", "{\"ticket\":\"ticket\"}");
    BackupUtil::SetReportHost(session->Host());
    // The report attaches the run's log from the cache folder's "logs".
    world.logger.SetLogDirectory(CStr((world.cache / "logs/").c_str()));
    disk.AddFolder("/B");
    world.Write("Files/a.txt", "alpha");
    world.Write("Files/b.txt", "bravo!");
  }
  void TearDown() override { BackupUtil::SetReportHost(CStr(BackupUtil::kDefaultReportHost)); }

  // The world's environment with the real report submission.
  SimpleBackupJob::Environment RealReports() {
    SimpleBackupJob::Environment env = world.MakeEnvironment();
    env.submitReport = nullptr;
    return env;
  }

  std::unique_ptr<MakerSession> session;
  SimpleJobWorld world;
  InMemoryZorvikAPI disk;
};

TEST_F(SimpleBackupJobNetTest, ARunReportsItsResultWithItsLog) {
  SimpleBackupJob job(&disk, nullptr, world.job, RealReports());
  SimpleJobWorld::RunBackup(job);
  const auto requests = session->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Resource(), "/services/submitbackupreport.ashx");
  EXPECT_NE(requests[0].path.find("&totalnewfiles=2&totalnewbytes=11&totalerrors=0&result=COMPLETE"),
            std::string::npos)
      << requests[0].path;
  EXPECT_NE(requests[0].path.find("jobname=Files"), std::string::npos);
  EXPECT_EQ(requests[0].body.substr(0, 2), "PK") << "the zipped log";
}

TEST_F(SimpleBackupJobNetTest, ACancelledRunReportsNothing) {
  SimpleBackupJob* running = nullptr;
  SimpleBackupJob::Environment env = RealReports();
  std::atomic<int> checks{0};
  env.isOnline = [&] {
    if (++checks == 2) running->CancelActiveOperation();
    return true;
  };
  SimpleBackupJob job(&disk, nullptr, world.job, env);
  running = &job;
  SimpleJobWorld::RunBackup(job);
  EXPECT_STREQ(world.LastSummary().result, "CANCELED");
  EXPECT_TRUE(session->Requests().empty());
}

}  // namespace
