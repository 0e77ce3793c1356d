// The monitor's start-up without windows: the decision taken for each failure
// of the service's start-up, the repairs that change the configuration, the
// start-up sequence itself, loading the service's settings, the mapped-drive
// conversion and the end of an unfinished first-time setup. The manager is
// the fake service; the dialogs answer from a script.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/BackupDirectoryConfig.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "config/NetworkShareConfig.h"
#include "core/ZVException.h"
#include "monitor/model/BadUserAccountModel.h"
#include "monitor/model/ConfigPasswordLock.h"
#include "monitor/model/MonitorManager.h"
#include "monitor/model/MonitorStartup.h"
#include "onlinedisk/DirectoryList.h"
#include "service/ZVHelloProof.h"
#include "tests/support/CaughtException.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ScriptedPrompter.h"

namespace {

ZVException StartupFailure(int32_t code, const char* details = "", int32_t activityID = 0) {
  const char* name = ZVErrorCodeString(code);
  ZVException e(code, __FILE__, __LINE__, "ZorvikManager::Startup", name != nullptr ? name : "xUnknown", nullptr,
                CStr(details));
  e.SetActivityID(activityID);
  return e;
}

ZVException StartupServerFailure(const char* serverCode, int32_t activityID = 1) {
  ZVException e = StartupFailure(ZVCode::xHTTPBadResult, "storage refused", activityID);
  e.SetServerFields(CStr(serverCode), CStr("the message"), CStr());
  return e;
}

// The fake service with what the start-up needs of it scripted: failures of
// Startup and LoadConfig in turn, the folders of its machine and the disk
// password it accepts.
class StartupFakeService : public FakeManager {
 public:
  StartupFakeService() : FakeManager(FakeManager::MakeServiceConfiguration()) {}

  std::deque<ZVException> startupFailures;
  std::deque<ZVException> loadFailures;
  std::vector<std::string> nonEmptyFolders;
  std::vector<std::string> loadPasswords;

  void Startup() override {
    FakeManager::Startup();
    TakeAndThrow(startupFailures);
  }
  void RunBackup(int32_t bucketID, int32_t backupJobID) override {
    FakeManager::RunBackup(bucketID, backupJobID);
    TakeAndThrow(runFailures);
  }
  std::deque<ZVException> runFailures;
  bool LoadConfig(const char* password, bool force, const char* overrideName) override {
    loadPasswords.emplace_back(password);
    const bool loaded = FakeManager::LoadConfig(password, force, overrideName);
    TakeAndThrow(loadFailures);
    return loaded;
  }
  DirectoryList* GetLocalDirectoryListing(const char* path, bool includeFiles) override {
    std::unique_ptr<DirectoryList> listing(FakeManager::GetLocalDirectoryListing(path, includeFiles));
    for (const std::string& folder : nonEmptyFolders) {
      if (folder == path) listing->AddEntry("file.txt", false, 1, 0, 0);
    }
    return listing.release();
  }
  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    for (const Call& call : Calls()) methods.push_back(call.method);
    return methods;
  }
  int Count(const char* method) const { return static_cast<int>(CallsOf(method).size()); }

 private:
  static void TakeAndThrow(std::deque<ZVException>& failures) {
    if (failures.empty()) return;
    ZVException failure = std::move(failures.front());
    failures.pop_front();
    throw failure;
  }
};

class StartupTestHost : public IStartupHost {
 public:
  bool mainFrame = true;
  bool standalone = false;
  bool retained = true;
  bool previousConfiguration = false;
  bool startAll = false;
  std::vector<CStr> backups;
  std::string networkLetters;  // drive letters mapped to "\\srv\share"
  std::vector<std::string> log;
  std::vector<std::string> reports;
  bool startupPending = false;
  int32_t pendingRestore = 0;
  int64_t idleExit = -1;

  bool HasMainFrame() override { return mainFrame; }
  void ShowMainFrame() override { log.push_back("ShowMainFrame"); }
  void UpdateMainFrameForConfig(GlobalConfig* configuration) override {
    delete configuration;
    log.push_back("UpdateForConfig");
  }
  void ClearTransportErrors() override {}
  void SetMainFrameIdleExit(int64_t seconds) override { idleExit = seconds; }
  void SetPendingRestoreBucket(int32_t bucketID) override { pendingRestore = bucketID; }
  void SetTraceLevel(int32_t) override {}
  void EnableNotifications(bool) override {}
  CStr GetLastConfigFileName() override { return CStr("/var/lib/zorvik/zorvikserver-settings.xml"); }
  void ReportException(int severity, const ZVException&, const CStr& text) override {
    reports.push_back(std::to_string(severity) + ":" + text.c_str());
  }
  void ReportErrorToUser(int, const ZVException&, const CStr& headline) override {
    log.push_back(std::string("ReportErrorToUser:") + headline.c_str());
  }
  void SetStartupPending(bool pending) override { startupPending = pending; }
  void ShutdownApp(bool exit) override { log.push_back(exit ? "ShutdownApp(exit)" : "ShutdownApp"); }
  bool IsStandalone() override { return standalone; }
  bool IsManagerRetained() override { return retained; }
  void SendClearConfig() override { log.push_back("ClearConfig"); }
  CStr GetSettingsPathOverride() override { return CStr(); }
  bool PreviousConfigurationExists() override { return previousConfiguration; }
  GlobalConfig* ImportConfiguration(const char*) override { return nullptr; }
  bool GetNetworkConnection(char letter, CStr& remoteName) override {
    log.push_back(std::string("WNetGetConnection:") + letter);
    if (networkLetters.find(letter) == std::string::npos) return false;
    remoteName = "\\\\srv\\share";
    return true;
  }
  bool StartAllBackups() override { return startAll; }
  std::vector<CStr> BackupsToStart() override { return backups; }
  int32_t ExitDelayMinutes() override { return 2; }
  CStr GetProxyUrl() override { return CStr(); }
};

