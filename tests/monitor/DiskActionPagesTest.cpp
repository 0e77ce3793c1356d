// The pages that act on a whole online disk, on the fake service: the disk's
// own page (its groups by layout, disconnect, delete after the typed word,
// the upgrade dialog), the page of a disk found in an account (connect with
// its password, delete) and the page of another computer's vault (take
// over, delete).
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/configure/BucketPanel.h"
#include "monitor/configure/DisconnectedBucketPanel.h"
#include "monitor/configure/DisconnectedVaultPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BucketPasswordPanel.h"
#include "monitor/dialogs/BucketUpgradeDialog.h"
#include "onlinedisk/types/FoundBucketInfo.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/ScriptedDialogs.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// The fake service whose password checks answer from a queue (then true).
class DiskActionsManager : public FakeManager {
 public:
  DiskActionsManager() : FakeManager(FakeManager::MakeServiceConfiguration()) {}
  bool CheckBucketPassword(BucketConfig* bucket, const char* password) override {
    FakeManager::CheckBucketPassword(bucket, password);
    if (checkAnswers.empty()) return true;
    const bool answer = checkAnswers.front();
    checkAnswers.pop_front();
    return answer;
  }
  std::deque<bool> checkAnswers;
};

void DiskActionsClick(wxWindow* page, wxWindowID id) {
  wxWindow* button = page->FindWindow(id);
  ASSERT_NE(button, nullptr) << id;
  wxCommandEvent clicked(wxEVT_BUTTON, id);
  clicked.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(clicked);
}

// Whether a child of page shows text as its label.
bool DiskActionsShowsText(wxWindow* page, const wxString& text) {
  for (wxWindow* child : page->GetChildren()) {
    if (child->GetLabel() == text || DiskActionsShowsText(child, text)) return true;
  }
  return false;
}

class DiskActionPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WxTestApp::Start()) << "no display: run under xvfb-run -a";
    services.time = &timers;
    manager.QueueOnlineAnswer(false);  // no lister: the tests make their pages
    dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
    dialog->Init(&manager);
    seams.prompter = &prompter;
    seams.reporter = [this](int, const ZVException&, const char* text) { shown.push_back(text); };
    ConfigureActionSeams actionSeams;
    actionSeams.prompter = &prompter;
    actionSeams.reporter = seams.reporter;
    actionSeams.askLegacyKeys = [] { return std::optional<CStr>(); };
    dialog->SetActionSeams(actionSeams);
    disk = dialog->GetWorkingCopy()->buckets.GetHead();
    ASSERT_NE(disk, nullptr);
    dialog->GetWorkingCopy()->ClearModified();
    dialog->Show();
  }
  void TearDown() override {
    delete dialog;
    PumpPending();
  }
  template <class Page, class... Extra>
  Page* Make(BucketConfig* about, Extra&&... extra) {
    auto* page = new Page(dialog->GetPageArea(), dialog, dialog->GetWorkingCopy(), about,
                          std::forward<Extra>(extra)...);
    page->CreateControls();
    page->TransferDataToWindow();
    return page;
  }
  // The service calls that change something, made since mark (a count of
  // calls).
  std::vector<std::string> ChangesSince(size_t mark) const {
    const std::vector<FakeManager::Call> calls = manager.Calls();
    std::vector<std::string> methods;
    for (size_t i = mark; i < calls.size(); ++i) {
      const std::string& method = calls[i].method;
      if (method.rfind("Get", 0) != 0 && method != "IsOnline") methods.push_back(method);
    }
    return methods;
  }
  size_t Mark() const { return manager.Calls().size(); }

  DiskActionsManager manager;
  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  ZVMConfigureDialog* dialog = nullptr;
  BucketConfig* disk = nullptr;
  ScriptedPrompter prompter;
  DiskPageSeams seams;
  std::vector<std::string> shown;
};

}  // namespace

