#include "monitor/configure/AppPageSeams.h"

#include <memory>

#include "monitor/configure/AccountPanel.h"
#include "monitor/configure/AppOptionsPanel.h"
#include "monitor/configure/WelcomePanel.h"
#include "monitor/configure/ZVMConfigureDialog.h"

void AddAppPageCreators(ZVMConfigureDialog& dialog, AppPageSeams seams) {
  auto shared = std::make_shared<const AppPageSeams>(std::move(seams));
  dialog.SetPageCreator(ConfigPageClass::Welcome, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return MadeConfigPage(std::make_unique<WelcomePanel>(args.parent, &d, args.config, shared->urlOpener));
  });
  dialog.SetPageCreator(ConfigPageClass::AppOptions, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return MadeConfigPage(std::make_unique<AppOptionsPanel>(args.parent, &d, args.config, *shared));
  });
  dialog.SetPageCreator(ConfigPageClass::Account, [shared](ZVMConfigureDialog& d, const ConfigPageArgs& args) {
    return MadeConfigPage(std::make_unique<AccountPanel>(args.parent, &d, args.config, *shared));
  });
}