// Every dialog answers the next of results (5101 when none is left, which
// fails the test); what each showed is kept in shown.
class ScriptedStartupWindows : public IStartupWindows {
 public:
  std::deque<int> results;
  std::vector<std::string> shown;
  std::vector<StartupDialogContent> startupDialogs;  // exception pointers not kept valid
  std::deque<std::optional<CStr>> folders;
  std::deque<StartupPasswordAnswer> passwords;
  std::optional<ShareCredentials> share;
  std::optional<ChosenFoundDisk> chosenDisk;
  SetupWizardOutcome wizard;
  bool badBucketPasswordThrows = false;

  int ShowStartupException(const StartupDialogContent& content) override {
    shown.push_back(std::string("startup:") + content.headline.c_str());
    startupDialogs.push_back(content);
    startupDialogs.back().exception = content.exception != nullptr ? &kShownException : nullptr;
    return Next();
  }
  int ShowBadSecretKey(const CStr& text, int32_t bucketID) override {
    shown.push_back("secretkey:" + std::to_string(bucketID) + ":" + text.c_str());
    return Next();
  }
  int ShowBadUserAccount(const CStr& message) override {
    shown.push_back(std::string("account:") + message.c_str());
    return Next();
  }
  int ShowBadBucketPassword(int32_t bucketID) override {
    shown.push_back("bucketpassword:" + std::to_string(bucketID));
    if (badBucketPasswordThrows) ZV_THROW(xInvalidSettingsData, "%s", "no such disk");
    return Next();
  }
  int ShowBucketNotFound(const CStr& name, std::optional<ChosenFoundDisk>& chosen) override {
    shown.push_back(std::string("notfound:") + name.c_str());
    chosen = chosenDisk;
    return Next();
  }
  int ShowPasswordChanged() override {
    shown.push_back("passwordchanged");
    return Next();
  }
  std::optional<CStr> ChooseCacheFolder(const CStr& text) override {
    shown.push_back(std::string("cachefolder:") + text.c_str());
    if (folders.empty()) return std::nullopt;
    std::optional<CStr> folder = folders.front();
    folders.pop_front();
    return folder;
  }
  StartupPasswordAnswer AskStartupPassword() override {
    shown.push_back("password");
    if (passwords.empty()) return StartupPasswordAnswer();
    StartupPasswordAnswer answer = passwords.front();
    passwords.pop_front();
    return answer;
  }
  std::optional<ShareCredentials> ChangeNetworkShare(char letter, const CStr& remoteName) override {
    shown.push_back(std::string("share:") + letter + " " + remoteName.c_str());
    return share;
  }
  SetupWizardOutcome RunFirstTimeSetupWizard() override {
    shown.push_back("wizard");
    return wizard;
  }

  static inline const ZVException kShownException{};

 private:
  int Next() {
    if (results.empty()) {
      ADD_FAILURE() << "unexpected dialog: " << shown.back();
      return 5101;
    }
    const int result = results.front();
    results.pop_front();
    return result;
  }
};

BucketConfig* AddStartupDisk(GlobalConfig& config, int32_t id, const char* name) {
  auto* disk = new BucketConfig();
  disk->bucketName.SetValue(CStr(name));
  disk->accessKey.SetValue(CStr("AKIAFIXTURE"));
  config.buckets.Append(disk);
  disk->bucketID.SetValue(id);
  return disk;
}

BackupJobConfig* AddStartupJob(BucketConfig& disk, int32_t id, const char* name, bool enabled) {
  auto* job = new BackupJobConfig();
  job->jobName.SetValue(CStr(name));
  job->backupJobID.SetValue(id);
  job->enabled.SetValue(enabled);
  disk.backupJobs.Append(job);
  return job;
}

void AddStartupFolder(BackupJobConfig& job, const char* path) {
  auto* folder = new BackupDirectoryConfig();
  folder->directoryName.SetValue(CStr(path));
  job.backupDirectories.Append(folder);
}

class StartupFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMonitorManagerSource([this]() -> IZVManager* { return &service; });
    startup.SetLockCheck(&unlocked);
  }
  void TearDown() override { SetMonitorManagerSource(nullptr); }

  // The service's configuration as the monitor would get it.
  std::unique_ptr<GlobalConfig> Active() { return std::unique_ptr<GlobalConfig>(service.GetActiveConfiguration()); }
  // Replaces the service's configuration with one built by edit.
  void EditService(const std::function<void(GlobalConfig&)>& edit) {
    std::unique_ptr<GlobalConfig> config(FakeManager::MakeServiceConfiguration());
    edit(*config);
    service.SetConfig(config.release());
  }

  // The service's configuration lock, off unless a test says otherwise.
  struct UnlockedCheck : IConfigPasswordCheck {
    bool IsRequired() override { return false; }
    bool Verify(const CStr&, const CStr&) override { return true; }
  };

  StartupFakeService service;
  StartupTestHost host;
  ScriptedStartupWindows windows;
  ScriptedPrompter prompter;
  UnlockedCheck unlocked;
  MonitorStartup startup{host, windows, prompter};
};

