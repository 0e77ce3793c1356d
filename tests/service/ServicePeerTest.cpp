// The program as a configured service on the object-storage peer (the
// fixture is in ServicePeerFixture.h): the scheduled block backup runs on the
// first pass, a SIGTERM during a run ends the service cleanly, a
// configuration a monitor sends back whole leaves the disks running, and the
// runs after two settings changes log the disk and their own figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ServicePeerFixture.h"
#include "support/ClosedPort.h"
#include "support/MonitorServiceLink.h"

namespace {

using namespace service_peer;

class ServicePeerTest : public ServicePeerFixture {};

TEST_F(ServicePeerTest, TheScheduledBlockBackupRunsOnTheFirstPassAndASigtermDuringARunEndsCleanly) {
  // Three service starts and three runs, one of them cut short.
  WriteText(Tree() / "a.txt", "the first file\n");
  AddFiles("small", 2, 20000);
  WriteEndpoints();
  WriteSettings();
  if (HasFatalFailure()) return;

  ASSERT_TRUE(StartService());
  ASSERT_TRUE(service.WaitForStatus(kServiceStatusOK, "running")) << service.StandardError();
  ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(60), [&] { return !RunResults(BackupLog()).empty(); }))
      << service.StandardError();
  EXPECT_EQ(RunResults(BackupLog()), std::vector<std::string>{"COMPLETE"});
  EXPECT_EQ(BackupEvents("success"), 1u);
  // The vault's objects, as boto3 lists them under the disk's folder.
  const std::vector<std::string> objects = AdvDiskObjects(peer, kBucket, Key("disk") + "/").List();
  size_t inVault = 0;
  for (const std::string& name : objects) inVault += name.find(vaultGUID) != std::string::npos ? 1 : 0;
  EXPECT_GE(inVault, 2u) << objects.size();
  Stop();
  EXPECT_EQ(RunResults(BackupLog()).size(), 1u);  // one run per due time

  // A larger tree (a few chunks): SIGTERM while its run is in its upload.
  // The test build holds the run's first chunk upload until the run is
  // cancelled and says so by making the marker file, so the signal cannot
  // come after the run has ended, however slow the machine.
  AddFiles("large", 3, 1 << 20);
  const fs::path held = Own("upload-held");
  ASSERT_TRUE(StartService({}, {"ZORVIK_TEST_HOLD_UPLOAD=" + held.string()}));
  ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(120), [&] { return fs::exists(held); })) << service.StandardError();
  EXPECT_TRUE(ServiceProcess::WaitUntil(seconds(60), [&] { return BackupEvents("started") == 2; }));
  Stop();
  const std::vector<std::string> afterStop = RunResults(BackupLog());
  // The stop cut the run short: it is logged as cancelled.
  EXPECT_EQ(afterStop, (std::vector<std::string>{"COMPLETE", "CANCELED"}));

  // The next start runs again and completes.
  ASSERT_TRUE(StartService());
  ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(90), [&] { return RunResults(BackupLog()).size() > afterStop.size(); }))
      << service.StandardError();
  EXPECT_EQ(RunResults(BackupLog()).back(), "COMPLETE");
  Stop();
}

// A monitor sends the configuration back whole with only the lock bit
// changed and saves it; the backup it asks for right after runs.
TEST_F(ServicePeerTest, AConfigurationSentBackWholeLeavesTheDisksRunning) {
  AddFiles("small", 1, 20000);
  WriteEndpoints();
  WriteSettings();
  if (HasFatalFailure()) return;
  const int port = ClosedPort();
  ASSERT_TRUE(StartService({"--localEndpoint", "--servicePort=" + std::to_string(port)}));
  ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(60), [&] { return !RunResults(BackupLog()).empty(); }))
      << service.StandardError();
  {
    MonitorServiceLink link(service.DataFolder(), port);
    ZVManagerProxy& manager = link.Manager();
    std::unique_ptr<GlobalConfig> copy(manager.GetActiveConfiguration());
    ASSERT_NE(nullptr, copy);
    const int32_t disk = copy->buckets.GetHead()->bucketID.GetValue();
    const int32_t job = copy->buckets.GetHead()->backupJobs.GetHead()->backupJobID.GetValue();
    copy->securityFlags.SetValue(copy->securityFlags.GetValue() | kSecurityConfigurePassword);
    manager.SetConfig(copy.release());
    // Under the lock it has just set, the monitor gives the proof before
    // its next change.
    ASSERT_TRUE(link.ProveConfigurationPassword(accountPassword, "u"));
    manager.SaveConfig(2);
    const size_t runs = RunResults(BackupLog()).size();
    manager.RunBackup(disk, job);
    EXPECT_TRUE(ServiceProcess::WaitUntil(seconds(60), [&] { return RunResults(BackupLog()).size() > runs; }))
        << service.StandardError();
  }
  Stop();
}

