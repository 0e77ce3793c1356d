#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "monitor/model/ZVMSetupWizard.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/SetupWizardHarness.h"
#include "tests/support/monitor/ScriptedPrompter.h"

namespace {

struct SetupWizardTest : ::testing::Test {
  SetupFake fake;
  ScriptedPrompter prompter;
  RecordingFeedback feedback;
  std::unique_ptr<OneDiskWizard> wizard;
  WizardBucket* disk = nullptr;

  void SetUp() override { Make(); }
  void Make() {
    wizard = std::make_unique<OneDiskWizard>(prompter, feedback, fake);
    disk = wizard->currentBucket;
  }
  // An advanced disk on the service's managed storage, named.
  void Name(const char* name) {
    disk->accountType = 1;
    disk->bucketName = name;
  }
};

}  // namespace

TEST_F(SetupWizardTest, MakeBucketConfigNeedsANameAndForAnOwnAccountAKey) {
  disk->accountType = 0;
  disk->bucketName = "disk";
  EXPECT_EQ(nullptr, std::unique_ptr<BucketConfig>(disk->MakeBucketConfig(nullptr, false)));
  disk->accountType = 1;
  disk->bucketName = "";
  EXPECT_EQ(nullptr, std::unique_ptr<BucketConfig>(disk->MakeBucketConfig(nullptr, false)));
  EXPECT_EQ(0, disk->ConfigureExistingBucket(true));
  EXPECT_FALSE(disk->BucketNeedsPassword());
  EXPECT_TRUE(fake.CallsOf("AddBucket").empty());
  EXPECT_TRUE(fake.CallsOf("CheckBucketPassword").empty());
}

TEST_F(SetupWizardTest, FinalConfigurationWritesTheDriveForThePlatform) {
  struct Case {
    int platform;
    const char* drive;
    const char* mapDrive;
    const char* mountVolume;
    const char* mountPath;
  };
  const Case cases[] = {
      {0, "Z", "Z", "", ""},
      {1, "Zorvik", "", "Zorvik", ""},
      {2, "/home/u/Zorvik", "", "", "/home/u/Zorvik"},
      {2, "(Disabled)", "", "", ""},
  };
  for (const Case& c : cases) {
    wizard->platform = c.platform;
    Name("disk");
    disk->password = "secret";
    disk->driveLetter = c.drive;
    disk->maxCacheSizeMB = 250;
    disk->SetSync(true);
    disk->syncFolders->Append(new BackupDirectoryConfig());
    std::unique_ptr<BucketConfig> config(disk->MakeBucketConfig(nullptr, true));
    ASSERT_NE(nullptr, config);
    EXPECT_STREQ(c.mapDrive, config->networkDrive.mapDrive.GetValue().c_str()) << c.drive;
    EXPECT_STREQ(c.mountVolume, config->networkDrive.mountVolume.GetValue().c_str()) << c.drive;
    EXPECT_STREQ(c.mountPath, config->networkDrive.mountPath.GetValue().c_str()) << c.drive;
    EXPECT_EQ(250, config->maxCacheSize.GetValue());
    EXPECT_EQ(1, config->syncConfig.GetCount());
    EXPECT_TRUE(config->syncConfig.IsListModified());
    EXPECT_STREQ("secret", config->encryptionKey.GetValue().c_str());
    disk->SetSync(false);
  }
  // Not final: no drive.
  disk->driveLetter = "/mnt/z";
  std::unique_ptr<BucketConfig> config(disk->MakeBucketConfig(nullptr, false));
  EXPECT_STREQ("", config->networkDrive.mountPath.GetValue().c_str());
}

TEST_F(SetupWizardTest, BucketNeedsPasswordAsksOnceForUnchangedInputs) {
  Name("disk");
  disk->password = "one";
  fake.passwordOpens = false;
  EXPECT_TRUE(disk->BucketNeedsPassword());
  EXPECT_TRUE(disk->BucketNeedsPassword());
  EXPECT_EQ(1u, fake.CallsOf("CheckBucketPassword").size());
  for (auto change : std::vector<std::function<void()>>{[&] { disk->password = "two"; },
                                                          [&] { wizard->proxyURL = "http://proxy:3128"; }}) {
    change();
    fake.passwordOpens = true;
    EXPECT_FALSE(disk->BucketNeedsPassword());
  }
  EXPECT_EQ(3u, fake.CallsOf("CheckBucketPassword").size());
  fake.FailMethod("CheckBucketPassword", ZVCode::xServiceTransport);
  disk->password = "three";
  EXPECT_THROW(disk->BucketNeedsPassword(), ZVException);
}