// --- the decision table ----------------------------------------------------------------------

struct DecisionCase {
  const char* name;
  std::function<ZVException()> failure;
  std::deque<int> answers;
  int decision;
  std::string firstShown;  // what the first window showed (its start)
};

TEST_F(StartupFlow, EachFailureOpensItsWindowAndDecides) {
  const DecisionCase cases[] = {
      {"socket", [] { return StartupFailure(3); }, {5101}, kStartupExit, "startup:Error while creating local socket"},
      {"bind", [] { return StartupFailure(45); }, {5116}, kStartupExit, "startup:Error while creating local socket"},
      {"connect retried", [] { return StartupFailure(4, "refused"); }, {5116}, kStartupRetry, "startup:Connection failed"},
      {"timeout left", [] { return StartupFailure(55); }, {5101}, kStartupExit, "startup:Connection failed"},
      {"disk password inside another code",
       [] {
         const ZVException inner = StartupFailure(ZVCode::xIncorrectBucketPassword);
         ZVException outer(1, __FILE__, __LINE__, "ZorvikManager::Startup", "xFailed", &inner, CStr("wrapped"));
         outer.SetActivityID(1);
         return outer;
       },
       {5100}, kStartupRetry, "bucketpassword:1"},
      {"disk password restarts setup", [] { return StartupFailure(91, "", 1); }, {5110}, kStartupSetup,
       "bucketpassword:1"},
      {"signature names the access key", [] { return StartupServerFailure("SignatureDoesNotMatch"); }, {5100}, kStartupRetry,
       "secretkey:1:The secret key provided does not match the access key, AKIAFIXTURE.  Please re-enter the secret "
       "access key below."},
      {"signature, other result", [] { return StartupServerFailure("SignatureDoesNotMatch"); }, {5006, 5116}, kStartupRetry,
       "secretkey:1:"},
      {"not signed up", [] { return StartupServerFailure("NotSignedUp"); }, {5100}, kStartupSetup,
       "startup:Amazon returned an error while accessing your account"},
      {"bad access key", [] { return StartupServerFailure("InvalidAccessKeyId"); }, {5101}, kStartupExit,
       "startup:Amazon returned an error while accessing your account"},
      {"sign denied", [] { return StartupServerFailure("SignDenied"); }, {5116}, kStartupRetry,
       "startup:An error occurred during startup"},
      {"account password changed", [] { return StartupServerFailure("InvalidPassword"); }, {5100}, kStartupRetry,
       "passwordchanged"},
      {"other server code", [] { return StartupServerFailure("SlowDown"); }, {5100}, kStartupSetup,
       "startup:Your online disk could not be connected"},
      {"missing secret key, any case", [] { return StartupFailure(29, "The MISSING secret KEY of it", 1); }, {5101},
       kStartupExit,
       "secretkey:1:The secret key for access key AKIAFIXTURE is missing.  Please re-enter the secret access key "
       "below."},
      {"other settings data", [] { return StartupFailure(29, "bad data", 1); }, {5100}, kStartupSetup,
       "startup:An error occurred during startup"},
      {"update required", [] { return StartupFailure(35); }, {5101}, kStartupExit,
       "startup:A software update is required"},
      {"account login", [] { return StartupFailure(61); }, {5100}, kStartupRetry,
       "account:Your e-mail address or password could not be verified.  Please check them carefully and try again.  "
       "If you recently changed your password, please enter the new one below."},
      {"missing login", [] { return StartupFailure(159); }, {5101}, kStartupExit, "account:"},
      {"disk not found, restart", [] { return StartupFailure(90, "fixture-disk"); }, {5110}, kStartupSetup,
       "notfound:fixture-disk"},
      {"disk not found, exit", [] { return StartupFailure(90, "fixture-disk"); }, {5101}, kStartupExit,
       "notfound:fixture-disk"},
      {"any other code", [] { return StartupFailure(12, "boom"); }, {5101}, kStartupExit,
       "startup:An error occurred during startup"},
  };
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.name);
    windows = ScriptedStartupWindows();
    windows.results = c.answers;
    const ZVException failure = c.failure();
    EXPECT_EQ(c.decision, startup.HandleStartupException(failure));
    ASSERT_FALSE(windows.shown.empty());
    EXPECT_EQ(c.firstShown, windows.shown[0].substr(0, c.firstShown.size()));
    EXPECT_TRUE(windows.results.empty()) << "answers left";
  }
}

