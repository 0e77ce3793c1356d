// The configuration dialog's actions on the fake service, the backup job
// file the job pages export and import, the vault statistics texts and the
// vault page's deletion rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backup/BackupStats.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikStringArray.h"
#include "monitor/model/BackupJobFile.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/ConfigureActions.h"
#include "monitor/model/ConfigureDialogModel.h"
#include "monitor/model/VaultPageRules.h"
#include "monitor/model/VaultStatsText.h"
#include "onlinedisk/BackupUtil.h"
#include "tests/support/CStrText.h"
#include "tests/support/ScopedTempFolder.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ManualTimerSource.h"
#include "tests/support/monitor/ScriptedPrompter.h"

namespace {

// The fake service, with the answers of AddBackupJob and
// ChangeBucketPassword chosen and the keys and passwords it was given kept.
class ActionsManager : public FakeManager {
 public:
  ActionsManager() : FakeManager(Cleared(FakeManager::MakeServiceConfiguration())) {}
  int32_t AddBackupJob(int32_t bucketID, BackupJobConfig* job) override {
    return FakeManager::AddBackupJob(bucketID, job) != 0 ? addAnswer : 0;
  }
  bool ChangeBucketPassword(int32_t bucketID, const char* oldPassword, const char* password, bool encryptNames,
                            ZorvikStringArray* legacyKeys) override {
    FakeManager::ChangeBucketPassword(bucketID, oldPassword, password, encryptNames, legacyKeys);
    oldGiven = oldPassword != nullptr ? oldPassword : "(none)";
    newGiven = password != nullptr ? password : "(none)";
    keys.clear();
    for (int32_t i = 0; legacyKeys != nullptr && i < legacyKeys->GetCount(); ++i) {
      keys.push_back(Str(*legacyKeys->GetAt(i)));
    }
    return passwordAnswer;
  }
  static GlobalConfig* Cleared(GlobalConfig* config) {
    config->ClearModified();
    return config;
  }

  int32_t addAnswer = 7;
  bool passwordAnswer = true;
  std::string oldGiven, newGiven;
  std::vector<std::string> keys;
};

struct ActionsFixture : testing::Test {
  ActionsFixture() {
    model = std::make_unique<ConfigureDialogModel>(timers, ConfigureDialogModel::Hooks{});
    model->Init(manager);
    model->FinishInit();
    model->GetWorkingCopy()->ClearModified();
    disk = model->GetWorkingCopy()->buckets.GetHead();
    ConfigureActionSeams seams;
    seams.prompter = &prompter;
    seams.reporter = [this](int, const ZVException& e, const char* text) {
      shown.push_back(std::string(text) + ": " + Str(e.GetErrorDetails()));
    };
    seams.requestFastPolling = [this] { ++fastPolls; };
    seams.askLegacyKeys = [this] { return keysAnswer; };
    seams.clearConfig = [this] {
      ++erased;
      if (eraseFails) throw ZVException(ZVCode::xNotSupported, __FILE__, __LINE__, "erase", "xNotSupported", "%s", "no");
    };
    actions = std::make_unique<ConfigureActions>(
        *model, seams,
        [this](int32_t kind, int32_t id) {
          if (persistFailure) throw ZVException(*persistFailure);
          model->PersistConfigChanges(kind, id);
        },
        [this](int code) { ended.push_back(code); });
  }

  BackupJobConfig* AddJob(const char* name, int32_t type) {
    auto* job = new BackupJobConfig();
    job->jobName.SetValue(CStr(name));
    job->backupJobType.SetValue(static_cast<BackupJobType>(type));
    disk->AddBackupJob(job);
    disk->ClearModified();
    return job;
  }
  size_t CallCount(const char* method) const { return manager.CallsOf(method).size(); }

  ActionsManager manager;
  ManualTimerSource timers;
  std::unique_ptr<ConfigureDialogModel> model;
  BucketConfig* disk = nullptr;
  ScriptedPrompter prompter;
  std::unique_ptr<ConfigureActions> actions;
  std::vector<std::string> shown;
  std::vector<int> ended;
  int fastPolls = 0;
  int erased = 0;
  bool eraseFails = false;
  std::optional<CStr> keysAnswer;
  std::unique_ptr<ZVException> persistFailure;
};

ZVException MakeActionFailure(int32_t code, const ZVException* nested = nullptr) {
  return ZVException(code, __FILE__, __LINE__, "test", "code", nested, CStr("failed"));
}

}  // namespace

