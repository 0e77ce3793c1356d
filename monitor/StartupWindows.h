// The windows the monitor's start-up opens (IStartupWindows of
// monitor/model/MonitorStartup.h), each modal over the main window: the
// start-up error dialog, the repair dialogs, the remote cache-folder
// chooser, the password prompt, the mapped-drive conversion and the
// first-time setup wizard.
//
// The first-time setup wizard comes through a factory the application sets;
// without one the person is told the window is not available and the setup
// counts as not finished.
#ifndef ZORVIK_MONITOR_STARTUPWINDOWS_H
#define ZORVIK_MONITOR_STARTUPWINDOWS_H

#include <functional>

#include "monitor/model/MonitorStartup.h"

class IUrlOpener;
class wxAppBase;
class wxWindow;

// The monitor's rule for its end, set by its application before anything
// opens: it ends only when it is told to (ShutdownApp: Exit, a cancelled
// start-up prompt or login window, the session's end), never because its
// last window went. Between the windows of the start-up (a prompt, the box
// saying the password was wrong, the next prompt, the main window) there are
// moments with no window at all, and the toolkit's own rule would end the
// main loop there.
void EndApplicationOnlyWhenTold(wxAppBase& app);

class StartupWindows : public IStartupWindows {
 public:
  struct Seams {
    // The main window the dialogs belong to (null while there is none).
    std::function<wxWindow*()> mainWindow;
    // The monitor's proxy for the account service (empty: none).
    std::function<CStr()> proxyUrl;
    // Runs the first-time setup wizard over parent; empty: not available.
    std::function<SetupWizardOutcome(wxWindow* parent)> setupWizard;
    // Web pages of the start-up dialog; null: the desktop's browser.
    IUrlOpener* urlOpener = nullptr;
  };

  explicit StartupWindows(Seams seams) : seams_(std::move(seams)) {}

  int ShowStartupException(const StartupDialogContent& content) override;
  int ShowBadSecretKey(const CStr& text, int32_t bucketID) override;
  int ShowBadUserAccount(const CStr& message) override;
  int ShowBadBucketPassword(int32_t bucketID) override;
  int ShowBucketNotFound(const CStr& name, std::optional<ChosenFoundDisk>& chosen) override;
  int ShowPasswordChanged() override;
  std::optional<CStr> ChooseCacheFolder(const CStr& text) override;
  StartupPasswordAnswer AskStartupPassword() override;
  std::optional<ShareCredentials> ChangeNetworkShare(char letter, const CStr& remoteName) override;
  SetupWizardOutcome RunFirstTimeSetupWizard() override;

 private:
  wxWindow* Parent() const { return seams_.mainWindow ? seams_.mainWindow() : nullptr; }

  Seams seams_;
};

#endif  // ZORVIK_MONITOR_STARTUPWINDOWS_H