TEST_F(StartupFlow, StartupDialogsOfferWhatTheFailureAllows) {
  windows.results = {5101, 5101, 5101, 5101};
  startup.HandleStartupException(StartupFailure(3));
  startup.HandleStartupException(StartupFailure(4, "Could not connect to the server"));
  startup.HandleStartupException(StartupFailure(35));
  startup.HandleStartupException(StartupServerFailure("SlowDown"));
  ASSERT_EQ(4u, windows.startupDialogs.size());

  const StartupDialogContent& socket = windows.startupDialogs[0];
  EXPECT_FALSE(socket.restart || socket.retry);
  EXPECT_TRUE(socket.moreInformation);
  const StartupDialogContent& connect = windows.startupDialogs[1];
  EXPECT_STREQ("Could not connect to the server", connect.explanation.c_str());
  EXPECT_TRUE(connect.retry);
  EXPECT_FALSE(connect.restart || connect.moreInformation);
  EXPECT_STREQ("Zorvik Server Dazived Support", connect.linkText.c_str());
  EXPECT_EQ(0u, connect.linkAddress.View().find("https://"));
  const StartupDialogContent& update = windows.startupDialogs[2];
  EXPECT_EQ(nullptr, update.exception) << "the update notice shows no failure";
  EXPECT_EQ(update.linkAddress, update.linkText);
  const StartupDialogContent& server = windows.startupDialogs[3];
  EXPECT_STREQ("The detailed error message is: SlowDown - the message\n", server.explanation.c_str());
  EXPECT_TRUE(server.restart);
  EXPECT_FALSE(server.retry);

  // The general dialog names the code and the details.
  windows.results = {5101};
  startup.HandleStartupException(StartupFailure(12, "boom"));
  EXPECT_STREQ("xDuplicateDirectoryEntry - boom\nPlease contact support with the detailed error information below",
               windows.startupDialogs.back().explanation.c_str());
}

TEST_F(StartupFlow, AFailingRepairDialogRestartsTheSetup) {
  windows.badBucketPasswordThrows = true;
  EXPECT_EQ(kStartupSetup, startup.HandleStartupException(StartupFailure(91, "", 77)));
  service.FailMethod("GetActiveConfiguration", ZVCode::xServiceTransport);
  EXPECT_EQ(kStartupSetup, startup.HandleStartupException(StartupServerFailure("SignatureDoesNotMatch")));
  EXPECT_EQ(std::vector<std::string>{"bucketpassword:77"}, windows.shown);
}

// --- repairs that change the configuration ---------------------------------------------------

TEST_F(StartupFlow, MissingDiskIsRemovedOrPointedAtAnotherDiskOfTheAccount) {
  // Remove Online Disk.
  windows.results = {5103};
  EXPECT_EQ(kStartupRetry, startup.HandleStartupException(StartupFailure(90, "fixture-disk")));
  EXPECT_EQ(0, Active()->buckets.GetCount());
  EXPECT_EQ(0, service.Count("SaveConfig"));

  // Apply to Online Disk without a selected line.
  service.SetConfig(FakeManager::MakeServiceConfiguration());
  windows.results = {5111};
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  EXPECT_EQ(kStartupExit, startup.HandleStartupException(StartupFailure(90, "fixture-disk")));
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("No online disk is selected.", prompter.asked[0].text);
  EXPECT_EQ("Error", prompter.asked[0].caption);

  // Apply to Online Disk with one.
  windows.results = {5111};
  windows.chosenDisk = ChosenFoundDisk{CStr("other-disk"), CStr("AKIAOTHER"), 1, 2};
  EXPECT_EQ(kStartupRetry, startup.HandleStartupException(StartupFailure(90, "fixture-disk")));
  const std::unique_ptr<GlobalConfig> active = Active();
  const BucketConfig* disk = active->buckets.GetHead();
  ASSERT_NE(nullptr, disk);
  EXPECT_STREQ("other-disk", disk->bucketName.GetValue().c_str());
  EXPECT_STREQ("AKIAOTHER", disk->accessKey.GetValue().c_str());
  EXPECT_EQ(1, disk->bucketAccess.GetValue());
  EXPECT_EQ(2, disk->accountType.GetNumber());

  // A dialog that could not offer anything: the general "not found" notice.
  windows.results = {5006, 5100};
  EXPECT_EQ(kStartupSetup, startup.HandleStartupException(StartupFailure(90, "gone")));
  EXPECT_EQ("startup:Online Disk Not Found", windows.shown.back());
}

TEST_F(StartupFlow, DuplicateDisksAreFoldedIntoTheOneTheServiceNamed) {
  EditService([](GlobalConfig& config) {
    BucketConfig* survivor = config.buckets.GetHead();
    AddStartupJob(*survivor, 1, "first", true);
    BucketConfig* twin = AddStartupDisk(config, 2, "fixture-disk");
    AddStartupJob(*twin, 2, "second", true);
    AddStartupJob(*twin, 3, "third", true);
    AddStartupDisk(config, 3, "another-disk");
  });
  EXPECT_EQ(kStartupRetry, startup.HandleStartupException(StartupFailure(104, "", 1)));
  const std::unique_ptr<GlobalConfig> active = Active();
  ASSERT_EQ(2, active->buckets.GetCount());
  const BucketConfig* survivor = active->buckets.GetHead();
  EXPECT_EQ(1, survivor->bucketID.GetValue());
  std::vector<std::string> jobs;
  for (const BackupJobConfig* job = survivor->backupJobs.GetHead(); job != nullptr; job = job->next) {
    jobs.emplace_back(job->jobName.GetValue().c_str());
  }
  EXPECT_EQ((std::vector<std::string>{"first", "second", "third"}), jobs);
  EXPECT_STREQ("another-disk", survivor->next->bucketName.GetValue().c_str());
  ASSERT_EQ(1, service.Count("SaveConfig"));
  EXPECT_EQ("2", service.CallsOf("SaveConfig")[0].arguments[0]);

  // No disk has the id the service named.
  const ZVException caught = CaughtFrom([&] { startup.HandleStartupException(StartupFailure(104, "", 9)); });
  EXPECT_EQ(ZVCode::xAssertFailed, caught.GetCode());
  EXPECT_STREQ("survivor != NULL", caught.GetErrorDetails().c_str());
}