TEST_F(ActionsFixture, AFailedPersistStopsEveryActionAndALostServiceEndsTheDialog) {
  const ZVException lost = MakeActionFailure(109);
  struct Case {
    const char* name;
    ZVException failure;
    bool endsDialog;
  } cases[] = {
      {"109", MakeActionFailure(109), true},
      {"134", MakeActionFailure(134), true},
      {"109 nested", MakeActionFailure(48, &lost), true},
      {"other", MakeActionFailure(48), false},
  };
  BackupJobConfig* job = AddJob("Nightly", 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    persistFailure = std::make_unique<ZVException>(c.failure);
    ended.clear();
    shown.clear();
    actions->RemoveBackupJob(*job);
    actions->RemoveBucket(*disk);
    actions->UpgradeBucket(*disk, CStr("new"), true, CStr("secret"), true, false);
    actions->AddBucket(*disk);
    EXPECT_FALSE(actions->CreateBackupJobWithConfig(*disk, new BackupJobConfig(), 0));
    if (c.endsDialog) {
      EXPECT_EQ(ended, std::vector<int>(5, kConfigureResultServiceLost));
      EXPECT_TRUE(shown.empty());
    } else {
      EXPECT_TRUE(ended.empty());
      ASSERT_EQ(shown.size(), 5u);
      EXPECT_EQ(shown[0].rfind("Error applying new configuration settings", 0), 0u) << shown[0];
    }
  }
  for (const char* method : {"RemoveBackupJob", "RemoveBucket", "UpgradeBucket", "AddBucket", "AddBackupJob"}) {
    EXPECT_EQ(CallCount(method), 0u) << method;
  }
  EXPECT_EQ(disk->backupJobs.GetCount(), 1);
  EXPECT_FALSE(model->IsWaitingForRefresh());
}

TEST_F(ActionsFixture, RemovingAJobRemembersItsParentPageUnlessEditsWereSent) {
  BackupJobConfig* simple = AddJob("Files", 0);
  BackupJobConfig* vault = AddJob("Blocks", 1);
  const int32_t diskID = disk->bucketID.GetValue();

  actions->RemoveBackupJob(*simple);
  ConfigureDialogModel::Page page = model->TakeRememberedPage();
  EXPECT_EQ(page.pageKind, pkSimpleBackup);
  EXPECT_EQ(page.bucketID, diskID);
  actions->RemoveBackupJob(*vault);
  page = model->TakeRememberedPage();
  EXPECT_EQ(page.pageKind, pkBackupVault);
  EXPECT_EQ(page.bucketID, diskID);
  ASSERT_EQ(CallCount("RemoveBackupJob"), 2u);
  EXPECT_EQ(manager.CallsOf("RemoveBackupJob")[1].arguments,
            (std::vector<std::string>{std::to_string(diskID), std::to_string(vault->backupJobID.GetValue())}));
  EXPECT_TRUE(model->IsWaitingForRefresh());
  EXPECT_EQ(fastPolls, 2);

  // Pending edits go first, and the page memory is then empty.
  model->GetWorkingCopy()->computerName.SetValue(CStr("renamed"));
  actions->RemoveBackupJob(*simple);
  page = model->TakeRememberedPage();
  EXPECT_EQ(page.pageKind, 0);
  EXPECT_EQ(page.bucketID, 0);
  EXPECT_EQ(CallCount("Reconfigure"), 1u);

  // A removal the service never got is shown; so is a disk removal (the
  // link lets only transport failures of these calls through).
  manager.FailMethod("RemoveBackupJob", 109);
  manager.FailMethod("RemoveBucket", 134);
  actions->RemoveBackupJob(*simple);
  actions->RemoveBucket(*disk);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].rfind("Error removing the backup job", 0), 0u);
  EXPECT_EQ(shown[1].rfind("Error removing the online disk", 0), 0u);
}

