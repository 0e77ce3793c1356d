// The sync folders panel against the real program as a configured service
// with an advanced online disk on the storage peer: the disk's "/sync"
// folder shows as a row to join, the options dialog creates the new local
// folder on the service's side, and the ticked row reaches the service's
// settings file through Reconfigure and SaveConfig.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <memory>
#include <string>

#include "config/GlobalConfig.h"
#include "monitor/dialogs/SyncFoldersMiniPanel.h"
#include "monitor/selection/ZVMBackupDirectoryListCtrl.h"
#include "monitor/selection/ZVMSyncFolderOptionsDialog.h"
#include "tests/net/MakerTestServers.h"
#include "tests/net/SwiftPeer.h"
#include "tests/monitor/service/PeerServiceFixture.h"
#include "support/ConfiguredService.h"
#include "support/monitor/ScriptedDialogs.h"
#include "support/monitor/ScriptedPrompter.h"
#include "support/monitor/WxTestApp.h"

namespace {

constexpr const char* kSyncBucket = "zv2-82828282828282828282828282828282-us";

class SyncFoldersOnTheService : public MonitorOnPeerService {
 protected:
  void SetUp() override {
    MonitorOnPeerService::SetUp();
    if (IsSkipped()) return;
    EnsureBucket(kSyncBucket);
    MakeService("p");
  }
};

}  // namespace

TEST_F(SyncFoldersOnTheService, AJoinedDiskFolderGetsItsLocalFolderAndReachesTheSettingsFile) {
  // The disk's "/sync/Photos", as another computer would have made it.
  MakeDiskFolders(AdvancedDiskSettings(kSyncBucket, "setup-cache/"), {"/sync", "/sync/Photos"});
  service->WriteSettings(*AdvancedDiskSettings(kSyncBucket, "cache/"));
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
  const std::string local = service->Join("synced/Photos").c_str();
  {
    std::unique_ptr<MonitorServiceLink> link = service->Link();
    IZVManager& manager = link->Manager();
    std::unique_ptr<GlobalConfig> active(manager.GetActiveConfiguration());
    BucketConfig* disk = active->buckets.GetHead();
    ASSERT_NE(disk, nullptr);

    ScriptedPrompter prompter;
    prompter.messageAnswers = {PromptAnswer::Ok};  // create the missing folder
    WindowPtr<wxFrame> frame(new wxFrame(nullptr, wxID_ANY, "sync folders"));
    auto* panel = new SyncFoldersMiniPanel(frame.get(), &prompter);
    frame->Show();
    panel->SetSyncFolders(&manager, disk->bucketID.GetValue(), disk->syncConfig);
    SyncFoldersList* list = panel->GetList();
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->OnGetItemText(0, 0), "Photos");
    EXPECT_EQ(list->OnGetItemImage(0), 0);

    ScriptedDialogs dialogs;
    dialogs.steps.push_back([&local](wxDialog* shown) {
      auto* options = static_cast<ZVMSyncFolderOptionsDialog*>(shown);
      options->TransferDataToWindow();
      options->LocalFolderText()->ChangeValue(wxString::FromUTF8(local));
      return options->TransferDataFromWindow() ? wxID_OK : wxID_CANCEL;
    });
    wxListEvent toggle(CheckListToggledEvent, SyncFoldersMiniPanel::kListId);
    toggle.m_itemIndex = 0;
    panel->OnItemCheckToggled(toggle);
    EXPECT_EQ(list->OnGetItemImage(0), 1);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].caption, "Missing Local Sync Folder");
    EXPECT_TRUE(std::filesystem::is_directory(local));

    list->SaveToConfigList(disk->syncConfig);
    manager.Reconfigure(new GlobalConfig(*active, true));
    manager.SaveConfig(2);
  }
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(saved, nullptr);
  const BackupDirectoryConfig* folder = saved->buckets.GetHead()->syncConfig.GetHead();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->basePath.GetValue(), BackupDirectoryConfig::NormaliseBasePath(CStr("/sync/Photos")));
  EXPECT_EQ(folder->directoryName.GetValue().View(), local);
  EXPECT_TRUE(service->Stop());
}
