// The start-up repair dialogs as windows: each shows its model and forwards
// its buttons and Enter keys (the behaviour itself is tested in
// model/RepairDialogsTest.cpp).
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "monitor/dialogs/BadSecretKeyDialog.h"
#include "monitor/dialogs/BucketNotFoundDialog.h"
#include "monitor/dialogs/ChangeNetworkShareDialog.h"
#include "monitor/dialogs/GenericPasswordDialog.h"
#include "monitor/dialogs/PasswordChangedDialog.h"
#include "monitor/model/RepairDialogResults.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/types/FoundBucketInfo.h"
#include "tests/support/CaughtException.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// Accepts exactly one share user name; keeps what the share calls got.
class ShareManager : public FakeManager {
 public:
  std::string acceptedUser;
  std::vector<std::string> passwords;
  bool NetAddConnection(const char* path, const char* username, const char* password) override {
    FakeManager::NetAddConnection(path, username, password);
    passwords.emplace_back(password);
    return acceptedUser == username;
  }
};

void PressEnter(wxTextCtrl* field) {
  wxCommandEvent enter(wxEVT_TEXT_ENTER, field->GetId());
  enter.SetEventObject(field);
  field->GetEventHandler()->ProcessEvent(enter);
}

ShareAccountLookup NoAccounts() {
  ShareAccountLookup lookup;
  lookup.qualify = [](const char*, CStr&) { return false; };
  lookup.ownAccount = [] { return CStr(); };
  return lookup;
}

}  // namespace

TEST(RepairWindows, ChangeNetworkShareTrimsAndStaysOpenOnARefusal) {
  ZORVIK_REQUIRE_WX_APP();
  ShareManager manager;
  ScriptedPrompter prompter;
  WindowPtr<ChangeNetworkShareDialog> dialog(
      new ChangeNetworkShareDialog('z', "\\\\srv\\share", &manager, &prompter, NoAccounts()));
  EXPECT_EQ("Convert Mapped Drive Z:", dialog->GetTitle());
  dialog->Show();
  dialog->GetUserNameField()->ChangeValue(" bob  ");
  dialog->GetPasswordField()->ChangeValue("pw  ");

  // Refused in every form: "Network Error", still open.
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  PressEnter(dialog->GetPasswordField());
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Network Error", prompter.asked[0].caption);
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_EQ("NetCancelConnection", manager.Calls().front().method);
  EXPECT_TRUE(dialog->FindWindow(10127)->IsEnabled());

  manager.acceptedUser = " bob";
  ClickButton(dialog.get(), 10127);
  EXPECT_EQ(kRepairOk, dialog->GetReturnCode());
  EXPECT_STREQ(" bob", dialog->GetUserName().c_str());
  EXPECT_STREQ("pw", dialog->GetPassword().c_str());
  EXPECT_EQ("pw", manager.passwords.back());
}

TEST(RepairWindows, GenericPasswordReturnsTheTextsUnchangedOnEnter) {
  ZORVIK_REQUIRE_WX_APP();
  WindowPtr<GenericPasswordDialog> dialog(new GenericPasswordDialog());
  dialog->Show();
  dialog->GetUserNameField()->ChangeValue(" bob  ");
  dialog->GetPasswordField()->ChangeValue("pw  ");
  PressEnter(dialog->GetUserNameField());
  EXPECT_EQ(kRepairOk, dialog->GetReturnCode());
  EXPECT_STREQ(" bob  ", dialog->GetUserName().c_str());
  EXPECT_STREQ("pw  ", dialog->GetPassword().c_str());
}

TEST(RepairWindows, PasswordChangedHandsTheTrimmedPasswordOver) {
  ZORVIK_REQUIRE_WX_APP();
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  ScriptedPrompter prompter;
  WindowPtr<PasswordChangedDialog> dialog(new PasswordChangedDialog(&manager, &prompter));
  dialog->Show();
  dialog->GetPasswordField()->ChangeValue(" new pass ");
  ClickButton(dialog.get(), wxID_OK);
  EXPECT_EQ(kRepairOk, dialog->GetReturnCode());
  EXPECT_EQ(1u, manager.CallsOf("SetConfig").size());
  EXPECT_EQ(1u, manager.CallsOf("SaveConfig").size());
  EXPECT_TRUE(prompter.asked.empty());
}