TEST_F(ActionsFixture, ACreatedJobJoinsTheWorkingCopyOnlyWhenTheServiceAddedIt) {
  auto* job = new BackupJobConfig();
  job->jobName.SetValue(CStr("Nightly"));
  EXPECT_TRUE(actions->CreateBackupJobWithConfig(*disk, job, 1));
  ASSERT_EQ(disk->backupJobs.GetCount(), 1);
  EXPECT_EQ(disk->backupJobs.GetHead()->backupJobType.GetValue(), bjtBlockBackup);
  EXPECT_NE(disk->backupJobs.GetHead()->backupJobID.GetValue(), 0);
  EXPECT_EQ(model->TakeRememberedPage().pageKind, pkBackupVault);
  EXPECT_TRUE(model->IsWaitingForRefresh());

  // An answer of 0 is a failure: shown, and the job leaves the copy.
  manager.addAnswer = 0;
  EXPECT_FALSE(actions->CreateBackupJobWithConfig(*disk, new BackupJobConfig(), 0));
  EXPECT_EQ(disk->backupJobs.GetCount(), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Error adding new backup job", 0), 0u);
  EXPECT_EQ(model->TakeRememberedPage().pageKind, 0);
  manager.addAnswer = 7;
  manager.FailMethod("AddBackupJob", 48);
  EXPECT_FALSE(actions->CreateBackupJobWithConfig(*disk, new BackupJobConfig(), 0));
  EXPECT_EQ(disk->backupJobs.GetCount(), 1);
  EXPECT_EQ(shown.size(), 2u);
}

TEST_F(ActionsFixture, LegacyKeysAreSentOnePerLineWithTheTypedPassword) {
  keysAnswer = CStr("k1\r\n\r\nk2\nk3");
  prompter.textAnswers = {std::string("current")};
  prompter.messageAnswers = {PromptAnswer::Ok};
  actions->ManageLegacyKeys(*disk);
  EXPECT_EQ(manager.keys, (std::vector<std::string>{"k1", "k2", "k3"}));
  EXPECT_EQ(manager.oldGiven, "current");
  EXPECT_EQ(manager.newGiven, "current");
  ASSERT_EQ(prompter.asked.size(), 2u);
  EXPECT_EQ(prompter.asked[0].kind, "password");
  EXPECT_EQ(prompter.asked[1].text, "3 keys added.");
  EXPECT_EQ(CallCount("RestartKeyManagerForBucketByID"), 1u);

  manager.passwordAnswer = false;
  prompter.textAnswers = {std::string("wrong")};
  prompter.messageAnswers = {PromptAnswer::Ok};
  actions->ManageLegacyKeys(*disk);
  EXPECT_EQ(prompter.asked.back().text, "The online disk password is incorrect");
  EXPECT_EQ(CallCount("RestartKeyManagerForBucketByID"), 1u);

  // Cancelled or empty: nothing at all.
  for (const std::optional<CStr>& answer : {std::optional<CStr>(), std::optional<CStr>(CStr(""))}) {
    keysAnswer = answer;
    actions->ManageLegacyKeys(*disk);
  }
  EXPECT_EQ(CallCount("ChangeBucketPassword"), 2u);
  EXPECT_EQ(prompter.asked.size(), 4u);
}

TEST_F(ActionsFixture, LogoutAsksFirstAndEndsForTheWizardEvenWhenErasingFails) {
  prompter.messageAnswers = {PromptAnswer::Cancel};
  actions->Logout();
  EXPECT_EQ(erased, 0);
  EXPECT_TRUE(ended.empty());
  EXPECT_EQ(prompter.asked[0].caption, "Confirm Remove Configuration");

  eraseFails = true;
  prompter.messageAnswers = {PromptAnswer::Ok};
  actions->Logout();
  EXPECT_EQ(erased, 1);
  EXPECT_EQ(ended, std::vector<int>{kConfigureResultErase});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Unable to erase configuration", 0), 0u);
}

TEST_F(ActionsFixture, AnUpgradeEndsTheDialogOnlyWhenItStarted) {
  manager.FailMethod("UpgradeBucket", 48);
  actions->UpgradeBucket(*disk, CStr("new"), false, CStr("pw"), false, true);
  EXPECT_TRUE(ended.empty());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("An error occurred while starting the online disk upgrade", 0), 0u);
  manager.ClearFailures();
  actions->UpgradeBucket(*disk, CStr("new"), false, CStr("pw"), false, true);
  EXPECT_EQ(ended, std::vector<int>{kConfigureResultApplied});
  EXPECT_TRUE(model->IsClosing());
}

