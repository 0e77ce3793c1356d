// The network page's "Verify" for real: the monitor's own probe of the
// online-check stand-in, through tinyproxy with basic authentication or
// directly, and a probe of a server that never answers, cancelled.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <string>

#include "config/GlobalConfig.h"
#include "monitor/configure/NetworkSettingsPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "net/ZorvikOnlineCheck.h"
#include "tests/net/MakerTestServers.h"
#include "tests/net/NetTestServers.h"
#include "tests/support/LocalListener.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

class NetworkPageNet : public testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_NET_SERVERS();
    REQUIRE_MAKER_SERVERS();
    ZORVIK_REQUIRE_WX_APP();
    services.time = &timers;
    dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
    dialog->Init(&manager);
    NetworkPageSeams seams;
    seams.prompter = &prompter;
    page = new NetworkSettingsPanel(dialog->GetPageArea(), dialog, dialog->GetWorkingCopy(), seams);
    page->CreateControls();
    page->TransferDataToWindow();
  }
  void TearDown() override {
    delete dialog;
    PumpPending();
    ZorvikOnlineCheck::SetOnlineCheckHost(NetTestServers::Get().Host("CHECK_OK"));
  }
  // Presses "Verify" and waits for the answer the page shows.
  std::string Verify() {
    const size_t before = prompter.asked.size();
    prompter.messageAnswers.push_back(PromptAnswer::Ok);
    ClickButton(page, NetworkSettingsPanel::kVerifyId);
    EXPECT_TRUE(PumpUntil([&] { return prompter.asked.size() > before; }, std::chrono::seconds(30)));
    return prompter.asked.size() > before ? prompter.asked.back().caption + "\n" + prompter.asked.back().text : "";
  }

  FakeManager manager{FakeManager::MakeServiceConfiguration()};
  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  ZVMConfigureDialog* dialog = nullptr;
  NetworkSettingsPanel* page = nullptr;
  ScriptedPrompter prompter;
};

}  // namespace

TEST_F(NetworkPageNet, VerifyGoesThroughTheProxyThePageShows) {
  const NetTestServers& servers = NetTestServers::Get();
  MakerSession check("options", R"({"options": "<options></options>"})");
  ZorvikOnlineCheck::SetOnlineCheckHost(check.Host());
  page->GetProxyBox()->SetValue(true);
  page->GetHostText()->ChangeValue("127.0.0.1:" + std::to_string(servers.Port("PROXY")));
  page->GetUserNameText()->ChangeValue(wxString::FromUTF8(servers.Value("PROXY_USER")));

  page->GetPasswordText()->ChangeValue(wxString::FromUTF8(servers.Value("PROXY_PASSWORD")));
  EXPECT_EQ(0u, Verify().find("Online Check Successful"));
  EXPECT_EQ(1u, check.Requests().size());

  const std::string wrong = "wrong-pw-41";
  page->GetPasswordText()->ChangeValue(wrong);
  const std::string failed = Verify();
  EXPECT_EQ(0u, failed.find("Online Check Failed")) << failed;
  EXPECT_EQ(std::string::npos, failed.find(wrong)) << failed;
  EXPECT_EQ(1u, check.Requests().size()) << "the proxy turned it away";

  // Proxy off: straight to the stand-in, the wrong password unused.
  page->GetProxyBox()->SetValue(false);
  EXPECT_EQ(0u, Verify().find("Online Check Successful"));
  EXPECT_EQ(2u, check.Requests().size());
}

TEST_F(NetworkPageNet, CancelLeavesAStalledCheckBehind) {
  LocalListener silent;
  ASSERT_NE(0, silent.Port());
  ZorvikOnlineCheck::SetOnlineCheckHost(CStrFormat("127.0.0.1:%d", silent.Port()));
  ClickButton(page, NetworkSettingsPanel::kVerifyId);
  ASSERT_NE(nullptr, page->GetCheckWindow());
  PumpPending();
  ClickButton(page->GetCheckWindow(), wxID_CANCEL);
  EXPECT_EQ(nullptr, page->GetCheckWindow()) << "the wait ends at once";

  // The window is free again: another check can start and be cancelled.
  ClickButton(page, NetworkSettingsPanel::kVerifyId);
  ASSERT_NE(nullptr, page->GetCheckWindow());
  ClickButton(page->GetCheckWindow(), wxID_CANCEL);
  silent.Close();  // the stalled probes fail now; their answers are dropped
  PumpPending();
  EXPECT_TRUE(prompter.asked.empty());
}
