#include "monitor/configure/JobPageSeams.h"

#include "monitor/configure/BackupOptionsPanel.h"
#include "monitor/configure/BackupSchedulePanel.h"
#include "monitor/configure/WhatToBackupPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"

void AddJobPageCreators(ZVMConfigureDialog& dialog, JobPageSeams seams) {
  auto shared = std::make_shared<const JobPageSeams>(std::move(seams));
  dialog.SetPageCreator(ConfigPageClass::BackupSchedule, [](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    auto* page = new BackupSchedulePanel(args.parent, &d, args.config, args.bucket, args.job);
    page->CreateControls();
    return static_cast<ZVMConfigurePanel*>(page);
  });
  dialog.SetPageCreator(ConfigPageClass::BackupOptions, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    auto* page = new BackupOptionsPanel(args.parent, &d, args.config, args.bucket, args.job, *shared);
    try {
      page->CreateControls();
    } catch (...) {
      page->Destroy();
      throw;
    }
    return static_cast<ZVMConfigurePanel*>(page);
  });
  dialog.SetPageCreator(ConfigPageClass::WhatToBackup, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    auto* page = new WhatToBackupPanel(args.parent, &d, args.config, args.bucket, args.job, *shared);
    try {
      page->CreateControls();
    } catch (...) {
      page->Destroy();
      throw;
    }
    return static_cast<ZVMConfigurePanel*>(page);
  });
}
