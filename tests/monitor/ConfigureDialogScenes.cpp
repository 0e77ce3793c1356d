// Gallery scenes of the configuration dialog on a fake service: two online
// disks with a job and vaults, and the offline dialog.
#include "config/GlobalConfig.h"
#include "monitor/WxTimerSource.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

// The scenes' services live as long as the program, like the windows.
FakeManager& TwoDisksManager() {
  static FakeManager* manager = [] {
    GlobalConfig* config = FakeManager::MakeServiceConfiguration();
    auto* photos = new BucketConfig();
    photos->accountType.SetValue(atAmazonPersonal);
    photos->accessKey.SetValue(CStr("AKIAFIXTURE"));
    photos->bucketName.SetValue(GetBucketNameForType("Photos", "AKIAFIXTURE", btAdv, false));
    photos->bucketDisabledFeatures.SetValue(-9);
    photos->blockBackupGUID.SetValue(CStr("G-own"));
    auto* job = new BackupJobConfig();
    job->jobName.SetValue(CStr("Nightly"));
    job->backupJobType.SetValue(bjtBlockBackup);
    photos->AddBackupJob(job);
    config->AddBucket(photos);
    photos->bucketID.SetValue(2);  // the fixture's disk is number 1
    const int32_t photosID = 2;
    auto* fake = new FakeManager(config);
    fake->SetBackupVaults(photosID, {BackupVaultInfo("G-own", "C", "M", "fileserver", 1),
                                     BackupVaultInfo("G-other", "C", "M", "mailserver", 2)});
    return fake;
  }();
  return *manager;
}

FakeManager& OfflineManager() {
  static FakeManager manager(FakeManager::MakeServiceConfiguration());
  return manager;
}

wxTopLevelWindow* OpenDialog(FakeManager& manager) {
  ZVMConfigureDialogServices services;
  services.time = &WxTimerSource::Instance();
  int width = 0;
  int height = 0;
  GetGallerySceneSize(width, height);
  // The gallery's size stands for the display's: the dialog fits itself to it.
  if (width > 0) services.displayArea = [width, height] { return wxRect(0, 0, width, height); };
  auto* dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
  dialog->Init(&manager);
  return dialog;
}

}  // namespace

ZORVIK_GALLERY_SCENE(config_two_disks, "config-two-disks") { return OpenDialog(TwoDisksManager()); }

ZORVIK_GALLERY_SCENE(config_offline, "config-offline") {
  OfflineManager().QueueOnlineAnswer(false);
  return OpenDialog(OfflineManager());
}