TEST(RepairWindows, BadSecretKeyThrowsBeforeAWindowAndKeepsARefusedKey) {
  ZORVIK_REQUIRE_WX_APP();
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  ScriptedPrompter prompter;
  const size_t windowsBefore = wxTopLevelWindows.GetCount();
  EXPECT_EQ(29, CaughtFrom([&] { BadSecretKeyDialog("text", &manager, 77, nullptr, &prompter); }).GetCode());
  EXPECT_EQ(windowsBefore, wxTopLevelWindows.GetCount());

  int reports = 0;
  WindowPtr<BadSecretKeyDialog> dialog(new BadSecretKeyDialog(
      "The secret key of AKIAFIXTURE was refused.", &manager, 1, nullptr, &prompter,
      [&](int, const ZVException&, const char*) { ++reports; }));
  dialog->Show();
  dialog->GetKeyField()->ChangeValue("typed");
  manager.FailMethod("CheckAmazonS3Credentials", 109);
  ClickButton(dialog.get(), 10080);
  EXPECT_EQ(1, reports);
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_EQ("typed", dialog->GetKeyField()->GetValue());
  manager.ClearFailures();
  ClickButton(dialog.get(), 10080);  // the fake accepts any key
  EXPECT_EQ(kRepairOk, dialog->GetReturnCode());
  ClickButton(dialog.get(), kRepairRestartSetup);
  EXPECT_EQ(kRepairRestartSetup, dialog->GetReturnCode());
}

TEST(RepairWindows, BucketNotFoundListsFreeDisksAndNeedsASelectionToApply) {
  ZORVIK_REQUIRE_WX_APP();
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  ScriptedPrompter prompter;
  auto list = std::make_unique<FoundBucketInfoList>();
  for (const char* name : {"fixture-disk", "free"}) {
    auto* info = new FoundBucketInfo();
    info->fileName = name;
    info->displayName = name;
    list->Append(info);
  }
  manager.QueueBucketList(std::move(list));
  WindowPtr<DesktopBucketNotFoundDialog> dialog(
      new DesktopBucketNotFoundDialog(nullptr, "fixture-disk", &manager, &prompter));
  dialog->Init();
  ASSERT_NE(nullptr, dialog->GetListBox());
  ASSERT_EQ(1u, dialog->GetListBox()->GetCount());
  EXPECT_EQ("free (Zorvik 2.0)", dialog->GetListBox()->GetString(0));
  dialog->Show();
  // The toolkit may select the first line on showing; start with none.
  dialog->GetListBox()->SetSelection(wxNOT_FOUND);
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  ClickButton(dialog.get(), kRepairApplyToDisk);
  EXPECT_TRUE(dialog->IsShown());
  ASSERT_EQ(1u, prompter.asked.size());
  dialog->GetListBox()->SetSelection(0);
  ClickButton(dialog.get(), kRepairApplyToDisk);
  EXPECT_EQ(kRepairApplyToDisk, dialog->GetReturnCode());
  ASSERT_NE(nullptr, dialog->GetSelectedDisk());
  EXPECT_STREQ("free", dialog->GetSelectedDisk()->fileName.c_str());

  // No configuration for the named disk: 5006 at once, nothing shown.
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  WindowPtr<BucketNotFoundDialog> missing(new BucketNotFoundDialog(nullptr, "gone", &manager, &prompter));
  missing->Init();
  EXPECT_EQ(kRepairExitNow, missing->ShowModal());
  EXPECT_FALSE(missing->IsShown());
  EXPECT_EQ("Unexpected Error", prompter.asked.back().caption);
}