TEST_F(StartupFlow, CacheFolderMustBeEmptyOnTheServicesMachine) {
  service.nonEmptyFolders = {"/srv/full/"};
  windows.folders = {CStr("/srv/full"), CStr("/srv/empty")};
  EXPECT_EQ(kStartupRetry, startup.HandleStartupException(StartupFailure(93, "Unable to create the cache")));
  ASSERT_EQ(2u, windows.shown.size());
  EXPECT_EQ(
      "cachefolder:Unable to create the cache\nPlease select an empty directory to store the Zorvik Server Dazived "
      "cache files in:",
      windows.shown[0]);
  EXPECT_EQ(0u, windows.shown[1].find("cachefolder:Cache directory must be empty.\n"));
  EXPECT_STREQ("/srv/empty/", Active()->cacheDirectory.GetValue().c_str());
  EXPECT_EQ(1, service.Count("SaveConfig"));

  // Cancelled: nothing changes.
  windows.shown.clear();
  EXPECT_EQ(kStartupExit, startup.HandleStartupException(StartupFailure(93)));
  EXPECT_EQ(1, service.Count("SaveConfig"));
}

TEST_F(StartupFlow, UnopenableCacheUnderTheDefaultFolderIsReset) {
  std::unique_ptr<GlobalConfig> empty(service.GetEmptyConfiguration());
  const CStr defaultFolder = empty->cacheDirectory.GetValue();
  EditService([&](GlobalConfig& config) { config.cacheDirectory.SetValue(defaultFolder + "old/"); });
  EXPECT_EQ(kStartupRetry, startup.HandleStartupException(StartupFailure(127)));
  EXPECT_EQ(defaultFolder, Active()->cacheDirectory.GetValue());
  EXPECT_TRUE(windows.shown.empty());

  // Elsewhere: the person chooses.
  EditService([](GlobalConfig& config) { config.cacheDirectory.SetValue(CStr("/mnt/elsewhere/cache/")); });
  EXPECT_EQ(kStartupExit, startup.HandleStartupException(StartupFailure(127)));
  ASSERT_EQ(1u, windows.shown.size());
  EXPECT_EQ(0u, windows.shown[0].find("cachefolder:"));
}

// --- the start-up ------------------------------------------------------------------------------

TEST_F(StartupFlow, OfflineServiceIsStartedOnlyOnceItIsOnline) {
  service.QueueOnlineAnswer(false);
  EXPECT_TRUE(startup.StartupApp());
  EXPECT_TRUE(host.startupPending);
  EXPECT_EQ(0, service.Count("Startup"));

  EXPECT_TRUE(startup.StartupApp());
  EXPECT_FALSE(host.startupPending);
  EXPECT_EQ(1, service.Count("Startup"));
  EXPECT_EQ(std::vector<std::string>{"UpdateForConfig"}, host.log);
  EXPECT_EQ(120, host.idleExit);
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(StartupFlow, NamedBackupsStartOnEveryDiskWhereTheyAreEnabled) {
  EditService([](GlobalConfig& config) {
    AddStartupJob(*config.buckets.GetHead(), 1, "nightly", true);
    AddStartupJob(*config.buckets.GetHead(), 2, "weekly", true);
    BucketConfig* second = AddStartupDisk(config, 2, "second-disk");
    AddStartupJob(*second, 3, "nightly", true);
    AddStartupJob(*second, 4, "nightly", false);
  });
  host.backups.push_back(CStr("nightly"));
  EXPECT_TRUE(startup.StartupApp());
  std::vector<std::vector<std::string>> started;
  for (const FakeManager::Call& call : service.CallsOf("RunBackup")) started.push_back(call.arguments);
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"1", "1"}, {"2", "3"}}), started);

  host.backups.clear();
  host.startAll = true;
  EXPECT_TRUE(startup.StartupApp());
  EXPECT_EQ(5, service.Count("RunBackup")) << "all three enabled jobs";
}

TEST_F(StartupFlow, RetriesAreCountedAndARecoveredStartIsReported) {
  // A damaged database: two silent retries, then the person is asked.
  for (int i = 0; i < 3; ++i) service.startupFailures.push_back(StartupFailure(103));
  EXPECT_TRUE(startup.StartupApp());
  EXPECT_TRUE(startup.StartupApp());
  EXPECT_EQ(2, startup.GetStartupRetries());
  EXPECT_TRUE(host.startupPending);
  EXPECT_TRUE(windows.shown.empty());
  windows.results = {5116};
  EXPECT_TRUE(startup.StartupApp());
  EXPECT_EQ(std::vector<std::string>{"startup:An error occurred during startup"}, windows.shown);
  EXPECT_EQ(3, startup.GetStartupRetries());

  EXPECT_TRUE(startup.StartupApp());
  EXPECT_EQ(std::vector<std::string>{std::string("0:") + kStartupRecoveredText}, host.reports);

  // Exit ends the monitor.
  service.startupFailures.push_back(StartupFailure(12));
  windows.results = {5101};
  EXPECT_FALSE(startup.StartupApp());
}

