// The main window's commands without a window: which manager calls each
// command makes, which questions it asks, what it opens, and how each
// handler's failures are traced and shown. The manager is a FakeManager,
// whose failures take the form the monitor's proxy gives them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "config/BackupDirectoryConfig.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/model/ConfigPasswordLock.h"
#include "service/ZVHelloProof.h"
#include "monitor/model/IUrlOpener.h"
#include "monitor/model/MainWindowCommands.h"
#include "monitor/model/MonitorManager.h"
#include "monitor/model/SyncedFileTrash.h"
#include "onlinedisk/types/OperationReport.h"
#include "onlinedisk/types/OperationTypes.h"
#include "support/RecordingEventSink.h"
#include "support/ZorvikTempFolder.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ManagerFailureTable.h"
#include "tests/support/monitor/RecordingMainWindowHost.h"
#include "tests/support/monitor/ScriptedPrompter.h"

namespace {

// What the commands asked of the window.
class RecordingCommandHost : public IMainWindowCommandHost {
 public:
  void RequestFastPolling() override { log.push_back("fast poll"); }
  void ShowConfiguration(int32_t pageKind, int32_t bucketID) override {
    log.push_back("configuration " + std::to_string(pageKind) + " " + std::to_string(bucketID));
  }
  void ShowRestoreDialog(int32_t bucketID) override { log.push_back("restore " + std::to_string(bucketID)); }
  void PopupStartBackupMenu() override { log.push_back("start popup"); }
  void PopupRestoreMenu() override { log.push_back("restore popup"); }
  void PostToolbarRefresh() override { log.push_back("toolbar"); }
  void ShowError(int severity, const ZVException& e, const CStr& headline) override {
    shown.push_back(std::to_string(severity) + " " + std::to_string(e.GetCode()) + " " + headline.c_str());
  }
  void PostSearchComplete(int32_t kind, std::unique_ptr<BackupFileListRecord> record) override {
    log.push_back("search " + std::to_string(kind));
    posted = std::move(record);
  }
  int ShowBackupPreview(const BackupFileListRecord&) override {
    log.push_back("preview dialog");
    return dialogAnswer;
  }
  int ShowBackupCleanup(const DeletedFileList& list) override {
    log.push_back("cleanup dialog " + std::to_string(list.GetCount()));
    return dialogAnswer;
  }
  void ShowTextWindow(const CStr& title, const CStr& text, int32_t, int32_t) override {
    log.push_back(std::string("text ") + title.c_str());
    lastText = text.c_str();
  }
  bool PassConfigurationLock() override {
    ++lockAsked;
    return lockPasses;
  }

  std::vector<std::string> log;
  std::vector<std::string> shown;
  std::unique_ptr<BackupFileListRecord> posted;
  int dialogAnswer = kCommandResultOk;
  std::string lastText;
  bool lockPasses = true;
  int lockAsked = 0;
};

BackupJobConfig* Job(const char* name) {
  auto* job = new BackupJobConfig();
  job->jobName.SetValue(name);
  job->backupJobType.SetValue(bjtBlockBackup);
  return job;
}

// Disks "Docs" (jobs as given) and "Photos" (none), ids 1 and 2.
GlobalConfig* Configuration(int docsJobs) {
  auto* configuration = new GlobalConfig();
  configuration->computerName.SetValue("SERVER1");
  for (const char* name : {"Docs", "Photos"}) {
    auto* disk = new BucketConfig();
    disk->bucketName.SetValue(name);
    configuration->AddBucket(disk);
  }
  BucketConfig* docs = configuration->buckets.GetHead();
  for (int i = 0; i < docsJobs; ++i) docs->AddBackupJob(Job(i == 0 ? "Documents" : "More"));
  return configuration;
}

class Commands : public ::testing::Test {
 public:
  void SetUp() override { Use(Configuration(1)); }
  void TearDown() override { SetMonitorManagerSource(nullptr); }

