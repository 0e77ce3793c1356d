#include "monitor/configure/BackupPageSeams.h"

#include <memory>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "monitor/configure/BackupJobPanel.h"
#include "monitor/configure/BackupVaultPanel.h"
#include "monitor/configure/BaseBackupPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMErrorReporter.h"

void ReportBackupPageFailure(const BackupPageSeams& seams, ZVException& e, const char* function, const char* text) {
  e.AddStackFrame("ZVMConfigureDialog", __LINE__, function);
  ZREPORT(3, 2, e, "%s", text);
  if (seams.reporter) {
    seams.reporter(2, e, text);
  } else {
    ReportErrorToUser(2, e, text);
  }
}

void AddBackupPageCreators(ZVMConfigureDialog& dialog, BackupPageSeams seams) {
  auto shared = std::make_shared<const BackupPageSeams>(std::move(seams));
  dialog.SetPageCreator(ConfigPageClass::SimpleBackup, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return MadeConfigPage(std::make_unique<SimpleBackupPanel>(args.parent, &d, args.config, args.bucket, *shared));
  });
  dialog.SetPageCreator(ConfigPageClass::BackupJob, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return MadeConfigPage(
        std::make_unique<BackupJobPanel>(args.parent, &d, args.config, args.bucket, args.job, *shared));
  });
  dialog.SetPageCreator(ConfigPageClass::BackupVault, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    const BackupVaultInfo vault = args.vault != nullptr ? *args.vault : BackupVaultInfo();
    return MadeConfigPage(
        std::make_unique<BackupVaultPanel>(args.parent, &d, args.config, args.bucket, vault, *shared));
  });
}