TEST_F(StartupFlow, RestartedSetupThatDoesNotFinishKeepsTheServicesSettings) {
  service.startupFailures.push_back(StartupFailure(12));
  windows.results = {5100};  // Restart First Time Setup
  EXPECT_TRUE(startup.StartupApp());
  EXPECT_EQ((std::vector<std::string>{"startup:An error occurred during startup", "wizard"}), windows.shown);
  EXPECT_EQ(1, service.Count("LoadConfig")) << "the service loads its own file again";
  EXPECT_EQ(0, service.Count("DeleteConfig"));
  EXPECT_EQ(0, service.Count("SaveConfig"));
  EXPECT_EQ(0, service.Count("Shutdown"));
  for (const std::string& entry : host.log) EXPECT_NE("ShutdownApp(exit)", entry);
  EXPECT_TRUE(host.startupPending);
}

TEST_F(StartupFlow, UnfinishedSetupOfAnUnconfiguredServiceEndsTheMonitor) {
  std::unique_ptr<FakeManager> unconfigured = std::make_unique<FakeManager>();
  SetMonitorManagerSource([&]() -> IZVManager* { return unconfigured.get(); });
  EXPECT_FALSE(startup.ConfigureUnconfiguredService());
  std::vector<std::string> methods;
  for (const FakeManager::Call& call : unconfigured->Calls()) methods.push_back(call.method);
  EXPECT_EQ((std::vector<std::string>{"LoadConfig", "IsConfigured", "GetEmptyConfiguration", "SetConfig", "Shutdown",
                                      "DeleteConfig"}),
            methods)
      << "nothing is saved after the setup was given up";
  EXPECT_EQ("ShutdownApp(exit)", host.log.back());

  // Finished, with a restore to follow.
  unconfigured = std::make_unique<FakeManager>();
  host.log.clear();
  windows.wizard.finished = true;
  windows.wizard.restoreFollows = true;
  windows.wizard.restoreBucketID = 7;
  EXPECT_TRUE(startup.ConfigureUnconfiguredService());
  EXPECT_EQ("SaveConfig", unconfigured->Calls().back().method);
  EXPECT_EQ(7, host.pendingRestore);
  EXPECT_TRUE(host.startupPending);
}

// --- loading the service's settings ---------------------------------------------------------

TEST_F(StartupFlow, LockedSettingsAskForThePasswordUntilItOpensThem) {
  service.loadFailures = {StartupFailure(75), StartupFailure(75)};
  windows.passwords = {StartupPasswordAnswer{5100, CStr("first")}, StartupPasswordAnswer{5100, CStr("second")}};
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  bool abort = true;
  EXPECT_TRUE(startup.ConfigureService(false, true, nullptr, abort));
  EXPECT_FALSE(abort);
  EXPECT_EQ((std::vector<std::string>{"", "first", "second"}), service.loadPasswords);
  EXPECT_EQ((std::vector<std::string>{"password", "password"}), windows.shown);
  ASSERT_EQ(1u, prompter.asked.size()) << "the first prompt says nothing of a wrong password";
  EXPECT_EQ("Password incorrect", prompter.asked[0].caption);
}

