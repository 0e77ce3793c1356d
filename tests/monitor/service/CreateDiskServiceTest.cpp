// The new-disk pages against the real program as a configured service with
// an own Amazon S3 account on the storage peer: a standard disk and a
// high-security one are made through the pages, the storage holds them (seen
// by an independent client) and the saved settings list them.
#include <gtest/gtest.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "monitor/dialogs/BucketPasswordPanel.h"
#include "net/ZVWebServices.h"
#include "tests/monitor/CreateDiskWizardFixture.h"
#include "tests/monitor/service/PeerServiceFixture.h"

namespace {

// A service of the account "u" whose settings hold the peer's keys as the own
// Amazon S3 account "peer".
class CreateDiskOnTheService : public MonitorOnPeerService {
 protected:
  void SetUp() override {
    MonitorOnPeerService::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    MakeService("p");
  }

  std::unique_ptr<GlobalConfig> OwnAccountSettings() const {
    std::unique_ptr<GlobalConfig> settings = Settings("p");
    settings->amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("peer"), CStr(peer.Value("S3_ACCESS_KEY").c_str()),
                                                                CStr(peer.Value("S3_SECRET_KEY").c_str())));
    return settings;
  }

  // Makes a disk named name through the pages; password empty: standard
  // security. The disk record as the pages left it.
  WizardBucket& MakeDisk(IZVManager& manager, const std::string& name, const char* password) {
    runs.push_back(std::make_unique<Run>(manager));
    CreateDiskWizardFixture& f = runs.back()->wizard;
    EXPECT_TRUE(f.flow.ShowPage(f.create));
    EXPECT_STREQ("peer", f.create->GetModel().GetAccountDisplayName().c_str());
    f.create->GetNameField()->ChangeValue(name);
    const bool high = password[0] != '\0';
    f.create->GetHighButton()->SetValue(high);
    f.create->GetStandardButton()->SetValue(!high);
    runs.back()->prompter.messageAnswers = {PromptAnswer::Yes};
    f.flow.BackOrNext(true);
    if (high) {
      EXPECT_EQ(11, f.Shown());
      f.password->GetPasswordPanel()->GetPasswordField()->ChangeValue(password);
      f.password->GetPasswordPanel()->GetConfirmationField()->ChangeValue(password);
      f.flow.BackOrNext(true);
    }
    EXPECT_EQ(12, f.Shown());
    EXPECT_TRUE(runs.back()->feedback.reports.empty()) << runs.back()->feedback.reports[0];
    return *f.flow.currentBucket;
  }

  struct Run {
    explicit Run(IZVManager& manager) : wizard(manager, prompter, feedback) {}
    ScriptedPrompter prompter;
    RecordingFeedback feedback;
    CreateDiskWizardFixture wizard;
  };

  std::vector<std::unique_ptr<Run>> runs;
};

// The storage bucket of a disk's name ("bucket" or "bucket/folder").
std::string StorageBucket(const CStr& bucketName) {
  const std::string name(bucketName.View());
  return name.substr(0, name.find('/'));
}

TEST_F(CreateDiskOnTheService, StandardAndHighSecurityDisksAreMadeInTheOwnAccount) {
  service->WriteSettings(*OwnAccountSettings());
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
  std::unique_ptr<MonitorServiceLink> link = service->Link();
  IZVManager& manager = link->Manager();

  WizardBucket& photos = MakeDisk(manager, "photos", "");
  ASSERT_NE(nullptr, photos.bucketConfig);
  EXPECT_EQ(0, photos.accountType);
  EXPECT_EQ(peer.RunOps("S3_CLIENT", {"headbucket:" + StorageBucket(photos.bucketName)})[0], "yes");

  WizardBucket& secure = MakeDisk(manager, "secure", "s3cret pass");
  ASSERT_NE(nullptr, secure.bucketConfig);
  EXPECT_TRUE(manager.CheckBucketPassword(secure.bucketConfig.get(), "s3cret pass"));
  EXPECT_FALSE(manager.CheckBucketPassword(secure.bucketConfig.get(), "another pass"));

  manager.SaveConfig(2);
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(nullptr, saved);
  std::vector<std::string> names;
  for (BucketConfig* b = saved->buckets.GetHead(); b != nullptr; b = saved->buckets.Next(b)) {
    names.push_back(std::string(b->bucketName.GetValue().View()));
  }
  EXPECT_EQ((std::vector<std::string>{std::string(photos.bucketName.View()), std::string(secure.bucketName.View())}),
            names);
  EXPECT_TRUE(service->Stop());
}

}  // namespace
