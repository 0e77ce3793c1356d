// Gallery scenes of a backup job's pages in the configuration dialog on a
// fake service: the schedule, options and folders pages of a weekly simple
// job and the options page of a vault job.
#include <memory>

#include "config/GlobalConfig.h"
#include "monitor/WxTimerSource.h"
#include "monitor/configure/JobPageSeams.h"
#include "monitor/configure/WhatToBackupPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"
#include "tests/support/monitor/ScriptedJobOracle.h"

namespace {

// Lives as long as the program, like the windows.
FakeManager& JobScenesManager() {
  static FakeManager* manager = [] {
    GlobalConfig* config = FakeManager::MakeServiceConfiguration();
    auto* weekly = new BackupJobConfig();
    weekly->jobName.SetValue(CStr("Weekly Documents"));
    weekly->schedule.interval.SetValue(biWeekly);
    weekly->schedule.dayOfWeek.SetValue(6);
    weekly->schedule.hourOfDay.SetValue(23);
    weekly->maxBackupMin.SetValue(240);
    for (const char* name : {"/home/projects", "/srv/share/finance"}) {
      auto* folder = new BackupDirectoryConfig();
      folder->directoryName.SetValue(name);
      weekly->AddBackupDirectory(folder);
    }
    config->buckets.GetHead()->AddBackupJob(weekly);

    auto* photos = new BucketConfig();
    photos->accountType.SetValue(atAmazonPersonal);
    photos->accessKey.SetValue(CStr("AKIAFIXTURE"));
    photos->bucketName.SetValue(GetBucketNameForType("Photos", "AKIAFIXTURE", btAdv, false));
    photos->bucketDisabledFeatures.SetValue(-9);
    photos->blockBackupGUID.SetValue(CStr("G-own"));
    auto* vaultJob = new BackupJobConfig();
    vaultJob->jobName.SetValue(CStr("Nightly"));
    vaultJob->backupJobType.SetValue(bjtBlockBackup);
    photos->AddBackupJob(vaultJob);
    config->AddBucket(photos);
    photos->bucketID.SetValue(2);
    auto* fake = new FakeManager(config);
    fake->SetBackupVaults(2, {BackupVaultInfo("G-own", "C", "M", "fileserver", 1)});
    return fake;
  }();
  return *manager;
}

wxTopLevelWindow* OpenJobPagesDialog(int32_t pageKind, int32_t bucketID) {
  ZVMConfigureDialogServices services;
  services.time = &WxTimerSource::Instance();
  auto* dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
  dialog->Init(&JobScenesManager());
  dialog->SelectPanel(pageKind, bucketID);
  return dialog;
}

}  // namespace

ZORVIK_GALLERY_SCENE(job_schedule_weekly, "job-schedule-weekly") { return OpenJobPagesDialog(pkBackupSchedule, 1); }

ZORVIK_GALLERY_SCENE(job_options_vault, "job-options-vault") { return OpenJobPagesDialog(pkBackupOptions, 2); }

ZORVIK_GALLERY_SCENE(job_options_simple, "job-options-simple") { return OpenJobPagesDialog(pkBackupOptions, 1); }

// The weekly job's two folders, counted by a scripted service.
ZORVIK_GALLERY_SCENE(what_to_backup, "what-to-backup") {
  static ScriptedJobOracle::Log counts;
  counts.answers = {{false, 1204, int64_t{734} << 20}, {false, 86, int64_t{12} << 20}};
  ZVMConfigureDialogServices services;
  services.time = &WxTimerSource::Instance();
  auto* dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
  JobPageSeams seams;
  seams.makeOracle = [](BackupJobConfig* copy) {
    delete copy;
    return std::unique_ptr<IBackupJobOracle>(new ScriptedJobOracle(counts));
  };
  AddJobPageCreators(*dialog, seams);
  dialog->Init(&JobScenesManager());
  dialog->SelectPanel(pkWhatToBackup, 1);
  if (auto* page = dynamic_cast<WhatToBackupPanel*>(dialog->GetCurrentPanel())) {
    for (int step = 0; step < 6; ++step) page->CountStep();
  }
  return dialog;
}