// The service's lock refuses its manager's start to a monitor that has not
// proved the password: the start-up prompt asks (a wrong one is told and
// asked again), the proof opens the session and the start-up goes on at
// once; never the general dialog nor the setup. Cancel ends the monitor.
TEST_F(StartupFlow, TheConfigurationLockAsksAtTheStartUpPromptUntilTheProofPasses) {
  struct StartupLockCheck : IConfigPasswordCheck {
    bool IsRequired() override { return true; }
    bool Verify(const CStr& typed, const CStr& userName) override {
      checked.push_back(std::string(typed.c_str()) + "@" + userName.c_str());
      if (notCheckedFor > 0) ZVHelloProof::ThrowNotChecked(notCheckedFor--, "scripted");
      return typed == "right";
    }
    std::vector<std::string> checked;
    int32_t notCheckedFor = 0;  // that many tries are not checked yet, each asking to wait that long
  } check;
  startup.SetLockCheck(&check);
  const std::string account = Active()->loginAccount.userName.GetValue().c_str();
  const ZVException locked = StartupFailure(ZVCode::xSettingsPasswordInvalid,
                                            "Password required to change the configuration: mgr.Startup");

  service.startupFailures = {locked};
  windows.passwords = {StartupPasswordAnswer{5100, CStr("wrong")}, StartupPasswordAnswer{kPasswordPromptClear, CStr()},
                       StartupPasswordAnswer{5100, CStr("right")}};
  prompter.messageAnswers = {PromptAnswer::Ok, PromptAnswer::Ok};
  EXPECT_TRUE(startup.StartupApp());
  EXPECT_EQ((std::vector<std::string>{"password", "password", "password"}), windows.shown);
  EXPECT_EQ((std::vector<std::string>{"wrong@" + account, "right@" + account}), check.checked);
  ASSERT_EQ(2u, prompter.asked.size());
  EXPECT_EQ("Incorrect password", prompter.asked[0].caption);
  EXPECT_EQ("Sorry, that password is incorrect.  Please try again.", prompter.asked[0].text);
  EXPECT_NE(std::string::npos, prompter.asked[1].text.find("locked with the account password")) << "Clear...";
  EXPECT_EQ(2, service.Count("Startup")) << "started again at once after the proof";
  EXPECT_EQ(0, startup.GetStartupRetries());
  EXPECT_FALSE(host.startupPending);
  EXPECT_TRUE(host.reports.empty()) << "no recovery to report";
  EXPECT_EQ(0, service.Count("SetConfig"));

  // Cancel at the prompt ends the monitor, the settings untouched.
  windows.shown.clear();
  service.startupFailures = {locked};
  windows.passwords = {StartupPasswordAnswer{5101, CStr()}};
  EXPECT_FALSE(startup.StartupApp());
  EXPECT_EQ((std::vector<std::string>{"password"}), windows.shown);
  EXPECT_EQ(0, service.Count("DeleteConfig"));

  // Backups named on the command line: the first refused one asks, the
  // proof lets it and the rest start.
  windows.shown.clear();
  check.checked.clear();
  EditService([](GlobalConfig& c) { AddStartupJob(*c.buckets.GetHead(), 1, "Nightly", true); });
  host.startAll = true;
  service.runFailures = {locked};
  windows.passwords = {StartupPasswordAnswer{5100, CStr("right")}};
  const int runsBefore = service.Count("RunBackup");
  EXPECT_TRUE(startup.StartupApp());
  EXPECT_EQ((std::vector<std::string>{"password"}), windows.shown);
  EXPECT_EQ(1u, check.checked.size());
  EXPECT_EQ(2, service.Count("RunBackup") - runsBefore) << "the refused one again, after the proof";
  host.startAll = false;

  // A manager without settings (shut down under the lock): loading them is
  // refused until the typed password proves itself; only the right one is
  // sent with the load (it also opens a file protected with it).
  windows.shown.clear();
  check.checked.clear();
  prompter.asked.clear();
  service.loadPasswords.clear();
  service.loadFailures = {StartupFailure(ZVCode::xSettingsPasswordInvalid,
                                         "Password required to change the configuration: mgr.LoadConfig")};
  windows.passwords = {StartupPasswordAnswer{5100, CStr("wrong")}, StartupPasswordAnswer{5100, CStr("right")}};
  prompter.messageAnswers = {PromptAnswer::Ok};
  bool abort = true;
  EXPECT_TRUE(startup.ConfigureService(false, true, nullptr, abort));
  EXPECT_FALSE(abort);
  EXPECT_EQ((std::vector<std::string>{"", "right"}), service.loadPasswords);
  EXPECT_EQ((std::vector<std::string>{"wrong@", "right@"}), check.checked);
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("Password incorrect", prompter.asked[0].caption);

  // Through the decision table: the prompt, never the general dialog.
  windows.shown.clear();
  windows.passwords = {StartupPasswordAnswer{5100, CStr("right")}};
  EXPECT_EQ(kStartupRetry, startup.HandleStartupException(locked));
  EXPECT_EQ((std::vector<std::string>{"password"}), windows.shown);

  // A proof the service did not check yet: one notice counts the wait
  // down, the same text goes again by itself after each wait, and the
  // start-up goes on without another prompt.
  int64_t nowMs = 0;
  startup.SetLockClock([&nowMs] { return nowMs; });
  prompter.noticeSecond = [&nowMs] { nowMs += 1000; };
  windows.shown.clear();
  check.checked.clear();
  prompter.asked.clear();
  check.notCheckedFor = 2;
  service.startupFailures = {locked};
  windows.passwords = {StartupPasswordAnswer{5100, CStr("right")}};
  EXPECT_TRUE(startup.StartupApp());
  EXPECT_EQ((std::vector<std::string>{"password"}), windows.shown);
  EXPECT_EQ(3u, check.checked.size());
  EXPECT_EQ(3000, nowMs) << "each try after its wait";
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("notice", prompter.asked[0].kind);

  // Cancel on the notice: the prompt again, the password not called wrong.
  windows.shown.clear();
  prompter.asked.clear();
  check.notCheckedFor = 5;
  prompter.noticeCancelAfter = 1;
  service.startupFailures = {locked};
  windows.passwords = {StartupPasswordAnswer{5100, CStr("right")}, StartupPasswordAnswer{5101, CStr()}};
  EXPECT_FALSE(startup.StartupApp());
  EXPECT_EQ((std::vector<std::string>{"password", "password"}), windows.shown);
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("notice", prompter.asked[0].kind);
}

TEST_F(StartupFlow, SettingsThatCannotBeLoadedEndTheMonitorOrOfferTheSetup) {
  bool abort = false;
  // The password prompt cancelled: no setup.
  service.loadFailures = {StartupFailure(75)};
  EXPECT_FALSE(startup.ConfigureService(false, false, nullptr, abort));
  EXPECT_TRUE(abort);
  // Corrupted, and no new setup wanted.
  service.loadFailures = {StartupFailure(30)};
  prompter.messageAnswers.push_back(PromptAnswer::No);
  EXPECT_FALSE(startup.ConfigureService(false, false, nullptr, abort));
  EXPECT_TRUE(abort);
  EXPECT_EQ("Corrupted Settings File", prompter.asked.back().caption);
  // Unreadable: the file is named.
  service.loadFailures = {StartupFailure(31, "/var/lib/zorvik/zorvikserver-settings.xml")};
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  EXPECT_FALSE(startup.ConfigureService(false, false, nullptr, abort));
  EXPECT_TRUE(abort);
  EXPECT_EQ("Unable to read settings file", prompter.asked.back().caption);
  EXPECT_NE(std::string::npos, prompter.asked.back().text.find("Filename:\n/var/lib/zorvik/zorvikserver-settings.xml"));
  EXPECT_EQ(std::vector<std::string>{"password"}, windows.shown) << "no setup wizard";

  // The service unreachable: the failure leaves.
  service.loadFailures = {StartupFailure(109)};
  EXPECT_EQ(ZVCode::xServiceTransport,
            CaughtFrom([&] { startup.ConfigureService(false, false, nullptr, abort); }).GetCode());
  // Anything else, quietly: not loaded, not aborted.
  service.loadFailures = {StartupFailure(40)};
  EXPECT_FALSE(startup.ConfigureService(false, true, nullptr, abort));
  EXPECT_FALSE(abort);
}

