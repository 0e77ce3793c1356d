// MonitorStartup: how the monitor gets the service configured and started
// once it holds the service's manager. A service without settings is offered
// its settings file, an import of older settings or the first-time setup; a
// configured one is told to start, and a failed start is looked at by its
// code (HandleStartupException's decision table): a repair dialog, then a
// retry, the first-time setup again, or the end of the monitor.
//
// The application owns one and forwards its own operations of these names to
// it. What it needs of the application goes through IStartupHost, the windows
// it opens through IStartupWindows, message boxes through IUserPrompter, and
// the manager through GetManager (monitor/model/MonitorManager.h).
//
// The cache folder is chosen and checked on the service's machine: the
// chooser browses through the manager, emptiness comes from the service's
// own listing, and the default folder is the one the service's empty
// configuration names.
//
// Under the configuration lock the service starts its manager for a monitor
// that has not proved the password only when it runs already; a refusal (75)
// opens the start-up password prompt, whose proof opens the session.
//
// A first-time setup that does not finish on a service that was configured
// before leaves that configuration as it was: the service loads its settings
// file again and the monitor stays. Only a setup of a service that had no
// settings ends the monitor (and deletes what the service holds).
//
// Invariants:
//   1. startupRetries only grows: it counts the retries for the life of the
//      application; from the first one on, a successful start-up reports the
//      "recovered" entry.
//   2. No typed password is kept beyond the call that asked for it, traced or
//      put into an exception.
// GUI thread only; every manager call blocks until the service answers.
#ifndef ZORVIK_MONITOR_MODEL_MONITORSTARTUP_H
#define ZORVIK_MONITOR_MODEL_MONITORSTARTUP_H

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/CStr.h"
#include "monitor/model/ConfigPasswordLock.h"

class GlobalConfig;
class IUserPrompter;
class ZVException;

// The start-up decision of HandleStartupException.
inline constexpr int kStartupExit = 0;
inline constexpr int kStartupRetry = 1;
inline constexpr int kStartupSetup = 2;

// Results of the start-up error dialog.
inline constexpr int kStartupDialogExit = 5101;     // wxID_CANCEL
inline constexpr int kStartupDialogRetry = 5116;    // wxID_RETRY
inline constexpr int kStartupDialogRestart = 5100;  // wxID_OK: "Restart First Time Setup"

// The password prompt's "Clear..." (confirmed): the settings are to be cleared.
inline constexpr int kPasswordPromptClear = 5034;

inline constexpr const char* kStartupRecoveredText =
    "Zorvik Server Dazived has recovered from one or more errors and completed startup successfully.";

// What the start-up error dialog shows.
struct StartupDialogContent {
  CStr headline;
  CStr explanation;
  bool restart = false;
  const ZVException* exception = nullptr;  // not owned; none: no failure links
  CStr linkAddress;                        // empty: no extra link
  CStr linkText;                           // empty: the address is the text
  bool retry = false;
  bool moreInformation = false;
};

// The disk of the account the online-disk-not-found dialog chose.
struct ChosenFoundDisk {
  CStr fileName;
  CStr accessKey;
  int32_t access = 3;
  int32_t accountType = 0;
};

// The answer of the start-up password prompt.
struct StartupPasswordAnswer {
  int result = 5101;  // 5100 OK, kPasswordPromptClear, anything else cancelled
  CStr password;
};

// The credentials the network-share dialog converted a drive letter with.
struct ShareCredentials {
  CStr userName;
  CStr password;
};

// How the first-time setup wizard ended.
struct SetupWizardOutcome {
  bool finished = false;
  // A finished wizard may ask for a restore from the disk it marked as the
  // backup disk (0: none).
  bool restoreFollows = false;
  int32_t restoreBucketID = 0;
};

// The application's side of the start-up.
class IStartupHost {
 public:
  virtual ~IStartupHost() = default;
  virtual bool HasMainFrame() = 0;
  // Makes the application active with the main window and shows it.
  virtual void ShowMainFrame() = 0;
  // Hands the main window a configuration (taken over).
  virtual void UpdateMainFrameForConfig(GlobalConfig* configuration) = 0;
  // Removes the error list's entries about the service being unreachable.
  virtual void ClearTransportErrors() = 0;
  virtual void SetMainFrameIdleExit(int64_t seconds) = 0;
  // The restore the next configuration of the main window opens.
  virtual void SetPendingRestoreBucket(int32_t bucketID) = 0;
  virtual void SetTraceLevel(int32_t level) = 0;
  // Makes the desktop notifier when there is none and switches it.
  virtual void EnableNotifications(bool enabled) = 0;
  // The connection protocol's "GetLastConfigFileName".
  virtual CStr GetLastConfigFileName() = 0;
  // The application's own exception slot (the main window's error list).
  virtual void ReportException(int severity, const ZVException& e, const CStr& text) = 0;
  // The error dialog (ReportErrorToUser).
  virtual void ReportErrorToUser(int severity, const ZVException& e, const CStr& headline) = 0;
  virtual void SetStartupPending(bool pending) = 0;
  virtual void ShutdownApp(bool exit) = 0;
  virtual bool IsStandalone() = 0;
  virtual bool IsManagerRetained() = 0;
  // The connection protocol's "ClearConfig" (60 s); then the manager is no
  // longer retained nor displaced. Throws the transport's failures.
  virtual void SendClearConfig() = 0;
  // The settings file named on the program's command line (empty: none).
  virtual CStr GetSettingsPathOverride() = 0;
  // Whether settings of the current or the older form exist for the user.
  virtual bool PreviousConfigurationExists() = 0;
  // The user's settings file, or the older settings converted; null when
  // neither exists (ZorvikConfigFile::ImportGlobalConfigFromFile).
  virtual GlobalConfig* ImportConfiguration(const char* password) = 0;
  // The network share a drive letter is mapped to: false when the letter is
  // not a network drive.
  virtual bool GetNetworkConnection(char letter, CStr& remoteName) = 0;
  // The command line's backups to start and exit delay.
  virtual bool StartAllBackups() = 0;
  virtual std::vector<CStr> BackupsToStart() = 0;
  virtual int32_t ExitDelayMinutes() = 0;
  // The proxy of the maker's services (empty: none).
  virtual CStr GetProxyUrl() = 0;
};

