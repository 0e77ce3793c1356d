// The program as a configured service on the object-storage peer (the
// fixture is in ServicePeerFixture.h): the scheduled block backup runs on the
// first pass, a SIGTERM during a run ends the service cleanly, and a
// configuration a monitor sends back whole leaves the disks running.
#include <gtest/gtest.h>

#include <chrono>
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
    manager.SaveConfig(2);
    const size_t runs = RunResults(BackupLog()).size();
    manager.RunBackup(disk, job);
    EXPECT_TRUE(ServiceProcess::WaitUntil(seconds(60), [&] { return RunResults(BackupLog()).size() > runs; }))
        << service.StandardError();
  }
  Stop();
}

}  // namespace
