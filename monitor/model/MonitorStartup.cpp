#include "monitor/model/MonitorStartup.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "config/BackupDirectoryConfig.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "config/NetworkShareConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"
#include "manager/IZVManager.h"
#include "monitor/model/ConfigPasswordLock.h"
#include "monitor/model/IUserPrompter.h"
#include "monitor/model/MainWindowText.h"
#include "monitor/model/MonitorManager.h"
#include "net/ServerSideSettings.h"
#include "onlinedisk/DirectoryList.h"

namespace {

constexpr const char* kStartupFrame = "ZorvikMonitorApp::StartupApp";
constexpr const char* kHandleFrame = "ZorvikMonitorApp::HandleStartupException";

constexpr const char* kImportQuestion =
    "Zorvik Server Dazived found a previous configuration associated with your user account. You can save time and "
    "ensure Zorvik Server Dazived runs as expected by importing your old settings.\n\nWould you like to convert your "
    "previous configuration for use by the new Zorvik Server Dazived service and all users on this computer?";
constexpr const char* kCorruptedQuestion =
    "Zorvik Server Dazived is unable to parse your configuration file and it may be corrupt. Please contact support. "
    "You may also re-run the initial setup wizard that will create a new settings file and resolve the issue, but you "
    "will have to recreate your backup jobs. None of your data has been affected.\n\nDo you wish to re-run the "
    "initial setup wizard?";
constexpr const char* kUnreadableText =
    "Zorvik Server Dazived is unable to read your existing settings file.  Please check permissions on the file and "
    "try running again\n\nFilename:\n";
constexpr const char* kPasswordIncorrectText =
    "Sorry, that password is incorrect.  Please try again.\n\nNote: If your password was recently changed, you will "
    "need to enter in your old one first.  Then, you will be prompted for your new password.";
constexpr const char* kLockedClearText =
    "The settings are locked with the account password: enter it first, then clear them from the configuration.";
constexpr const char* kAmazonHeadline = "Amazon returned an error while accessing your account";

// The maker's pages the start-up dialogs link to, on the web-services host.
constexpr const char* kSupportPageIndex = "support";
constexpr const char* kDownloadPageIndex = "download";

void AddFrame(ZVException& e, const char* function) { e.AddStackFrame(__FILE__, __LINE__, function); }

bool ContainsIgnoringCase(const CStr& text, const char* part) {
  std::string haystack(text.View());
  std::string needle(part);
  const auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  };
  lower(haystack);
  lower(needle);
  return haystack.find(needle) != std::string::npos;
}

BucketConfig* FindBucketByID(GlobalConfig& config, int32_t bucketID) {
  return config.buckets.FindFirst([bucketID](const BucketConfig& b) { return b.bucketID.GetValue() == bucketID; });
}

BucketConfig* FindBucketByName(GlobalConfig& config, const CStr& name) {
  return config.buckets.FindFirst([&name](const BucketConfig& b) { return b.bucketName.GetValue() == name; });
}

// Whether the service's machine holds nothing in folder (a folder it cannot
// list counts as empty: the service makes it).
bool IsServiceFolderEmpty(const CStr& folder) {
  std::unique_ptr<DirectoryList> listing(GetManager()->GetLocalDirectoryListing(folder.c_str(), true));
  return listing == nullptr || listing->GetCount() == 0;
}

// The folder that holds folder (with its separator), or empty.
CStr ParentFolderOf(const CStr& folder) {
  std::string path(folder.View());
  while (!path.empty() && path.back() == kPathSeparator) path.pop_back();
  const size_t cut = path.rfind(kPathSeparator);
  if (cut == std::string::npos) return CStr();
  return CStr(std::string_view(path.data(), cut + 1));
}

bool StartsWith(const CStr& text, const CStr& prefix) {
  return !prefix.IsEmpty() && text.View().substr(0, prefix.Length()) == prefix.View();
}

}  // namespace

