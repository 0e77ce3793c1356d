// An online disk's encryption page in the configuration dialog on the fake
// service: the page the factory picks for each layout, the 1.0 page's
// secret-key check with its pause and its key fields, and the 2.0 pages'
// buttons acting at once.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "monitor/configure/EncryptionCompatPanel.h"
#include "monitor/configure/EncryptionZV10Panel.h"
#include "monitor/configure/EncryptionZV20DisabledPanel.h"
#include "monitor/configure/EncryptionZV20Panel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BucketPasswordPanel.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// Types text into a field as a person would: the text events follow.
void EncryptionPageType(wxTextCtrl* field, const char* text) { field->SetValue(wxString::FromUTF8(text)); }

class EncryptionPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WxTestApp::Start()) << "no display: run under xvfb-run -a";
    services.time = &timers;
    dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
    dialog->Init(&manager);
    DiskPageSeams seams;
    seams.prompter = &prompter;
    seams.reporter = [this](int, const ZVException&, const char*) { ++reports; };
    seams.time = &timers;
    AddDiskPageCreators(*dialog, seams);
    disk = dialog->GetWorkingCopy()->buckets.GetHead();
    ASSERT_NE(disk, nullptr);
  }
  void TearDown() override {
    delete dialog;
    PumpPending();
  }
  // The encryption page the dialog makes for the disk after change, made
  // once the page shown before was left (leaving writes into the disk).
  template <class Page>
  Page* Select(const std::function<void()>& change) {
    dialog->SelectBucketNode(disk->bucketID.GetValue());
    change();
    dialog->GetWorkingCopy()->ClearModified();
    dialog->SelectPanel(pkEncryption, disk->bucketID.GetValue());
    return dynamic_cast<Page*>(dialog->GetCurrentPanel());
  }
  void MakeLegacyDisk(BucketAccountType accountType) {
    disk->bucketName.SetValue(GetBucketNameForType("fixture-disk", "AKIAFIXTURE", btLegacy, false));
    disk->accountType.SetValue(accountType);
  }

  FakeManager manager{FakeManager::MakeServiceConfiguration()};
  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  ZVMConfigureDialog* dialog = nullptr;
  BucketConfig* disk = nullptr;
  ScriptedPrompter prompter;
  int reports = 0;
};

}  // namespace

TEST_F(EncryptionPagesTest, TheLayoutAndTheStoredPasswordChooseThePage) {
  EXPECT_NE(Select<EncryptionCompatPanel>([this] { disk->bucketName.SetValue(CStr("plain-disk")); }), nullptr);
  EXPECT_NE(Select<EncryptionZV10Panel>([this] { MakeLegacyDisk(atAmazonPersonal); }), nullptr);
  EXPECT_NE(Select<EncryptionZV20Panel>([this] {
              disk->accountType.SetValue(atCloudFiles);
              disk->encryptionKey.SetStored(true);
            }),
            nullptr);
  EXPECT_NE(Select<EncryptionZV20DisabledPanel>([this] { disk->encryptionKey.SetStored(false); }), nullptr);
}

