// Gallery scenes of the pages that act on a whole online disk, on a fake
// service: the page of a 1.0 disk (all three groups), the upgrade dialog
// with high security chosen, the page of a disk found in the account and
// the page of another computer's vault.
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <memory>

#include "config/GlobalConfig.h"
#include "monitor/WxTimerSource.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BucketPasswordPanel.h"
#include "monitor/dialogs/BucketUpgradeDialog.h"
#include "onlinedisk/types/FoundBucketInfo.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"
#include "tests/support/monitor/WxTestApp.h"

namespace {

// The scenes' service lives as long as the program, like the windows: one
// 1.0 disk of a personal account with this computer's vault and a
// mail server's.
FakeManager& DiskActionSceneManager() {
  static FakeManager* manager = [] {
    GlobalConfig* config = FakeManager::MakeServiceConfiguration();
    BucketConfig* disk = config->buckets.GetHead();
    disk->accountType.SetValue(atAmazonPersonal);
    disk->bucketName.SetValue(GetBucketNameForType("archive", "AKIAFIXTURE", btLegacy, false));
    disk->blockBackupGUID.SetValue(CStr("5C1D2E3F40516273"));
    auto* fake = new FakeManager(config);
    fake->SetBackupVaults(1, {BackupVaultInfo(CStr("5C1D2E3F40516273"), CStr("C"), CStr("M"), CStr("fileserver"),
                                              1765900800),
                              BackupVaultInfo(CStr("9A8B7C6D5E4F3021"), CStr("C"), CStr("M"), CStr("mailserver"),
                                              1734364800)});
    return fake;
  }();
  return *manager;
}

// The dialog with the page of the first node of pageKind shown, once the
// account's listing has answered (found disks join the tree then).
ZVMConfigureDialog* OpenDiskActionDialog(int32_t pageKind, int32_t bucketID) {
  ZVMConfigureDialogServices services;
  services.time = &WxTimerSource::Instance();
  auto* dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
  dialog->Init(&DiskActionSceneManager());
  PumpUntil([dialog] { return dialog->HasListed(); });
  dialog->SelectPanel(pageKind, bucketID);
  return dialog;
}

}  // namespace

ZORVIK_GALLERY_SCENE(disk_page_legacy, "disk-page-legacy") {
  return OpenDiskActionDialog(pkBucket, 1);
}

ZORVIK_GALLERY_SCENE(upgrade_dialog, "upgrade-dialog") {
  auto* dialog = new BucketUpgradeDialog(nullptr, "Upgrade Online Disk", "dialogBox");
  dialog->SetDiskName(CStr("archive"));
  dialog->GetHighButton()->SetValue(true);
  wxCommandEvent chosen(wxEVT_RADIOBUTTON, BucketUpgradeDialog::kHighId);
  dialog->OnSecurityChoice(chosen);
  dialog->GetPasswordPanel()->GetPasswordField()->ChangeValue("correct horse");
  return dialog;
}

ZORVIK_GALLERY_SCENE(disconnected_disk, "disconnected-disk") {
  auto found = std::make_unique<FoundBucketInfoList>();
  auto* info = new FoundBucketInfo();
  info->fileName = GetBucketNameForType("photos", "AKIAFIXTURE", btAdv, true);
  info->displayName = "photos";
  info->accessKey = "AKIAFIXTURE";
  info->accountNickname = "fixture";
  found->Append(info);
  DiskActionSceneManager().QueueBucketList(std::move(found));
  return OpenDiskActionDialog(pkDisconnectedBucket, 0);
}

ZORVIK_GALLERY_SCENE(disconnected_vault, "disconnected-vault") {
  return OpenDiskActionDialog(pkDisconnectedVault, 1);
}