int GetDefaultStorageKindSetting(const CStr& proxyUrl, bool& cloudFilesDisabled) {
  ServerSideSettings& settings = ServerSideSettings::GetShared();
  const CStr storage = settings.GetSetting("defaultstorage", "s3", proxyUrl.c_str());
  cloudFilesDisabled = settings.GetSetting("cfdisabled", "0", proxyUrl.c_str()) == "1";
  return storage == "cf" ? 2 : 1;
}

MonitorStartup::MonitorStartup(IStartupHost& host, IStartupWindows& windows, IUserPrompter& prompter)
    : host_(host), windows_(windows), prompter_(prompter) {}

// --- StartupApp ------------------------------------------------------------------------------

bool MonitorStartup::StartupApp() {
  host_.SetStartupPending(false);
  for (;;) {
    try {
      IZVManager* manager = GetManager();
      ZVException* lastException = nullptr;
      const bool online = manager->IsOnline(true, lastException);
      delete lastException;
      if (!online) {
        // The connection thread posts the start-up once the service is online.
        host_.SetStartupPending(true);
        return true;
      }
      manager->Startup();
      try {
        std::unique_ptr<GlobalConfig> active(manager->GetActiveConfiguration());
        if (host_.HasMainFrame()) {
          host_.UpdateMainFrameForConfig(new GlobalConfig(*active, false));
          host_.ClearTransportErrors();
        }
        if (active->enableDebugMode.GetValue()) host_.SetTraceLevel(5);
        host_.EnableNotifications(active->sendGrowlNotifications.GetValue());
      } catch (ZVException& e) {
        AddFrame(e, kStartupFrame);
        throw;
      }
      ZTRACE(3, "Configuration Path: %!", host_.GetLastConfigFileName());
      if (startupRetries_ >= 1) host_.ReportException(0, ZVException(), CStr(kStartupRecoveredText));
      break;
    } catch (ZVException& e) {
      ZREPORT(4, 1, e, "%s", "Failed to startup");
      // Under the configuration lock the service starts its manager for a
      // monitor only once the password is proved: asked here, and the
      // start-up runs again at once (not a retry after a failure).
      if (e.GetCode() == ZVCode::xSettingsPasswordInvalid) {
        if (PassStartupLock()) continue;
        return false;
      }
      switch (HandleStartupException(e)) {
        case kStartupRetry:
          ++startupRetries_;
          host_.SetStartupPending(true);
          return true;
        case kStartupSetup:
          if (ClearConfig()) return RunFirstTimeSetupWizard(true);
          return false;
        default:
          return false;
      }
    }
  }
  StartRequestedBackups();
  if (host_.HasMainFrame()) host_.SetMainFrameIdleExit(static_cast<int64_t>(host_.ExitDelayMinutes()) * 60);
  return true;
}

void MonitorStartup::StartRequestedBackups() {
  const bool all = host_.StartAllBackups();
  const std::vector<CStr> names = host_.BackupsToStart();
  if (!all && names.empty()) return;
  try {
    IZVManager* manager = GetManager();
    std::unique_ptr<GlobalConfig> active(manager->GetActiveConfiguration());
    for (BucketConfig* bucket = active->buckets.GetHead(); bucket != nullptr; bucket = bucket->next) {
      for (BackupJobConfig* job = bucket->backupJobs.GetHead(); job != nullptr; job = job->next) {
        if (!job->enabled.GetValue()) continue;
        bool named = all;
        for (const CStr& name : names) {
          named = named || job->jobName.GetValue() == name || job->backupJobGUID.GetValue() == name;
        }
        if (!named) continue;
        try {
          manager->RunBackup(bucket->bucketID.GetValue(), job->backupJobID.GetValue());
        } catch (ZVException& e) {
          // Under the configuration lock a backup needs the password's
          // proof: asked once; without it no backup is started.
          if (e.GetCode() != ZVCode::xSettingsPasswordInvalid) throw;
          if (!PassStartupLock()) return;
          manager->RunBackup(bucket->bucketID.GetValue(), job->backupJobID.GetValue());
        }
      }
    }
  } catch (ZVException& e) {
    AddFrame(e, kStartupFrame);
    throw;
  }
}

