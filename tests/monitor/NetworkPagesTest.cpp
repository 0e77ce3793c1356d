// The network and bandwidth pages in the configuration dialog on the fake
// service (the Service Net test and the proxy check off the GUI thread, the
// write-only proxy password, the bandwidth controls' enabled states), the
// proxy dialog of the gateway login and the start-up error dialog's close
// box.
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/configure/BandwidthLimitingPanel.h"
#include "monitor/configure/NetworkSettingsPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/StartupExceptionDialog.h"
#include "monitor/dialogs/ZVMProxyDialog.h"
#include "monitor/model/ConfigPageTable.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

void NetworkPagesClick(wxWindow* control, wxEventType type) {
  wxCommandEvent clicked(type, control->GetId());
  clicked.SetEventObject(control);
  clicked.SetInt(1);
  control->GetEventHandler()->ProcessEvent(clicked);
}

// Holds calls of the fake service until released (bounded waits only).
class NetworkPagesGate {
 public:
  void Hold(const char* method) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (method != held_) return;
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
  }
  bool Entered() {
    std::lock_guard<std::mutex> lock(mutex_);
    return entered_;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::string held_;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

class NetworkPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WxTestApp::Start()) << "no display: run under xvfb-run -a";
    services.time = &timers;
    dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
    dialog->Init(&manager);
    seams.prompter = &prompter;
    config = dialog->GetWorkingCopy();
    config->ClearModified();
  }
  void TearDown() override {
    gate.Release();
    delete dialog;
    PumpPending();
  }
  NetworkSettingsPanel* MakeNetworkPage() {
    auto* page = new NetworkSettingsPanel(dialog->GetPageArea(), dialog, config, seams);
    page->CreateControls();
    page->TransferDataToWindow();
    return page;
  }
  size_t ServiceNetCalls() const { return manager.CallsOf("TestServiceNetConnection").size(); }

  FakeManager manager{FakeManager::MakeServiceConfiguration()};
  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  ZVMConfigureDialog* dialog = nullptr;
  GlobalConfig* config = nullptr;
  ScriptedPrompter prompter;
  NetworkPageSeams seams;
  NetworkPagesGate gate;
};

}  // namespace

TEST_F(NetworkPagesTest, ServiceNetIsTestedOnlyWhenTickedAndStaysOnOnlyWhenItWorks) {
  config->useServiceNet.SetValue(true);
  dialog->SelectPanel(pkNetworkSettings, 0);
  auto* shown = dynamic_cast<NetworkSettingsPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(shown, nullptr) << "the dialog makes the page";
  EXPECT_TRUE(shown->GetServiceNetBox()->GetValue());
  EXPECT_EQ(0u, ServiceNetCalls()) << "opening tests nothing";

  NetworkSettingsPanel* page = MakeNetworkPage();
  page->GetServiceNetBox()->SetValue(false);
  NetworkPagesClick(page->GetServiceNetBox(), wxEVT_CHECKBOX);
  EXPECT_EQ(nullptr, page->GetCheckWindow());
  EXPECT_EQ(0u, ServiceNetCalls()) << "unticking tests nothing";

  // Works: the box stays ticked, nothing is said.
  page->GetServiceNetBox()->SetValue(true);
  NetworkPagesClick(page->GetServiceNetBox(), wxEVT_CHECKBOX);
  ASSERT_TRUE(PumpUntil([&] { return page->GetCheckWindow() == nullptr; }));
  EXPECT_EQ(1u, ServiceNetCalls());
  EXPECT_TRUE(page->GetServiceNetBox()->GetValue());
  EXPECT_TRUE(prompter.asked.empty());

  // Fails: the message, then the box unticked.
  manager.SetServiceNetAnswer(false);
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  NetworkPagesClick(page->GetServiceNetBox(), wxEVT_CHECKBOX);
  EXPECT_EQ("Checking Service Net Connection", page->GetCheckWindow()->GetTitle());
  ASSERT_TRUE(PumpUntil([&] { return page->GetCheckWindow() == nullptr; }));
  EXPECT_EQ(2u, ServiceNetCalls());
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Service Net Connection Test Failed", prompter.asked[0].caption);
  EXPECT_EQ(PromptIcon::Error, prompter.icons[0]);
  EXPECT_FALSE(page->GetServiceNetBox()->GetValue());
}

