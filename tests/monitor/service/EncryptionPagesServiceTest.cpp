// An advanced online disk's encryption pages and the wrong-password dialog
// against the real program as a configured service with the disk on the
// storage peer: the password changed on the page is the one the key file
// takes and the settings file keeps encrypted, switching encryption off and
// on again shows the other page each time, a wrong stored password is
// mended at start-up, and the service's trace at level 5 holds none of the
// passwords.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "monitor/configure/DiskPageSeams.h"
#include "monitor/configure/EncryptionZV20DisabledPanel.h"
#include "monitor/configure/EncryptionZV20Panel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BadBucketPasswordDialog.h"
#include "monitor/dialogs/BucketPasswordPanel.h"
#include "monitor/model/RepairDialogResults.h"
#include "tests/monitor/service/PeerServiceFixture.h"
#include "tests/support/CaughtException.h"
#include "support/monitor/ManualTimerSource.h"
#include "support/monitor/ScriptedPrompter.h"

namespace {

constexpr const char* kEncryptionBucket = "zv2-91919191919191919191919191919191-us";

class EncryptionOnTheService : public MonitorOnPeerService {
 protected:
  bool PasswordOpens(IZVManager& manager, const char* password) {
    std::unique_ptr<GlobalConfig> active(manager.GetActiveConfiguration());
    return manager.CheckBucketPassword(active->buckets.GetHead(), password);
  }
};

TEST_F(EncryptionOnTheService, PasswordChangeSwitchOffAndOnAndAWrongPasswordAtStartUp) {
  EnsureBucket(kEncryptionBucket);
  MakeService("p");
  std::unique_ptr<GlobalConfig> settings = AdvancedDiskSettings(kEncryptionBucket, "cache/");
  settings->useFileSystemDriver.SetValue(false);
  settings->buckets.GetHead()->encryptionKey.SetValue(CStr("alpha"));
  const int32_t bucketID = settings->buckets.GetHead()->bucketID.GetValue();
  service->WriteSettings(*settings);
  const std::string temp = service->Join("tmp").c_str();
  std::filesystem::create_directories(temp);
  const std::vector<std::string> verbose{"-d"};
  const std::vector<std::string> environment{"TMPDIR=" + temp};
  ASSERT_TRUE(service->Start(verbose, environment)) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();

  ManualTimerSource timers;
  ScriptedPrompter prompter;
  int reports = 0;
  DiskPageSeams seams;
  seams.prompter = &prompter;
  seams.reporter = [&reports](int, const ZVException&, const char*) { ++reports; };
  seams.time = &timers;
  ZVMConfigureDialogServices services;
  services.time = &timers;

  // alpha becomes beta on the page; switched off, the refreshed dialog
  // shows the page that switches it on, and on again with beta.
  {
    std::unique_ptr<MonitorServiceLink> link = service->Link();
    WindowPtr<ZVMConfigureDialog> dialog(
        new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services));
    dialog->Init(&link->Manager());
    AddDiskPageCreators(*dialog, seams);
    dialog->Show();
    ASSERT_TRUE(PumpUntil([&] { return dialog->HasListed(); }, std::chrono::seconds(60)));
    dialog->SelectPanel(pkEncryption, bucketID);
    auto* page = dynamic_cast<EncryptionZV20Panel*>(dialog->GetCurrentPanel());
    ASSERT_NE(page, nullptr);
    page->GetOldPasswordField()->SetValue("alpha");
    page->GetNewPasswordField()->SetValue("beta");
    page->GetConfirmationField()->SetValue("beta");
    prompter.messageAnswers.push_back(PromptAnswer::Ok);
    ClickButton(page, EncryptionZV20Panel::kChangeId);
    ASSERT_EQ(1u, prompter.asked.size());
    EXPECT_EQ("Password Changed", prompter.asked[0].caption) << prompter.asked[0].text;
    EXPECT_TRUE(PasswordOpens(link->Manager(), "beta"));
    EXPECT_FALSE(PasswordOpens(link->Manager(), "alpha"));
    const std::string file = service->SettingsBytes();
    const size_t key = file.find("<encryptionKey");
    ASSERT_NE(std::string::npos, key);
    const std::string element = file.substr(key, file.find("</encryptionKey>", key) - key);
    EXPECT_NE(std::string::npos, element.find(">ENCRYPTED:")) << element;
    EXPECT_EQ(std::string::npos, file.find("beta"));

    dialog->RefreshConfiguration(nullptr);
    page = dynamic_cast<EncryptionZV20Panel*>(dialog->GetCurrentPanel());
    ASSERT_NE(page, nullptr);
    prompter.asked.clear();
    prompter.messageAnswers.push_back(PromptAnswer::Yes);
    prompter.textAnswers.push_back(std::string("beta"));
    ClickButton(page, EncryptionZV20Panel::kDisableId);
    EXPECT_EQ(2u, prompter.asked.size());
    EXPECT_TRUE(dialog->IsWaitingForRefresh());
    dialog->RefreshConfiguration(nullptr);
    auto* off = dynamic_cast<EncryptionZV20DisabledPanel*>(dialog->GetCurrentPanel());
    ASSERT_NE(nullptr, off);
    EXPECT_TRUE(PasswordOpens(link->Manager(), ""));

    off->GetPasswordPanel()->GetPasswordField()->SetValue("beta");
    off->GetPasswordPanel()->GetConfirmationField()->SetValue("beta");
    ClickButton(off, EncryptionZV20DisabledPanel::kEnableId);
    dialog->RefreshConfiguration(nullptr);
    EXPECT_NE(nullptr, dynamic_cast<EncryptionZV20Panel*>(dialog->GetCurrentPanel()));
    EXPECT_EQ(0, reports);
  }