// --- the job file ----------------------------------------------------------------------

namespace {

struct JobFileFixture : testing::Test {
  std::string Write(const char* name, const std::string& text) {
    const std::string path = (folder.Path() / name).string();
    std::ofstream(path) << text;
    return path;
  }
  std::string ErrorOf(const std::string& path) {
    try {
      delete ReadBackupJobFile(CStr(path.c_str()));
    } catch (const ZVException& e) {
      return Str(e.GetErrorDetails());
    }
    return "accepted";
  }
  ScopedTempFolder folder;
};

}  // namespace

TEST_F(JobFileFixture, ImportAcceptsOnlyABackupJobRootAndFillsWhatTheFileLacks) {
  const std::string bare = Write("bare.xml", "<backupjob/>");
  const std::string wrongRoot = Write("wrong.xml", "<BackupJobConfig><jobName>x</jobName></BackupJobConfig>");
  const std::string notXml = Write("text.xml", "<BackupJob><open>");
  const std::string missing = (folder.Path() / "none.xml").string();
  const std::string large = Write("large.xml", "<BackupJob>" + std::string(kMaxBackupJobFileBytes, ' ') + "</BackupJob>");
  struct Case {
    const std::string& path;
    std::string error;
  } cases[] = {
      {bare, "accepted"},
      {wrongRoot, "Unable to locate root XML element in " + wrongRoot + "."},
      {notXml, "Unable to load " + notXml + "."},
      {missing, "Unable to load " + missing + "."},
      {large, "Unable to load " + large + "."},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.path), c.error) << c.path;

  std::unique_ptr<BackupJobConfig> job(ReadBackupJobFile(CStr(bare.c_str())));
  EXPECT_EQ(Str(job->jobName.GetValue()), "My Backup");
  EXPECT_EQ(job->backupJobGUID.GetValue().Length(), 16u);
  EXPECT_EQ(job->backupDirectories.GetCount(), 0);
}

TEST_F(JobFileFixture, ExportAndImportKeepTheJobButNoPassword) {
  BackupJobConfig job;
  job.jobName.SetValue(CStr("Nightly"));
  job.backupJobType.SetValue(bjtBlockBackup);
  auto* folderConfig = new BackupDirectoryConfig();
  folderConfig->basePath.SetValue(CStr("/srv/data"));
  job.AddBackupDirectory(folderConfig);
  job.SetNetworkShareCredentials(CStr("//nas/share"), CStr("me"), CStr("share-secret"));
  EXPECT_EQ(Str(BackupJobFileName(job)), "Nightly.xml");
  const std::string path = (folder.Path() / "Nightly.xml").string();
  WriteBackupJobFile(job, CStr(path.c_str()));

  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>", 0), 0u);
  ASSERT_NE(text.find("<BackupJobConfig"), std::string::npos) << text;
  EXPECT_LT(text.find("<BackupJob>"), text.find("<BackupJobConfig"));
  EXPECT_EQ(text.find("share-secret"), std::string::npos);
  EXPECT_LT(text.find("<jobName"), text.find("<backupJobGUID"));
  EXPECT_LT(text.find("<backupDirectories"), text.find("<networkShares"));
  EXPECT_LT(text.find("<backupJobType"), text.find("<failureBackupScript"));

  // Twice: the same GUID, new folder ids, no password.
  std::unique_ptr<BackupJobConfig> first(ReadBackupJobFile(CStr(path.c_str())));
  std::unique_ptr<BackupJobConfig> second(ReadBackupJobFile(CStr(path.c_str())));
  EXPECT_EQ(Str(first->backupJobGUID.GetValue()), Str(job.backupJobGUID.GetValue()));
  EXPECT_EQ(Str(second->backupJobGUID.GetValue()), Str(job.backupJobGUID.GetValue()));
  ASSERT_EQ(first->backupDirectories.GetCount(), 1);
  EXPECT_NE(first->backupDirectories.GetHead()->backupDirectoryID.GetValue(),
            second->backupDirectories.GetHead()->backupDirectoryID.GetValue());
  ASSERT_NE(first->FindNetworkShare("//nas/share"), nullptr);
  EXPECT_TRUE(first->FindNetworkShare("//nas/share")->password.GetValue().IsEmpty());

  // A share password inside a file from elsewhere is dropped as well.
  std::string foreign = text;
  const size_t at = foreign.find("<username");
  ASSERT_NE(at, std::string::npos);
  foreign.insert(at, "<password>plain-secret</password>");
  std::unique_ptr<BackupJobConfig> imported(ReadBackupJobFile(CStr(Write("foreign.xml", foreign).c_str())));
  ASSERT_NE(imported->FindNetworkShare("//nas/share"), nullptr);
  EXPECT_TRUE(imported->FindNetworkShare("//nas/share")->password.GetValue().IsEmpty());

  BackupJobConfig unnamed;
  unnamed.jobName.SetValue(CStr(""));
  EXPECT_EQ(Str(BackupJobFileName(unnamed)), "backupjob.xml");
}