TEST_F(SetupWizardTest, ANameInUseShowsTheMessageForTheDiskType) {
  for (int type : {0, 2}) {
    Make();
    Name("taken");
    disk->accessKey = "AKIAOWN";
    disk->bucketType = type;
    fake.createFailure = std::make_unique<ZVException>(ZVCode::xHTTPBadResult, __FILE__, __LINE__, "test",
                                                       "xHTTPBadResult", nullptr, CStr("409 BucketAlreadyExists"));
    prompter.messageAnswers.push_back(PromptAnswer::Ok);
    EXPECT_FALSE(disk->CreateNewBucket("taken"));
    EXPECT_EQ(0, disk->bucketID);
    ASSERT_FALSE(prompter.asked.empty());
    EXPECT_EQ(type == 0 ? "That name is already in use.  Compatibility names must be unique across all of Amazon S3."
                        : "That online disk name is already in use.",
              prompter.asked.back().text);
    EXPECT_EQ("Online disk creation failed", prompter.asked.back().caption);
  }
  // Any other failure is reported.
  fake.createFailure = std::make_unique<ZVException>(ZVCode::xHTTPBadResult, __FILE__, __LINE__, "test",
                                                     "xHTTPBadResult", nullptr, CStr("500 InternalError"));
  EXPECT_FALSE(disk->CreateNewBucket("taken"));
  EXPECT_EQ(std::vector<std::string>{"Online disk creation failed"}, feedback.reports);
}

TEST_F(SetupWizardTest, ADiskCreatedOnceIsAddedOnRetryWithoutASecondCreation) {
  Name("new");
  disk->password = "pw";
  fake.addFailures = 1;
  EXPECT_THROW(disk->CreateNewBucket("new"), ZVException);  // the page reports it
  EXPECT_TRUE(disk->CreateNewBucket("new"));
  EXPECT_EQ(1u, fake.CallsOf("CreateBucket").size());
  EXPECT_EQ(2u, fake.CallsOf("AddBucket").size());
  EXPECT_EQ(1, disk->bucketID);
  EXPECT_EQ("new-made", std::string(disk->bucketName.c_str()));
  EXPECT_EQ("AKIAMADE", std::string(disk->accessKey.c_str()));

  // A failed password change is reported and answers false; the retry
  // neither creates nor adds the disk again.
  Make();
  Name("locked");
  disk->password = "pw";
  fake.passwordChanges = false;
  EXPECT_FALSE(disk->CreateNewBucket("locked"));
  EXPECT_EQ(std::vector<std::string>{"Unable to set the online disk password"}, feedback.reports);
  fake.passwordChanges = true;
  EXPECT_TRUE(disk->CreateNewBucket("locked"));
  EXPECT_EQ(2u, fake.CallsOf("CreateBucket").size());
  EXPECT_EQ(3u, fake.CallsOf("AddBucket").size());
}

TEST_F(SetupWizardTest, EnsureBackupBucketPicksAWritableDiskThatAllowsJobs) {
  struct Case {
    int disabled;
    int access;
    bool expected;
  };
  const Case cases[] = {{-9, 3, true}, {8, 3, false}, {-1, 3, false}, {0, 1, false}, {0, 2, true}};
  for (const Case& c : cases) {
    Make();
    disk->bucketType = 3;
    disk->disabledFeatures = c.disabled;
    disk->bucketAccess = c.access;
    EXPECT_EQ(c.expected, wizard->EnsureBackupBucket()) << c.disabled << " " << c.access;
    EXPECT_EQ(c.expected, disk->backupJobConfig != nullptr);
    if (c.expected) {
      EXPECT_EQ(bjtBlockBackup, disk->backupJobConfig->backupJobType.GetValue());
    }
  }
}

TEST_F(SetupWizardTest, FinishAddsDisksJobsContinuedBackupsAndSaves) {
  Name("disk");
  disk->driveLetter = "/mnt/zorvik";
  disk->SetBackupJob(true);
  disk->createNewBackup = true;
  ASSERT_EQ(1, disk->ConfigureExistingBucket(false));  // a page added it before
  disk->replaceBackup = true;
  disk->replaceBackupGUID = "vault-guid";

  EXPECT_EQ(1, wizard->Finish());
  const std::vector<std::string> expected = {"AddBucket", "RemoveBucket", "AddBucket",   "AddBackupJob",
                                             "Reconfigure", "AddBackupJob", "SaveConfig"};
  EXPECT_EQ(expected, fake.Methods({"AddBucket", "RemoveBucket", "AddBackupJob", "Reconfigure", "SaveConfig"}));
  EXPECT_EQ("2", fake.CallsOf("SaveConfig").at(0).arguments.at(0));
  EXPECT_EQ("/mnt/zorvik", fake.added.back());
  std::unique_ptr<GlobalConfig> active(fake.GetActiveConfiguration());
  EXPECT_STREQ("vault-guid", active->buckets.GetHead()->blockBackupGUID.GetValue().c_str());
  EXPECT_TRUE(feedback.reports.empty());
  EXPECT_EQ(std::vector<std::string>{"Configuring"}, feedback.progress);
  EXPECT_EQ(0, feedback.open);

  // Without a continued backup: no Reconfigure, but the settings are saved.
  Make();
  Name("disk");
  EXPECT_EQ(1, wizard->Finish());
  EXPECT_EQ(1u, fake.CallsOf("Reconfigure").size());
  EXPECT_EQ(2u, fake.CallsOf("SaveConfig").size());
}

