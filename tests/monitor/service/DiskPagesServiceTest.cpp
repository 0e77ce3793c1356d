// An online disk's drive mapping and previous versions pages on the real
// program as a configured service with an advanced online disk on the
// storage peer: the new mount point is checked on the service's machine,
// the excluded folder is picked from the disk's own tree, and OK's changes
// reach the service's settings file.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "monitor/configure/DiskPageSeams.h"
#include "monitor/configure/DriveMappingPanel.h"
#include "monitor/configure/PrevVerIgnoreFoldersDialog.h"
#include "monitor/configure/PreviousVersionsPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BucketBrowserTreeCtrl.h"
#include "tests/monitor/service/PeerServiceFixture.h"
#include "support/ScopedTempFolder.h"
#include "support/monitor/ManualTimerSource.h"
#include "support/monitor/ScriptedDialogs.h"
#include "support/monitor/ScriptedPrompter.h"

namespace {

constexpr const char* kDiskPagesBucket = "zv2-88888888888888888888888888888888-us";

class DiskPagesOnTheService : public MonitorOnPeerService {
 protected:
  void SetUp() override {
    MonitorOnPeerService::SetUp();
    if (IsSkipped()) return;
    EnsureBucket(kDiskPagesBucket);
    MakeService("p");
  }

  // The disk of the test; the service serves no drive of its own here (no
  // kernel mount in tests).
  std::unique_ptr<GlobalConfig> DiskSettings(const char* cacheFolder) const {
    std::unique_ptr<GlobalConfig> settings = AdvancedDiskSettings(kDiskPagesBucket, cacheFolder);
    settings->useFileSystemDriver.SetValue(false);
    return settings;
  }
};

}  // namespace

TEST_F(DiskPagesOnTheService, MountPointCacheAndExcludedFolderReachTheSettingsFile) {
  // A few folders on the disk, as another computer would have made them.
  MakeDiskFolders(DiskSettings("setup-cache/"), {"/Projects", "/Projects/Build", "/Photos"});
  service->WriteSettings(*DiskSettings("cache/"));
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
  ScopedTempFolder parent;
  const std::string mountPoint = parent / "zv_mount";  // not made yet: empty
  ASSERT_TRUE(IsValidMountPoint(mountPoint.c_str())) << mountPoint;
  {
    std::unique_ptr<MonitorServiceLink> link = service->Link();
    ManualTimerSource timers;
    ZVMConfigureDialogServices services;
    services.time = &timers;
    WindowPtr<ZVMConfigureDialog> dialog(
        new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services));
    dialog->Init(&link->Manager());
    ScriptedPrompter prompter;
    int reports = 0;
    DiskPageSeams seams;
    seams.prompter = &prompter;
    seams.reporter = [&reports](int, const ZVException&, const char*) { ++reports; };
    AddDiskPageCreators(*dialog, seams);
    dialog->Show();
    // Calls through the link come from one thread at a time: the lister of
    // the accounts' disks first.
    ASSERT_TRUE(PumpUntil([&] { return dialog->HasListed(); }, std::chrono::seconds(60)));
    const int32_t bucketID = dialog->GetWorkingCopy()->buckets.GetHead()->bucketID.GetValue();

    dialog->SelectPanel(pkDriveMapping, bucketID);
    auto* mapping = dynamic_cast<DriveMappingPanel*>(dialog->GetCurrentPanel());
    ASSERT_NE(mapping, nullptr);
    ASSERT_NE(mapping->GetNameText(), nullptr);
    EXPECT_EQ(mapping->GetLocalhostBox(), nullptr);
    mapping->GetNameText()->ChangeValue(wxString::FromUTF8(mountPoint));
    mapping->GetCacheSpin()->SetValue(2000);

    // Leaving the page checks the mount point with the service and stores it.
    dialog->SelectPanel(pkPreviousVersions, bucketID);
    auto* versions = dynamic_cast<PreviousVersionsPanel*>(dialog->GetCurrentPanel());
    ASSERT_NE(versions, nullptr) << (prompter.asked.empty() ? "" : prompter.asked[0].text);
    versions->GetKeepDeletedBox()->SetValue(false);

    ScriptedDialogs dialogs;
    dialogs.steps.push_back([](wxDialog* shown) {
      auto* folders = static_cast<PrevVerIgnoreFoldersDialog*>(shown);
      BucketBrowserTreeCtrl* tree = folders->GetTree();
      // One call through the link at a time: the top folder's worker first.
      EXPECT_TRUE(PumpUntil([tree] { return tree->PendingListings() == 0; }, std::chrono::seconds(60)));
      folders->TransferDataToWindow();
      const wxTreeItemId build = tree->SearchForPath(tree->GetRootItem(), "/Projects/Build");
      EXPECT_TRUE(build.IsOk());
      if (!build.IsOk()) return wxID_CANCEL;
      tree->SelectItem(build);
      wxCommandEvent add(wxEVT_BUTTON, PrevVerIgnoreFoldersDialog::kAddId);
      add.SetEventObject(folders->GetAddButton());
      folders->GetAddButton()->GetEventHandler()->ProcessEvent(add);
      return folders->TransferDataFromWindow() ? wxID_OK : wxID_CANCEL;
    });
    wxCommandEvent select(wxEVT_BUTTON, PreviousVersionsPanel::kSelectFoldersId);
    versions->ProcessWindowEvent(select);
    EXPECT_TRUE(dialogs.steps.empty());
    EXPECT_EQ(reports, 0);

    wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
    ok.SetEventObject(dialog->GetOkButton());
    dialog->GetOkButton()->GetEventHandler()->ProcessEvent(ok);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    dialog->PersistConfigChanges(pkPreviousVersions, bucketID);
    EXPECT_TRUE(prompter.asked.empty());
  }
  std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
  ASSERT_NE(saved, nullptr);
  const BucketConfig* disk = saved->buckets.GetHead();
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(disk->networkDrive.mountPath.GetValue().View(), mountPoint);
  EXPECT_EQ(disk->maxCacheSize.GetValue(), 2000);
  EXPECT_FALSE(disk->archiveConfig.archiveDeleted.GetValue());
  EXPECT_TRUE(disk->archiveConfig.archiveUpdated.GetValue());
  ASSERT_EQ(disk->archiveConfig.archiveExcludeFolders.GetCount(), 1);
  EXPECT_EQ(disk->archiveConfig.archiveExcludeFolders.GetAt(0).View(), "/Projects/Build");
  EXPECT_TRUE(service->Stop());
}