// --- the decision table ----------------------------------------------------------------------

int MonitorStartup::HandleStartupException(const ZVException& e) {
  if (host_.HasMainFrame()) host_.ShowMainFrame();
  int32_t code = e.GetCode();
  if (code != ZVCode::xIncorrectBucketPassword && e.FindCode(ZVCode::xIncorrectBucketPassword) != nullptr) {
    code = ZVCode::xIncorrectBucketPassword;
  }
  StartupDialogContent dialog;
  dialog.exception = &e;
  switch (code) {
    case ZVCode::xCreateSocketFailed:
    case ZVCode::xBindSocketFailed:
      dialog.headline = "Error while creating local socket";
      dialog.explanation =
          "The operating system returned an error while trying to create the local socket.\nDo you have another copy "
          "of the software running?";
      dialog.moreInformation = true;
      windows_.ShowStartupException(dialog);
      return kStartupExit;
    case ZVCode::xConnectFailed:
    case ZVCode::xSocketTimeout:
      dialog.headline = "Connection failed";
      dialog.explanation = e.GetErrorDetails();
      dialog.linkAddress = RedirectorUrl(kSupportPageIndex);
      dialog.linkText = "Zorvik Server Dazived Support";
      dialog.retry = true;
      return windows_.ShowStartupException(dialog) == kStartupDialogRetry ? kStartupRetry : kStartupExit;
    case ZVCode::xHTTPBadResult:
      return DecideByServerCode(e);
    case ZVCode::xInvalidSettingsData:
      if (ContainsIgnoringCase(e.GetErrorDetails(), "Missing Secret Key")) {
        return DecideBySecretKeyDialog(
            "The secret key for access key %! is missing.  Please re-enter the secret access key below.", e);
      }
      return ShowGeneralDialog(e);
    case 35:
      dialog.headline = "A software update is required";
      dialog.explanation = "You can download the update from:";
      dialog.exception = nullptr;
      dialog.linkAddress = RedirectorUrl(kDownloadPageIndex);
      dialog.linkText = dialog.linkAddress;
      dialog.moreInformation = true;
      windows_.ShowStartupException(dialog);
      return kStartupExit;
    case ZVCode::xAccountLoginFailed:
    case ZVCode::xMissingLoginInformation: {
      const CStr message = CStrFormat(
          "Your %s or password could not be verified.  Please check them carefully and try again.  If you recently "
          "changed your password, please enter the new one below.",
          "e-mail address");
      return windows_.ShowBadUserAccount(message) == kStartupDialogRestart ? kStartupRetry : kStartupExit;
    }
    case ZVCode::xBucketNotFound:
      return HandleBucketNotFound(e);
    case ZVCode::xIncorrectBucketPassword: {
      int result = 0;
      try {
        result = windows_.ShowBadBucketPassword(e.GetActivityID());
      } catch (ZVException&) {
        return kStartupSetup;
      }
      if (result == 5100) return kStartupRetry;
      if (result == 5110) return kStartupSetup;
      return kStartupExit;
    }
    case ZVCode::xCreateCacheDirectoryFailed:
      return ChooseCacheFolder(e);
    case ZVCode::xDatabaseCorrupt:
      if (startupRetries_ <= 1) return kStartupRetry;
      return ShowGeneralDialog(e);
    case ZVCode::xDuplicateBucketInConfig:
      return RemoveDuplicateBuckets(e);
    case ZVCode::xDatabaseCantOpen:
      return ResetCache(e);
    case ZVCode::xSettingsPasswordInvalid:
      // The configuration lock: never the general dialog nor the setup.
      return PassStartupLock() ? kStartupRetry : kStartupExit;
    default:
      return ShowGeneralDialog(e);
  }
}

int MonitorStartup::ShowGeneralDialog(const ZVException& e) {
  StartupDialogContent dialog;
  dialog.headline = "An error occurred during startup";
  dialog.explanation = CStrFormat("%! - %!\nPlease contact support with the detailed error information below",
                                  e.GetCodeString(), e.GetErrorDetails());
  dialog.restart = true;
  dialog.exception = &e;
  dialog.retry = true;
  dialog.moreInformation = true;
  const int result = windows_.ShowStartupException(dialog);
  if (result == kStartupDialogRestart) return kStartupSetup;
  if (result == kStartupDialogRetry) return kStartupRetry;
  return kStartupExit;
}

