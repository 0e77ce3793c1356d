#include "monitor/configure/DiskPageSeams.h"

#include <memory>

#include "monitor/configure/BucketSettingsPanel.h"
#include "monitor/configure/DriveMappingPanel.h"
#include "monitor/configure/PreviousVersionsPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"

void AddDiskPageCreators(ZVMConfigureDialog& dialog, DiskPageSeams seams) {
  auto shared = std::make_shared<const DiskPageSeams>(std::move(seams));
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
