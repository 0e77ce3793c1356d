// The start-up repair dialogs that hand a secret to the service, against the
// real program as a configured service (its local endpoint, the stand-ins of
// the maker's services, an online disk on the storage peer): what they send
// is what the service uses and saves, and the next start of the service
// proves it.
#include <gtest/gtest.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRTransport.h"
#include "monitor/dialogs/BadSecretKeyDialog.h"
#include "monitor/dialogs/BadUserAccountDialog.h"
#include "monitor/dialogs/PasswordChangedDialog.h"
#include "monitor/model/RepairDialogResults.h"
#include "net/ZVWebServices.h"
#include "support/monitor/ScriptedDialogs.h"
#include "support/monitor/ScriptedPrompter.h"
#include "tests/support/CaughtException.h"
#include "tests/monitor/service/PeerServiceFixture.h"

namespace {

// A bucket of these tests' own on the peer; each test's disk is a folder in it.
constexpr const char* kRepairBucket = "zv2-69696969696969696969696969696969-us";

class RepairDialogsOnTheService : public MonitorOnPeerService {
 protected:
  // The last password the account stand-in was sent at a login.
  std::string LastLoginPassword() const {
    std::string password = "(no login)";
    for (const RecordedRequest& request : standIns->account.Requests()) {
      if (request.Resource() == "/sublogin.ashx") password = request.Param("password");
    }
    return password;
  }

  // Stops the service and starts it again on what it saved.
  void Restart() {
    ASSERT_TRUE(service->Stop()) << service->Process().StandardError();
    ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  }
};

// The account's password was changed elsewhere: the service's login is
// refused until the dialog hands it the new one.
TEST_F(RepairDialogsOnTheService, PasswordChangedSavesTheTrimmedPasswordForTheNextStart) {
  MakeService("new pass");
  service->WriteSettings(*Settings("old pass"));
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusFailed, service->StatusCode()) << service->StatusText().c_str();
  EXPECT_EQ("old pass", LastLoginPassword());
  const std::string before = service->SettingsBytes();
  {
    std::unique_ptr<MonitorServiceLink> link = service->Link();
    ScriptedPrompter prompter;
    WindowPtr<PasswordChangedDialog> dialog(new PasswordChangedDialog(&link->Manager(), &prompter));
    dialog->Show();

    // Blanks only: asked again; nothing reaches the service.
    dialog->GetPasswordField()->ChangeValue("  ");
    prompter.messageAnswers.push_back(PromptAnswer::Ok);
    ClickButton(dialog.get(), wxID_OK);
    ASSERT_EQ(1u, prompter.asked.size());
    EXPECT_EQ("Please enter your new password.", prompter.asked[0].text);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ(before, service->SettingsBytes());

    dialog->GetPasswordField()->ChangeValue(" new pass ");
    ClickButton(dialog.get(), wxID_OK);
    EXPECT_EQ(kRepairOk, dialog->GetReturnCode());
    EXPECT_EQ(1u, prompter.asked.size());
    // The service keeps the password to itself.
    std::unique_ptr<GlobalConfig> active(link->Manager().GetActiveConfiguration());
    ASSERT_NE(nullptr, active);
    EXPECT_STREQ("u", active->loginAccount.userName.GetValue().c_str());
    EXPECT_TRUE(active->loginAccount.password.GetValue().IsEmpty());
  }

  Restart();
  EXPECT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
  EXPECT_EQ("new pass", LastLoginPassword());
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(nullptr, saved);
  EXPECT_STREQ("new pass", saved->loginAccount.password.GetValue().c_str());
  EXPECT_TRUE(service->Stop());
}

// The storage refuses the disk's secret key: a wrong key typed again is
// refused and changes nothing; the right one is stored and the disk opens
// at the next start.
TEST_F(RepairDialogsOnTheService, BadSecretKeyStoresOnlyAKeyTheStorageAccepts) {
  EnsureBucket(kRepairBucket);
  MakeService("p");
  const CStr accessKey(peer.Value("S3_ACCESS_KEY").c_str());
  int32_t bucketID = 0;
  {
    std::unique_ptr<GlobalConfig> settings = Settings("p");
    settings->amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("peer"), accessKey, CStr("not the key")));
    auto* disk = new BucketConfig();
    disk->bucketName.SetValue(CStr((std::string(kRepairBucket) + "/" + Key("disk")).c_str()));
    disk->accessKey.SetValue(accessKey);
    disk->accountType.SetValue(atAmazonPersonal);
    settings->AddBucket(disk);
    bucketID = disk->bucketID.GetValue();
    service->WriteSettings(*settings);
  }
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusFailed, service->StatusCode()) << service->StatusText().c_str();
  const std::string before = service->SettingsBytes();
  {
    std::unique_ptr<MonitorServiceLink> link = service->Link();
    ScriptedPrompter prompter;
    int reports = 0;
    const std::string text = "The secret key provided does not match the access key, " +
                             std::string(accessKey.c_str()) + ".  Please re-enter the secret access key below.";
    WindowPtr<BadSecretKeyDialog> dialog(new BadSecretKeyDialog(text.c_str(), &link->Manager(), bucketID, nullptr,
                                                                &prompter,
                                                                [&](int, const ZVException&, const char*) { ++reports; }));
    dialog->Show();

    dialog->GetKeyField()->ChangeValue("still not the key");
    prompter.messageAnswers.push_back(PromptAnswer::Ok);
    ClickButton(dialog.get(), 10080);
    ASSERT_EQ(1u, prompter.asked.size());
    EXPECT_EQ("Secret Key Error", prompter.asked[0].caption);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_EQ("still not the key", dialog->GetKeyField()->GetValue());
    EXPECT_EQ(before, service->SettingsBytes());

    dialog->GetKeyField()->ChangeValue(peer.Value("S3_SECRET_KEY"));
    ClickButton(dialog.get(), 10080);
    EXPECT_EQ(kRepairOk, dialog->GetReturnCode());
    EXPECT_EQ(1u, prompter.asked.size());
    EXPECT_EQ(0, reports);
  }

  Restart();
  EXPECT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
  EXPECT_STREQ("running", service->StatusText().c_str());
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(nullptr, saved);
  EXPECT_STREQ(peer.Value("S3_SECRET_KEY").c_str(), saved->GetAmazonSecretKey(accessKey).c_str());
  EXPECT_TRUE(service->Stop());
}

