// Gallery scenes of an online disk's backup pages in the configuration
// dialog on a fake service (the simple backup page, a vault job's page, the
// vault page with its delete group) and of the vault usage dialog with its
// results shown.
#include <memory>

#include "backup/BackupStats.h"
#include "config/GlobalConfig.h"
#include "monitor/WxTimerSource.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/BackupVaultStatsDialog.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

// The fake service whose statistics are ready at the first poll.
class BackupScenesManager : public FakeManager {
 public:
  using FakeManager::FakeManager;
  bool AsyncQueryBackupStats(int32_t, const char*, bool, BackupStats& stats) override {
    stats.currentBackupFiles = 1234567;
    stats.oldBackupFiles = 4321;
    stats.currentBackupTotalSize = int64_t{48} << 30;
    stats.oldBackupTotalSize = int64_t{12} << 30;
    stats.currentBackupBlockSize = int64_t{30} << 30;
    stats.oldBackupBlockSize = int64_t{9} << 30;
    stats.garbageSize = int64_t{1} << 30;
    return true;
  }
};

// The scenes' service lives as long as the program, like the windows: one
// disk with a vault, a simple job and a vault job.
BackupScenesManager& BackupSceneManager() {
  static BackupScenesManager* manager = nullptr;
  if (manager == nullptr) {
    GlobalConfig* config = FakeManager::MakeServiceConfiguration();
    BucketConfig* disk = config->buckets.GetHead();
    disk->blockBackupGUID.SetValue(CStr("5C1D2E3F40516273"));
    auto* simple = new BackupJobConfig();
    simple->jobName.SetValue(CStr("Documents"));
    disk->AddBackupJob(simple);
    auto* vaultJob = new BackupJobConfig();
    vaultJob->jobName.SetValue(CStr("Nightly"));
    vaultJob->backupJobType.SetValue(bjtBlockBackup);
    disk->AddBackupJob(vaultJob);
    manager = new BackupScenesManager(config);
    manager->SetBackupVaults(1, {BackupVaultInfo(CStr("5C1D2E3F40516273"), CStr("C"), CStr("M"), CStr("fileserver"),
                                                 1765900800)});
  }
  return *manager;
}

wxTopLevelWindow* OpenBackupPage(int32_t pageKind) {
  ZVMConfigureDialogServices services;
  services.time = &WxTimerSource::Instance();
  auto* dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
  dialog->Init(&BackupSceneManager());
  dialog->SelectPanel(pageKind, 1);
  return dialog;
}

}  // namespace

ZORVIK_GALLERY_SCENE(simple_backup_page, "simple-backup-page") { return OpenBackupPage(pkSimpleBackup); }

ZORVIK_GALLERY_SCENE(backup_job_page, "backup-job-page") { return OpenBackupPage(pkBackupJob); }

ZORVIK_GALLERY_SCENE(vault_page, "vault-page") { return OpenBackupPage(pkBackupVault); }

ZORVIK_GALLERY_SCENE(vault_stats, "vault-stats") {
  auto* dialog = new BackupVaultStatsDialog(nullptr, &BackupSceneManager(), 1, CStr("5C1D2E3F40516273"), CStr());
  dialog->Poll();
  return dialog;
}