TEST_F(EncryptionPagesTest, TheLegacyPageUnlocksWithTheSecretKeyAndPausesAfterThreeWrongEntries) {
  manager.SetCredentialsAnswer(false);
  auto* page = Select<EncryptionZV10Panel>([this] {
    MakeLegacyDisk(atAmazonPersonal);
    disk->encryptionKey.SetStored(true);
  });
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->GetSecretKeyField()->IsShown());
  EXPECT_FALSE(page->GetEncryptButton()->IsShown());
  EXPECT_TRUE(page->GetEncryptButton()->GetValue()) << "a stored key selects the encrypt choice";
  EXPECT_TRUE(page->GetKeyField()->GetValue().empty()) << "the stored key is never shown";

  prompter.messageAnswers.assign(3, PromptAnswer::Ok);
  page->GetSecretKeyField()->SetValue(" wrong ");
  for (int i = 0; i < 3; ++i) ClickButton(page, EncryptionZV10Panel::kVerifyId);
  EXPECT_EQ(prompter.asked.size(), 3u);
  EXPECT_EQ(prompter.asked.at(0).caption, "Failed to verify secret key");
  EXPECT_FALSE(page->GetVerifyButton()->IsEnabled());
  timers.Advance(29999);
  EXPECT_FALSE(page->GetVerifyButton()->IsEnabled());
  timers.Advance(1);
  EXPECT_TRUE(page->GetVerifyButton()->IsEnabled());

  manager.SetCredentialsAnswer(true);
  ClickButton(page, EncryptionZV10Panel::kVerifyId);
  EXPECT_TRUE(page->IsUnlocked());
  EXPECT_FALSE(page->GetSecretKeyField()->IsShown());
  EXPECT_TRUE(page->GetEncryptButton()->IsShown());
  EXPECT_EQ(manager.CallsOf("CheckAmazonS3Credentials").size(), 4u);

  // Twenty-one previous keys keep the page; the masked key shows in the clear.
  std::string lines;
  for (int i = 1; i <= 21; ++i) lines += "old" + std::to_string(i) + "\n";
  page->GetPreviousKeysField()->SetValue(lines);
  prompter.messageAnswers.assign(1, PromptAnswer::Ok);
  EXPECT_FALSE(page->TransferDataFromWindow());
  EXPECT_EQ(prompter.asked.back().text, "At most 20 previous keys can be kept.");
  EXPECT_FALSE(disk->IsModified());
  page->GetKeyField()->SetValue("personal");
  page->GetShowKeyBox()->SetValue(true);
  wxCommandEvent shown(wxEVT_CHECKBOX, page->GetShowKeyBox()->GetId());
  shown.SetInt(1);
  page->GetShowKeyBox()->GetEventHandler()->ProcessEvent(shown);
  EXPECT_EQ(page->GetKeyField()->GetValue(), "personal");
  EXPECT_FALSE(page->GetKeyField()->HasFlag(wxTE_PASSWORD));
  page->GetPreviousKeysField()->SetValue("old1\r\n\r\nold2");
  EXPECT_TRUE(page->TransferDataFromWindow());
  EXPECT_EQ(Str(disk->encryptionKey.GetValue()), "personal");
  ASSERT_EQ(disk->decryptionKeys.GetCount(), 2);
  EXPECT_EQ(Str(disk->decryptionKeys.GetAt(1)), "old2");

  // Not the person's own account: nothing to re-enter.
  auto* shared = Select<EncryptionZV10Panel>([this] { MakeLegacyDisk(atAmazonShared); });
  ASSERT_NE(shared, nullptr);
  EXPECT_TRUE(shared->GetEncryptButton()->IsShown());
  EXPECT_FALSE(shared->GetSecretKeyField()->IsShown());
}

TEST_F(EncryptionPagesTest, TheAdvancedPagesChangeAndSwitchOnAtOnce) {
  auto* page = Select<EncryptionZV20Panel>([this] {
    disk->accountType.SetValue(atCloudFiles);
    disk->encryptionKey.SetStored(true);
  });
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->GetChangeButton()->IsEnabled());
  EncryptionPageType(page->GetOldPasswordField(), "alpha");
  EncryptionPageType(page->GetNewPasswordField(), "beta");
  EXPECT_FALSE(page->GetChangeButton()->IsEnabled()) << "two fields only";
  EncryptionPageType(page->GetConfirmationField(), "Beta");
  EXPECT_FALSE(page->GetChangeButton()->IsEnabled()) << "case differs";
  EncryptionPageType(page->GetConfirmationField(), "beta");
  ASSERT_TRUE(page->GetChangeButton()->IsEnabled());

  prompter.messageAnswers.assign(1, PromptAnswer::Ok);
  ClickButton(page, EncryptionZV20Panel::kChangeId);
  ASSERT_EQ(manager.CallsOf("ChangeBucketPassword").size(), 1u);
  EXPECT_EQ(manager.CallsOf("Reconfigure").size(), 1u);
  EXPECT_EQ(manager.CallsOf("SaveConfig").size(), 1u);
  EXPECT_EQ(prompter.asked.back().caption, "Password Changed");
  EXPECT_TRUE(dialog->IsWaitingForRefresh());

  auto* off = Select<EncryptionZV20DisabledPanel>([this] { disk->encryptionKey.ForceValue(CStr()); });
  ASSERT_NE(off, nullptr);
  off->GetPasswordPanel()->GetPasswordField()->SetValue("one");
  off->GetPasswordPanel()->GetConfirmationField()->SetValue("two");
  prompter.messageAnswers.assign(1, PromptAnswer::Ok);
  ClickButton(off, EncryptionZV20DisabledPanel::kEnableId);
  EXPECT_EQ(prompter.asked.back().caption, "Password mismatch");
  EXPECT_EQ(manager.CallsOf("ChangeBucketPassword").size(), 1u);
}