TEST_F(DiskActionPagesTest, DiskPageShowsTheUpgradeGroupOnlyForA10Disk) {
  const struct {
    int32_t type;
    int32_t accountType;
    bool upgrade;
  } cases[] = {{btCompat, atAmazonPersonal, false},
               {btLegacy, atAmazonPersonal, true},
               {btAdv, atAmazonPersonal, false},
               {btAdvCF, atCloudFiles, false}};
  for (const auto& c : cases) {
    disk->bucketName.SetValue(GetBucketNameForType("photos", "AKIAFIXTURE", c.type, false));
    disk->accountType.SetValue(static_cast<BucketAccountType>(c.accountType));
    auto* page = Make<BucketPanel>(disk, seams);
    EXPECT_TRUE(DiskActionsShowsText(page, "photos Online Disk")) << c.type;
    EXPECT_EQ(page->GetContentSizer()->IsShown(page->GetUpgradeGroup()), c.upgrade) << c.type;
    EXPECT_TRUE(page->GetContentSizer()->IsShown(page->GetDisconnectGroup())) << c.type;
    EXPECT_EQ(page->FindWindow(BucketPanel::kDeleteId)->GetLabel(), "Delete this online disk and files");
    page->Destroy();
  }
  // Without its disk the page is not made.
  try {
    BucketPanel missing(dialog->GetPageArea(), dialog, dialog->GetWorkingCopy(), nullptr, seams);
    ADD_FAILURE() << "made without a disk";
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xAssertFailed);
  }
}

TEST_F(DiskActionPagesTest, DiskPageDeletesTheFilesOnlyAfterTheDiskWasRemoved) {
  disk->accountType.SetValue(atAmazonPersonal);
  dialog->GetWorkingCopy()->ClearModified();
  auto* page = Make<BucketPanel>(disk, seams);
  size_t mark = Mark();

  // A wrong word: refused, the text stays; Cancel at the last question.
  page->GetConfirmationField()->ChangeValue("confirm");
  prompter.messageAnswers = {PromptAnswer::Ok};
  DiskActionsClick(page, BucketPanel::kDeleteId);
  EXPECT_EQ(prompter.asked.back().caption, "Confirmation needed");
  EXPECT_EQ(page->GetConfirmationField()->GetValue(), "confirm");
  page->GetConfirmationField()->ChangeValue("CONFIRM");
  prompter.messageAnswers = {PromptAnswer::Cancel};
  DiskActionsClick(page, BucketPanel::kDeleteId);
  EXPECT_TRUE(ChangesSince(mark).empty());

  // The removal fails: the files stay, one box says why.
  manager.FailMethod("RemoveBucket", 134);
  prompter.messageAnswers = {PromptAnswer::Ok};
  DiskActionsClick(page, BucketPanel::kDeleteId);
  EXPECT_EQ(ChangesSince(mark), (std::vector<std::string>{"SaveConfig", "RemoveBucket"}));
  EXPECT_EQ(shown, (std::vector<std::string>{"Error removing the online disk"}));
  manager.ClearFailures();

  // Removed, then deleted by storage name and key; OK waits for the refresh.
  mark = Mark();
  prompter.messageAnswers = {PromptAnswer::Ok};
  DiskActionsClick(page, BucketPanel::kDeleteId);
  EXPECT_EQ(ChangesSince(mark), (std::vector<std::string>{"SaveConfig", "RemoveBucket", "DeleteBucket"}));
  EXPECT_EQ(manager.CallsOf("DeleteBucket").back().arguments,
            (std::vector<std::string>{"0", "fixture-disk", "AKIAFIXTURE"}));
  EXPECT_TRUE(dialog->IsWaitingForRefresh());

  // The deletion fails after the removal: said, not only traced.
  manager.FailMethod("DeleteBucket", 48);
  prompter.messageAnswers = {PromptAnswer::Ok};
  DiskActionsClick(page, BucketPanel::kDeleteId);
  EXPECT_EQ(shown.back(), "Unable to delete the online disk");
  EXPECT_EQ(shown.size(), 2u);

  // Disconnect asks first.
  mark = Mark();
  prompter.messageAnswers = {PromptAnswer::Cancel, PromptAnswer::Ok};
  DiskActionsClick(page, BucketPanel::kDisconnectId);
  EXPECT_EQ(prompter.asked.back().caption, "Confirmation Needed");
  EXPECT_TRUE(ChangesSince(mark).empty());
  DiskActionsClick(page, BucketPanel::kDisconnectId);
  EXPECT_EQ(ChangesSince(mark), (std::vector<std::string>{"SaveConfig", "RemoveBucket"}));
}

