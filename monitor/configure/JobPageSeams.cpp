#include "monitor/configure/JobPageSeams.h"

#include "monitor/configure/BackupOptionsPanel.h"
#include "monitor/configure/BackupSchedulePanel.h"
#include "monitor/configure/WhatToBackupPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"

namespace {

// Builds the page's controls; a page whose building fails (a service call)
// goes again before the failure leaves.
ZVMConfigurePanel* Built(ZVMConfigurePanel* page) {
  try {
    page->CreateControls();
  } catch (...) {
    page->Destroy();
    throw;
  }
  return page;
}

}  // namespace

void AddJobPageCreators(ZVMConfigureDialog& dialog, JobPageSeams seams) {
  auto shared = std::make_shared<const JobPageSeams>(std::move(seams));
  dialog.SetPageCreator(ConfigPageClass::BackupSchedule, [](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return Built(new BackupSchedulePanel(args.parent, &d, args.config, args.bucket, args.job));
  });
  dialog.SetPageCreator(ConfigPageClass::BackupOptions, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return Built(new BackupOptionsPanel(args.parent, &d, args.config, args.bucket, args.job, *shared));
  });
  dialog.SetPageCreator(ConfigPageClass::WhatToBackup, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return Built(new WhatToBackupPanel(args.parent, &d, args.config, args.bucket, args.job, *shared));
  });
}
