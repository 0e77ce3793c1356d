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

enum class SetupFlowKind { FirstTime, Server, AddBucket };

struct FlowRow {
  const char* what;
  SetupFlowKind flow;
  int from;
  void (*set)(FlowValues&);
  int to;
};

int NextOf(SetupFlowKind flow, int from, FlowValues& state) {
  switch (flow) {
    case SetupFlowKind::FirstTime: return FirstTimeSetupNextPage(from, state);
    case SetupFlowKind::Server: return FirstTimeServerSetupNextPage(from, state);
    case SetupFlowKind::AddBucket: return AddBucketNextPage(from, state);
  }
  return -1;
}

void KeepFlowValues(FlowValues&) {}

TEST(SetupWizardFlows, EveryWizardFollowsItsTable) {
  const FlowRow rows[] = {
      // The general first-time wizard.
      {"start", SetupFlowKind::FirstTime, 0, KeepFlowValues, SetupPage::kStart},
      {"test failed", SetupFlowKind::FirstTime, SetupPage::kStart, [](FlowValues& s) { s.passed = false; }, SetupPage::kProxy},
      {"test passed", SetupFlowKind::FirstTime, SetupPage::kProxy, KeepFlowValues, SetupPage::kZorvikAccount},
      {"aws accounts", SetupFlowKind::FirstTime, SetupPage::kZorvikAccount, [](FlowValues& s) { s.aws = true; }, SetupPage::kAmazonAccount},
      {"found disks", SetupFlowKind::FirstTime, SetupPage::kZorvikAccount, [](FlowValues& s) { s.found = true; }, SetupPage::kExistingBuckets},
      {"nothing found", SetupFlowKind::FirstTime, SetupPage::kZorvikAccount, KeepFlowValues, SetupPage::kCreateBucket},
      {"aws page", SetupFlowKind::FirstTime, SetupPage::kAmazonAccount, KeepFlowValues, SetupPage::kExistingBuckets},
      {"create chosen", SetupFlowKind::FirstTime, SetupPage::kExistingBuckets, [](FlowValues& s) { s.createNew = true; }, SetupPage::kCreateBucket},
      {"legacy disk", SetupFlowKind::FirstTime, SetupPage::kExistingBuckets, [](FlowValues& s) { s.type = 1; }, SetupPage::kExistingPassword1},
      {"advanced needs password", SetupFlowKind::FirstTime, SetupPage::kExistingBuckets,
       [](FlowValues& s) { s.type = 3; s.needsPassword = true; }, SetupPage::kExistingPassword2},
      {"advanced opens", SetupFlowKind::FirstTime, SetupPage::kExistingBuckets, KeepFlowValues, SetupPage::kUsage},
      {"compat disk", SetupFlowKind::FirstTime, SetupPage::kExistingBuckets, [](FlowValues& s) { s.type = 0; }, SetupPage::kUsage},
      {"high security", SetupFlowKind::FirstTime, SetupPage::kCreateBucket, [](FlowValues& s) { s.high = true; }, SetupPage::kNewPassword},
      {"standard", SetupFlowKind::FirstTime, SetupPage::kCreateBucket, KeepFlowValues, SetupPage::kUsage},
      {"password pages", SetupFlowKind::FirstTime, SetupPage::kExistingPassword2, KeepFlowValues, SetupPage::kUsage},
      {"two jobs choose a disk", SetupFlowKind::FirstTime, SetupPage::kUsage, [](FlowValues& s) { s.jobs = 2; }, SetupPage::kBackupBucketSelect},
      {"one job with vaults skips the choice", SetupFlowKind::FirstTime, SetupPage::kUsage,
       [](FlowValues& s) { s.jobs = 1; s.backupVaults = true; }, SetupPage::kExistingBackups},
      {"one job without vaults", SetupFlowKind::FirstTime, SetupPage::kUsage, [](FlowValues& s) { s.jobs = 1; }, SetupPage::kBackupSchedule},
      {"no job, a drive", SetupFlowKind::FirstTime, SetupPage::kUsage, [](FlowValues& s) { s.drives = 1; }, SetupPage::kNetworkDrive},
      {"no job, two syncs", SetupFlowKind::FirstTime, SetupPage::kUsage, [](FlowValues& s) { s.syncs = 2; }, SetupPage::kSyncSeveral},
      {"no job, nothing", SetupFlowKind::FirstTime, SetupPage::kUsage, KeepFlowValues, SetupPage::kComplete},
      {"disk chosen, vaults", SetupFlowKind::FirstTime, SetupPage::kBackupBucketSelect,
       [](FlowValues& s) { s.jobs = 1; s.backupVaults = true; }, SetupPage::kExistingBackups},
      {"restore chosen", SetupFlowKind::FirstTime, SetupPage::kExistingBackups, [](FlowValues& s) { s.jobs = 1; }, SetupPage::kComplete},
      {"replace chosen", SetupFlowKind::FirstTime, SetupPage::kExistingBackups,
       [](FlowValues& s) { s.jobs = 1; s.createOrReplace = true; }, SetupPage::kBackupSchedule},
      {"two drives", SetupFlowKind::FirstTime, SetupPage::kBackupSchedule, [](FlowValues& s) { s.drives = 2; }, SetupPage::kNetworkDriveSeveral},
      {"one sync after the drive", SetupFlowKind::FirstTime, SetupPage::kNetworkDrive, [](FlowValues& s) { s.syncs = 1; }, SetupPage::kSync},
      {"sync to the end", SetupFlowKind::FirstTime, SetupPage::kSyncSeveral, KeepFlowValues, SetupPage::kComplete},
      {"end", SetupFlowKind::FirstTime, SetupPage::kComplete, KeepFlowValues, 0},
      // The server wizard.
      {"server start", SetupFlowKind::Server, 0, KeepFlowValues, SetupPage::kStart},
      {"server test failing again", SetupFlowKind::Server, SetupPage::kProxy, [](FlowValues& s) { s.passed = false; }, SetupPage::kProxy},
      {"server nothing found", SetupFlowKind::Server, SetupPage::kStart, KeepFlowValues, SetupPage::kCreateBucket},
      {"server aws", SetupFlowKind::Server, SetupPage::kProxy, [](FlowValues& s) { s.aws = true; }, SetupPage::kAmazonAccount},
      {"server found", SetupFlowKind::Server, SetupPage::kStart, [](FlowValues& s) { s.found = true; }, SetupPage::kExistingBuckets},
      {"server without account", SetupFlowKind::Server, SetupPage::kStart, [](FlowValues& s) { s.loggedIn = false; }, SetupPage::kZorvikAccount},
      {"server without account, failed test", SetupFlowKind::Server, SetupPage::kStart,
       [](FlowValues& s) { s.loggedIn = false; s.passed = false; }, SetupPage::kProxy},
      {"server account page", SetupFlowKind::Server, SetupPage::kZorvikAccount, KeepFlowValues, SetupPage::kCreateBucket},
      {"server account page, found", SetupFlowKind::Server, SetupPage::kZorvikAccount, [](FlowValues& s) { s.found = true; },
       SetupPage::kExistingBuckets},
      {"server disk opens, no vaults", SetupFlowKind::Server, SetupPage::kExistingBuckets, KeepFlowValues, SetupPage::kBackupSchedule},
      {"server disk with vaults", SetupFlowKind::Server, SetupPage::kExistingBuckets, [](FlowValues& s) { s.currentVaults = true; },
       SetupPage::kExistingBackups},
      {"server legacy disk", SetupFlowKind::Server, SetupPage::kExistingBuckets, [](FlowValues& s) { s.type = 1; }, SetupPage::kExistingPassword1},
      {"server needs password", SetupFlowKind::Server, SetupPage::kExistingBuckets, [](FlowValues& s) { s.needsPassword = true; },
       SetupPage::kExistingPassword2},
      {"server create", SetupFlowKind::Server, SetupPage::kExistingBuckets, [](FlowValues& s) { s.createNew = true; }, SetupPage::kCreateBucket},
      {"server new standard disk", SetupFlowKind::Server, SetupPage::kCreateBucket, KeepFlowValues, SetupPage::kBackupSchedule},
      {"server new secure disk", SetupFlowKind::Server, SetupPage::kCreateBucket, [](FlowValues& s) { s.high = true; }, SetupPage::kNewPassword},
      {"server password then vaults", SetupFlowKind::Server, SetupPage::kNewPassword, [](FlowValues& s) { s.currentVaults = true; },
       SetupPage::kExistingBackups},
      {"server restore chosen", SetupFlowKind::Server, SetupPage::kExistingBackups, [](FlowValues& s) { s.jobs = 1; }, SetupPage::kComplete},
      {"server no disk for a job", SetupFlowKind::Server, SetupPage::kExistingBackups, [](FlowValues& s) { s.createOrReplace = true; },
       SetupPage::kComplete},
      {"server create chosen", SetupFlowKind::Server, SetupPage::kExistingBackups,
       [](FlowValues& s) { s.jobs = 1; s.createOrReplace = true; }, SetupPage::kBackupSchedule},
      {"server schedule", SetupFlowKind::Server, SetupPage::kBackupSchedule, [](FlowValues& s) { s.drives = 2; s.syncs = 2; }, SetupPage::kComplete},
      {"server end", SetupFlowKind::Server, SetupPage::kComplete, KeepFlowValues, 0},
      // The add-online-disk wizard.
      {"add start", SetupFlowKind::AddBucket, 0, KeepFlowValues, SetupPage::kCreateBucket},
      {"add standard", SetupFlowKind::AddBucket, SetupPage::kCreateBucket, KeepFlowValues, SetupPage::kComplete},
      {"add secure", SetupFlowKind::AddBucket, SetupPage::kCreateBucket, [](FlowValues& s) { s.high = true; }, SetupPage::kNewPassword},
      {"add password", SetupFlowKind::AddBucket, SetupPage::kNewPassword, KeepFlowValues, SetupPage::kComplete},
      {"add end", SetupFlowKind::AddBucket, SetupPage::kComplete, KeepFlowValues, 0},
  };
  for (const FlowRow& row : rows) {
    FlowValues state;
    row.set(state);
    EXPECT_EQ(row.to, NextOf(row.flow, row.from, state)) << row.what;
  }
}

