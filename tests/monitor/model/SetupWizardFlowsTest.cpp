#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/BackupJobConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/model/DiskPageTransfers.h"
#include "monitor/model/SetupPageRules.h"
#include "monitor/model/SetupWizardFlows.h"
#include "monitor/model/SyncFolderRows.h"
#include "monitor/model/ZVMSetupWizards.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/SetupWizardHarness.h"

namespace {

using namespace SetupPage;

// The flow state as plain values.
struct FlowValues : ISetupFlowState {
  bool passed = true, loggedIn = true, aws = false, found = false, createNew = false, needsPassword = false,
       high = false, currentVaults = false, backupVaults = false, createOrReplace = false;
  int type = 2, jobs = 0, drives = 0, syncs = 0;

  bool NetworkTestPassed() override { return passed; }
  bool LoggedIn() override { return loggedIn; }
  bool HasAwsAccounts() override { return aws; }
  bool HasExistingBuckets() override { return found; }
  bool CreateNewBucket() override { return createNew; }
  int BucketType() override { return type; }
  bool BucketNeedsPassword() override { return needsPassword; }
  bool HighSecurity() override { return high; }
  bool CurrentBucketHasVaults() override { return currentVaults; }
  int BackupJobCount() override { return jobs; }
  bool BackupBucketHasVaults() override { return backupVaults; }
  bool BackupCreateOrReplace() override { return createOrReplace; }
  int NetworkDriveCount() override { return drives; }
  int SyncCount() override { return syncs; }
};

enum class Flow { FirstTime, Server, AddBucket };

struct FlowRow {
  const char* what;
  Flow flow;
  int from;
  void (*set)(FlowValues&);
  int to;
};

int NextOf(Flow flow, int from, FlowValues& state) {
  switch (flow) {
    case Flow::FirstTime: return FirstTimeSetupNextPage(from, state);
    case Flow::Server: return FirstTimeServerSetupNextPage(from, state);
    case Flow::AddBucket: return AddBucketNextPage(from, state);
  }
  return -1;
}

void Keep(FlowValues&) {}

TEST(SetupWizardFlows, EveryWizardFollowsItsTable) {
  const FlowRow rows[] = {
      // The general first-time wizard.
      {"start", Flow::FirstTime, 0, Keep, kStart},
      {"test failed", Flow::FirstTime, kStart, [](FlowValues& s) { s.passed = false; }, kProxy},
      {"test passed", Flow::FirstTime, kProxy, Keep, kZorvikAccount},
      {"aws accounts", Flow::FirstTime, kZorvikAccount, [](FlowValues& s) { s.aws = true; }, kAmazonAccount},
      {"found disks", Flow::FirstTime, kZorvikAccount, [](FlowValues& s) { s.found = true; }, kExistingBuckets},
      {"nothing found", Flow::FirstTime, kZorvikAccount, Keep, kCreateBucket},
      {"aws page", Flow::FirstTime, kAmazonAccount, Keep, kExistingBuckets},
      {"create chosen", Flow::FirstTime, kExistingBuckets, [](FlowValues& s) { s.createNew = true; }, kCreateBucket},
      {"legacy disk", Flow::FirstTime, kExistingBuckets, [](FlowValues& s) { s.type = 1; }, kExistingPassword1},
      {"advanced needs password", Flow::FirstTime, kExistingBuckets,
       [](FlowValues& s) { s.type = 3; s.needsPassword = true; }, kExistingPassword2},
      {"advanced opens", Flow::FirstTime, kExistingBuckets, Keep, kUsage},
      {"compat disk", Flow::FirstTime, kExistingBuckets, [](FlowValues& s) { s.type = 0; }, kUsage},
      {"high security", Flow::FirstTime, kCreateBucket, [](FlowValues& s) { s.high = true; }, kNewPassword},
      {"standard", Flow::FirstTime, kCreateBucket, Keep, kUsage},
      {"password pages", Flow::FirstTime, kExistingPassword2, Keep, kUsage},
      {"two jobs choose a disk", Flow::FirstTime, kUsage, [](FlowValues& s) { s.jobs = 2; }, kBackupBucketSelect},
      {"one job with vaults skips the choice", Flow::FirstTime, kUsage,
       [](FlowValues& s) { s.jobs = 1; s.backupVaults = true; }, kExistingBackups},
      {"one job without vaults", Flow::FirstTime, kUsage, [](FlowValues& s) { s.jobs = 1; }, kBackupSchedule},
      {"no job, a drive", Flow::FirstTime, kUsage, [](FlowValues& s) { s.drives = 1; }, kNetworkDrive},
      {"no job, two syncs", Flow::FirstTime, kUsage, [](FlowValues& s) { s.syncs = 2; }, kSyncSeveral},
      {"no job, nothing", Flow::FirstTime, kUsage, Keep, kComplete},
      {"disk chosen, vaults", Flow::FirstTime, kBackupBucketSelect,
       [](FlowValues& s) { s.jobs = 1; s.backupVaults = true; }, kExistingBackups},
      {"restore chosen", Flow::FirstTime, kExistingBackups, [](FlowValues& s) { s.jobs = 1; }, kComplete},
      {"replace chosen", Flow::FirstTime, kExistingBackups,
       [](FlowValues& s) { s.jobs = 1; s.createOrReplace = true; }, kBackupSchedule},
      {"two drives", Flow::FirstTime, kBackupSchedule, [](FlowValues& s) { s.drives = 2; }, kNetworkDriveSeveral},
      {"one sync after the drive", Flow::FirstTime, kNetworkDrive, [](FlowValues& s) { s.syncs = 1; }, kSync},
      {"sync to the end", Flow::FirstTime, kSyncSeveral, Keep, kComplete},
      {"end", Flow::FirstTime, kComplete, Keep, 0},
      // The server wizard.
      {"server start", Flow::Server, 0, Keep, kStart},
      {"server test failing again", Flow::Server, kProxy, [](FlowValues& s) { s.passed = false; }, kProxy},
      {"server nothing found", Flow::Server, kStart, Keep, kCreateBucket},
      {"server aws", Flow::Server, kProxy, [](FlowValues& s) { s.aws = true; }, kAmazonAccount},
      {"server found", Flow::Server, kStart, [](FlowValues& s) { s.found = true; }, kExistingBuckets},
      {"server without account", Flow::Server, kStart, [](FlowValues& s) { s.loggedIn = false; }, kZorvikAccount},
      {"server without account, failed test", Flow::Server, kStart,
       [](FlowValues& s) { s.loggedIn = false; s.passed = false; }, kProxy},
      {"server account page", Flow::Server, kZorvikAccount, Keep, kCreateBucket},
      {"server account page, found", Flow::Server, kZorvikAccount, [](FlowValues& s) { s.found = true; },
       kExistingBuckets},
      {"server disk opens, no vaults", Flow::Server, kExistingBuckets, Keep, kBackupSchedule},
      {"server disk with vaults", Flow::Server, kExistingBuckets, [](FlowValues& s) { s.currentVaults = true; },
       kExistingBackups},
      {"server legacy disk", Flow::Server, kExistingBuckets, [](FlowValues& s) { s.type = 1; }, kExistingPassword1},
      {"server needs password", Flow::Server, kExistingBuckets, [](FlowValues& s) { s.needsPassword = true; },
       kExistingPassword2},
      {"server create", Flow::Server, kExistingBuckets, [](FlowValues& s) { s.createNew = true; }, kCreateBucket},
      {"server new standard disk", Flow::Server, kCreateBucket, Keep, kBackupSchedule},
      {"server new secure disk", Flow::Server, kCreateBucket, [](FlowValues& s) { s.high = true; }, kNewPassword},
      {"server password then vaults", Flow::Server, kNewPassword, [](FlowValues& s) { s.currentVaults = true; },
       kExistingBackups},
      {"server restore chosen", Flow::Server, kExistingBackups, [](FlowValues& s) { s.jobs = 1; }, kComplete},
      {"server no disk for a job", Flow::Server, kExistingBackups, [](FlowValues& s) { s.createOrReplace = true; },
       kComplete},
      {"server create chosen", Flow::Server, kExistingBackups,
       [](FlowValues& s) { s.jobs = 1; s.createOrReplace = true; }, kBackupSchedule},
      {"server schedule", Flow::Server, kBackupSchedule, [](FlowValues& s) { s.drives = 2; s.syncs = 2; }, kComplete},
      {"server end", Flow::Server, kComplete, Keep, 0},
      // The add-online-disk wizard.
      {"add start", Flow::AddBucket, 0, Keep, kCreateBucket},
      {"add standard", Flow::AddBucket, kCreateBucket, Keep, kComplete},
      {"add secure", Flow::AddBucket, kCreateBucket, [](FlowValues& s) { s.high = true; }, kNewPassword},
      {"add password", Flow::AddBucket, kNewPassword, Keep, kComplete},
      {"add end", Flow::AddBucket, kComplete, Keep, 0},
  };
  for (const FlowRow& row : rows) {
    FlowValues state;
    row.set(state);
    EXPECT_EQ(row.to, NextOf(row.flow, row.from, state)) << row.what;
  }
}

TEST(SetupWizardFlows, AnUnknownPageIsAnAssertion) {
  const std::pair<Flow, int> unknown[] = {{Flow::FirstTime, 7}, {Flow::FirstTime, 22}, {Flow::Server, kUsage},
                                          {Flow::Server, kNetworkDrive}, {Flow::AddBucket, kStart},
                                          {Flow::AddBucket, kBackupSchedule}};
  for (const auto& [flow, page] : unknown) {
    FlowValues state;
    try {
      NextOf(flow, page, state);
      ADD_FAILURE() << "page " << page;
    } catch (const ZVException& e) {
      EXPECT_EQ(ZVCode::xAssertFailed, e.GetCode());
      EXPECT_EQ("0 && currentPage", Str(e.GetErrorDetails()));
    }
  }
}

// The dialog's loop as a script: each showing ends with the next code.
struct ScriptedWizardView : IWizardView {
  int ShowModalLoop() override {
    shownAt.push_back(current);
    if (codes.empty()) return kWizardCancel;
    const int code = codes.front();
    codes.pop_front();
    return code;
  }
  void EndModalLoop(int) override {}
  void PresentPage(IWizardFlowPage*, IWizardFlowPage* page) override { current = page ? page->GetPageId() : 0; }
  void SetBackEnabled(bool) override {}
  void SetNextIsFinish(bool) override {}

