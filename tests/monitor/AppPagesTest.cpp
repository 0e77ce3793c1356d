// The welcome, application settings and account pages in the configuration
// dialog on the fake service: what the application page shows and stores,
// "Remove Configuration" erasing before the dialog ends, the storage
// accounts sent at once (added last, removed with their disks), the
// account list's refusals and order, a failed send, and the welcome links.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/hyperlink.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/configure/AccountPanel.h"
#include "monitor/configure/AmazonAccountsListCtrl.h"
#include "monitor/configure/AmazonAccountsMiniPanel.h"
#include "monitor/configure/AppOptionsPanel.h"
#include "monitor/configure/WelcomePanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/AddModifyAmazonAccountDialog.h"
#include "monitor/model/ConfigPageTable.h"
#include "net/ZVWebServices.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/RecordingUrlOpener.h"
#include "tests/support/monitor/ScriptedDialogs.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// The fixture's service with a second account and a second disk on the
// first account.
GlobalConfig* AppPagesServiceConfiguration() {
  GlobalConfig* config = FakeManager::MakeServiceConfiguration();
  config->amazonAccounts.Append(ConfigAmazonAccount::Create("second", "AKIASECOND", ""));
  auto* disk = new BucketConfig();
  disk->bucketName.SetValue("fixture-disk-two");
  disk->accessKey.SetValue("AKIAFIXTURE");
  disk->bucketID.SetValue(2);
  config->buckets.Append(disk);
  config->cacheDirectory.SetValue("/var/cache/zorvik/");
  config->computerName.SetValue("host-a");
  return config;
}

std::vector<std::string> AccessKeysOf(const GlobalConfig& config) {
  std::vector<std::string> keys;
  for (ConfigAmazonAccount* a = config.amazonAccounts.GetHead(); a != nullptr; a = config.amazonAccounts.Next(a)) {
    keys.push_back(Str(a->accessKey.GetValue()));
  }
  return keys;
}

class AppPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WxTestApp::Start()) << "no display: run under xvfb-run -a";
    manager.SetPlatform(2);
    services.time = &timers;
    dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
    ConfigureActionSeams actions;
    actions.prompter = &prompter;
    actions.clearConfig = [this] {
      ++erased;
      if (eraseFails) ZV_THROW(xServiceTransport, "%s", "gone");
    };
    actions.reporter = [this](int, const ZVException&, const char* text) { reported.push_back(text); };
    dialog->SetActionSeams(std::move(actions));
    seams.prompter = &prompter;
    seams.urlOpener = &opener;
    seams.reporter = [this](int, const ZVException&, const char* text) { reported.push_back(text); };
    AddAppPageCreators(*dialog, seams);
    dialog->Init(&manager);
    config = dialog->GetWorkingCopy();
    config->ClearModified();
  }
  void TearDown() override {
    delete dialog;
    PumpPending();
  }
  AccountPanel* ShowAccountPage() {
    dialog->SelectPanel(pkAccount, 0);
    return dynamic_cast<AccountPanel*>(dialog->GetCurrentPanel());
  }
  static void SelectRows(wxListView* list, std::vector<long> rows) {
    for (long row = 0; row < list->GetItemCount(); ++row) list->Select(row, false);
    for (long row : rows) list->Select(row);
    PumpPending();
  }
  // The configuration the service holds now (the last one it was sent).
  std::unique_ptr<GlobalConfig> ServiceConfiguration() {
    return std::unique_ptr<GlobalConfig>(manager.GetActiveConfiguration());
  }

  FakeManager manager{AppPagesServiceConfiguration()};
  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  ZVMConfigureDialog* dialog = nullptr;
  GlobalConfig* config = nullptr;
  ScriptedPrompter prompter;
  RecordingOpener opener;
  AppPageSeams seams;
  std::vector<std::string> reported;
  int erased = 0;
  bool eraseFails = false;
};

TEST_F(AppPagesTest, ApplicationPageShowsAndStoresItsSettings) {
  config->logDuration.SetValue(90);
  config->enableUpdateInstall.SetValue(true);
  config->ClearModified();
  dialog->SelectPanel(pkAppOptions, 0);
  auto* page = dynamic_cast<AppOptionsPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(nullptr, page->GetUpdateInstallBox()) << "a service of this system installs no updates";
  EXPECT_EQ("30 days", page->GetLogDurationChoice()->GetValue());
  EXPECT_EQ("host-a", page->GetComputerNameField()->GetValue());
  EXPECT_EQ("/var/cache/zorvik/", page->GetCacheField()->GetValue());

  // Unchanged: 90 becomes 30, and the stored cache folder is kept.
  ASSERT_TRUE(page->TransferDataFromWindow());
  EXPECT_EQ(30, config->logDuration.GetValue());
  EXPECT_TRUE(config->logDuration.IsModified());
  EXPECT_FALSE(config->cacheDirectory.IsModified());
  EXPECT_TRUE(config->enableUpdateInstall.GetValue());

  // A relative cache folder keeps the page and stores nothing of it.
  page->GetComputerNameField()->ChangeValue("host-b");
  page->GetCacheField()->ChangeValue("cache");
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  EXPECT_FALSE(page->TransferDataFromWindow());
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Invalid Cache Directory", prompter.asked[0].caption);
  EXPECT_EQ("The cache directory must be a full path.", prompter.asked[0].text);
  EXPECT_EQ("host-a", Str(config->computerName.GetValue()));

  // A new folder is made on the service's machine.
  page->GetCacheField()->ChangeValue("/srv/new-cache");
  page->GetLogDurationChoice()->SetSelection(1);
  ASSERT_TRUE(page->TransferDataFromWindow());
  EXPECT_EQ("/srv/new-cache/", Str(config->cacheDirectory.GetValue()));
  EXPECT_EQ("/srv/new-cache/", manager.CallsOf("CreateLocalDirectory").back().arguments[0]);
  EXPECT_EQ(7, config->logDuration.GetValue());
  EXPECT_EQ("host-b", Str(config->computerName.GetValue()));
}