TEST_F(DiskActionPagesTest, UpgradeDialogChecksItsEntriesAndTheDiskPageStartsTheUpgrade) {
  disk->bucketName.SetValue(GetBucketNameForType("photos", "AKIAFIXTURE", btLegacy, false));
  disk->accountType.SetValue(atAmazonPersonal);
  auto* page = Make<BucketPanel>(disk, seams);
  ScriptedDialogs dialogs;
  dialogs.steps.push_back([](wxDialog*) { return wxID_CANCEL; });
  dialogs.steps.push_back([this](wxDialog* shownDialog) -> int {
    auto* upgrade = dynamic_cast<BucketUpgradeDialog*>(shownDialog);
    EXPECT_NE(upgrade, nullptr);
    if (upgrade == nullptr) return wxID_CANCEL;
    EXPECT_EQ(upgrade->GetNameField()->GetValue(), "photos");
    EXPECT_FALSE(upgrade->GetSecurityPanel()->IsEnabled());
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    // High without a password is refused; the name may not be empty.
    upgrade->GetHighButton()->SetValue(true);
    wxCommandEvent chosen(wxEVT_RADIOBUTTON, BucketUpgradeDialog::kHighId);
    upgrade->OnSecurityChoice(chosen);
    EXPECT_TRUE(upgrade->GetSecurityPanel()->IsEnabled());
    prompter.messageAnswers = {PromptAnswer::Ok, PromptAnswer::Ok};
    upgrade->OnOK(ok);
    EXPECT_EQ(prompter.asked.back().caption, "No online password entered");
    upgrade->GetNameField()->ChangeValue("");
    upgrade->OnOK(ok);
    EXPECT_EQ(prompter.asked.back().caption, "No online disk name entered");
    upgrade->GetNameField()->ChangeValue("newphotos");
    upgrade->GetPasswordPanel()->GetPasswordField()->ChangeValue("secret");
    upgrade->GetPasswordPanel()->GetConfirmationField()->ChangeValue("secret");
    upgrade->GetEncryptNamesBox()->SetValue(true);
    upgrade->OnOK(ok);
    return upgrade->GetReturnCode();
  });
  DiskActionsClick(page, BucketPanel::kUpgradeId);
  EXPECT_TRUE(manager.CallsOf("UpgradeBucket").empty()) << "cancelled";
  DiskActionsClick(page, BucketPanel::kUpgradeId);
  EXPECT_EQ(dialogs.titles, (std::vector<std::string>{"Upgrade Online Disk", "Upgrade Online Disk"}));
  const std::vector<FakeManager::Call> upgrades = manager.CallsOf("UpgradeBucket");
  ASSERT_EQ(upgrades.size(), 1u);
  const std::string name = Str(GetBucketNameForType("newphotos", "AKIAFIXTURE", btAdv, false));
  EXPECT_EQ(upgrades[0].arguments, (std::vector<std::string>{"1", name, "true", "(secret)", "true", "false"}));
  EXPECT_EQ(dialog->GetReturnCode(), wxID_OK) << "a started upgrade closes the dialog";
}