// The windows the start-up opens, each modal; their results are the
// toolkit's ids.
class IStartupWindows {
 public:
  virtual ~IStartupWindows() = default;
  virtual int ShowStartupException(const StartupDialogContent& content) = 0;
  // May throw (the dialog could not be made).
  virtual int ShowBadSecretKey(const CStr& text, int32_t bucketID) = 0;
  virtual int ShowBadUserAccount(const CStr& message) = 0;
  // Throws 29 for a disk the configuration does not hold.
  virtual int ShowBadBucketPassword(int32_t bucketID) = 0;
  // chosen: the selected line's disk after 5111 (none when no line was).
  virtual int ShowBucketNotFound(const CStr& name, std::optional<ChosenFoundDisk>& chosen) = 0;
  virtual int ShowPasswordChanged() = 0;
  // The remote folder chooser; none unless OK.
  virtual std::optional<CStr> ChooseCacheFolder(const CStr& text) = 0;
  // "Password required to start".
  virtual StartupPasswordAnswer AskStartupPassword() = 0;
  // Converting a mapped drive letter; none when cancelled.
  virtual std::optional<ShareCredentials> ChangeNetworkShare(char letter, const CStr& remoteName) = 0;
  // The first-time setup wizard (the service keeps a copy of its settings
  // file first).
  virtual SetupWizardOutcome RunFirstTimeSetupWizard() = 0;
};

class MonitorStartup {
 public:
  // Not owned; they outlive this object.
  MonitorStartup(IStartupHost& host, IStartupWindows& windows, IUserPrompter& prompter);

  // False: the caller shuts the application down.
  bool StartupApp();
  // The start-up decision for a failed start-up.
  int HandleStartupException(const ZVException& exception);
  // False after it has shut the application down.
  bool ConfigureUnconfiguredService();
  // import: the user's settings (or older ones) are sent; else the service
  // loads its own file. abort is set when the monitor is to end.
  bool ConfigureService(bool import, bool quiet, const char* overrideFile, bool& abort);
  // Replaces mapped drive letters of the backup folders by their shares.
  void ConvertMappedDrives(GlobalConfig& configuration);
  // configuredBefore: the service had settings before this setup (see the
  // header comment).
  bool RunFirstTimeSetupWizard(bool configuredBefore = false);
  // The service's empty configuration (standalone: a cache beside the
  // program and no activity logs). The caller owns it.
  GlobalConfig* CreateGlobalConfig();
  // Erases the service's configuration (a retained manager gets an empty
  // one); throws ZVException.
  void EraseConfig();
  // EraseConfig, its failure shown; false then.
  bool ClearConfig();
  // The access key of the online disk bucketID (empty: none).
  CStr GetStartupBucketName(int32_t bucketID);
  int ShowBadSecretKeyDialog(const CStr& text, int32_t bucketID);
  // 2 Cloud Files, else 1 (S3); cloudFilesDisabled from the maker's settings.
  int GetDefaultStorageKind(bool& cloudFilesDisabled);

  int32_t GetStartupRetries() const { return startupRetries_; }
  // The check of the configuration lock's password (not owned; null: the
  // service's, through the process's transport).
  void SetLockCheck(IConfigPasswordCheck* check) { lockCheck_ = check; }
  // The clock of the lock's waits for an unchecked password (null: the
  // steady clock).
  void SetLockClock(LockClock clock) { clock_ = std::move(clock); }
  bool IsSetupWizardRunning() const { return wizardRunning_; }

 private:
  int ShowGeneralDialog(const ZVException& e);
  int DecideByServerCode(const ZVException& e);
  int HandleBucketNotFound(const ZVException& e);
  int ChooseCacheFolder(const ZVException& e);
  int ResetCache(const ZVException& e);
  int RemoveDuplicateBuckets(const ZVException& e);
  // Under the configuration lock the service takes a settings change only
  // from a monitor that proved the password: asks for it (false when the
  // person cancels). Nothing is asked without the lock.
  bool PassLock(const GlobalConfig& active);
  // The service refused to start its manager for this monitor (75: the
  // configuration lock): the start-up password prompt, until the password
  // is proved (true) or the person cancels (false). A wrong one is told and
  // asked again.
  bool PassStartupLock();
  // The secret-key dialog's result as a decision (other results: the
  // general dialog).
  int DecideBySecretKeyDialog(const char* format, const ZVException& e);
  void StartRequestedBackups();

  IStartupHost& host_;
  IStartupWindows& windows_;
  IUserPrompter& prompter_;
  IConfigPasswordCheck* lockCheck_ = nullptr;
  LockClock clock_;
  int32_t startupRetries_ = 0;
  bool wizardRunning_ = false;
  // Set when an unfinished setup shut the application down.
  bool shutDownBySetup_ = false;
};

// The default storage the maker's server-side settings name ("defaultstorage",
// "cfdisabled"), fetched through proxyUrl: 2 Cloud Files, else 1.
int GetDefaultStorageKindSetting(const CStr& proxyUrl, bool& cloudFilesDisabled);

#endif  // ZORVIK_MONITOR_MODEL_MONITORSTARTUP_H