TEST_F(AppPagesTest, WindowsServiceOffersTheInstallBox) {
  manager.SetPlatform(0);
  dialog->SelectPanel(pkAppOptions, 0);
  auto* page = dynamic_cast<AppOptionsPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(nullptr, page);
  ASSERT_NE(nullptr, page->GetUpdateInstallBox());
  page->GetUpdateInstallBox()->SetValue(true);
  page->GetCacheField()->ChangeValue("C:\\cache");
  ASSERT_TRUE(page->TransferDataFromWindow());
  EXPECT_TRUE(config->enableUpdateInstall.GetValue());
  EXPECT_EQ("C:\\cache\\", Str(config->cacheDirectory.GetValue()));
}

TEST_F(AppPagesTest, RemoveConfigurationErasesBeforeTheDialogEnds) {
  dialog->SelectPanel(pkAppOptions, 0);
  prompter.messageAnswers.push_back(PromptAnswer::Cancel);
  ClickButton(dialog->GetCurrentPanel(), AppOptionsPanel::kRemoveConfigurationId);
  EXPECT_EQ(0, erased) << "Cancel leaves everything";
  EXPECT_EQ(0, dialog->GetReturnCode());

  AccountPanel* account = ShowAccountPage();
  ASSERT_NE(nullptr, account);
  eraseFails = true;
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  ClickButton(account, AppOptionsPanel::kRemoveConfigurationId);
  EXPECT_EQ(1, erased);
  EXPECT_EQ((std::vector<std::string>{"Unable to erase configuration"}), reported);
  EXPECT_EQ(kConfigureResultRestartSetup, dialog->GetReturnCode()) << "a failed erase still restarts the setup";
}

TEST_F(AppPagesTest, AccountsAreAddedLastAndRemovedWithTheirDisks) {
  AccountPanel* page = ShowAccountPage();
  ASSERT_NE(nullptr, page);
  AmazonAccountsMiniPanel* accounts = page->GetAccounts();
  AmazonAccountsListCtrl* list = accounts->GetList();
  ASSERT_EQ(2, list->GetItemCount());
  EXPECT_EQ("fixture", list->OnGetItemText(0, 0));
  EXPECT_EQ("AKIASECOND", list->OnGetItemText(1, 1));
  EXPECT_EQ("", list->OnGetItemText(2, 0));
  EXPECT_FALSE(accounts->GetChangeButton()->IsEnabled());
  EXPECT_FALSE(accounts->GetRemoveButton()->IsEnabled());

  // A header click keeps the configuration's order.
  wxListEvent header(wxEVT_LIST_COL_CLICK, list->GetId());
  header.SetEventObject(list);
  header.m_col = 0;
  list->GetEventHandler()->ProcessEvent(header);
  EXPECT_EQ("fixture", list->OnGetItemText(0, 0));

  ScriptedDialogs dialogs;
  dialogs.steps.push_back([](wxDialog* shown) {
    auto* add = dynamic_cast<AddModifyAmazonAccountDialog*>(shown);
    if (add == nullptr) return static_cast<int>(wxID_CANCEL);
    add->TransferDataToWindow();
    add->GetNicknameField()->ChangeValue("third");
    add->GetAccessKeyField()->ChangeValue("AKIATHIRD");
    add->GetSecretKeyField()->ChangeValue("secret-three");
    return add->TransferDataFromWindow() ? static_cast<int>(wxID_OK) : static_cast<int>(wxID_CANCEL);
  });
  ClickButton(accounts, AmazonAccountsMiniPanel::kAddId);
  ASSERT_EQ(1u, manager.CallsOf("Reconfigure").size());
  EXPECT_EQ((std::vector<std::string>{"AKIAFIXTURE", "AKIASECOND", "AKIATHIRD"}),
            AccessKeysOf(*ServiceConfiguration()));
  ASSERT_EQ(1u, manager.CallsOf("SaveConfig").size());
  EXPECT_EQ("2", manager.CallsOf("SaveConfig")[0].arguments[0]);
  EXPECT_TRUE(dialog->IsWaitingForRefresh());

  // The service's answer rebuilds the dialog on the account page.
  dialog->RefreshConfiguration(nullptr);
  page = dynamic_cast<AccountPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(nullptr, page);
  accounts = page->GetAccounts();
  list = accounts->GetList();
  ASSERT_EQ(3, list->GetItemCount());
  EXPECT_EQ("third", list->OnGetItemText(2, 0));

  // The first account is used by both disks: one question, one send.
  SelectRows(list, {0});
  EXPECT_TRUE(accounts->GetRemoveButton()->IsEnabled());
  prompter.messageAnswers.push_back(PromptAnswer::Yes);
  ClickButton(accounts, AmazonAccountsMiniPanel::kRemoveId);
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Remove Account", prompter.asked[0].caption);
  EXPECT_EQ(
      "Removing this account will also remove 2 online disk configurations and any backup job configurations for "
      "each disk. Are you sure you want to remove this account?",
      prompter.asked[0].text);
  ASSERT_EQ(2u, manager.CallsOf("Reconfigure").size());
  std::unique_ptr<GlobalConfig> sent = ServiceConfiguration();
  EXPECT_EQ((std::vector<std::string>{"AKIASECOND", "AKIATHIRD"}), AccessKeysOf(*sent));
  EXPECT_EQ(0, sent->buckets.GetCount());
}