TEST_F(JobFileFixture, AnExportThatCannotBeWrittenLeavesNoFile) {
  BackupJobConfig job;
  const auto failedWrite = [&job](const std::string& path) {
    try {
      WriteBackupJobFile(job, CStr(path.c_str()));
    } catch (const ZVException& e) {
      return Str(e.GetErrorDetails());
    }
    return std::string("written");
  };
  const std::string missingFolder = (folder.Path() / "gone" / "job.xml").string();
  EXPECT_EQ(failedWrite(missingFolder), "Unable to save configuration to " + missingFolder + ".");

  // A write that fails at its last step leaves neither the file nor a part.
  SetAtomicWriteHook([](const char*) { return false; });
  const std::string path = (folder.Path() / "job.xml").string();
  const std::string error = failedWrite(path);
  SetAtomicWriteHook(nullptr);
  EXPECT_EQ(error, "Unable to save configuration to " + path + ".");
  EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// --- vault statistics and the vault page -------------------------------------------------

TEST(VaultStatsText, CompressionPiesAndCounts) {
  struct Compression {
    int64_t total, stored;
    int32_t percent;
  } compressions[] = {{1000, 400, 60}, {400, 1000, 0}, {0, 0, 100}, {0, 5, 0}, {1000, 0, 100}};
  for (const Compression& c : compressions) {
    EXPECT_EQ(CompressionPercent(c.total, c.stored), c.percent) << c.total << "/" << c.stored;
  }
  struct Pie {
    int64_t current, old;
    int32_t a, b;
  } pies[] = {{0, 0, 0, 0}, {3, 1, 75, 25}, {1, 2, 33, 66}};
  for (const Pie& p : pies) {
    const VaultPie pie = MakeVaultPie(p.current, p.old, "c", "o", 0);
    EXPECT_EQ(pie.currentPercent, p.a) << p.current << "/" << p.old;
    EXPECT_EQ(pie.oldPercent, p.b) << p.current << "/" << p.old;
  }

  BackupStats stats;
  stats.currentBackupFiles = 1234567;
  stats.currentBackupTotalSize = 1000;
  stats.currentBackupBlockSize = 400;
  VaultStatsView view = MakeVaultStatsView(stats);
  EXPECT_EQ(Str(view.files[0]), "Total size of current files: 1000 bytes (1,234,567 files)");
  EXPECT_EQ(Str(view.files[1]), "Total size of deleted && updated files: 0 bytes (0 files)");
  EXPECT_EQ(Str(view.storage[0]), "Total storage used for current files: 400 bytes (60% compression)");
  EXPECT_EQ(Str(view.storage[2]), "Total storage used by Backup Vault: 400 bytes (60% compression)");
  EXPECT_TRUE(view.hasPies);
  stats.currentBackupBlockSize = 0;
  EXPECT_FALSE(MakeVaultStatsView(stats).hasPies);
}

TEST_F(ActionsFixture, VaultDeletionNeedsTheExactWordThenClearsTheVaultAndItsJobsInOrder) {
  for (const char* typed : {"confirm", " CONFIRM", "CONFIRM ", ""}) {
    prompter.messageAnswers = {PromptAnswer::Ok};
    EXPECT_FALSE(ConfirmVaultDelete(prompter, CStr(typed))) << typed;
    EXPECT_EQ(prompter.asked.back().caption, "Confirmation needed");
  }
  prompter.messageAnswers = {PromptAnswer::Cancel};
  EXPECT_FALSE(ConfirmVaultDelete(prompter, CStr("CONFIRM")));
  EXPECT_EQ(prompter.asked.back().caption, "Final Confirmation");
  prompter.messageAnswers = {PromptAnswer::Ok};
  EXPECT_TRUE(ConfirmVaultDelete(prompter, CStr("CONFIRM")));

  disk->blockBackupGUID.SetValue(CStr("VAULT1"));
  AddJob("Files", 0);
  BackupJobConfig* first = AddJob("Blocks", 1);
  BackupJobConfig* second = AddJob("More blocks", 1);
  const auto persist = [this] { model->PersistConfigChanges(0, 0); };

  // A failing delete changes nothing else.
  manager.FailMethod("DeleteBackupVault", 48);
  EXPECT_THROW(DeleteVault(manager, *disk, CStr("VAULT1"), true, persist), ZVException);
  EXPECT_EQ(Str(disk->blockBackupGUID.GetValue()), "VAULT1");
  EXPECT_EQ(CallCount("Reconfigure") + CallCount("RemoveBackupJob"), 0u);
  manager.ClearFailures();

  const std::vector<int32_t> vaultJobs = {first->backupJobID.GetValue(), second->backupJobID.GetValue()};
  DeleteVault(manager, *disk, CStr("VAULT1"), true, persist);
  std::vector<std::string> order;
  std::vector<int32_t> removed;
  for (const FakeManager::Call& call : manager.Calls()) {
    if (call.method == "DeleteBackupVault" || call.method == "Reconfigure") order.push_back(call.method);
    if (call.method == "RemoveBackupJob") {
      order.push_back(call.method);
      removed.push_back(std::stoi(call.arguments[1]));
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"DeleteBackupVault", "DeleteBackupVault", "Reconfigure",
                                             "RemoveBackupJob", "RemoveBackupJob"}));
  EXPECT_EQ(removed, vaultJobs);
  std::unique_ptr<GlobalConfig> sent(manager.GetActiveConfiguration());
  EXPECT_TRUE(sent->buckets.GetHead()->blockBackupGUID.GetValue().IsEmpty());
}