TEST_F(DiskActionPagesTest, FoundDiskConnectsWithItsPasswordOrIsDeleted) {
  FoundBucketInfo info;
  info.fileName = GetBucketNameForType("photos", "AKIAFIXTURE", btAdv, true);
  info.displayName = "photos";
  info.accessKey = "AKIAFIXTURE";
  std::unique_ptr<BucketConfig> found(BucketConfig::CreateFromFoundBucketInfo(info, dialog->GetWorkingCopy()));
  auto* page = Make<DisconnectedBucketPanel>(found.get(), seams);
  EXPECT_TRUE(DiskActionsShowsText(page, "photos Online Disk (Disconnected)"));
  EXPECT_EQ(page->FindWindow(DisconnectedBucketPanel::kConnectId)->GetLabel(), "Connect Online Disk");

  // Cancel at the prompt adds nothing.
  manager.checkAnswers = {false};
  prompter.textAnswers = {std::nullopt};
  size_t mark = Mark();
  DiskActionsClick(page, DisconnectedBucketPanel::kConnectId);
  EXPECT_EQ(ChangesSince(mark), (std::vector<std::string>{"CheckBucketPassword"}));

  // Wrong twice, then right: the service gets a copy with the last password.
  manager.checkAnswers = {false, false, true};
  prompter.textAnswers = {std::string("wrong"), std::string("right")};
  prompter.asked.clear();
  mark = Mark();
  DiskActionsClick(page, DisconnectedBucketPanel::kConnectId);
  ASSERT_EQ(prompter.asked.size(), 2u);
  EXPECT_EQ(prompter.asked[0].text, "This online disk is encrypted.  Please enter its password.");
  EXPECT_EQ(prompter.asked[1].text, "The password is incorrect.  Please try again.");
  EXPECT_EQ(ChangesSince(mark), (std::vector<std::string>{"CheckBucketPassword", "CheckBucketPassword",
                                                          "CheckBucketPassword", "SaveConfig", "AddBucket"}));
  EXPECT_EQ(Str(found->encryptionKey.GetValue()), "right");
  EXPECT_TRUE(dialog->IsWaitingForRefresh());

  // A failed check: said once, no further prompt.
  manager.FailMethod("CheckBucketPassword", 48);
  prompter.asked.clear();
  DiskActionsClick(page, DisconnectedBucketPanel::kConnectId);
  EXPECT_TRUE(prompter.asked.empty());
  EXPECT_EQ(shown, (std::vector<std::string>{"Unable to connect to the online disk."}));

  // A failed deletion is said; the dialog is rebuilt all the same.
  manager.FailMethod("DeleteBucket", 48);
  page->GetConfirmationField()->ChangeValue("CONFIRM");
  prompter.messageAnswers = {PromptAnswer::Ok};
  mark = Mark();
  DiskActionsClick(page, DisconnectedBucketPanel::kDeleteId);
  EXPECT_EQ(shown.back(), "Unable to delete the online disk");
  const std::vector<FakeManager::Call> calls = manager.Calls();
  ASSERT_GT(calls.size(), mark + 1);
  EXPECT_EQ(calls[mark].method, "DeleteBucket");
  EXPECT_EQ(calls[mark].arguments, (std::vector<std::string>{"0", Str(info.fileName), "AKIAFIXTURE"}));
  EXPECT_EQ(calls.back().method, "GetActiveConfiguration") << "refreshed";
}

TEST_F(DiskActionPagesTest, AnotherComputersVaultIsTakenOverOrDeleted) {
  disk->blockBackupGUID.SetValue(CStr("MINE"));
  dialog->GetWorkingCopy()->ClearModified();
  const BackupVaultInfo vault(CStr("THEIRS"), CStr("CONFIG"), CStr("MACHINE"), CStr("oldserver"), 1700000000);
  auto* page = Make<DisconnectedVaultPanel>(disk, vault, seams);
  EXPECT_TRUE(DiskActionsShowsText(page, "Backup Vault for oldserver"));

  // Same vault: nothing to send, the service still saves.
  const BackupVaultInfo mine(CStr("MINE"), CStr("CONFIG"), CStr("MACHINE"), CStr("here"), 1700000000);
  auto* own = Make<DisconnectedVaultPanel>(disk, mine, seams);
  size_t mark = Mark();
  DiskActionsClick(own, DisconnectedVaultPanel::kTakeOverId);
  EXPECT_EQ(ChangesSince(mark), (std::vector<std::string>{"SaveConfig"}));

  // Taken over: the disk names the vault and the copy is sent.
  mark = Mark();
  DiskActionsClick(page, DisconnectedVaultPanel::kTakeOverId);
  EXPECT_EQ(ChangesSince(mark), (std::vector<std::string>{"Reconfigure", "SaveConfig"}));
  std::unique_ptr<GlobalConfig> service(manager.GetActiveConfiguration());
  EXPECT_EQ(Str(service->buckets.GetHead()->blockBackupGUID.GetValue()), "THEIRS");

  // A failed deletion is said and the dialog rebuilt.
  manager.FailMethod("DeleteBackupVault", 48);
  page->GetConfirmationField()->ChangeValue("CONFIRM");
  prompter.messageAnswers = {PromptAnswer::Ok};
  mark = Mark();
  DiskActionsClick(page, DisconnectedVaultPanel::kDeleteId);
  EXPECT_EQ(shown, (std::vector<std::string>{"Unable to delete the Backup Vault"}));
  EXPECT_EQ(manager.Calls().back().method, "GetActiveConfiguration") << "refreshed";

  // The service is gone: the dialog ends as cancelled without a message.
  disk = dialog->GetWorkingCopy()->buckets.GetHead();
  auto* again = Make<DisconnectedVaultPanel>(disk, vault, seams);
  disk->blockBackupGUID.SetValue(CStr("OTHER"));
  manager.FailMethod("Reconfigure", 109);
  DiskActionsClick(again, DisconnectedVaultPanel::kTakeOverId);
  EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
  EXPECT_EQ(shown.size(), 1u);
}