TEST(SetupWizardFlows, AnUnknownPageIsAnAssertion) {
  const std::pair<SetupFlowKind, int> unknown[] = {{SetupFlowKind::FirstTime, 7}, {SetupFlowKind::FirstTime, 22}, {SetupFlowKind::Server, SetupPage::kUsage},
                                          {SetupFlowKind::Server, SetupPage::kNetworkDrive}, {SetupFlowKind::AddBucket, SetupPage::kStart},
                                          {SetupFlowKind::AddBucket, SetupPage::kBackupSchedule}};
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
  std::vector<std::unique_ptr<BareWizardPage>> pages;

  void Register(ZVMSetupWizard& wizard) {
    for (int id : {SetupPage::kStart, SetupPage::kProxy, SetupPage::kZorvikAccount, SetupPage::kCreateBucket, SetupPage::kBackupSchedule, SetupPage::kComplete}) {
      pages.push_back(std::make_unique<BareWizardPage>(id));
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
    EXPECT_EQ((std::vector<int>{SetupPage::kStart, SetupPage::kComplete}), view.shownAt);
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
    EXPECT_EQ(SetupPage::kZorvikAccount, wizard.GetNextPage(SetupPage::kStart));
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
    EXPECT_EQ(SetupPage::kCreateBucket, wizard.GetNextPage(SetupPage::kStart));

    withAccount.FailMethod("Login", 61);
    ZVMFirstTimeServerSetupWizard refused(prompter, feedback, &withAccount);
    Register(refused);
    view.shownAt.clear();
    EXPECT_EQ(kWizardCancel, refused.Run(view));
    EXPECT_TRUE(view.shownAt.empty());
    EXPECT_EQ("Error during initial configuration", feedback.reports.back());
  }
}

TEST_F(ServerWizardRun, ThroughTheRelayGatewayNewDisksAreNamedAfterTheService) {
  std::unique_ptr<GlobalConfig> settings(FakeManager::MakeServiceConfiguration());
  settings->loginAccount.userName.SetValue(CStr("admin@example.com"));
  SetupFake withAccount(settings.release());
  const SetupGatewayLink relay{true, CStr(), CStr("Web-Server Two")};
  {
    ZVMFirstTimeServerSetupWizard wizard(prompter, feedback, &withAccount);
    Register(wizard);
    wizard.SetGatewayLink(relay);
    EXPECT_EQ(kWizardCancel, wizard.Run(view));
    EXPECT_EQ("Web-Server Two", Str(wizard.computerName));
    EXPECT_EQ("webservertwo", Str(wizard.GetComputerName()));
  }
  // The add-online-disk wizard: the service's name through the relay, the
  // account's user name on a direct link, whatever name the link carries.
  ZVMAddBucketWizard relayed(prompter, feedback, &withAccount, relay);
  EXPECT_EQ("webservertwo", Str(relayed.GetComputerName()));
  ZVMAddBucketWizard direct(prompter, feedback, &withAccount, SetupGatewayLink{false, CStr("T"), CStr("ignored")});
  EXPECT_EQ("admin", Str(direct.GetComputerName()));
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

uint32_t DriveMaskOf(const char* letters) {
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
    const std::vector<CStr> choices = SetupDriveLetterChoices(DriveMaskOf(row.monitorUsed), DriveMaskOf(row.serviceFree));
    EXPECT_EQ("(Disabled)", Str(choices[0]));
    EXPECT_EQ(row.defaultLetter, Str(DefaultDriveLetter(choices))) << row.serviceFree;
  }
  const std::vector<CStr> jk = SetupDriveLetterChoices(0, DriveMaskOf("JK"));
  EXPECT_EQ((std::vector<std::string>{"J", "K", "(Disabled)", "J"}), [&] {
    std::vector<std::string> out;
    for (const CStr& letter : DriveLetterSequence(jk, 4)) out.push_back(Str(letter));
    return out;
  }());
  const std::vector<CStr> onlyJ = SetupDriveLetterChoices(0, DriveMaskOf("J"));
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
