// The application settings page on the real program as a configured service
// (two storage accounts, three online disks, no storage touched): OK brings
// a new computer name and log duration into the service's settings file,
// "Browse..." walks the service's folders and makes the new cache folder
// there, and the service names its settings file (a dead port gives the
// fixed text).
#include <gtest/gtest.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <memory>
#include <string>

#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "monitor/configure/AppOptionsPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/model/AppPageRules.h"
#include "monitor/selection/ZVMRemoteFolderChooserDialog.h"
#include "support/ClosedPort.h"
#include "support/monitor/ManualTimerSource.h"
#include "support/monitor/ScriptedDialogs.h"
#include "support/monitor/ScriptedPrompter.h"
#include "tests/monitor/service/PeerServiceFixture.h"

namespace {

class AppPagesOnTheService : public MonitorOnPeerService {
 protected:
  std::unique_ptr<GlobalConfig> TwoAccountsThreeDisks() const {
    std::unique_ptr<GlobalConfig> settings = Settings("p");
    settings->amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("first"), CStr("AKIAROAD87ONE"), CStr("s-1")));
    settings->amazonAccounts.Append(ConfigAmazonAccount::Create(CStr("second"), CStr("AKIAROAD87TWO"), CStr("s-2")));
    const char* keys[] = {"AKIAROAD87ONE", "AKIAROAD87ONE", "AKIAROAD87TWO"};
    for (int i = 0; i < 3; ++i) {
      auto* disk = new BucketConfig();
      disk->bucketName.SetValue(CStrFormat("zv2-87878787878787878787878787878787-us/road-%d", i));
      disk->accessKey.SetValue(CStr(keys[i]));
      disk->accountType.SetValue(atAmazonPersonal);
      settings->AddBucket(disk);
    }
    return settings;
  }
};

// Opens, in the chooser, each folder of path from the top.
bool WalkTo(RemoteFolderChooserModel& model, const std::filesystem::path& path) {
  for (const auto& part : path.relative_path()) {
    if (part.empty()) continue;
    const std::vector<CStr>& folders = model.Folders();
    int32_t row = -1;
    for (size_t i = 0; i < folders.size(); ++i) {
      if (folders[i] == CStr(part.c_str())) row = static_cast<int32_t>(i);
    }
    if (row < 0) return false;
    model.Enter(row);
  }
  return true;
}

}  // namespace

TEST_F(AppPagesOnTheService, SettingsReachTheServicesFileAndTheCacheFolderIsMadeThere) {
  MakeService("p");
  service->WriteSettings(*TwoAccountsThreeDisks());
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  const std::filesystem::path top = std::filesystem::path(service->Join("").c_str()).lexically_normal();
  const std::filesystem::path made = top / "new-cache";
  {
    std::unique_ptr<MonitorServiceLink> link = service->Link();
    EXPECT_EQ(service->SettingsPath().View(), GetLastConfigFileName().View());

    ManualTimerSource timers;
    ZVMConfigureDialogServices services;
    services.time = &timers;
    WindowPtr<ZVMConfigureDialog> dialog(
        new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services));
    ScriptedPrompter prompter;
    AppPageSeams seams;
    seams.prompter = &prompter;
    AddAppPageCreators(*dialog, seams);
    dialog->Init(&link->Manager());
    dialog->Show();
    // One call through the link at a time: the disks' lister first.
    ASSERT_TRUE(PumpUntil([&] { return dialog->HasListed(); }, std::chrono::seconds(60)));
    dialog->SelectPanel(pkAppOptions, 0);
    auto* page = dynamic_cast<AppOptionsPanel*>(dialog->GetCurrentPanel());
    ASSERT_NE(nullptr, page);
    page->GetComputerNameField()->ChangeValue("ROAD-87");
    page->GetLogDurationChoice()->SetSelection(1);

    ScriptedDialogs dialogs;
    prompter.textAnswers.push_back(std::string("new-cache"));
    bool walked = false;
    std::string reached;
    dialogs.steps.push_back([&](wxDialog* shown) {
      auto* chooser = dynamic_cast<ZVMRemoteFolderChooserDialog*>(shown);
      if (chooser == nullptr) return static_cast<int>(wxID_CANCEL);
      chooser->TransferDataToWindow();
      walked = WalkTo(chooser->Model(), top) && chooser->Model().CreateFolder();
      reached = chooser->Model().CurrentPath().c_str();
      return walked ? static_cast<int>(wxID_OK) : static_cast<int>(wxID_CANCEL);
    });
    wxCommandEvent browse(wxEVT_BUTTON, AppOptionsPanel::kBrowseId);
    page->GetEventHandler()->ProcessEvent(browse);
    ASSERT_TRUE(walked) << "the service's folders lead to " << top << ", not beyond " << reached;
    EXPECT_EQ(made.string(), page->GetCacheField()->GetValue().utf8_string());
    EXPECT_TRUE(std::filesystem::is_directory(made));

    ClickButton(dialog.get(), wxID_OK);
    ASSERT_EQ(wxID_OK, dialog->GetReturnCode());
    dialog->PersistConfigChanges(0, 0);
  }
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(nullptr, saved);
  EXPECT_EQ("ROAD-87", saved->computerName.GetValue().View());
  EXPECT_EQ(7, saved->logDuration.GetValue());
  EXPECT_EQ(made.string() + "/", saved->cacheDirectory.GetValue().View());
  EXPECT_EQ(2, saved->amazonAccounts.GetCount());
  EXPECT_EQ(3, saved->buckets.GetCount());

  SetTransport(new ZXRHTTPTransport("127.0.0.1", ClosedPort()));
  EXPECT_EQ(kNoConfigFileNameText, GetLastConfigFileName().View());
  SetTransport(nullptr);
  EXPECT_TRUE(service->Stop());
}
