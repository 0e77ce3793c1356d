#include "monitor/configure/DiskPageSeams.h"

#include <memory>

#include "monitor/configure/BucketSettingsPanel.h"
#include "monitor/configure/DriveMappingPanel.h"
#include "monitor/configure/EncryptionCompatPanel.h"
#include "monitor/configure/EncryptionZV10Panel.h"
#include "monitor/configure/EncryptionZV20DisabledPanel.h"
#include "monitor/configure/EncryptionZV20Panel.h"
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
  dialog.SetPageCreator(ConfigPageClass::EncryptionCompat, [](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return MadeConfigPage(std::make_unique<EncryptionCompatPanel>(args.parent, &d, args.config, args.bucket, nullptr));
  });
  dialog.SetPageCreator(ConfigPageClass::EncryptionZV10, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return MadeConfigPage(std::make_unique<EncryptionZV10Panel>(args.parent, &d, args.config, args.bucket, *shared));
  });
  dialog.SetPageCreator(ConfigPageClass::EncryptionZV20, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return MadeConfigPage(std::make_unique<EncryptionZV20Panel>(args.parent, &d, args.config, args.bucket, *shared));
  });
  dialog.SetPageCreator(ConfigPageClass::EncryptionZV20Disabled,
                        [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
                          return MadeConfigPage(std::make_unique<EncryptionZV20DisabledPanel>(
                              args.parent, &d, args.config, args.bucket, *shared));
                        });
}