TEST_F(SetupWizardTest, FinishFailsWhenADiskOrAJobDoesNotReachTheService) {
  // The final re-add fails: the earlier configuration goes back.
  Name("disk");
  disk->driveLetter = "/mnt/final";
  ASSERT_EQ(1, disk->ConfigureExistingBucket(false));
  fake.addFailures = 1;
  EXPECT_EQ(2, wizard->Finish());
  EXPECT_EQ((std::vector<std::string>{"", "/mnt/final", ""}), fake.added);
  ASSERT_NE(nullptr, disk->bucketConfig);
  EXPECT_EQ(std::vector<std::string>{
                "Error adding online disk to configuration; please contact Zorvik Server Dazived support."},
            feedback.reports);
  EXPECT_EQ(1u, fake.CallsOf("SaveConfig").size());

  // The job is swallowed by the link (answer 0).
  Make();
  feedback.reports.clear();
  Name("disk");
  disk->SetBackupJob(true);
  disk->createNewBackup = true;
  fake.FailMethod("AddBackupJob", ZVCode::xFailed);
  EXPECT_EQ(2, wizard->Finish());
  EXPECT_EQ(std::vector<std::string>{
                "Error adding backup job to online disk; please contact Zorvik Server Dazived support."},
            feedback.reports);

  // A failure outside the per-disk steps.
  Make();
  feedback.reports.clear();
  fake.ClearFailures();
  fake.FailMethod("SaveConfig", ZVCode::xServiceTransport);
  EXPECT_EQ(2, wizard->Finish());
  EXPECT_EQ(std::vector<std::string>{"Error applying new configuration"}, feedback.reports);
  EXPECT_EQ(0, feedback.open);
}

TEST_F(SetupWizardTest, ConfigureWithoutFinalFlagIsSilentOnAWrongPassword) {
  Name("disk");
  fake.FailMethod("AddBucket", ZVCode::xIncorrectBucketPassword);
  EXPECT_EQ(0, disk->ConfigureExistingBucket(false));
  EXPECT_TRUE(feedback.reports.empty());
  EXPECT_EQ(0, disk->ConfigureExistingBucket(true));
  EXPECT_EQ(1u, feedback.reports.size());
}

TEST_F(SetupWizardTest, PlatformLoginAndSearch) {
  EXPECT_EQ(2, wizard->platform);
  EXPECT_EQ(0, wizard->windowsVersion);
  fake.platform = 0;
  Make();
  EXPECT_EQ(16, wizard->windowsVersion);

  // Before the login nothing is searched.
  EXPECT_FALSE(wizard->HasExistingBuckets());
  EXPECT_TRUE(fake.CallsOf("GetBucketList").empty());

  // Direct connection: the account's user name, no Amazon accounts listed.
  wizard->PostLogin();
  EXPECT_TRUE(wizard->IsLoggedIn());
  EXPECT_FALSE(wizard->HasAwsAccounts());
  auto found = std::make_unique<FoundBucketInfoList>();
  found->Append(new FoundBucketInfo());
  fake.QueueBucketList(std::move(found));
  EXPECT_TRUE(wizard->HasExistingBuckets());
  EXPECT_TRUE(wizard->HasExistingBuckets());
  EXPECT_EQ(1u, fake.CallsOf("GetBucketList").size());
  EXPECT_EQ(std::vector<std::string>{"Search In Progress"}, feedback.progress);

  // A failed search is handed to the caller who asked, never shown.
  wizard->DropFoundBuckets();
  fake.FailMethod("GetBucketList", ZVCode::xServiceTransport);
  std::unique_ptr<ZVException> failure;
  EXPECT_FALSE(wizard->FindExistingBuckets(&failure));
  ASSERT_NE(nullptr, failure);
  EXPECT_TRUE(feedback.reports.empty());

  fake.FailMethod("GetActiveConfiguration", ZVCode::xServiceTransport);
  EXPECT_THROW(wizard->PostLogin(), ZVException);
}

TEST_F(SetupWizardTest, BackNeverLeadsToTheCreatePageNorLeavesTheCompletePage) {
  BareWizardPage create(kCreateBucketPageId), eleven(11), complete(kCompletePageId);
  wizard->AddPage(10, &create);
  wizard->AddPage(11, &eleven);
  wizard->AddPage(21, &complete);
  wizard->ShowPage(&create);
  wizard->ShowPage(&eleven);
  EXPECT_EQ(0, wizard->GetPrevPage(11));
  wizard->ShowPage(&complete);
  EXPECT_EQ(0, wizard->GetPrevPage(21));
}

TEST(MakeDefaultBucketName, KeepsLettersBeforeTheAtSign) {
  EXPECT_STREQ("johnsmith", MakeDefaultBucketName("John.Smith2@example.com").c_str());
  EXPECT_STREQ("abdisk", MakeDefaultBucketName("a1b").c_str());
  EXPECT_STREQ("disk", MakeDefaultBucketName("").c_str());
}
