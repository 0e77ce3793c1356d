#include "monitor/configure/NetworkPageSeams.h"

#include <memory>

#include "monitor/configure/BandwidthLimitingPanel.h"
#include "monitor/configure/NetworkSettingsPanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"

void AddNetworkPageCreators(ZVMConfigureDialog& dialog, NetworkPageSeams seams) {
  auto shared = std::make_shared<const NetworkPageSeams>(std::move(seams));
  dialog.SetPageCreator(ConfigPageClass::NetworkSettings, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    auto* page = new NetworkSettingsPanel(args.parent, &d, args.config, *shared);
    page->CreateControls();
    return page;
  });
  dialog.SetPageCreator(ConfigPageClass::BandwidthLimiting, [](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    auto* page = new BandwidthLimitingPanel(args.parent, &d, args.config);
    page->CreateControls();
    return page;
  });
}
