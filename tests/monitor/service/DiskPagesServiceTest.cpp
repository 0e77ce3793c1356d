// An online disk's pages on the real program as a configured service with
// advanced online disks on the storage peer: the new mount point is checked
// on the service's machine, the excluded folder is picked from the disk's
// own tree, and OK's changes reach the service's settings file; a disk
// disconnected keeps its objects and comes back with its password, and a
// disk deleted leaves the settings and the peer.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <memory>
#include <string>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "monitor/configure/BucketPanel.h"
#include "monitor/configure/DiskPageSeams.h"
#include "monitor/configure/DisconnectedBucketPanel.h"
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
  // The peer's keys under the folder of the disk named name, by the
  // independent client.
  std::string PeerKeys(const std::string& name) const {
    const std::vector<std::string> answer =
        peer.RunOps("S3_CLIENT", {"list:" + std::string(kDiskPagesBucket) + ":" + HexText(name + "/")});
    return answer.empty() ? "exit" : answer[0];
  }
  // Whether the service's settings file holds a disk whose storage name ends with name.
  bool SettingsHold(const std::string& name) const {
    std::unique_ptr<GlobalConfig> saved = service->ReadSettings();
    if (saved == nullptr) return false;
    for (BucketConfig* disk = saved->buckets.GetHead(); disk != nullptr; disk = saved->buckets.Next(disk)) {
      const std::string stored(disk->bucketName.GetValue().View());
      if (stored.size() >= name.size() && stored.compare(stored.size() - name.size(), name.size(), name) == 0) {
        return true;
      }
    }
    return false;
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

TEST_F(DiskPagesOnTheService, DisconnectedDiskComesBackWithItsPasswordAndADeletedOneLeavesThePeer) {
  // Disk names of this run, one level deep in the bucket, as the accounts'
  // listing finds disks.
  std::string nameA = Key("a");
  std::replace(nameA.begin(), nameA.end(), '/', '-');
  std::string nameB = Key("b");
  std::replace(nameB.begin(), nameB.end(), '/', '-');
  const CStr storageA((std::string(kDiskPagesBucket) + "/" + nameA).c_str());
  {
    std::unique_ptr<GlobalConfig> settings = DiskSettings("cache/");
    settings->buckets.GetHead()->bucketName.SetValue(storageA);
    auto* other = new BucketConfig(*settings->buckets.GetHead(), false);
    other->bucketName.SetValue(CStr((std::string(kDiskPagesBucket) + "/" + nameB).c_str()));
    other->encryptionKey.SetValue(CStr());
    settings->AddBucket(other);
    service->WriteSettings(*settings);
  }
  // B holds a folder, as another computer would have made it.
  {
    std::unique_ptr<GlobalConfig> onlyB = DiskSettings("setup-cache/");
    onlyB->buckets.GetHead()->bucketName.SetValue(CStr((std::string(kDiskPagesBucket) + "/" + nameB).c_str()));
    MakeDiskFolders(std::move(onlyB), {"/Reports"});
  }
  ASSERT_TRUE(service->Start()) << service->Process().StandardError();
  ASSERT_EQ(kServiceStatusOK, service->StatusCode()) << service->StatusText().c_str();
  ASSERT_NE(PeerKeys(nameB), "") << "B has objects";
  std::unique_ptr<MonitorServiceLink> link = service->Link();
  // A gets its password on the service.
  {
    std::unique_ptr<GlobalConfig> active(link->Manager().GetActiveConfiguration());
    const BucketConfig* diskA = active->FindBucket(storageA.c_str());
    ASSERT_NE(diskA, nullptr);
    ASSERT_TRUE(link->Manager().ChangeBucketPassword(diskA->bucketID.GetValue(), "", "right-pass", false, nullptr));
  }
  ManualTimerSource timers;
  ZVMConfigureDialogServices services;
  services.time = &timers;
  WindowPtr<ZVMConfigureDialog> dialog(
      new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services));
  ScriptedPrompter prompter;
  std::vector<std::string> reports;
  DiskPageSeams seams;
  seams.prompter = &prompter;
  seams.reporter = [&reports](int, const ZVException& e, const char* text) {
    reports.push_back(std::string(text) + ": " + e.GetErrorDetails().c_str());
  };
  AddDiskPageCreators(*dialog, seams);
  ConfigureActionSeams actionSeams;
  actionSeams.prompter = &prompter;
  actionSeams.reporter = seams.reporter;
  actionSeams.askLegacyKeys = [] { return std::optional<CStr>(); };
  dialog->SetActionSeams(actionSeams);
  dialog->Init(&link->Manager());
  dialog->Show();
  // One call through the link at a time: the lister of the accounts' disks first.
  const auto listed = [&] { return PumpUntil([&] { return dialog->HasListed(); }, std::chrono::seconds(60)); };
  const auto diskID = [&](const std::string& name) {
    for (BucketConfig* disk = dialog->GetWorkingCopy()->buckets.GetHead(); disk != nullptr;
         disk = dialog->GetWorkingCopy()->buckets.Next(disk)) {
      if (disk->bucketName.GetValue().View().ends_with(name)) return disk->bucketID.GetValue();
    }
    return 0;
  };
  ASSERT_TRUE(listed());

  // Disconnect A: gone from the settings (saved with the next persist), its
  // objects stay on the peer.
  const std::string objectsOfA = PeerKeys(nameA);
  ASSERT_NE(objectsOfA, "");
  dialog->SelectPanel(pkBucket, diskID(nameA));
  auto* pageA = dynamic_cast<BucketPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(pageA, nullptr);
  prompter.messageAnswers = {PromptAnswer::Ok};
  wxCommandEvent disconnect(wxEVT_BUTTON, BucketPanel::kDisconnectId);
  pageA->ProcessWindowEvent(disconnect);
  ASSERT_TRUE(reports.empty()) << reports[0];
  dialog->RefreshConfiguration(nullptr);
  ASSERT_TRUE(listed());
  dialog->PersistConfigChanges(0, 0);
  EXPECT_FALSE(SettingsHold(nameA));
  EXPECT_TRUE(SettingsHold(nameB));
  EXPECT_EQ(PeerKeys(nameA), objectsOfA);

  // A is listed as disconnected; it connects after a wrong password.
  wxTreeCtrl* tree = dialog->GetTree();
  wxTreeItemIdValue cookie;
  for (wxTreeItemId node = tree->GetFirstChild(tree->GetRootItem(), cookie); node.IsOk();
       node = tree->GetNextChild(tree->GetRootItem(), cookie)) {
    const auto* data = dynamic_cast<const TreeConfigData*>(tree->GetItemData(node));
    if (data != nullptr && data->pageKind == pkDisconnectedBucket && data->bucket != nullptr &&
        data->bucket->bucketName.GetValue().View().ends_with(nameA)) {
      tree->SelectItem(node);
    }
  }
  auto* found = dynamic_cast<DisconnectedBucketPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(found, nullptr) << nameA;
  ASSERT_TRUE(found->GetBucket()->bucketName.GetValue().View().ends_with(nameA));
  prompter.textAnswers = {std::string("wrong-pass"), std::string("right-pass")};
  wxCommandEvent connect(wxEVT_BUTTON, DisconnectedBucketPanel::kConnectId);
  found->ProcessWindowEvent(connect);
  ASSERT_TRUE(reports.empty()) << reports[0];
  ASSERT_EQ(prompter.asked.size(), 3u);  // the disconnect question, then two passwords
  EXPECT_EQ(prompter.asked[2].text, "The password is incorrect.  Please try again.");
  dialog->RefreshConfiguration(nullptr);
  ASSERT_TRUE(listed());
  dialog->PersistConfigChanges(0, 0);
  EXPECT_TRUE(SettingsHold(nameA));
  EXPECT_NE(diskID(nameA), 0) << "the service opened it";

  // Delete B: gone from the settings, and its objects from the peer.
  dialog->SelectPanel(pkBucket, diskID(nameB));
  auto* pageB = dynamic_cast<BucketPanel*>(dialog->GetCurrentPanel());
  ASSERT_NE(pageB, nullptr);
  pageB->GetConfirmationField()->ChangeValue("CONFIRM");
  prompter.messageAnswers = {PromptAnswer::Ok};
  wxCommandEvent remove(wxEVT_BUTTON, BucketPanel::kDeleteId);
  pageB->ProcessWindowEvent(remove);
  ASSERT_TRUE(reports.empty()) << reports[0];
  dialog->RefreshConfiguration(nullptr);
  ASSERT_TRUE(listed());
  dialog->PersistConfigChanges(0, 0);
  EXPECT_FALSE(SettingsHold(nameB));
  EXPECT_TRUE(PumpUntil([&] { return PeerKeys(nameB).empty(); }, std::chrono::seconds(30))) << PeerKeys(nameB);
  dialog.reset();
  link.reset();
  EXPECT_TRUE(service->Stop());
}
