#include "monitor/StartupWindows.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

#include <memory>

#include "core/ZVException.h"
#include "monitor/WxText.h"
#include "monitor/dialogs/BadBucketPasswordDialog.h"
#include "monitor/dialogs/BadSecretKeyDialog.h"
#include "monitor/dialogs/BadUserAccountDialog.h"
#include "monitor/dialogs/BucketNotFoundDialog.h"
#include "monitor/dialogs/ChangeNetworkShareDialog.h"
#include "monitor/dialogs/PasswordChangedDialog.h"
#include "monitor/dialogs/PasswordPromptDialog.h"
#include "monitor/dialogs/StartupExceptionDialog.h"
#include "monitor/model/MonitorManager.h"
#include "monitor/selection/ZVMRemoteFolderChooserDialog.h"
#include "onlinedisk/types/FoundBucketInfo.h"
#include "service/ZVManagerProxy.h"

namespace {

// Dialogs built on the heap are destroyed by the toolkit, after the events
// still queued for them.
struct DestroyDialog {
  void operator()(wxDialog* dialog) const { dialog->Destroy(); }
};
template <class T>
using DialogPtr = std::unique_ptr<T, DestroyDialog>;

const char* TextOrNull(const CStr& text) { return text.IsEmpty() ? nullptr : text.c_str(); }

}  // namespace

void EndApplicationOnlyWhenTold(wxAppBase& app) { app.SetExitOnFrameDelete(false); }

int StartupWindows::ShowStartupException(const StartupDialogContent& content) {
  DialogPtr<StartupExceptionDialog> dialog(new StartupExceptionDialog(
      Parent(), content.headline.c_str(), content.explanation.c_str(), content.restart, content.exception,
      TextOrNull(content.linkAddress), TextOrNull(content.linkText), content.retry, content.moreInformation,
      seams_.urlOpener));
  return dialog->ShowModal();
}

int StartupWindows::ShowBadSecretKey(const CStr& text, int32_t bucketID) {
  DialogPtr<BadSecretKeyDialog> dialog(new BadSecretKeyDialog(text.c_str(), GetManager(), bucketID, Parent()));
  return dialog->ShowModal();
}

int StartupWindows::ShowBadUserAccount(const CStr& message) {
  return ShowBadUserAccountDialog(Parent(), message, GetManager(), seams_.proxyUrl ? seams_.proxyUrl() : CStr());
}

int StartupWindows::ShowBadBucketPassword(int32_t bucketID) {
  DialogPtr<BadBucketPasswordDialog> dialog(new BadBucketPasswordDialog(Parent(), GetManager(), bucketID));
  return dialog->ShowModal();
}

int StartupWindows::ShowBucketNotFound(const CStr& name, std::optional<ChosenFoundDisk>& chosen) {
  DialogPtr<DesktopBucketNotFoundDialog> dialog(new DesktopBucketNotFoundDialog(Parent(), name.c_str(), GetManager()));
  dialog->Init();
  const int result = dialog->ShowModal();
  if (const FoundBucketInfo* disk = dialog->GetSelectedDisk()) {
    ChosenFoundDisk found;
    found.fileName = disk->fileName;
    found.accessKey = disk->accessKey;
    found.access = disk->access;
    found.accountType = disk->accountType;
    chosen = found;
  }
  return result;
}

int StartupWindows::ShowPasswordChanged() {
  DialogPtr<PasswordChangedDialog> dialog(new PasswordChangedDialog(GetManager()));
  return dialog->ShowModal();
}

std::optional<CStr> StartupWindows::ChooseCacheFolder(const CStr& text) {
  DialogPtr<ZVMRemoteFolderChooserDialog> dialog(new ZVMRemoteFolderChooserDialog(
      GetManager(), Parent(), "Cache Folder Selection", Utf8ToWx(text), wxSize(400, 400), "dialogBox"));
  if (dialog->ShowModal() != wxID_OK) return std::nullopt;
  return WxToUtf8(dialog->GetSelectedPath());
}

StartupPasswordAnswer StartupWindows::AskStartupPassword() {
  DialogPtr<PasswordPromptDialog> dialog(new PasswordPromptDialog(nullptr, "Password required to start",
                                                                  wxDefaultPosition, wxSize(430, 250), "dialogBox"));
  StartupPasswordAnswer answer;
  switch (dialog->ShowModal()) {
    case wxID_OK:
      answer.result = 5100;
      answer.password = WxToUtf8(dialog->password);
      break;
    case wxID_CLEAR:
      answer.result = kPasswordPromptClear;
      break;
    default:
      break;
  }
  return answer;
}

std::optional<ShareCredentials> StartupWindows::ChangeNetworkShare(char letter, const CStr& remoteName) {
  DialogPtr<ChangeNetworkShareDialog> dialog(new ChangeNetworkShareDialog(letter, remoteName, GetManager()));
  if (dialog->ShowModal() == wxID_CANCEL) return std::nullopt;
  ShareCredentials credentials;
  credentials.userName = dialog->GetUserName();
  credentials.password = dialog->GetPassword();
  return credentials;
}

SetupWizardOutcome StartupWindows::RunFirstTimeSetupWizard() {
  // The service keeps a copy of the settings it has now.
  if (auto* proxy = dynamic_cast<ZVManagerProxy*>(GetManager())) proxy->BackupConfig();
  if (!seams_.setupWizard) {
    wxMessageBox("This window is not available in this version.", "Zorvik Server Dazived Setup", wxOK | wxICON_ERROR,
                 Parent());
    return SetupWizardOutcome();
  }
  return seams_.setupWizard(Parent());
}