int MonitorStartup::DecideByServerCode(const ZVException& e) {
  const CStr& serverCode = e.GetServerCode();
  StartupDialogContent dialog;
  dialog.exception = &e;
  dialog.restart = true;
  dialog.moreInformation = true;
  if (serverCode == "NotSignedUp" || serverCode == "InvalidAccessKeyId") {
    dialog.headline = kAmazonHeadline;
    dialog.explanation = serverCode == "NotSignedUp"
                             ? "Your Amazon S3 account is not currently active. Click the Restart First Time Setup "
                               "button below to setup the application again."
                             : "Your Amazon S3 access key is not correct. Click the Restart First Time Setup button "
                               "below to setup the application again.";
    return windows_.ShowStartupException(dialog) == kStartupDialogRestart ? kStartupSetup : kStartupExit;
  }
  if (serverCode == "SignatureDoesNotMatch") {
    return DecideBySecretKeyDialog(
        "The secret key provided does not match the access key, %!.  Please re-enter the secret access key below.", e);
  }
  if (serverCode == "SignDenied") return ShowGeneralDialog(e);
  if (serverCode == "InvalidPassword") {
    return windows_.ShowPasswordChanged() != kStartupDialogExit ? kStartupRetry : kStartupExit;
  }
  dialog.headline = "Your online disk could not be connected";
  dialog.explanation = CStrFormat("The detailed error message is: %! - %!\n", serverCode, e.GetServerMessage());
  return windows_.ShowStartupException(dialog) == kStartupDialogRestart ? kStartupSetup : kStartupExit;
}

int MonitorStartup::DecideBySecretKeyDialog(const char* format, const ZVException& e) {
  int result = 0;
  try {
    const CStr text = CStrFormat(format, GetStartupBucketName(e.GetActivityID()));
    result = ShowBadSecretKeyDialog(text, e.GetActivityID());
  } catch (ZVException&) {
    return kStartupSetup;
  }
  switch (result) {
    case 5100:
      return kStartupRetry;
    case 5101:
      return kStartupExit;
    case 5110:
      return kStartupSetup;
    default:
      return ShowGeneralDialog(e);
  }
}

int MonitorStartup::HandleBucketNotFound(const ZVException& e) {
  const CStr& name = e.GetErrorDetails();
  std::optional<ChosenFoundDisk> chosen;
  const int result = windows_.ShowBucketNotFound(name, chosen);
  switch (result) {
    case 5101:
      return kStartupExit;
    case 5103: {
      std::unique_ptr<GlobalConfig> active(GetManager()->GetActiveConfiguration());
      if (BucketConfig* missing = FindBucketByName(*active, name)) {
        active->buckets.Remove(missing);
        active->buckets.MarkModified();
        delete missing;
      }
      if (!PassLock(*active)) return kStartupExit;
      GetManager()->SetConfig(active.release());
      return kStartupRetry;
    }
    case 5111: {
      if (!chosen) {
        prompter_.ShowMessage("No online disk is selected.", "Error", PromptButtons::Ok, PromptIcon::Error);
        return kStartupExit;
      }
      std::unique_ptr<GlobalConfig> active(GetManager()->GetActiveConfiguration());
      if (BucketConfig* missing = FindBucketByName(*active, name)) {
        missing->bucketName.SetValue(chosen->fileName);
        missing->accessKey.SetValue(chosen->accessKey);
        missing->bucketAccess.SetValue(chosen->access);
        missing->accountType.SetValue(static_cast<BucketAccountType>(chosen->accountType));
      }
      if (!PassLock(*active)) return kStartupExit;
      GetManager()->SetConfig(active.release());
      return kStartupRetry;
    }
    case 5110:
      return kStartupSetup;
    default: {
      StartupDialogContent dialog;
      dialog.headline = "Online Disk Not Found";
      dialog.explanation = name;
      dialog.restart = true;
      dialog.exception = &e;
      dialog.moreInformation = true;
      return windows_.ShowStartupException(dialog) == kStartupDialogRestart ? kStartupSetup : kStartupExit;
    }
  }
}

