#include "monitor/ZVMUpdater.h"

#include "core/ZorvikTrace.h"
#include "monitor/WxText.h"
#include "monitor/ZVMUpdateDialog.h"
#include "monitor/model/GenericConfiguration.h"
#include "monitor/model/IUserPrompter.h"
#include "monitor/model/ZVMProxySettings.h"

wxDEFINE_EVENT(updaterEvent, wxThreadEvent);

ZVMUpdater::ZVMUpdater(wxEvtHandler* target, GenericConfiguration& settings, IUserPrompter& prompter,
                       IUrlOpener& opener)
    : target_(target), settings_(settings), prompter_(prompter), opener_(opener) {}

ZVMUpdater::~ZVMUpdater() { Stop(); }

void ZVMUpdater::Start(bool interactive) {
  interactive_.store(interactive);
  if (updater_.IsRunning()) return;  // invariant 1: the running check takes the new flag
  publicKey_ = settings_.GetString(kUpdaterPublicKeyKey);
  updater_.SetResponse(this);
  updater_.SetDownload(true);
  updater_.SetProxyURL(LoadGatewayProxy(settings_));
  updater_.SetSkipVersion(settings_.GetInt(kUpdaterSkipKey, 0));
  updater_.SetDownloadFolder(downloadFolder_.IsEmpty() ? GetUpdateDownloadFolder() : downloadFolder_);
  updater_.Start();
}

void ZVMUpdater::Stop() {
  updater_.Stop();
  if (dialog_ != nullptr) dialog_->Destroy();
}

void ZVMUpdater::Post(const CStr& text) {
  auto* event = new wxThreadEvent(updaterEvent, -1);
  event->SetString(Utf8ToWx(text));
  wxQueueEvent(target_, event);
}

void ZVMUpdater::OnUpdateMessage(int32_t /*kind*/, const CStr& text) {
  if (interactive_.load()) Post(text);
}

void ZVMUpdater::OnUpdateAvailable(int32_t version, const CStr& title, const CStr& /*downloadURL*/,
                                   const CStr& localFile) {
  UpdateOffer offer;
  offer.version = version;
  offer.title = title;
  offer.installerPath = localFile;
  // The checker's feed fields are settled while it calls us.
  if (!AcceptDownloadedUpdate(offer, updater_.GetSignature(), publicKey_)) {
    if (interactive_.load()) Post(UnverifiedUpdateText(offer));
    return;
  }
  {
    std::lock_guard<std::mutex> hold(offerLock_);
    offer_ = offer;
  }
  Post(CStr());
}

void ZVMUpdater::HandleUpdaterEvent(const wxString& text) {
  if (!text.empty()) {
    prompter_.ShowMessage(WxToUtf8(text), kUpdaterCaption, PromptButtons::Ok, PromptIcon::None);
    return;
  }
  ShowUpdateDialog();
}

void ZVMUpdater::ShowUpdateDialog() {
  UpdateOffer offer;
  {
    std::lock_guard<std::mutex> hold(offerLock_);
    offer = offer_;
  }
  if (offer.installerPath.IsEmpty()) return;
  if (dialog_ != nullptr) dialog_->Destroy();
  dialog_ = new ZVMUpdateDialog(this, offer);
  dialog_->Init();
  dialog_->Show();
  dialog_->Raise();
}