  // A wrong password in the stopped service's settings: the dialog takes
  // the right one, typed exactly.
  ASSERT_TRUE(service->Stop()) << service->Process().StandardError();
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(nullptr, saved);
  saved->buckets.GetHead()->encryptionKey.SetValue(CStr("gamma"));
  service->WriteSettings(*saved);
  ASSERT_TRUE(service->Start(verbose, environment)) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusFailed, service->StatusCode()) << service->StatusText().c_str();
  {
    std::unique_ptr<MonitorServiceLink> link = service->Link();
    EXPECT_EQ(ZVCode::xInvalidSettingsData,
              CaughtFrom([&] { BadBucketPasswordDialog(nullptr, &link->Manager(), bucketID + 1000, &prompter); })
                  .GetCode());
    prompter.asked.clear();
    WindowPtr<BadBucketPasswordDialog> dialog(new BadBucketPasswordDialog(nullptr, &link->Manager(), bucketID,
                                                                          &prompter));
    EXPECT_EQ("Incorrect online disk password", dialog->GetTitle());
    dialog->Show();
    dialog->GetPasswordField()->ChangeValue("beta ");
    prompter.messageAnswers.push_back(PromptAnswer::Ok);
    ClickButton(dialog.get(), BadBucketPasswordDialog::kVerifyId);
    ASSERT_EQ(1u, prompter.asked.size());
    EXPECT_EQ("Password incorrect", prompter.asked[0].caption);
    dialog->GetPasswordField()->ChangeValue("beta");
    ClickButton(dialog.get(), BadBucketPasswordDialog::kVerifyId);
    EXPECT_EQ(kRepairOk, dialog->GetReturnCode());
    link->Manager().Startup();  // the disk opens with what the dialog saved
  }
  EXPECT_TRUE(service->Stop());

  const std::string trace = ReadWholeFile(CStr((temp + "/zorvikserver.log").c_str()));
  EXPECT_FALSE(trace.empty()) << "the service traced at level 5";
  for (const std::string& text : {trace, service->Process().StandardOutput(), service->Process().StandardError()}) {
    for (const char* password : {"alpha", "beta", "gamma"}) EXPECT_EQ(std::string::npos, text.find(password));
  }
}

}  // namespace