  void Use(GlobalConfig* configuration) {
    prompter.messageAnswers.clear();
    copy = std::make_unique<GlobalConfig>(*configuration, false);
    manager = std::make_unique<FakeManager>(configuration);
    docs = copy->buckets.GetHead()->bucketID.GetValue();
    photos = docs + 1;
    job = copy->buckets.GetHead()->backupJobs.GetCount() > 0
              ? copy->buckets.GetHead()->backupJobs.GetHead()->backupJobID.GetValue()
              : 0;
    assocs = {{kItem, MenuAssoc{kItem, docs, job, true}}, {kDiskItem, MenuAssoc{kDiskItem, docs, 0, true}}};
    SetMonitorManagerSource([this]() -> IZVManager* { return held ? manager.get() : nullptr; });
    commands = std::make_unique<MainWindowCommands>(host, prompter, opener, assocs);
    commands->SetConfiguration(copy.get());
    commands->SetSearchKinds(kPreview, kCleanup);
  }
  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    for (const auto& call : manager->Calls()) methods.push_back(call.method);
    return methods;
  }

  static constexpr int32_t kItem = 20001;      // a job's item
  static constexpr int32_t kDiskItem = 20002;  // a disk's item (job 0)
  static constexpr int32_t kPreview = 7001;
  static constexpr int32_t kCleanup = 7002;
  std::unique_ptr<FakeManager> manager;
  std::unique_ptr<GlobalConfig> copy;
  bool held = true;
  int32_t docs = 0, photos = 0, job = 0;
  std::map<int32_t, MenuAssoc> assocs;
  RecordingCommandHost host;
  ScriptedPrompter prompter;
  RecordingMainWindowHost opener;  // its opener records what is opened
  std::unique_ptr<MainWindowCommands> commands;
};

}  // namespace

