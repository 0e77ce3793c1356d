// The network page on the real program as a configured service with one
// online disk on the S3 peer: the proxy reaches the settings file with its
// type and its password encrypted, comes back write-only and keeps the
// password when it is not typed again, and the service's Service Net test
// fails without a Cloud Files disk.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "config/GlobalConfig.h"
#include "monitor/configure/NetworkSettingsPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "tests/monitor/service/PeerServiceFixture.h"
#include "support/monitor/ManualTimerSource.h"
#include "support/monitor/ScriptedPrompter.h"

namespace {

constexpr const char* kNetworkPagesBucket = "zv2-89898989898989898989898989898989-us";

class NetworkPageOnTheService : public MonitorOnPeerService {
 protected:
  // The dialog on the service, the network page shown; fn runs on it, then
  // OK sends what the page holds.
  template <class Fn>
  void OnNetworkPage(Fn fn) {
    std::unique_ptr<MonitorServiceLink> link = service->Link();
    ManualTimerSource timers;
    ZVMConfigureDialogServices services;
    services.time = &timers;
    WindowPtr<ZVMConfigureDialog> dialog(
        new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services));
    dialog->Init(&link->Manager());
    NetworkPageSeams seams;
    seams.prompter = &prompter;
    AddNetworkPageCreators(*dialog, seams);
    dialog->Show();
    // Calls through the link come from one thread at a time: the lister of
    // the accounts' disks first.
    ASSERT_TRUE(PumpUntil([&] { return dialog->HasListed(); }, std::chrono::seconds(60)));
    dialog->SelectPanel(pkNetworkSettings, 0);
    auto* page = dynamic_cast<NetworkSettingsPanel*>(dialog->GetCurrentPanel());
    ASSERT_NE(page, nullptr);
    fn(*page);
    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(dialog->GetOkButton());
    dialog->GetOkButton()->GetEventHandler()->ProcessEvent(ok);
    ASSERT_EQ(dialog->GetReturnCode(), wxID_OK);
    dialog->PersistConfigChanges(pkNetworkSettings, 0);
  }

  ScriptedPrompter prompter;
};

}  // namespace

TEST_F(NetworkPageOnTheService, TheProxyPasswordIsStoredEncryptedAndKeptWhenNotTypedAgain) {
  EnsureBucket(kNetworkPagesBucket);
  MakeService("p");
  service->WriteSettings(*AdvancedDiskSettings(kNetworkPagesBucket, "cache/"));
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  const std::string password = "p@ss:w%rd";

  OnNetworkPage([&](NetworkSettingsPanel& page) {
    // Only S3 disks: the service's test fails and the option goes off.
    prompter.messageAnswers.push_back(PromptAnswer::Ok);
    page.GetServiceNetBox()->SetValue(true);
    wxCommandEvent ticked(wxEVT_CHECKBOX, NetworkSettingsPanel::kServiceNetId);
    ticked.SetEventObject(page.GetServiceNetBox());
    ticked.SetInt(1);
    page.GetServiceNetBox()->GetEventHandler()->ProcessEvent(ticked);
    ASSERT_TRUE(PumpUntil([&] { return page.GetCheckWindow() == nullptr; }, std::chrono::seconds(70)));
    ASSERT_EQ(1u, prompter.asked.size());
    EXPECT_EQ("Service Net Connection Test Failed", prompter.asked[0].caption);
    EXPECT_FALSE(page.GetServiceNetBox()->GetValue());

    page.GetProxyBox()->SetValue(true);
    page.GetTypeList()->SetSelection(3);  // SOCKS4A
    page.GetHostText()->ChangeValue("127.0.0.1:1080");
    page.GetUserNameText()->ChangeValue("proxy-user");
    page.GetPasswordText()->ChangeValue(wxString::FromUTF8(password));
  });
  std::string bytes = service->SettingsBytes();
  EXPECT_NE(std::string::npos, bytes.find(">4</proxyType>"));
  EXPECT_NE(std::string::npos, bytes.find("ENCRYPTED:"));
  EXPECT_EQ(std::string::npos, bytes.find(password));
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(password, saved->proxyServer.password.GetValue().View());
  EXPECT_EQ(ptSOCKS4A, saved->proxyServer.proxyType.GetNumber());
  EXPECT_FALSE(saved->useServiceNet.GetValue());

  // Again: the field empty, "(stored)" beside it; OK keeps the password.
  OnNetworkPage([&](NetworkSettingsPanel& page) {
    EXPECT_EQ("SOCKS4A", page.GetTypeList()->GetValue());
    EXPECT_EQ("proxy-user", page.GetUserNameText()->GetValue());
    EXPECT_EQ("", page.GetPasswordText()->GetValue());
    EXPECT_TRUE(page.GetStoredNote()->IsShown());
    page.GetLargeWindowsBox()->SetValue(true);
  });
  saved = service->ReadSettings();
  ASSERT_NE(saved, nullptr);
  EXPECT_TRUE(saved->largeWindows.GetValue());
  EXPECT_EQ(password, saved->proxyServer.password.GetValue().View());
  EXPECT_EQ(1u, prompter.asked.size());
  EXPECT_TRUE(service->Stop());
}