  std::deque<int> codes;
  std::vector<int> shownAt;
  int current = 0;
};

struct BarePage : IWizardFlowPage {
  explicit BarePage(int id) : id(id) {}
  int GetPageId() const override { return id; }
  bool ValidatePage() override { return true; }
  bool TransferFromPage() override { return true; }
  void TransferToPage() override {}
  bool PageChanging(bool) override { return true; }
  void PageChanged(bool) override {}
  int id;
};

// A service whose settings cannot be saved the first saves times.
class UnsavingFake : public SetupFake {
 public:
  using SetupFake::SetupFake;
  void SaveConfig(int32_t allow) override {
    SetupFake::SaveConfig(allow);
    if (saveFailures > 0) {
      --saveFailures;
      throw ZVException(ZVCode::xFailed, __FILE__, __LINE__, "UnsavingFake::SaveConfig", "xFailed", nullptr,
                        CStr("disk full"));
    }
  }
  int saveFailures = 0;
};

struct ServerWizardRun : ::testing::Test {
  UnsavingFake fake;
  ScriptedPrompter prompter;
  RecordingFeedback feedback;
  ScriptedWizardView view;
  std::vector<std::unique_ptr<BarePage>> pages;

  void Register(ZVMSetupWizard& wizard) {
    for (int id : {kStart, kProxy, kZorvikAccount, kCreateBucket, kBackupSchedule, kComplete}) {
      pages.push_back(std::make_unique<BarePage>(id));
      wizard.AddPage(id, pages.back().get());
    }
  }
};

TEST_F(ServerWizardRun, AFailingFinishReopensTheLastPageAndOnlyCancelEnds) {
  {
    ZVMFirstTimeServerSetupWizard wizard(prompter, feedback, &fake);
    Register(wizard);
    fake.saveFailures = 1;
    view.codes = {kWizardOk, kWizardCancel};
    EXPECT_EQ(kWizardCancel, wizard.ZVMFirstTimeSetupWizard::Run(view));
    EXPECT_EQ((std::vector<int>{kStart, kComplete}), view.shownAt);
    EXPECT_EQ((std::vector<std::string>{"Error applying new configuration"}), feedback.reports);
    EXPECT_TRUE(fake.CallsOf("DeleteConfig").empty());
  }
  {
    // Saved at the second Finish: done.
    ZVMFirstTimeServerSetupWizard wizard(prompter, feedback, &fake);
    Register(wizard);
    fake.saveFailures = 1;
    view.shownAt.clear();
    view.codes = {kWizardOk, kWizardOk};
    EXPECT_EQ(kWizardOk, wizard.ZVMFirstTimeSetupWizard::Run(view));
    EXPECT_EQ(2u, view.shownAt.size());
  }
}

TEST_F(ServerWizardRun, LogsInFirstOnlyWithAnAccount) {
  {
    // No account: no early login; the flow leads to the account page.
    SetupFake noAccount(new GlobalConfig());
    ZVMFirstTimeServerSetupWizard wizard(prompter, feedback, &noAccount);
    Register(wizard);
    EXPECT_EQ(kWizardCancel, wizard.Run(view));
    EXPECT_TRUE(noAccount.CallsOf("Login").empty());
    EXPECT_FALSE(wizard.loggedIn);
    wizard.networkTestPassed = true;
    EXPECT_EQ(kZorvikAccount, wizard.GetNextPage(kStart));
  }
  {
    std::unique_ptr<GlobalConfig> settings(FakeManager::MakeServiceConfiguration());
    settings->loginAccount.userName.SetValue(CStr("admin@example.com"));
    SetupFake withAccount(settings.release());
    ZVMFirstTimeServerSetupWizard wizard(prompter, feedback, &withAccount);
    Register(wizard);
    EXPECT_EQ(kWizardCancel, wizard.Run(view));
    EXPECT_EQ(1u, withAccount.CallsOf("Login").size());
    EXPECT_EQ(1u, withAccount.CallsOf("Startup").size());
    EXPECT_TRUE(wizard.loggedIn);
    EXPECT_EQ("admin@example.com", Str(wizard.computerName));
    wizard.networkTestPassed = true;
    EXPECT_EQ(kCreateBucket, wizard.GetNextPage(kStart));

    withAccount.FailMethod("Login", 61);
    ZVMFirstTimeServerSetupWizard refused(prompter, feedback, &withAccount);
    Register(refused);
    view.shownAt.clear();
    EXPECT_EQ(kWizardCancel, refused.Run(view));
    EXPECT_TRUE(view.shownAt.empty());
    EXPECT_EQ("Error during initial configuration", feedback.reports.back());
  }
}

TEST(SetupPageRules, ExistingBackupsPreselectThisComputersVault) {
  BackupVaultInfoList vaults;
  vaults.Append(new BackupVaultInfo(CStr("G1"), CStr("C1"), CStr("M1"), CStr("SERVER1"), 1700000000));
  vaults.Append(new BackupVaultInfo(CStr("G2"), CStr("C2"), CStr("M2"), CStr("SERVER2"), 1700000000));

  ExistingBackupsChoice own = ChooseExistingBackup(&vaults, CStr(), CStr("SERVER2"), false, false);
  ASSERT_EQ(2u, own.entries.size());
  EXPECT_EQ(0u, Str(own.entries[1]).rfind("SERVER2 - Created On: ", 0));
  EXPECT_TRUE(own.replaceBackup);
  EXPECT_FALSE(own.createNewBackup);
  EXPECT_EQ(1, own.selected);
  EXPECT_EQ("G2", Str(own.selectedGUID));

  ExistingBackupsChoice other = ChooseExistingBackup(&vaults, CStr(), CStr("NEWBOX"), false, false);
  EXPECT_TRUE(other.createNewBackup);
  EXPECT_FALSE(other.replaceBackup);
  EXPECT_EQ(0, other.selected);

  // A choice made before stays; the vault chosen before is selected.
  ExistingBackupsChoice kept = ChooseExistingBackup(&vaults, CStr("G2"), CStr("NEWBOX"), false, true);
  EXPECT_TRUE(kept.replaceBackup);
  EXPECT_EQ(1, kept.selected);

  // Nothing to replace: "replace" cannot stay chosen.
  ExistingBackupsChoice none = ChooseExistingBackup(nullptr, CStr(), CStr("NEWBOX"), false, true);
  EXPECT_FALSE(none.replaceEnabled());
  EXPECT_FALSE(none.replaceBackup);
  EXPECT_TRUE(none.createNewBackup);
  EXPECT_EQ(-1, none.selected);
}

TEST(SetupPageRules, CommonFoldersJoinTheJobOnceAndUntickedOnesDrop) {
  BackupJobConfig job;
  auto* documents = new BackupDirectoryConfig();
  documents->directoryName.SetValue(CStr("/home/ann/Documents"));
  job.backupDirectories.Append(documents);

  BackupDirectoryRows rows;
  FillBackupFolderRows(rows, job);
  std::vector<std::string> asked;
  AddCommonFolderRows(rows,
                      {{0, CStr("/home/ann/Documents"), CStr("Documents")},
                       {0, CStr("/home/ann/Pictures"), CStr("Pictures")},
                       {0, CStr("/home/ann/Gone"), CStr("Gone")}},
                      [&](const char* path) {
                        asked.emplace_back(path);
                        return std::string(path) != "/home/ann/Gone";
                      });
  ASSERT_EQ(2, rows.GetCount());
  EXPECT_EQ((std::vector<std::string>{"/home/ann/Pictures", "/home/ann/Gone"}), asked);
  EXPECT_EQ("Documents", Str(rows.GetRow(0)->shownName));
  EXPECT_EQ("Pictures", Str(rows.GetRow(1)->shownName));

  rows.GetRow(1)->unticked = 1;
  rows.SaveToConfigList(job.backupDirectories);
  ASSERT_EQ(1, job.backupDirectories.GetCount());
  EXPECT_EQ("/home/ann/Documents", Str(job.backupDirectories.GetHead()->directoryName.GetValue()));
  EXPECT_EQ("", Str(BackupFolderShownName(CStr("/"))));
}

uint32_t Letters(const char* letters) {
  uint32_t mask = 0;
  for (const char* c = letters; *c != '\0'; ++c) mask |= 1u << (*c - 'A');
  return mask;
}

TEST(SetupPageRules, DriveLettersFreeOnBothMachines) {
  const struct {
    const char* serviceFree;
    const char* monitorUsed;
    const char* defaultLetter;
  } rows[] = {{"DEFJKLMNOPQRSTUVWXYZ", "", "J"},
              {"DEFKLM", "", "K"},
              {"DEFGHI", "", "D"},
              {"JK", "J", "K"},
              {"ABC", "", "(Disabled)"},
              {"", "", "(Disabled)"}};
  for (const auto& row : rows) {
    const std::vector<CStr> choices = SetupDriveLetterChoices(Letters(row.monitorUsed), Letters(row.serviceFree));
    EXPECT_EQ("(Disabled)", Str(choices[0]));
    EXPECT_EQ(row.defaultLetter, Str(DefaultDriveLetter(choices))) << row.serviceFree;
  }
  const std::vector<CStr> jk = SetupDriveLetterChoices(0, Letters("JK"));
  EXPECT_EQ((std::vector<std::string>{"J", "K", "(Disabled)", "J"}), [&] {
    std::vector<std::string> out;
    for (const CStr& letter : DriveLetterSequence(jk, 4)) out.push_back(Str(letter));
    return out;
  }());
  const std::vector<CStr> onlyJ = SetupDriveLetterChoices(0, Letters("J"));
  EXPECT_EQ("(Disabled)", Str(DriveLetterSequence(onlyJ, 2)[1]));
  EXPECT_EQ(1, FindDriveChoice(onlyJ, CStr("j")));
}

TEST(SetupPageRules, NetworkDriveValuesAndProposals) {
  EXPECT_EQ("J", Str(RepeatedDriveValue({CStr("J"), CStr("K"), CStr("J")}).value_or(CStr("-"))));
  EXPECT_FALSE(RepeatedDriveValue({CStr("(Disabled)"), CStr("(Disabled)"), CStr(""), CStr("")}).has_value());

  for (const char* entry : {"100 MB", "500 MB", "1 GB", "5 GB", "10 GB"}) {
    EXPECT_STREQ(entry, CacheSizeChoiceFor(CacheSizeMegabytes(CStr(entry))));
  }
  EXPECT_EQ(10000, CacheSizeMegabytes(CStr("10 GB")));
  EXPECT_STREQ("5 GB", CacheSizeChoiceFor(0));

  EXPECT_EQ("/tmp/zorvik", Str(ProposedMountPoint(std::nullopt)));
  EXPECT_EQ("/home/ann/zorvik", Str(ProposedMountPoint(CStr("/home/ann"))));
  EXPECT_EQ("/tmp/zorvik-Photos", Str(ProposedDiskMountPoint(std::nullopt, CStr("Photos"))));
  EXPECT_EQ("/home/ann/zorvik-a_b_c", Str(ProposedDiskMountPoint(CStr("/home/ann"), CStr("a/b\nc"))));

  EXPECT_TRUE(IsValidVolumeName("Zorvik_1.0-a"));
  EXPECT_FALSE(IsValidVolumeName("My Disk"));
}

}  // namespace