// Each handler's row: the failure of its manager call (or of GetManager,
// code 129) is traced with its text from its level on, and shown only for
// its codes. Which codes reach a handler is the proxy's business (the
// failure class of the method); the call is made once.
TEST_F(Commands, EachHandlerTracesAndShowsItsFailuresByItsRow) {
  enum Show { kUnreachable, kAlways, kNever };
  struct Row {
    const char* handler;
    std::function<void(Commands&)> run;
    const char* method;
    const char* text;
    Show show;
    int level;
    int calls = 1;
  };
  const Row rows[] = {
      {"OnStartBackup", [](Commands& t) { t.commands->OnStartBackup(kItem); }, "RunBackup", "Unable to start backup",
       kUnreachable, 2},
      {"OnCancelBackup", [](Commands& t) { t.commands->OnCancelBackup(kItem); }, "CancelBackupRestore",
       "Unable to cancel backup", kUnreachable, 2},
      {"StopAllRunningBackups",
       [](Commands& t) {
         for (int i = 0; i < 2; ++i) {
           auto report = std::make_unique<OperationReport>();
           report->AddEntry(otBackup, 40 + i, "", 0, 0, 0);
           t.manager->QueueActiveOperationReport(std::move(report));
         }
         t.commands->StopAllRunningBackups();
       },
       "CancelActiveOperation", "Error stopping backups", kUnreachable, 2},
      {"OnToolbarStart", [](Commands& t) { t.commands->OnToolbarStart(); }, "RunBackup", "Error starting backup",
       kUnreachable, 2},
      {"OnToolbarPause", [](Commands& t) { t.commands->OnToolbarPause(); }, "EnableAllBackups",
       "Error disabling backups", kUnreachable, 2},
      {"OnToolbarSyncPause", [](Commands& t) { t.commands->OnToolbarSyncPause(); }, "EnableSync",
       "Error applying setting to sync", kUnreachable, 2},
      {"OnMenuBackupCleanup",
       [](Commands& t) {
         t.prompter.messageAnswers.push_back(PromptAnswer::Ok);  // a swallowed failure answers "busy"
         t.commands->OnMenuBackupCleanup(kItem);
       },
       "StartBackupSearch", "Error running backup cleanup", kUnreachable, 2},
      {"OnMenuBackupGC",
       [](Commands& t) {
         t.prompter.messageAnswers.push_back(PromptAnswer::Ok);
         t.commands->OnMenuBackupGC(kDiskItem);
       },
       "StartBackupGarbageCollection", "Error running backup cleanup", kUnreachable, 2},
      {"OnMenuBackupOptimization",
       [](Commands& t) {
         t.prompter.messageAnswers.push_back(PromptAnswer::Ok);
         t.commands->OnMenuBackupOptimization(kDiskItem);
       },
       "StartBackupOptimization", "Error running backup cleanup", kUnreachable, 2},
      {"OnMenuBackupPreview",
       [](Commands& t) {
         t.prompter.messageAnswers.push_back(PromptAnswer::Ok);
         t.commands->OnMenuBackupPreview(kItem);
       },
       "StartBackupSearch", "Error starting backup preview", kUnreachable, 2},
      {"OnMenuOpenNetworkDrive", [](Commands& t) { t.commands->OnMenuOpenNetworkDrive(kDiskItem); }, "GetPlatform",
       "Error opening network drive", kUnreachable, 2},
      {"OnMenuRemapNetworkDrive", [](Commands& t) { t.commands->OnMenuRemapNetworkDrive(kDiskItem); }, "RemapDrive",
       "Error remapping network drive", kAlways, 3},
      {"OnMenuOpenWebInterface", [](Commands& t) { t.commands->OnMenuOpenWebInterface(kDiskItem); },
       "GetWebAccessURLByBucketID", "Unable to get web access URL.", kNever, 3},
      {"OnMenuExpireCache", [](Commands& t) { t.commands->OnMenuExpireCache(kDiskItem); }, "ExpireClearCache", "Error",
       kNever, 2},
      {"OnMenuDeleteDirCache", [](Commands& t) { t.commands->OnMenuDeleteDirCache(kDiskItem); }, "ExpireClearCache",
       "Error", kNever, 2},
      {"OnMenuDeleteFileCache",
       [](Commands& t) {
         t.prompter.messageAnswers.push_back(PromptAnswer::Yes);
         t.commands->OnMenuDeleteFileCache(kDiskItem);
       },
       "ExpireClearCache", "Error", kNever, 2},
      // One report per disk: the loop goes on after a failure.
      {"OnMenuCheckConsistency", [](Commands& t) { t.commands->OnMenuCheckConsistency(); }, "RunConsistencyCheck",
       "Error", kNever, 2, 2},
      {"OnCheckOnlineStatus", [](Commands& t) { t.commands->OnCheckOnlineStatus(); }, "IsOnline", "Error", kNever, 2},
      {"OnOfflineClick", [](Commands& t) { t.commands->OnOfflineClick(); }, "CopyLastOnlineException", "Error", kNever,
       2},
  };
  for (const Row& row : rows) {
    for (int32_t code : {109, 134, 129, 9}) {
      const ManagerFailureEntry* entry = FindManagerFailureEntry(row.method);
      ASSERT_NE(nullptr, entry) << row.method;
      const ManagerFailureClass failureClass = entry->failureClass;
      const bool transport = code == 109 || code == 134;
      const bool reaches = code == 129 || failureClass == ManagerFailureClass::Propagate ||
                           failureClass == ManagerFailureClass::Rethrow ||
                           (transport && failureClass == ManagerFailureClass::TransportOnly);
      const bool shown = reaches && row.show != kNever && (row.show == kAlways || transport);
      const std::string frame = std::string("ZVMFrame::") + row.handler;
      for (int level : {row.level - 1, row.level}) {
        SCOPED_TRACE(std::string(row.handler) + " code " + std::to_string(code) + " level " + std::to_string(level));
        Use(Configuration(1));
        if (code == 129) {
          held = false;
        } else {
          manager->FailMethod(row.method, code);
        }
        RecordingEventSink sink;
        TraceLevelScope trace(level);
        row.run(*this);
        int reports = 0;
        for (const auto& report : sink.reports()) {
          // A swallowed failure may lead to a later one of another code
          // (an empty answer): that one is not this case's.
          if (report.message == row.text && report.code == code && !report.frames.empty() &&
              report.frames.back() == frame) {
            EXPECT_EQ(2, report.severity);
            ++reports;
          }
        }
        const int expectedReports = reaches && level >= row.level ? row.calls : 0;
        EXPECT_EQ(expectedReports, reports);
        const std::vector<std::string> expectedShown =
            shown ? std::vector<std::string>(row.calls, "2 " + std::to_string(code) + " " + row.text)
                  : std::vector<std::string>{};
        std::vector<std::string> shownOfCode;
        for (const std::string& line : host.shown) {
          if (line.rfind("2 " + std::to_string(code) + " ", 0) == 0) shownOfCode.push_back(line);
        }
        EXPECT_EQ(expectedShown, shownOfCode);
        host.shown.clear();
        EXPECT_EQ(code == 129 ? 0u : static_cast<size_t>(row.calls), manager->CallsOf(row.method).size())
            << "made once, never retried";
      }
      held = true;
    }
  }
}