// The columns of the job's lines of "backuplog.csv", oldest first.
std::vector<std::vector<std::string>> JobLines(const fs::path& log) {
  std::vector<std::vector<std::string>> lines;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> columns;
    std::stringstream fields(line);
    std::string column;
    while (std::getline(fields, column, ',')) columns.push_back(column);
    if (columns.size() >= 11 && columns[10] == kJobName) lines.push_back(columns);
  }
  return lines;
}

// A monitor changes the job's schedule, then excludes a folder of the
// selection, each sent back with "mgr.Reconfigure" and saved, as its
// settings pages do; the two backups it then asks for log the disk's name
// (not what the replaced settings' memory holds now), and the one that
// finds nothing changed logs the size of the database it uploaded only.
TEST_F(ServicePeerTest, RunsAfterTwoSettingsChangesLogTheDiskAndTheirOwnUploads) {
  AddFiles("small", 4, 128 * 1024);
  fs::create_directories(Tree() / "excluded");
  WriteText(Tree() / "excluded" / "notes.txt", "left out later\n");
  WriteEndpoints();
  WriteSettings();
  if (HasFatalFailure()) return;
  const int port = ClosedPort();
  ASSERT_TRUE(StartService({"--localEndpoint", "--servicePort=" + std::to_string(port)}));
  ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(60), [&] { return !RunResults(BackupLog()).empty(); }))
      << service.StandardError();
  const AdvDiskObjects objects(peer, kBucket, Key("disk") + "/");
  {
    MonitorServiceLink link(service.DataFolder(), port);
    ZVManagerProxy& manager = link.Manager();
    int32_t disk = 0;
    int32_t job = 0;
    // The schedule page: once a day from now on, so only asked runs follow.
    // The hour lies half a day away: the service's schedules run on a clock
    // some minutes ahead, so a daily time just ahead of now would be due at
    // once.
    {
      std::unique_ptr<GlobalConfig> copy(manager.GetActiveConfiguration());
      ASSERT_NE(nullptr, copy);
      BucketConfig* bucket = copy->buckets.GetHead();
      disk = bucket->bucketID.GetValue();
      job = bucket->backupJobs.GetHead()->backupJobID.GetValue();
      bucket->backupJobs.GetHead()->schedule.interval.SetValue(biDaily);
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      bucket->backupJobs.GetHead()->schedule.hourOfDay.SetValue((local.tm_hour + 12) % 24);
      manager.Reconfigure(copy.release());
      manager.SaveConfig(2);
    }
    // The selection page: one folder of the tree left out.
    {
      std::unique_ptr<GlobalConfig> copy(manager.GetActiveConfiguration());
      ASSERT_NE(nullptr, copy);
      BackupDirectoryConfig* folder = copy->buckets.GetHead()->backupJobs.GetHead()->backupDirectories.GetHead();
      ZorvikStringArray excluded;
      excluded.Add(CStr((Tree() / "excluded").string().c_str()));
      folder->excludeDirectories.SetValues(excluded);
      manager.Reconfigure(copy.release());
      manager.SaveConfig(2);
    }
    for (int run = 0; run < 2; ++run) {
      const std::vector<std::string> before = objects.List();
      const size_t runs = RunResults(BackupLog()).size();
      manager.RunBackup(disk, job);
      ASSERT_TRUE(ServiceProcess::WaitUntil(seconds(60), [&] { return RunResults(BackupLog()).size() > runs; }))
          << service.StandardError();
      if (run == 0) continue;
      // The unchanged run stored its database and nothing else.
      std::vector<std::string> added;
      for (const std::string& name : objects.List()) {
        if (std::find(before.begin(), before.end(), name) == before.end()) added.push_back(name);
      }
      ASSERT_EQ(added.size(), 1u) << testing::PrintToString(added);
      const std::vector<std::string> got = peer.RunOps(
          "S3_CLIENT", {"get:" + std::string(kBucket) + ":" + HexText(Key("disk") + "/" + added[0])});
      ASSERT_EQ(got.size(), 1u);
      const long long databaseBytes = std::atoll(got[0].substr(got[0].find(' ') + 1).c_str());
      ASSERT_GT(databaseBytes, 0);
      const long long logged = std::atoll(JobLines(BackupLog()).back()[7].c_str());
      EXPECT_LE(std::llabs(logged - databaseBytes), 4096) << logged << " logged, database " << databaseBytes;
    }
  }
  const std::vector<std::vector<std::string>> lines = JobLines(BackupLog());
  ASSERT_EQ(lines.size(), 3u);
  for (const std::vector<std::string>& line : lines) {
    EXPECT_EQ(line[3], std::string(kBucket) + "/" + Key("disk"));
    EXPECT_EQ(line[9], "COMPLETE");
  }
  EXPECT_GT(std::atoll(lines[0][7].c_str()), 4 * 128 * 1024);  // the first run sent the files
  Stop();
  EXPECT_EQ(service.StandardError().find("AddressSanitizer"), std::string::npos) << service.StandardError();
}

}  // namespace