TEST_F(ActionsFixture, VaultPageFormFollowsTheVaultAndItsJobs) {
  const BackupVaultInfo none;
  VaultPageForm form = MakeVaultPageForm(none, *disk);
  EXPECT_FALSE(form.createVaultGroup);
  EXPECT_FALSE(form.deleteGroup);
  EXPECT_EQ(Str(form.title), "Create a new Backup Vault");
  EXPECT_NE(Str(form.description).find("simply create a new Backup Job."), std::string::npos);

  AddJob("Blocks", 1);
  form = MakeVaultPageForm(none, *disk);
  EXPECT_TRUE(form.createVaultGroup);
  EXPECT_EQ(Str(form.description).find("simply create"), std::string::npos);

  const BackupVaultInfo vault(CStr("G1"), CStr("C1"), CStr("M1"), CStr("host1"), 0);
  form = MakeVaultPageForm(vault, *disk);
  EXPECT_FALSE(form.createVaultGroup);
  EXPECT_TRUE(form.deleteGroup);
  EXPECT_TRUE(form.removeJobsBox);
  EXPECT_EQ(Str(form.title), "Backup Vault for host1");
  EXPECT_EQ(Str(form.description).rfind("Each computer you backup has its own Backup Vault inside your Online "
                                        "Disk.\nVault ID: G1 (created ", 0), 0u);
}