int MonitorStartup::ChooseCacheFolder(const ZVException& e) {
  IZVManager* manager = GetManager();
  std::unique_ptr<GlobalConfig> active(manager->GetActiveConfiguration());
  CStr message = e.GetErrorDetails();
  for (;;) {
    const std::optional<CStr> chosen = windows_.ChooseCacheFolder(
        CStrFormat("%!\nPlease select an empty directory to store the Zorvik Server Dazived cache files in:", message));
    if (!chosen) return kStartupExit;
    CStr folder = *chosen;
    if (!folder.EndsWith(kPathSeparator)) folder += kPathSeparator;
    if (IsServiceFolderEmpty(folder)) {
      active->cacheDirectory.SetValue(folder);
      if (!PassLock(*active)) return kStartupExit;
      manager->SetConfig(active.release());
      manager->SaveConfig(2);
      return kStartupRetry;
    }
    message = "Cache directory must be empty.";
  }
}

int MonitorStartup::ResetCache(const ZVException& e) {
  try {
    IZVManager* manager = GetManager();
    std::unique_ptr<GlobalConfig> active(manager->GetActiveConfiguration());
    std::unique_ptr<GlobalConfig> empty(manager->GetEmptyConfiguration());
    const CStr current = active->cacheDirectory.GetValue();
    const CStr defaultFolder = empty->cacheDirectory.GetValue();
    if (StartsWith(current, ParentFolderOf(defaultFolder))) {
      ZTRACE(3, "xDatabaseCantOpen: Abandoning cache in %!; resetting directory to %!.", current, defaultFolder);
      active->cacheDirectory.SetValue(defaultFolder);
      if (!PassLock(*active)) return kStartupExit;
      manager->SetConfig(active.release());
      manager->SaveConfig(2);
      return kStartupRetry;
    }
  } catch (ZVException& failure) {
    AddFrame(failure, kHandleFrame);
    throw;
  }
  return ChooseCacheFolder(e);
}

int MonitorStartup::RemoveDuplicateBuckets(const ZVException& e) {
  IZVManager* manager = GetManager();
  std::unique_ptr<GlobalConfig> active(manager->GetActiveConfiguration());
  BucketConfig* survivor = FindBucketByID(*active, e.GetActivityID());
  if (survivor == nullptr) {
    throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, kHandleFrame, "xAssertFailed", nullptr,
                      CStr("survivor != NULL"));
  }
  const CStr name = survivor->bucketName.GetValue();
  BucketConfig* bucket = active->buckets.GetHead();
  while (bucket != nullptr) {
    BucketConfig* following = bucket->next;
    if (bucket != survivor && bucket->bucketName.GetValue() == name) {
      while (BackupJobConfig* job = bucket->backupJobs.GetHead()) {
        bucket->backupJobs.Remove(job);
        job->bucketConfig = survivor;
        survivor->backupJobs.Append(job);
      }
      active->buckets.Remove(bucket);
      active->buckets.MarkModified();
      delete bucket;
    }
    bucket = following;
  }
  if (!PassLock(*active)) return kStartupExit;
  manager->SetConfig(active.release());
  manager->SaveConfig(2);
  return kStartupRetry;
}

// --- configuring the service -----------------------------------------------------------------