// --- mapped drives ---------------------------------------------------------------------------

TEST_F(StartupFlow, MappedDriveLetterIsConvertedOnceForEveryFolderOnIt) {
  std::unique_ptr<GlobalConfig> config(FakeManager::MakeServiceConfiguration());
  BucketConfig* disk = config->buckets.GetHead();
  BackupJobConfig* first = AddStartupJob(*disk, 1, "first", true);
  AddStartupFolder(*first, "z:\\docs");
  AddStartupFolder(*first, "Y:\\local");
  AddStartupFolder(*first, "/home/local");
  BackupJobConfig* second = AddStartupJob(*disk, 2, "second", true);
  AddStartupFolder(*second, "Z:\\photos");
  host.networkLetters = "Z";
  windows.share = ShareCredentials{CStr("bob"), CStr("pw")};
  startup.ConvertMappedDrives(*config);

  EXPECT_EQ(std::vector<std::string>{"share:Z \\\\srv\\share"}, windows.shown) << "asked once for the letter";
  EXPECT_EQ((std::vector<std::string>{"WNetGetConnection:Z", "WNetGetConnection:Y"}), host.log);
  EXPECT_STREQ("\\\\srv\\share\\docs", first->backupDirectories.GetHead()->directoryName.GetValue().c_str());
  EXPECT_STREQ("Y:\\local", first->backupDirectories.GetHead()->next->directoryName.GetValue().c_str());
  EXPECT_STREQ("\\\\srv\\share\\photos", second->backupDirectories.GetHead()->directoryName.GetValue().c_str());
  for (const BackupJobConfig* job : {first, second}) {
    ASSERT_EQ(1, job->networkShares.GetCount());
    const NetworkShareConfig* share = job->networkShares.GetHead();
    EXPECT_STREQ("\\\\srv\\share", share->uncPath.GetValue().c_str());
    EXPECT_STREQ("bob", share->username.GetValue().c_str());
    EXPECT_TRUE(job->networkShares.IsListModified());
  }

  // Declined: every folder on the letter keeps its path.
  std::unique_ptr<GlobalConfig> declined(FakeManager::MakeServiceConfiguration());
  BackupJobConfig* job = AddStartupJob(*declined->buckets.GetHead(), 1, "job", true);
  AddStartupFolder(*job, "Z:\\a");
  AddStartupFolder(*job, "Z:\\b");
  windows.share.reset();
  windows.shown.clear();
  startup.ConvertMappedDrives(*declined);
  EXPECT_EQ(1u, windows.shown.size());
  EXPECT_STREQ("Z:\\b", job->backupDirectories.GetHead()->next->directoryName.GetValue().c_str());
  EXPECT_EQ(0, job->networkShares.GetCount());
}

// --- clearing the configuration --------------------------------------------------------------

TEST_F(StartupFlow, ClearConfigResetsTheRetainedManagerOrAsksTheService) {
  host.standalone = true;
  EXPECT_TRUE(startup.ClearConfig());
  const std::unique_ptr<GlobalConfig> cleared = Active();
  EXPECT_EQ(0, cleared->buckets.GetCount());
  EXPECT_STREQ("./cache/", cleared->cacheDirectory.GetValue().c_str());
  EXPECT_EQ(0, cleared->logDuration.GetValue());

  service.FailMethod("GetEmptyConfiguration", ZVCode::xServiceTransport);
  EXPECT_FALSE(startup.ClearConfig());
  EXPECT_EQ("ReportErrorToUser:Error resetting configuration", host.log.back());

  host.retained = false;
  EXPECT_TRUE(startup.ClearConfig());
  EXPECT_EQ("ClearConfig", host.log.back());
}

// --- the account dialog's fields -------------------------------------------------------------

TEST_F(StartupFlow, AccountFieldsAreTrimmedRequiredAndSavedOnlyWhenChanged) {
  BadUserAccountModel model(service, prompter);
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  EXPECT_FALSE(model.TakeFields(CStr(" a@b.c "), CStr("   ")));
  EXPECT_EQ("Missing Information", prompter.asked.back().caption);
  ASSERT_TRUE(model.TakeFields(CStr(" a@b.c "), CStr(" secret ")));
  EXPECT_STREQ("a@b.c", model.Email().c_str());
  EXPECT_STREQ("secret", model.Password().c_str());
  model.Save(true);
  EXPECT_FALSE(model.HoldsConfiguration());
  const std::unique_ptr<GlobalConfig> saved = Active();
  EXPECT_STREQ("a@b.c", saved->loginAccount.userName.GetValue().c_str());
  EXPECT_TRUE(saved->subAccountFlag.GetValue());
  EXPECT_EQ((std::vector<std::string>{"GetActiveConfiguration", "SetConfig", "SaveConfig", "GetActiveConfiguration"}),
            service.Methods());
  EXPECT_EQ(1u, prompter.asked.size());
}

}  // namespace
