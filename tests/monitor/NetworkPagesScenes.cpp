// Gallery scenes of the network settings and bandwidth limiting pages in
// the configuration dialog on a fake service, and of the gateway login's
// proxy dialog.
#include "config/GlobalConfig.h"
#include "monitor/WxTimerSource.h"
#include "monitor/configure/ZVMConfigureDialog.h"
#include "monitor/dialogs/ZVMProxyDialog.h"
#include "monitor/model/ConfigPageTable.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/GalleryScenes.h"

namespace {

// The scenes' service: a proxy with a stored password, an upload limit
// between two hours. Lives as long as the program, like the windows.
FakeManager& NetworkSceneManager() {
  static FakeManager* manager = [] {
    GlobalConfig* config = FakeManager::MakeServiceConfiguration();
    config->proxyServer.enabled.SetValue(true);
    config->proxyServer.proxyServer.SetValue(CStr("proxy.example.com:3128"));
    config->proxyServer.userName.SetValue(CStr("backup"));
    config->proxyServer.password.SetStored(true);  // as the service sends a password it holds
    config->largeWindows.SetValue(true);
    config->uploadLimit.enableLimit.SetValue(true);
    config->uploadLimit.rateLimit.SetValue(512);
    config->uploadLimit.limitTimeRange.SetValue(true);
    config->uploadLimit.startTime.SetValue(8 * 60);
    config->uploadLimit.endTime.SetValue(18 * 60);
    return new FakeManager(config);
  }();
  return *manager;
}

wxTopLevelWindow* OpenNetworkPage(int32_t pageKind) {
  ZVMConfigureDialogServices services;
  services.time = &WxTimerSource::Instance();
  auto* dialog = new ZVMConfigureDialog(nullptr, "Zorvik Server Dazived Configuration", "dialogBox", services);
  dialog->Init(&NetworkSceneManager());
  dialog->SelectPanel(pageKind, 0);
  return dialog;
}

}  // namespace

ZORVIK_GALLERY_SCENE(network_page, "network-page") { return OpenNetworkPage(pkNetworkSettings); }

ZORVIK_GALLERY_SCENE(bandwidth_page, "bandwidth-page") { return OpenNetworkPage(pkBandwidthLimiting); }

ZORVIK_GALLERY_SCENE(proxy_dialog, "proxy-dialog") {
  auto* dialog = new ZVMProxyDialog(
      nullptr, "Network Not Found",
      "Zorvik Server Dazived was unable to detect an Internet connection. Please make sure your firewall allows "
      "outgoing connections of Zorvik Server Dazived. If you connect through an HTTP proxy, enter it below; clear "
      "the fields when there is none.");
  dialog->proxyUrl = CStr("http://backup:secret@proxy.example.com:3128");
  dialog->TransferDataToWindow();
  return dialog;
}