bool MonitorStartup::ConfigureUnconfiguredService() {
  bool abort = false;
  const CStr overrideFile = host_.GetSettingsPathOverride();
  if (ConfigureService(false, true, overrideFile.IsEmpty() ? nullptr : overrideFile.c_str(), abort)) return true;
  if (abort) {
    host_.ShutdownApp(true);
    return false;
  }
  if (!host_.IsStandalone() && host_.PreviousConfigurationExists()) {
    const PromptAnswer answer = prompter_.ShowMessage(kImportQuestion, "Configure Zorvik Server Dazived",
                                                      PromptButtons::YesNo, PromptIcon::Warning);
    if (answer == PromptAnswer::Yes) {
      if (ConfigureService(true, false, nullptr, abort)) return true;
      if (abort) {
        host_.ShutdownApp(true);
        return false;
      }
    }
  }
  IZVManager* manager = GetManager();
  if (manager->IsConfigured()) return true;
  manager->SetConfig(CreateGlobalConfig());
  // An unfinished setup has shut the application down (or reported why it
  // failed): nothing is saved then.
  if (!RunFirstTimeSetupWizard(false)) return !shutDownBySetup_;
  manager->SaveConfig(2);
  return true;
}

bool MonitorStartup::ConfigureService(bool import, bool quiet, const char* overrideFile, bool& abort) {
  abort = false;
  CStr password;
  bool firstAttempt = true;
  for (;;) {
    try {
      IZVManager* manager = GetManager();
      if (import) {
        std::unique_ptr<GlobalConfig> imported(host_.ImportConfiguration(password.c_str()));
        if (imported == nullptr) ZV_THROW(xInvalidSettingsData, "%s", "No settings to import");
        ConvertMappedDrives(*imported);
        manager->SetConfig(imported.release());
      } else if (!manager->LoadConfig(password.c_str(), false, overrideFile)) {
        ZV_THROW(xInvalidSettingsData, "%s", "The service has no settings file");
      }
      return true;
    } catch (ZVException& e) {
      ZREPORT(4, 1, e, "%s", "Failed to load configuration file");
      switch (e.GetCode()) {
        case ZVCode::xCorruptedSettingsData:
          if (prompter_.ShowMessage(kCorruptedQuestion, "Corrupted Settings File", PromptButtons::YesNo,
                                    PromptIcon::Error) != PromptAnswer::Yes) {
            abort = true;
            return false;
          }
          AddFrame(e, "ZorvikMonitorApp::ConfigureService");
          break;
        case ZVCode::xSettingsDataPermissions:
          prompter_.ShowMessage(CStr(kUnreadableText) + e.GetErrorDetails(), "Unable to read settings file",
                                PromptButtons::Ok, PromptIcon::Error);
          abort = true;
          return false;
        case ZVCode::xSettingsPasswordInvalid: {
          // Under the configuration lock the service loads settings only for
          // a session that proved the password, the account's, which also
          // opens a file protected with it: the typed text is checked as
          // the lock's proof first, and only the right one is sent.
          ServiceConfigPasswordCheck serviceCheck;
          IConfigPasswordCheck& check = lockCheck_ != nullptr ? *lockCheck_ : serviceCheck;
          const bool locked = check.IsRequired();
          StartupPasswordAnswer answer;
          for (;;) {
            if (!firstAttempt) {
              prompter_.ShowMessage(kPasswordIncorrectText, "Password incorrect", PromptButtons::Ok, PromptIcon::Error);
            }
            firstAttempt = false;
            answer = windows_.AskStartupPassword();
            if (answer.result != 5100 || !locked) break;
            const LockAnswer checked = VerifyWhenChecked(check, answer.password, CStr(), prompter_, clock_);
            if (checked == LockAnswer::Right) break;
            answer.password.Empty();
            // A wait the person ended is no wrong password: asked again as it is.
            if (checked == LockAnswer::Cancelled) firstAttempt = true;
          }
          if (answer.result == 5100) {
            password = answer.password;
            continue;
          }
          if (answer.result != kPasswordPromptClear) {
            abort = true;
            return false;
          }
          password.Empty();
          AddFrame(e, "ZorvikMonitorApp::ConfigureService");
          break;
        }
        case ZVCode::xSettingsDecryptionFailed:
          break;
        default:
          AddFrame(e, "ZorvikMonitorApp::ConfigureService");
          break;
      }
      if (e.GetCode() == ZVCode::xServiceTransport || e.GetCode() == ZVCode::xGatewayTransport) throw;
      if (quiet) return false;
      if (!RunFirstTimeSetupWizard(false)) {
        abort = true;
        return false;
      }
      return true;
    }
  }
}