// Under the configuration lock a command that changes what the service
// does passes the lock first (the window asks once a session): refused, it
// calls nothing and opens nothing. Reading commands never ask.
TEST_F(Commands, ChangingCommandsPassTheLockFirstAndDoNothingWhenItIsRefused) {
  prompter.messageAnswers = {PromptAnswer::Ok, PromptAnswer::Ok, PromptAnswer::Yes};
  host.lockPasses = false;
  const std::vector<std::function<void()>> changing = {
      [&] { commands->OnStartBackup(kItem); },       [&] { commands->OnCancelBackup(kItem); },
      [&] { commands->OnMenuBackupPreview(kItem); }, [&] { commands->OnMenuBackupCleanup(kItem); },
      [&] { commands->OnMenuBackupGC(kItem); },      [&] { commands->OnMenuBackupOptimization(kItem); },
      [&] { commands->OnMenuRestore(kItem); },       [&] { commands->OnMenuRemapNetworkDrive(kItem); },
      [&] { commands->OnMenuExpireCache(kItem); },   [&] { commands->OnMenuDeleteDirCache(kItem); },
      [&] { commands->OnMenuDeleteFileCache(kItem); }, [&] { commands->OnMenuCheckConsistency(); },
      [&] { commands->OnToolbarStart(); },           [&] { commands->OnToolbarPause(); },
      [&] { commands->OnToolbarSyncPause(); },       [&] { commands->OnToolbarRestore(); },
      [&] { commands->StopAllRunningBackups(); }};
  for (size_t i = 0; i < changing.size(); ++i) {
    const int asked = host.lockAsked;
    changing[i]();
    EXPECT_EQ(host.lockAsked, asked + 1) << "command " << i;
  }
  EXPECT_TRUE(manager->Calls().empty()) << Methods().front();
  EXPECT_TRUE(host.log.empty()) << host.log.front();
  EXPECT_EQ(prompter.asked.size(), 0u);

  const int asked = host.lockAsked;
  commands->OnCheckOnlineStatus();
  commands->OnOfflineClick();
  commands->ShowHelpDialog();
  EXPECT_EQ(host.lockAsked, asked);
  host.lockPasses = true;
  commands->OnStartBackup(kItem);
  EXPECT_EQ(Methods(), (std::vector<std::string>{"IsOnline", "CopyLastOnlineException", "RunBackup"}));
}