TEST_F(NetworkPagesTest, CancelEndsTheWaitAndDropsTheLateAnswer) {
  NetworkSettingsPanel* page = MakeNetworkPage();
  manager.SetServiceNetAnswer(false);
  gate.held_ = "TestServiceNetConnection";
  manager.SetOnCall([this](const char* method) { gate.Hold(method); });
  page->GetServiceNetBox()->SetValue(true);
  NetworkPagesClick(page->GetServiceNetBox(), wxEVT_CHECKBOX);
  ASSERT_TRUE(PumpUntil([&] { return gate.Entered(); }));
  ASSERT_NE(nullptr, page->GetCheckWindow());

  ClickButton(page->GetCheckWindow(), wxID_CANCEL);
  EXPECT_EQ(nullptr, page->GetCheckWindow());
  EXPECT_FALSE(page->GetServiceNetBox()->GetValue()) << "an unfinished test leaves the option off";

  // The late "failed" never reaches the window.
  gate.Release();
  manager.SetOnCall(nullptr);
  page->GetLargeWindowsBox()->SetValue(true);
  EXPECT_TRUE(page->TransferDataFromWindow()) << "the page goes on";
  PumpPending();
  EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(NetworkPagesTest, TheProxyPasswordIsWriteOnlyAndVerifyChecksWhatThePageShows) {
  config->proxyServer.enabled.SetValue(true);
  config->proxyServer.proxyServer.SetValue(CStr("proxy:3128"));
  config->proxyServer.userName.SetValue(CStr("user"));
  config->proxyServer.proxyType.SetValue(ptSOCKS5);
  config->proxyServer.password.SetStored(true);
  config->ClearModified();
  std::vector<std::string> probed;
  bool reach = false;
  seams.probe = [&](const CStr& url, std::unique_ptr<ZVException>* failure) {
    probed.push_back(Str(url));
    if (!reach) {
      failure->reset(new ZVException(ZVCode::xConnectFailed, __FILE__, __LINE__, "Probe", "xConnectFailed", nullptr,
                                     CStr("proxy refused")));
    }
    return reach;
  };
  NetworkSettingsPanel* page = MakeNetworkPage();
  EXPECT_EQ("SOCKS5", page->GetTypeList()->GetValue());
  EXPECT_EQ("", page->GetPasswordText()->GetValue());
  EXPECT_TRUE(page->GetStoredNote()->IsShown());
  EXPECT_TRUE(page->GetProxyPanel()->IsEnabled());

  // Not typed again: the check goes without it and says so.
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  ClickButton(page, NetworkSettingsPanel::kVerifyId);
  ASSERT_TRUE(PumpUntil([&] { return page->GetCheckWindow() == nullptr && !prompter.asked.empty(); }));
  EXPECT_EQ(std::vector<std::string>{"socks5://user:@proxy:3128"}, probed);
  EXPECT_EQ("Online Check Failed", prompter.asked.back().caption);
  EXPECT_NE(std::string::npos, prompter.asked.back().text.find("xConnectFailed - proxy refused"));
  EXPECT_NE(std::string::npos, prompter.asked.back().text.find("type it again"));
  EXPECT_TRUE(config->proxyServer.password.IsStored()) << "still the service's";

  // Typed, another type chosen: checked with it.
  page->GetTypeList()->SetSelection(3);  // SOCKS4A
  page->GetPasswordText()->ChangeValue("p@ss:w%rd");
  reach = true;
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  ClickButton(page, NetworkSettingsPanel::kVerifyId);
  ASSERT_TRUE(PumpUntil([&] { return page->GetCheckWindow() == nullptr && prompter.asked.size() == 2; }));
  EXPECT_EQ("socks4a://user:p@ss:w%rd@proxy:3128", probed.back());
  EXPECT_EQ("Online Check Successful", prompter.asked.back().caption);
  EXPECT_EQ(PromptIcon::Information, prompter.icons.back());
  EXPECT_EQ(ptSOCKS4A, config->proxyServer.proxyType.GetNumber());
  EXPECT_TRUE(config->proxyServer.IsModified()) << "Verify wrote the page";

  // Proxy off: the direct connection.
  page->GetProxyBox()->SetValue(false);
  NetworkPagesClick(page->GetProxyBox(), wxEVT_CHECKBOX);
  EXPECT_FALSE(page->GetProxyPanel()->IsEnabled());
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  ClickButton(page, NetworkSettingsPanel::kVerifyId);
  ASSERT_TRUE(PumpUntil([&] { return page->GetCheckWindow() == nullptr && prompter.asked.size() == 3; }));
  EXPECT_EQ("", probed.back());

  // A user name with a colon cannot be written.
  page->GetUserNameText()->ChangeValue("a:b");
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  EXPECT_FALSE(page->TransferDataFromWindow());
  EXPECT_EQ(kProxyUserNameColon, prompter.asked.back().text);
  EXPECT_EQ("user", Str(config->proxyServer.userName.GetValue()));
  EXPECT_EQ(3u, probed.size());
}

TEST_F(NetworkPagesTest, BandwidthControlsFollowTheBoxAndTheChoice) {
  config->uploadLimit.startTime.SetValue(90);
  config->ClearModified();
  dialog->SelectPanel(pkBandwidthLimiting, 0);
  auto* page = dynamic_cast<BandwidthLimitingPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(page, nullptr);
  const BandwidthLimitingPanel::Direction& up = page->GetUpload();
  const BandwidthLimitingPanel::Direction& down = page->GetDownload();
  for (const auto* direction : {&up, &down}) {
    EXPECT_FALSE(direction->limit->GetValue());
    EXPECT_EQ(200, direction->rate->GetValue());
    EXPECT_TRUE(direction->allTheTime->GetValue());
    EXPECT_FALSE(direction->rate->IsEnabled());
    EXPECT_FALSE(direction->schedule->IsEnabled());
    EXPECT_EQ(24u, direction->start->GetCount());
  }
  EXPECT_EQ(1, up.start->GetSelection());

  up.limit->SetValue(true);
  NetworkPagesClick(up.limit, wxEVT_CHECKBOX);
  EXPECT_TRUE(up.rate->IsEnabled());
  EXPECT_TRUE(up.schedule->IsEnabled());
  EXPECT_FALSE(up.hours->IsEnabled());
  EXPECT_FALSE(down.schedule->IsEnabled());
  up.between->SetValue(true);
  NetworkPagesClick(up.between, wxEVT_RADIOBUTTON);
  EXPECT_TRUE(up.hours->IsEnabled());
  up.end->SetSelection(6);

  EXPECT_TRUE(page->TransferDataFromWindow());
  EXPECT_TRUE(config->uploadLimit.enableLimit.GetValue());
  EXPECT_TRUE(config->uploadLimit.limitTimeRange.GetValue());
  EXPECT_EQ(60, config->uploadLimit.startTime.GetValue());
  EXPECT_EQ(360, config->uploadLimit.endTime.GetValue());
  EXPECT_FALSE(config->downloadLimit.IsModified());
}

TEST_F(NetworkPagesTest, TheProxyDialogRefusesAColonAndExitKeepsTheUrl) {
  ZVMProxyDialog proxy(nullptr, "Network Not Found", "No network.", &prompter);
  proxy.proxyUrl = CStr("socks5://su:sp@s:1080");
  proxy.TransferDataToWindow();
  EXPECT_EQ("s:1080", proxy.proxyPanel->serverField->GetValue());
  EXPECT_EQ("su", proxy.proxyPanel->userNameField->GetValue());
  EXPECT_EQ("sp", proxy.proxyPanel->passwordField->GetValue());
  // Shown modally (the standard buttons end only a modal run with a code),
  // driven from inside its loop.
  std::string refused;
  proxy.CallAfter([&] {
    proxy.proxyPanel->userNameField->ChangeValue("a:b");
    prompter.messageAnswers.push_back(PromptAnswer::Ok);
    ClickButton(&proxy, wxID_OK);
    refused = Str(proxy.proxyUrl);
    ClickButton(&proxy, wxID_CANCEL);
  });
  EXPECT_EQ(wxID_CANCEL, proxy.ShowModal());
  EXPECT_EQ(kProxyUserNameColon, prompter.asked.back().text);
  EXPECT_EQ("socks5://su:sp@s:1080", refused) << "refused: unchanged";
  EXPECT_EQ("socks5://su:sp@s:1080", Str(proxy.proxyUrl)) << "Exit: unchanged";
  proxy.CallAfter([&] { ClickButton(&proxy, wxID_OK); });
  EXPECT_EQ(wxID_OK, proxy.ShowModal());
  EXPECT_EQ("http://su:sp@s:1080", Str(proxy.proxyUrl));

  // The start-up error dialog's close box ends it as "Exit".
  WindowPtr<StartupExceptionDialog> startup(
      new StartupExceptionDialog(nullptr, "Failed", "Why", true, nullptr, nullptr, nullptr, true, true));
  startup->CallAfter([&] { startup->Close(); });
  EXPECT_EQ(wxID_CANCEL, startup->ShowModal());
}
