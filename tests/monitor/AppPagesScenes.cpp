// Gallery scenes of the welcome, application settings and account pages in
// the configuration dialog on a fake service of this system with two
// storage accounts.
#include "config/ConfigAmazonAccount.h"
#include "config/GlobalConfig.h"
#include "monitor/WxTimerSource.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/model/ConfigPageTable.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

FakeManager& AppSceneManager() {
  static FakeManager* manager = [] {
    GlobalConfig* config = FakeManager::MakeServiceConfiguration();
    config->amazonAccounts.Append(ConfigAmazonAccount::Create("Office archive", "AKIAOFFICEARCHIVE01", ""));
    config->computerName.SetValue("backup-host");
    config->cacheDirectory.SetValue("/var/cache/zorvik/");
    auto* fake = new FakeManager(config);
    fake->SetPlatform(2);
    return fake;
  }();
  return *manager;
}

wxTopLevelWindow* OpenAppPage(int32_t pageKind) {
  ZVMConfigureDialogServices services;
  services.time = &WxTimerSource::Instance();
  auto* dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
  dialog->Init(&AppSceneManager());
  dialog->SelectPanel(pageKind, 0);
  return dialog;
}

}  // namespace

ZORVIK_GALLERY_SCENE(welcome_page, "welcome-page") { return OpenAppPage(pkWelcome); }

ZORVIK_GALLERY_SCENE(app_options, "app-options") { return OpenAppPage(pkAppOptions); }

ZORVIK_GALLERY_SCENE(account_page, "account-page") { return OpenAppPage(pkAccount); }