// The account's password was changed at the account service: the service's
// start-up fails with 61 until the account dialog saves a login that the
// account service accepts. The service traces at level 5 meanwhile, and its
// trace never holds the password.
TEST_F(RepairDialogsOnTheService, BadUserAccountSavesOnlyALoginTheAccountServiceAccepts) {
  MakeService("new pass");
  service->WriteSettings(*Settings("old pass"));
  const std::string temp = service->Join("tmp").c_str();
  std::filesystem::create_directories(temp);
  const std::vector<std::string> verbose{"-d"};
  const std::vector<std::string> environment{"TMPDIR=" + temp};
  ASSERT_TRUE(service->Start(verbose, environment)) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusFailed, service->StatusCode()) << service->StatusText().c_str();
  const std::string before = service->SettingsBytes();
  const CStr savedHost = ZVWebServices::GetAccountServiceHost();
  ZVWebServices::SetAccountServiceHost(standIns->account.Host());
  {
    std::unique_ptr<MonitorServiceLink> link = service->Link();
    const ZVException failed = CaughtFrom([&] { link->Manager().Startup(); });
    EXPECT_NE(nullptr, failed.FindCode(ZVCode::xAccountLoginFailed)) << ZVException::GetSummary(failed).c_str();

    ScriptedPrompter prompter;
    WindowPtr<BadUserAccountDialog> dialog(new BadUserAccountDialog(
        nullptr, CStr("Your e-mail address or password could not be verified."), &link->Manager(), CStr(), nullptr,
        &prompter));
    dialog->Init();
    dialog->Show();
    dialog->GetEmailField()->ChangeValue(" u ");
    dialog->GetPasswordField()->ChangeValue("  ");
    prompter.messageAnswers.push_back(PromptAnswer::Ok);
    EXPECT_FALSE(dialog->TransferDataFromWindow());
    ASSERT_EQ(1u, prompter.asked.size());
    EXPECT_EQ("Missing Information", prompter.asked[0].caption);

    ScriptedDialogs dialogs;
    wxString shown;
    dialogs.steps.push_back([&](wxDialog* error) {
      std::function<void(wxWindow*)> collect = [&](wxWindow* window) {
        shown += window->GetLabel() + "\n";
        for (wxWindow* child : window->GetChildren()) collect(child);
      };
      collect(error);
      return wxID_OK;
    });
    dialog->GetPasswordField()->ChangeValue("old pass");
    EXPECT_FALSE(dialog->TransferDataFromWindow());
    EXPECT_EQ(std::vector<std::string>{"Login Error"}, dialogs.titles);
    EXPECT_TRUE(shown.Contains("Wrong user name or password")) << shown;
    EXPECT_EQ(before, service->SettingsBytes());

    dialog->GetPasswordField()->ChangeValue("new pass");
    EXPECT_TRUE(dialog->TransferDataFromWindow());
    EXPECT_NE(before, service->SettingsBytes());
  }
  ZVWebServices::SetAccountServiceHost(savedHost);

  ASSERT_TRUE(service->Stop()) << service->Process().StandardError();
  ASSERT_TRUE(service->Start(verbose, environment)) << service->Process().StandardError();
  EXPECT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
  EXPECT_STREQ("running", service->StatusText().c_str());
  EXPECT_EQ("new pass", LastLoginPassword());
  EXPECT_TRUE(service->Stop());

  const std::string trace = ReadWholeFile(CStr((temp + "/zorvikserver.log").c_str()));
  EXPECT_FALSE(trace.empty()) << "the service traced at level 5";
  for (const std::string& text : {trace, service->Process().StandardOutput(), service->Process().StandardError()}) {
    EXPECT_EQ(std::string::npos, text.find("new pass"));
    EXPECT_EQ(std::string::npos, text.find("old pass"));
  }
}

}  // namespace