TEST_F(Commands, AnIdWithoutEntryDoesNothing) {
  const int32_t unknown = 12345;
  commands->OnStartBackup(unknown);
  commands->OnCancelBackup(unknown);
  commands->OnMenuBackupPreview(unknown);
  commands->OnMenuBackupCleanup(unknown);
  commands->OnMenuBackupGC(unknown);
  commands->OnMenuDeleteFileCache(unknown);
  commands->OnMenuOpenWebInterface(unknown);
  commands->OnMenuRestore(unknown);
  EXPECT_TRUE(manager->Calls().empty());
  EXPECT_TRUE(host.log.empty());
  EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(Commands, StartWithNoneOneOrSeveralJobs) {
  struct Case {
    int jobs;
    std::vector<std::string> log;
    std::vector<std::string> methods;
  } cases[] = {
      {0, {"configuration 19 0", "fast poll"}, {}},
      {1, {"fast poll"}, {"RunBackup"}},
      {3, {"start popup", "fast poll"}, {}},
  };
  for (const Case& c : cases) {
    Use(Configuration(c.jobs));
    host.log.clear();
    commands->OnToolbarStart();
    EXPECT_EQ(c.log, host.log) << c.jobs;
    EXPECT_EQ(c.methods, Methods()) << c.jobs;
    if (c.jobs == 1) {
      EXPECT_EQ((std::vector<std::string>{std::to_string(docs), std::to_string(job)}),
                manager->CallsOf("RunBackup")[0].arguments);
    }
  }
}

TEST_F(Commands, PauseFlipsTheSwitchAndSavesButWithoutJobsOpensTheJobsPage) {
  commands->OnToolbarPause();
  EXPECT_EQ((std::vector<std::string>{"IsAllBackupsEnabled", "EnableAllBackups", "SaveConfig"}), Methods());
  EXPECT_EQ("false", manager->CallsOf("EnableAllBackups")[0].arguments.at(0));
  EXPECT_EQ("2", manager->CallsOf("SaveConfig")[0].arguments.at(0));
  EXPECT_EQ((std::vector<std::string>{"toolbar", "fast poll"}), host.log);
  EXPECT_FALSE(manager->IsAllBackupsEnabled());

  Use(Configuration(0));
  host.log.clear();
  commands->OnToolbarPause();
  EXPECT_TRUE(manager->Calls().empty()) << "no change";
  EXPECT_EQ((std::vector<std::string>{"configuration 11 0"}), host.log);
}

TEST_F(Commands, CancelActiveBackupStopsTheBackupsSearchesAndRestoresOfEveryDisk) {
  auto docsReport = std::make_unique<OperationReport>();
  docsReport->AddEntry(otBackupSearch, 1, "", 0, 0, 0);
  docsReport->AddEntry(otWriteCache, 2, "", 0, 0, 0);  // not a backup: left running
  docsReport->AddEntry(otBlockBackup, 3, "", 0, 0, 0);
  auto photosReport = std::make_unique<OperationReport>();
  photosReport->AddEntry(otBackup, 4, "", 0, 0, 0);
  photosReport->AddEntry(otRestore, 5, "", 0, 0, 0);
  manager->QueueActiveOperationReport(std::move(docsReport));
  manager->QueueActiveOperationReport(std::move(photosReport));
  commands->OnCancelBackup(kDiskItem);
  std::vector<std::string> cancelled;
  for (const auto& call : manager->CallsOf("CancelActiveOperation")) {
    cancelled.push_back(call.arguments.at(0) + "/" + call.arguments.at(1));
  }
  const std::string d = std::to_string(docs), p = std::to_string(photos);
  EXPECT_EQ((std::vector<std::string>{d + "/1", d + "/3", p + "/4", p + "/5"}), cancelled);
  EXPECT_EQ("fast poll", host.log.back());
}

TEST_F(Commands, PreviewAndCleanupRunInTwoSteps) {
  // Step 1: the search with the kind's notify parameter; a running backup
  // says so.
  commands->OnMenuBackupPreview(kItem);
  ASSERT_EQ(1u, manager->CallsOf("StartBackupSearch").size());
  EXPECT_EQ(std::to_string(kPreview), manager->CallsOf("StartBackupSearch")[0].arguments.at(2));
  EXPECT_EQ((std::vector<std::string>{"fast poll"}), host.log);

  // Step 2: the answer is copied and queued; another notify parameter is
  // not this window's.
  BackupThreadSearchData found(0, nullptr);
  DeletedFileList deleted;
  commands->OnBackupFileList(&found, &deleted, docs, job, 99);
  EXPECT_EQ(nullptr, host.posted);
  commands->OnBackupFileList(&found, &deleted, docs, job, kPreview);
  ASSERT_NE(nullptr, host.posted);
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  commands->OnPreviewSearchComplete(std::move(host.posted));
  ASSERT_EQ(1u, prompter.asked.size());
  EXPECT_EQ("No files found for backup", prompter.asked[0].text);
  EXPECT_EQ("Backup Preview Complete", prompter.asked[0].caption);

  // Something found: the dialog, and OK runs the job.
  found.AddFile("/data", "/data", "new.txt", 5, 1700000000, 1, false);
  commands->OnBackupFileList(&found, &deleted, docs, job, kPreview);
  ASSERT_NE(nullptr, host.posted);
  EXPECT_EQ(1, host.posted->searchData->GetFileCount()) << "a copy of its own";
  commands->OnPreviewSearchComplete(std::move(host.posted));
  EXPECT_EQ("preview dialog", host.log.back());
  EXPECT_EQ(1u, manager->CallsOf("RunBackup").size());

  // The cleanup: an empty list says so; a list goes to the service.
  commands->OnBackupFileList(&found, &deleted, docs, job, kCleanup);
  prompter.messageAnswers.push_back(PromptAnswer::Ok);
  commands->OnCleanupSearchComplete(std::move(host.posted));
  EXPECT_EQ("No files found for cleanup", prompter.asked.back().text);
  EXPECT_EQ("Cleanup Complete", prompter.asked.back().caption);
  deleted.AddFile("/data/old.txt", false);
  commands->OnBackupFileList(&found, &deleted, docs, job, kCleanup);
  host.dialogAnswer = kCommandResultCancel;
  commands->OnCleanupSearchComplete(std::move(host.posted));
  EXPECT_EQ("cleanup dialog 1", host.log.back());
  EXPECT_TRUE(manager->CallsOf("StartBackupCleanup").empty()) << "cancelled";
  commands->OnBackupFileList(&found, &deleted, docs, job, kCleanup);
  host.dialogAnswer = kCommandResultOk;
  commands->OnCleanupSearchComplete(std::move(host.posted));
  EXPECT_EQ(1u, manager->CallsOf("StartBackupCleanup").size());
  EXPECT_EQ(2u, prompter.asked.size());
}

TEST_F(Commands, OnlyWebPagesAndExistingMountFoldersAreOpened) {
  class UrlManager : public FakeManager {
   public:
    using FakeManager::FakeManager;
    CStr GetWebAccessURLByBucketID(int32_t bucketID) override {
      FakeManager::GetWebAccessURLByBucketID(bucketID);
      return url;
    }
    CStr url;
  };
  auto urls = std::make_unique<UrlManager>(Configuration(1));
  SetMonitorManagerSource([&]() -> IZVManager* { return urls.get(); });
  for (const char* url : {"https://127.0.0.1:8443/disk", "file:///etc/passwd", "javascript:alert(1)", ""}) {
    urls->url = url;
    commands->OnMenuOpenWebInterface(kDiskItem);
  }
  EXPECT_EQ((std::vector<std::string>{"https://127.0.0.1:8443/disk"}), opener.opened);
  EXPECT_TRUE(host.shown.empty());

  // The mount folder, through xdg-open, only while it exists.
  ZorvikTempFolder folder;
  std::vector<std::string> commandLines;
  XdgUrlOpener xdg([&](const CStr& line) { commandLines.emplace_back(line.c_str()); });
  MainWindowCommands withXdg(host, prompter, xdg, assocs);
  std::unique_ptr<GlobalConfig> mounted(Configuration(1));
  BucketConfig* disk = mounted->buckets.GetHead();
  disk->bucketID.SetValue(docs);
  const int32_t platform = manager->GetPlatform();
  disk->networkDrive.Setting(platform).SetValue(folder.Path().c_str());
  withXdg.SetConfiguration(mounted.get());
  SetMonitorManagerSource([this]() -> IZVManager* { return manager.get(); });
  withXdg.OnMenuOpenNetworkDrive(kDiskItem);
  ASSERT_EQ(1u, commandLines.size());
  EXPECT_NE(std::string::npos, commandLines[0].find(folder.Path().c_str()));

  disk->networkDrive.Setting(platform).SetValue((std::string(folder.Path().c_str()) + "/missing").c_str());
  RecordingEventSink sink;
  TraceLevelScope trace(2);
  withXdg.OnMenuOpenNetworkDrive(kDiskItem);
  EXPECT_EQ(1u, commandLines.size());
  ASSERT_EQ(1u, sink.reports().size());
  EXPECT_EQ("Error opening network drive", sink.reports()[0].message);
  EXPECT_EQ(ZVCode::xInvalidPath, sink.reports()[0].code);
}

TEST(ConfigurationLock, AsksUntilTheServiceAcceptsThePasswordOrThePersonCancels) {
  class ScriptedCheck : public IConfigPasswordCheck {
   public:
    bool IsRequired() override {
      ++asked;
      return required;
    }
    bool Verify(const CStr& typed, const CStr& userName) override {
      tried.push_back(std::string(typed.c_str()) + "@" + userName.c_str());
      triedAt.push_back(*now);
      if (notCheckedFor > 0) ZVHelloProof::ThrowNotChecked(notCheckedFor--, "scripted");
      return typed == "s3cret";
    }
    int32_t notCheckedFor = 0;  // the service has not checked that many tries yet, asking to wait that long
    bool required = true;
    int asked = 0;
    std::vector<std::string> tried;
    std::vector<int64_t> triedAt;  // the clock at each try
    const int64_t* now = nullptr;
  };
  GlobalConfig copy;
  copy.loginAccount.userName.SetValue("admin");
  // The clock moves only with the notice's seconds.
  int64_t nowMs = 0;
  const LockClock clock = [&nowMs] { return nowMs; };
  ScriptedCheck check;
  check.now = &nowMs;
  ScriptedPrompter prompter;
  prompter.noticeSecond = [&nowMs] { nowMs += 1000; };

  // Bit 8 clear: nothing asked, of the person or of the service.
  EXPECT_TRUE(PassConfigurationLock(copy, check, prompter));
  EXPECT_EQ(0, check.asked);
  EXPECT_TRUE(prompter.asked.empty());

  copy.securityFlags.SetValue(kSecurityConfigurePassword);
  prompter.textAnswers = {std::string("wrong"), std::string("s3cret")};
  prompter.messageAnswers = {PromptAnswer::Ok};
  EXPECT_TRUE(PassConfigurationLock(copy, check, prompter));
  EXPECT_EQ((std::vector<std::string>{"wrong@admin", "s3cret@admin"}), check.tried);
  ASSERT_EQ(3u, prompter.asked.size());
  EXPECT_EQ("password", prompter.asked[0].kind);
  EXPECT_EQ("Password required to configure", prompter.asked[0].caption);
  EXPECT_EQ("Sorry, that password is incorrect.  Please try again.", prompter.asked[1].text);
  EXPECT_EQ("Incorrect password", prompter.asked[1].caption);

  // A try the service did not check yet is no wrong password: one notice
  // counts the wait down and the same text goes again by itself once the
  // wait is over, in the same notice as often as the service asks to wait.
  check.tried.clear();
  check.triedAt.clear();
  prompter.asked.clear();
  check.notCheckedFor = 2;
  prompter.textAnswers = {std::string("s3cret")};
  EXPECT_TRUE(PassConfigurationLock(copy, check, prompter, clock));
  EXPECT_EQ((std::vector<std::string>{"s3cret@admin", "s3cret@admin", "s3cret@admin"}), check.tried);
  EXPECT_EQ((std::vector<int64_t>{0, 2000, 3000}), check.triedAt) << "sent again only after each wait";
  ASSERT_EQ(2u, prompter.asked.size());
  EXPECT_EQ("notice", prompter.asked[1].kind);
  EXPECT_EQ("Password not checked yet", prompter.asked[1].caption);
  EXPECT_NE(prompter.asked[1].text.find("in 2 seconds"), std::string::npos) << prompter.asked[1].text;
  ASSERT_EQ(2u, prompter.noticeTexts.size());
  for (const std::string& text : prompter.noticeTexts) {
    EXPECT_NE(text.find("in 1 seconds"), std::string::npos) << text;
  }

  // Cancel on the notice ends the wait: nothing more is sent, and the
  // prompt comes again without calling the password wrong.
  check.tried.clear();
  prompter.asked.clear();
  prompter.noticeTexts.clear();
  check.notCheckedFor = 5;
  prompter.noticeCancelAfter = 2;
  prompter.textAnswers = {std::string("s3cret"), std::nullopt};
  EXPECT_FALSE(PassConfigurationLock(copy, check, prompter, clock));
  prompter.noticeCancelAfter = -1;
  EXPECT_EQ(1u, check.tried.size());
  ASSERT_EQ(3u, prompter.asked.size());
  EXPECT_EQ("notice", prompter.asked[1].kind);
  EXPECT_NE(prompter.asked[1].text.find("in 5 seconds"), std::string::npos) << prompter.asked[1].text;
  EXPECT_EQ("password", prompter.asked[2].kind);
  ASSERT_EQ(2u, prompter.noticeTexts.size());
  EXPECT_NE(prompter.noticeTexts[0].find("in 4 seconds"), std::string::npos) << prompter.noticeTexts[0];
  EXPECT_NE(prompter.noticeTexts[1].find("in 3 seconds"), std::string::npos) << prompter.noticeTexts[1];
  check.notCheckedFor = 0;

  prompter.asked.clear();
  prompter.textAnswers = {std::nullopt};
  EXPECT_FALSE(PassConfigurationLock(copy, check, prompter)) << "cancelled";
  check.required = false;  // no password configured
  EXPECT_TRUE(PassConfigurationLock(copy, check, prompter));
  EXPECT_EQ(1u, prompter.asked.size());
}

// The sync engine's removal: to the trash, and only inside a sync folder of
// a service on this computer.
TEST(SyncedFileTrash, MovesOnlyPathsInsideASyncFolderOfALocalService) {
  ZorvikTempFolder folder;
  ScopedEnvironment dataHome("XDG_DATA_HOME", folder.Join("data").c_str());
  const std::string root = folder.Path().c_str();
  std::filesystem::create_directories(root + "/synced/sub");
  std::filesystem::create_directories(root + "/outside");
  const CStr inside = folder.WriteFile("synced/sub/file.txt", "in");
  const CStr other = folder.WriteFile("outside/keep.txt", "out");
  std::filesystem::create_symlink(root + "/outside/keep.txt", root + "/synced/link-out");
  std::filesystem::create_symlink(root + "/outside", root + "/synced/dir-out");
  GlobalConfig configuration;
  auto* disk = new BucketConfig();
  configuration.AddBucket(disk);
  auto* sync = new BackupDirectoryConfig();
  sync->directoryName.SetValue((root + "/synced").c_str());
  disk->syncConfig.Append(sync);

  RecordingEventSink sink;
  TraceLevelScope trace(3);
  const std::vector<std::string> refused = {"/etc/hostname",
                                            root + "/synced/link-out",
                                            root + "/synced/dir-out/keep.txt",
                                            root + "/synced/sub/../../outside/keep.txt",
                                            root + "/synced",
                                            "synced/sub/file.txt"};
  for (const std::string& path : refused) {
    EXPECT_FALSE(DeleteSyncedFile(CStr(path.c_str()), &configuration, true)) << path;
  }
  EXPECT_FALSE(DeleteSyncedFile(inside, &configuration, false)) << "over the relay";
  EXPECT_FALSE(DeleteSyncedFile(inside, nullptr, true)) << "no configuration";
  EXPECT_TRUE(PathExists(inside));
  EXPECT_TRUE(PathExists(other));
  EXPECT_TRUE(std::filesystem::is_symlink(root + "/synced/link-out"));
  EXPECT_EQ(refused.size() + 2, sink.lines().size());
  EXPECT_NE(std::string::npos, sink.lines()[0].find("Sync: Could not delete file \"/etc/hostname\". It may be open in "
                                                    "another program."));

  EXPECT_TRUE(DeleteSyncedFile(inside, &configuration, true));
  EXPECT_FALSE(PathExists(inside));
  EXPECT_EQ("in", ReadWholeFile(folder.Join("data/Trash/files/file.txt")));
  EXPECT_TRUE(PathExists(folder.Join("data/Trash/info/file.txt.trashinfo")));
}