void MonitorStartup::ConvertMappedDrives(GlobalConfig& configuration) {
  // What one drive letter turned out to be; a decision taken for a letter
  // holds for every folder on it.
  struct Letter {
    bool looked = false;
    bool network = false;
    bool declined = false;
    CStr remote;
    std::optional<ShareCredentials> credentials;
  };
  Letter letters[26];
  for (BucketConfig* bucket = configuration.buckets.GetHead(); bucket != nullptr; bucket = bucket->next) {
    for (BackupJobConfig* job = bucket->backupJobs.GetHead(); job != nullptr; job = job->next) {
      for (BackupDirectoryConfig* folder = job->backupDirectories.GetHead(); folder != nullptr;
           folder = folder->next) {
        const CStr name = folder->directoryName.GetValue();
        if (name.Length() < 2) continue;
        const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        if (drive < 'A' || drive > 'Z' || name[1] != ':') continue;  // a share path or a local one
        Letter& letter = letters[drive - 'A'];
        if (!letter.looked) {
          letter.looked = true;
          letter.network = host_.GetNetworkConnection(drive, letter.remote);
        }
        if (!letter.network || letter.declined) continue;
        const CStr& remote = letter.remote;
        const bool hasShare = job->networkShares.FindFirst([&remote](const NetworkShareConfig& share) {
          return strcasecmp(share.uncPath.GetValue().c_str(), remote.c_str()) == 0;
        }) != nullptr;
        if (!hasShare) {
          if (!letter.credentials) letter.credentials = windows_.ChangeNetworkShare(drive, remote);
          if (!letter.credentials) {
            letter.declined = true;
            continue;
          }
          auto* share = new NetworkShareConfig();
          share->uncPath.SetValue(remote);
          if (!letter.credentials->userName.IsEmpty()) share->username.SetValue(letter.credentials->userName);
          if (!letter.credentials->password.IsEmpty()) share->password.SetValue(letter.credentials->password);
          job->networkShares.Append(share);
          job->networkShares.MarkModified();
        }
        CStr rest;
        name.Mid(2, name.Length() - 2, rest);
        folder->directoryName.SetValue(remote + rest);
      }
    }
  }
}

// --- the first-time setup --------------------------------------------------------------------

bool MonitorStartup::RunFirstTimeSetupWizard(bool configuredBefore) {
  if (host_.HasMainFrame()) host_.ShowMainFrame();
  wizardRunning_ = true;
  shutDownBySetup_ = false;
  try {
    const SetupWizardOutcome outcome = windows_.RunFirstTimeSetupWizard();
    if (!outcome.finished) {
      wizardRunning_ = false;
      if (configuredBefore) {
        // The service's settings file was never touched: it loads it again
        // and the start-up runs once more on it.
        bool abort = false;
        const CStr overrideFile = host_.GetSettingsPathOverride();
        if (ConfigureService(false, true, overrideFile.IsEmpty() ? nullptr : overrideFile.c_str(), abort)) {
          host_.SetStartupPending(true);
          return true;
        }
        if (!abort) return true;
      } else {
        IZVManager* manager = GetManager();
        manager->Shutdown();
        manager->DeleteConfig();
      }
      shutDownBySetup_ = true;
      host_.ShutdownApp(true);
      return false;
    }
    if (outcome.restoreFollows) {
      if (!host_.HasMainFrame()) {
        throw ZVException(ZVCode::xAssertFailed, __FILE__, __LINE__, "ZorvikMonitorApp::RunFirstTimeSetupWizard",
                          "xAssertFailed", nullptr, CStr("mainFrame"));
      }
      host_.SetPendingRestoreBucket(outcome.restoreBucketID);
    }
    wizardRunning_ = false;
    host_.SetStartupPending(true);
    return true;
  } catch (ZVException& e) {
    AddFrame(e, "ZorvikMonitorApp::RunFirstTimeSetupWizard");
    ZREPORT(3, 2, e, "%s", "Error during setup wizard");
    wizardRunning_ = false;
    return false;
  }
}

