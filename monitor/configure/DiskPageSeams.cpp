#include "monitor/configure/DiskPageSeams.h"

#include <memory>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "monitor/WxUserPrompter.h"
#include "monitor/configure/BucketPanel.h"
#include "monitor/configure/BucketSettingsPanel.h"
#include "monitor/configure/DisconnectedBucketPanel.h"
#include "monitor/configure/DisconnectedVaultPanel.h"
#include "monitor/configure/DriveMappingPanel.h"
#include "monitor/configure/PreviousVersionsPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"

IUserPrompter& DiskPagePrompter(const DiskPageSeams& seams, wxWindow* page, std::unique_ptr<IUserPrompter>& fallback) {
  if (seams.prompter != nullptr) return *seams.prompter;
  if (!fallback) fallback = std::make_unique<WxUserPrompter>(page);
  return *fallback;
}

void RefreshAfterPageAction(ZVMConfigureDialog& dialog, const char* function) {
  try {
    dialog.RefreshConfiguration(nullptr);
  } catch (ZVException& e) {
    e.AddStackFrame("ZVMConfigureDialog", __LINE__, function);
    ZREPORT(2, 2, e, "%s", "The configuration could not be fetched");
    if (IsConfigServiceLost(e)) dialog.EndDialog(wxID_CANCEL);
  }
}

void AddDiskPageCreators(ZVMConfigureDialog& dialog, DiskPageSeams seams) {
  auto shared = std::make_shared<const DiskPageSeams>(std::move(seams));
  dialog.SetPageCreator(ConfigPageClass::Bucket, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return MadeConfigPage(std::make_unique<BucketPanel>(args.parent, &d, args.config, args.bucket, *shared));
  });
  dialog.SetPageCreator(ConfigPageClass::DisconnectedBucket,
                        [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
                          return MadeConfigPage(std::make_unique<DisconnectedBucketPanel>(args.parent, &d, args.config,
                                                                                         args.bucket, *shared));
                        });
  dialog.SetPageCreator(ConfigPageClass::DisconnectedVault, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    const BackupVaultInfo vault = args.vault != nullptr ? *args.vault : BackupVaultInfo();
    return MadeConfigPage(
        std::make_unique<DisconnectedVaultPanel>(args.parent, &d, args.config, args.bucket, vault, *shared));
  });
  dialog.SetPageCreator(ConfigPageClass::BucketSettings, [](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return MadeConfigPage(std::make_unique<BucketSettingsPanel>(args.parent, &d, args.config, args.bucket, nullptr));
  });
  dialog.SetPageCreator(ConfigPageClass::DriveMapping, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return MadeConfigPage(std::make_unique<DriveMappingPanel>(args.parent, &d, args.config, args.bucket, *shared));
  });
  dialog.SetPageCreator(ConfigPageClass::PreviousVersions,
                        [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
                          return MadeConfigPage(std::make_unique<PreviousVersionsPanel>(args.parent, &d, args.config,
                                                                                       args.bucket, *shared));
                        });
}
