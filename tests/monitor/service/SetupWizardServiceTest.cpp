// The setup wizard's final step against the real program as a configured
// service on the storage peer (its local endpoint, the stand-ins of the
// maker's services): an advanced disk made through the monitor's proxy gets
// its mount point and a new vault job, and the settings file the service
// saves holds both; the storage-account page's keys are checked by the
// service at the storage and stored in its settings.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/net/MakerTestServers.h"
#include "tests/net/SwiftPeer.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "support/ConfiguredService.h"
#include "support/monitor/ScriptedPrompter.h"
#include "monitor/model/SetupAccountModel.h"
#include "support/monitor/SetupWizardHarness.h"

namespace {

// A service on the storage peer and the stand-ins of one account (user
// "u", password "p").
struct PeerService {
  PeerService()
      : standIns(R"({"accounts": [{"domain": "", "username": "u", "password": "p", "ticket": "T-79", "userId": "79"}]})",
                 "T-79"),
        service("S3Endpoint=" + std::string(SwiftPeer::Get().Endpoint().c_str()) +
                "\nCAFile=" + SwiftPeer::Get().CAFile() + "\n" + standIns.EndpointLines()) {}
  // What every test's settings hold: the cache folder, no update check.
  void BaseSettings(GlobalConfig& settings) {
    settings.cacheDirectory.SetValue(service.Join("cache/"));
    settings.enableUpdateCheck.SetValue(false);
  }

  ServiceStandIns standIns;
  ConfiguredService service;
};

TEST(SetupWizardOnTheService, FinishSavesTheNewDiskWithItsMountPointAndVaultJob) {
  REQUIRE_SWIFT_PEER();
  REQUIRE_MAKER_SERVERS();
  PeerService peerService;
  ConfiguredService& service = peerService.service;
  const SwiftPeer& peer = SwiftPeer::Get();
  const CStr accessKey(peer.Value("S3_ACCESS_KEY").c_str());
  {
    GlobalConfig settings;
    peerService.BaseSettings(settings);
    settings.loginAccount.userName.SetValue(CStr("u"));
    settings.loginAccount.password.SetValue(CStr("p"));
    settings.amazonAccounts.Append(
        ConfigAmazonAccount::Create(CStr("peer"), accessKey, CStr(peer.Value("S3_SECRET_KEY").c_str())));
    service.WriteSettings(settings);
  }
  ASSERT_TRUE(service.Start()) << service.Process().StandardError();
  ASSERT_EQ(kServiceStatusOK, service.StatusCode()) << service.StatusText().c_str();

  const CStr mountPath = service.Join("drive");
  // A storage name of this run's own: the peer outlives the test.
  const CStr diskName = CStrFormat(
      "wizard%lld", static_cast<long long>(std::chrono::system_clock::now().time_since_epoch().count() % 1000000000));
  {
    std::unique_ptr<MonitorServiceLink> link = service.Link();
    ScriptedPrompter prompter;
    RecordingFeedback feedback;
    OneDiskWizard wizard(prompter, feedback, link->Manager());
    EXPECT_EQ(2, wizard.platform);
    WizardBucket* disk = wizard.currentBucket;
    disk->accountType = 0;
    disk->accessKey = accessKey;
    disk->bucketType = 2;
    disk->bucketAccess = 2;
    bool created = false;
    try {
      created = disk->CreateNewBucket(diskName);
    } catch (ZVException& e) {
      FAIL() << "CreateNewBucket threw " << e.GetCode() << " " << e.GetErrorDetails().c_str() << "\n"
             << service.Process().StandardError();
    }
    ASSERT_TRUE(created) << (feedback.reports.empty() ? "" : feedback.reports[0]);
    ASSERT_NE(0, disk->bucketID);
    disk->driveLetter = mountPath;
    disk->SetBackupJob(true);
    disk->createNewBackup = true;

    EXPECT_EQ(1, wizard.Finish());
    EXPECT_EQ(std::vector<std::string>{}, feedback.reports);
    EXPECT_TRUE(prompter.asked.empty());
  }

  std::unique_ptr<GlobalConfig> saved = service.ReadSettings();
  ASSERT_NE(nullptr, saved);
  ASSERT_EQ(1, saved->buckets.GetCount());
  const BucketConfig* disk = saved->buckets.GetHead();
  EXPECT_STREQ(mountPath.c_str(), disk->networkDrive.mountPath.GetValue().c_str());
  EXPECT_STREQ(accessKey.c_str(), disk->accessKey.GetValue().c_str());
  ASSERT_EQ(1, disk->backupJobs.GetCount());
  EXPECT_EQ(bjtBlockBackup, disk->backupJobs.GetHead()->backupJobType.GetValue());
  EXPECT_TRUE(service.Stop()) << service.Process().StandardError();
}

TEST(SetupWizardOnTheService, TheStorageAccountPageStoresOnlyKeysTheStorageAccepts) {
  REQUIRE_SWIFT_PEER();
  REQUIRE_MAKER_SERVERS();
  PeerService peerService;
  ConfiguredService& service = peerService.service;
  const SwiftPeer& peer = SwiftPeer::Get();
  {
    GlobalConfig settings;
    peerService.BaseSettings(settings);
    service.WriteSettings(settings);
  }
  ASSERT_TRUE(service.Start()) << service.Process().StandardError();
  const CStr accessKey(peer.Value("S3_ACCESS_KEY").c_str());
  {
    std::unique_ptr<MonitorServiceLink> link = service.Link();
    ScriptedPrompter prompter;
    RecordingFeedback feedback;
    OneDiskWizard wizard(prompter, feedback, link->Manager());
    std::unique_ptr<ZVException> searchFailure;

    std::unique_ptr<ConfigAmazonAccount> wrong(
        ConfigAmazonAccount::Create(CStr("peer"), accessKey, CStr("not-the-secret")));
    prompter.messageAnswers = {PromptAnswer::Ok};
    EXPECT_FALSE(LeaveAmazonAccountPage(wizard, *wrong, searchFailure));
    ASSERT_EQ(1u, prompter.asked.size());
    EXPECT_EQ("Key Verification Error", prompter.asked[0].caption);

    std::unique_ptr<ConfigAmazonAccount> right(
        ConfigAmazonAccount::Create(CStr("peer"), accessKey, CStr(peer.Value("S3_SECRET_KEY").c_str())));
    ASSERT_TRUE(LeaveAmazonAccountPage(wizard, *right, searchFailure)) << service.Process().StandardError();
    EXPECT_STREQ(accessKey.c_str(), wizard.currentBucket->accessKey.c_str());
    EXPECT_EQ(std::vector<std::string>{}, feedback.reports);
    link->Manager().SaveConfig(2);
  }
  std::unique_ptr<GlobalConfig> saved = service.ReadSettings();
  ASSERT_NE(nullptr, saved);
  ASSERT_EQ(1, saved->amazonAccounts.GetCount());
  EXPECT_STREQ(accessKey.c_str(), saved->amazonAccounts.GetHead()->accessKey.GetValue().c_str());
  EXPECT_STREQ(peer.Value("S3_SECRET_KEY").c_str(), saved->amazonAccounts.GetHead()->secretKey.GetValue().c_str());
  EXPECT_TRUE(service.Stop()) << service.Process().StandardError();
}

}  // namespace