GlobalConfig* MonitorStartup::CreateGlobalConfig() {
  try {
    GlobalConfig* config = GetManager()->GetEmptyConfiguration();
    if (host_.IsStandalone()) {
      // Beside the program, and no activity logs.
      config->cacheDirectory.SetValue(CStr(".") + kPathSeparatorText + "cache" + kPathSeparatorText);
      config->logDuration.SetValue(0);
    }
    return config;
  } catch (ZVException& e) {
    AddFrame(e, "ZorvikMonitorApp::CreateGlobalConfig");
    throw;
  }
}

bool MonitorStartup::PassLock(const GlobalConfig& active) {
  ServiceConfigPasswordCheck serviceCheck;
  return PassConfigurationLock(active, lockCheck_ != nullptr ? *lockCheck_ : serviceCheck, prompter_, clock_);
}

bool MonitorStartup::PassStartupLock() {
  CStr userName;
  {
    std::unique_ptr<GlobalConfig> active(GetManager()->GetActiveConfiguration());
    if (active != nullptr) userName = active->loginAccount.userName.GetValue();
  }
  ServiceConfigPasswordCheck serviceCheck;
  IConfigPasswordCheck& check = lockCheck_ != nullptr ? *lockCheck_ : serviceCheck;
  for (;;) {
    StartupPasswordAnswer answer = windows_.AskStartupPassword();
    if (answer.result == kPasswordPromptClear) {
      // Clearing locked settings needs the proof as well.
      prompter_.ShowMessage(kLockedClearText, "Password required to start", PromptButtons::Ok,
                            PromptIcon::Information);
      continue;
    }
    if (answer.result != 5100) return false;
    LockAnswer checked = LockAnswer::Wrong;
    try {
      checked = VerifyWhenChecked(check, answer.password, userName, prompter_, clock_);
    } catch (ZVException& e) {
      answer.password.Empty();
      // A lost link ends the start-up as any other call's would.
      if (e.GetCode() == ZVCode::xServiceTransport || e.GetCode() == ZVCode::xGatewayTransport) throw;
      ZREPORT(3, 2, e, "%s", "Cannot check the password");
      prompter_.ShowMessage(e.GetErrorDetails(), "Password required to start", PromptButtons::Ok, PromptIcon::Error);
      continue;
    }
    answer.password.Empty();
    if (checked == LockAnswer::Right) return true;
    if (checked == LockAnswer::Cancelled) continue;
    prompter_.ShowMessage(kLockPasswordIncorrectText, kLockPasswordIncorrectTitle, PromptButtons::Ok,
                          PromptIcon::Error);
  }
}

void MonitorStartup::EraseConfig() {
  if (host_.IsManagerRetained()) {
    GetManager()->SetConfig(CreateGlobalConfig());
  } else {
    host_.SendClearConfig();
  }
}

bool MonitorStartup::ClearConfig() {
  const char* text = host_.IsManagerRetained() ? "Error resetting configuration" : "Error clearing configuration";
  try {
    EraseConfig();
  } catch (ZVException& e) {
    AddFrame(e, "ZorvikMonitorApp::ClearConfig");
    ZREPORT(3, 2, e, "%s", text);
    host_.ReportErrorToUser(2, e, CStr(text));
    return false;
  }
  return true;
}

CStr MonitorStartup::GetStartupBucketName(int32_t bucketID) {
  std::unique_ptr<GlobalConfig> active(GetManager()->GetActiveConfiguration());
  const BucketConfig* bucket = FindBucketByID(*active, bucketID);
  return bucket != nullptr ? bucket->accessKey.GetValue() : CStr();
}

int MonitorStartup::ShowBadSecretKeyDialog(const CStr& text, int32_t bucketID) {
  return windows_.ShowBadSecretKey(text, bucketID);
}

int MonitorStartup::GetDefaultStorageKind(bool& cloudFilesDisabled) {
  return GetDefaultStorageKindSetting(host_.GetProxyUrl(), cloudFilesDisabled);
}