TEST_F(AppPagesTest, AccountButtonsRefuseWhatTheyCannotDo) {
  AmazonAccountsMiniPanel* accounts = ShowAccountPage()->GetAccounts();
  AmazonAccountsListCtrl* list = accounts->GetList();
  ScriptedDialogs dialogs;  // no step: any dialog opened fails the test

  SelectRows(list, {0, 1});
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  ClickButton(accounts, AmazonAccountsMiniPanel::kChangeId);
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Change S3 Account", prompter.asked[0].caption);
  EXPECT_EQ("You can only change one account at a time.", prompter.asked[0].text);

  // No on "these accounts" leaves both lists.
  prompter.messageAnswers.push_back(PromptAnswer::No);
  ClickButton(accounts, AmazonAccountsMiniPanel::kRemoveId);
  ASSERT_EQ(2u, prompter.asked.size());
  EXPECT_NE(std::string::npos, prompter.asked[1].text.find("these accounts"));
  EXPECT_EQ(2, config->amazonAccounts.GetCount());
  EXPECT_EQ(2, config->buckets.GetCount());
  EXPECT_TRUE(manager.CallsOf("Reconfigure").empty());
  EXPECT_TRUE(dialogs.titles.empty());
}

TEST_F(AppPagesTest, FailedSendOfAnAccountChangeIsNotTakenForDone) {
  AmazonAccountsMiniPanel* accounts = ShowAccountPage()->GetAccounts();
  SelectRows(accounts->GetList(), {1});
  manager.FailMethod("Reconfigure", 1);
  prompter.messageAnswers.push_back(PromptAnswer::Yes);
  ClickButton(accounts, AmazonAccountsMiniPanel::kRemoveId);
  EXPECT_EQ((std::vector<std::string>{"Error applying new configuration settings"}), reported);
  EXPECT_FALSE(dialog->IsWaitingForRefresh());

  manager.FailMethod("Reconfigure", 109);
  prompter.messageAnswers.push_back(PromptAnswer::Yes);
  SelectRows(accounts->GetList(), {0});
  ClickButton(accounts, AmazonAccountsMiniPanel::kRemoveId);
  EXPECT_EQ(1u, reported.size()) << "a lost service shows nothing";
  EXPECT_EQ(kConfigureResultServiceLost, dialog->GetReturnCode());
}

TEST_F(AppPagesTest, WelcomeLinksOpenHttpsPagesAndStayBlue) {
  dialog->SelectPanel(pkWelcome, 0);
  auto* page = dynamic_cast<WelcomePanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(nullptr, page) << "the dialog opens on the welcome page";
  ASSERT_EQ(4u, page->GetLinks().size());
  for (wxGenericHyperlinkCtrl* link : page->GetLinks()) {
    for (int click = 0; click < 2; ++click) {
      wxHyperlinkEvent clicked(link, link->GetId(), link->GetURL());
      link->GetEventHandler()->ProcessEvent(clicked);
    }
    EXPECT_TRUE(link->GetVisited());
    EXPECT_EQ(wxBLUE->GetRGB(), link->GetVisitedColour().GetRGB());
  }
  const std::string accounts = "https://" + Str(ZVWebServices::GetAccountServiceHost()) + "/redir.ashx?urlindex=";
  const std::string support = "https://" + Str(ZVWebServices::GetSupportSiteHost()) + "/";
  const std::vector<std::string> expected = {accounts + "serverwalkthrough", accounts + "serverwalkthrough",
                                             accounts + "servermanual",      accounts + "servermanual",
                                             support,                        support,
                                             accounts + "invite",            accounts + "invite"};
  EXPECT_EQ(expected, opener.opened);
}

}  // namespace
