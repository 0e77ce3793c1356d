// The configuration dialog without windows: the list of online disks by
// display name, the page tree, the page table, the disks found in the
// accounts, and the working copy's way to the service (persist, refresh, the
// wait for a refresh after an action).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "monitor/model/BucketConfigAndName.h"
#include "monitor/model/ConfigPageTable.h"
#include "monitor/model/ConfigTreeBuilder.h"
#include "monitor/model/ConfigureDialogModel.h"
#include "net/ZVWebServices.h"
#include "onlinedisk/types/FoundBucketInfo.h"
#include "onlinedisk/types/ZorvikSupport.h"
#include "tests/support/CaughtException.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ManualTimerSource.h"

namespace {

constexpr const char* kAccessKey = "AKIAFIXTURE";

// A disk of the layout type named name, added to config.
BucketConfig* AddDisk(GlobalConfig& config, const char* name, int32_t type = btAdv, int32_t disabled = 0) {
  auto* disk = new BucketConfig();
  disk->accountType.SetValue(type == btAdvCF ? atCloudFiles : atAmazonPersonal);
  disk->accessKey.SetValue(CStr(kAccessKey));
  disk->bucketName.SetValue(GetBucketNameForType(name, kAccessKey, type, false));
  disk->bucketDisabledFeatures.SetValue(disabled);
  config.AddBucket(disk);
  return disk;
}

BackupJobConfig* AddJob(BucketConfig& disk, const char* name, BackupJobType type) {
  auto* job = new BackupJobConfig();
  job->jobName.SetValue(CStr(name));
  job->backupJobType.SetValue(type);
  disk.AddBackupJob(job);
  return job;
}

// The tree as lines "label" indented by two blanks a level, with the kind.
void Flatten(const ConfigTreeNode& node, int depth, std::vector<std::string>& lines) {
  for (const auto& child : node.children) {
    lines.push_back(std::string(depth * 2, ' ') + child->label.c_str() + " #" + std::to_string(child->pageKind));
    Flatten(*child, depth + 1, lines);
  }
}

std::vector<std::string> TreeLines(GlobalConfig& config, IZVManager& manager, bool online) {
  std::vector<std::string> lines;
  Flatten(*BuildConfigTree(config, manager, online), 0, lines);
  return lines;
}

std::vector<std::string> Labels(GlobalConfig& config) {
  std::unique_ptr<BucketConfigAndNameArray> names(GetBucketDisplayNames(config));
  std::vector<std::string> labels;
  for (int32_t i = 0; i < names->GetCount(); ++i) labels.emplace_back(names->GetAt(i)->label.c_str());
  return labels;
}

std::vector<std::string> ListOrder(const GlobalConfig& config) {
  std::vector<std::string> names;
  for (BucketConfig* b = config.buckets.GetHead(); b != nullptr; b = b->next) {
    names.emplace_back(b->GetDisplayName().c_str());
  }
  return names;
}

const std::vector<std::string> kApplicationNodes = {"Application Settings #2", "Zorvik Account #3",
                                                     "Network Settings #4", "Bandwidth Limiting #5"};

}  // namespace

// --- display names ---------------------------------------------------------------------

TEST(BucketDisplayNames, RepeatedNamesAreNumberedInListOrderAndTheListKeepsItsOrder) {
  GlobalConfig config;
  AddDisk(config, "Data");
  AddDisk(config, "Data");
  AddDisk(config, "Archive");
  AddDisk(config, "Data");
  AddDisk(config, "Backup");
  AddDisk(config, "backup");
  config.ClearModified();
  const std::vector<std::string> before = ListOrder(config);
  const std::vector<std::string> expected = {"Archive", "Backup", "backup", "Data [1]", "Data [2]", "Data [3]"};
  EXPECT_EQ(expected, Labels(config));
  EXPECT_EQ(before, ListOrder(config)) << "the settings' own order is left alone";
  EXPECT_FALSE(config.buckets.IsModified());
  EXPECT_EQ(expected, Labels(config)) << "a second call gives the same labels";

  std::unique_ptr<BucketConfigAndNameArray> names(GetBucketDisplayNames(config));
  EXPECT_FALSE(names->GetAt(1)->repeated) << "letter case counts for repeats";
  EXPECT_TRUE(names->GetAt(3)->repeated);
  EXPECT_STREQ("Data", names->GetAt(3)->name.c_str());

  GlobalConfig empty;
  EXPECT_TRUE(Labels(empty).empty());
  EXPECT_EQ(89, CaughtFrom([] { BucketConfigAndName(nullptr, CStr("a"), CStr("a"), false); }).GetCode());
}

// --- the page tree -------------------------------------------------------------------------

TEST(ConfigTree, OfflineShowsOnlyTheApplicationPages) {
  GlobalConfig config;
  AddDisk(config, "Data");
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  EXPECT_EQ(kApplicationNodes, TreeLines(config, manager, false));
  EXPECT_TRUE(manager.CallsOf("GetBackupVaultList").empty());
}

TEST(ConfigTree, BranchesFollowTheDisabledFeaturesAndTheLayout) {
  struct Case {
    const char* what;
    int32_t type;
    int32_t disabled;
    std::vector<std::string> branch;  // below the disk node
  };
  const std::vector<Case> cases = {
      {"nothing disabled", btAdv, 0,
       {"  Encryption #9", "  Network Drive #7", "    Local Drive Mapping #8", "    Previous Versions #10",
        "    Sync Folders #18", "    Simple Backup #11", "  Setup Automatic Backup... #19"}},
      {"the default -9: all but bit 8", btAdv, -9, {"  Encryption #9", "  Setup Automatic Backup... #19"}},
      {"compat, bit 1: no drive even with sync allowed", btCompat, kDisableOnlineDisk, {"  Encryption #9"}},
      {"compat: no sync", btCompat, 0,
       {"  Encryption #9", "  Network Drive #7", "    Local Drive Mapping #8", "    Previous Versions #10",
        "    Simple Backup #11"}},
      {"1.0, drive off: sync only; no vault setup", btLegacy, kDisableOnlineDisk | kDisableFileBackupJobs,
       {"  Encryption #9", "  Network Drive #7", "    Sync Folders #18"}},
      {"all jobs off", btAdvCF, kDisableAllBackupJobs,
       {"  Encryption #9", "  Network Drive #7", "    Local Drive Mapping #8", "    Previous Versions #10",
        "    Sync Folders #18"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GlobalConfig config;
    AddDisk(config, "Data", c.type, c.disabled);
    FakeManager manager(FakeManager::MakeServiceConfiguration());
    std::vector<std::string> expected = kApplicationNodes;
    expected.push_back("Data Online Disk #6");
    expected.insert(expected.end(), c.branch.begin(), c.branch.end());
    expected.push_back("Create an online disk... #16");
    EXPECT_EQ(expected, TreeLines(config, manager, true));
  }
}

TEST(ConfigTree, JobsAndVaultsHangWhereTheyBelong) {
  GlobalConfig config;
  BucketConfig* disk = AddDisk(config, "Data");
  AddJob(*disk, "", bjtFileLevel);
  AddJob(*disk, "Nightly", bjtBlockBackup);
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  const int32_t id = disk->bucketID.GetValue();
  manager.SetBackupVaults(id, {BackupVaultInfo("G-other", "C", "M", "otherbox", 1),
                               BackupVaultInfo("G-own", "C", "M", "thisbox", 2)});

  // Without a vault of its own, the set-up node comes before the other vaults.
  std::vector<std::string> lines = TreeLines(config, manager, true);
  std::vector<std::string> expected = {"  Encryption #9", "  Network Drive #7", "    Local Drive Mapping #8",
                                       "    Previous Versions #10", "    Sync Folders #18", "    Simple Backup #11",
                                       "      Backup Job #12", "        Schedule #13", "        What to Backup #15",
                                       "        Backup Options #14", "  Setup Automatic Backup... #19",
                                       "  otherbox Backup Vault #20", "  thisbox Backup Vault #20"};
  EXPECT_EQ(expected, std::vector<std::string>(lines.begin() + 5, lines.end() - 1));

  disk->blockBackupGUID.SetValue(CStr("G-own"));
  std::unique_ptr<ConfigTreeNode> root = BuildConfigTree(config, manager, true);
  const ConfigTreeNode& diskNode = *root->children[4];
  ASSERT_EQ(4u, diskNode.children.size());
  const ConfigTreeNode& own = *diskNode.children[2];
  EXPECT_STREQ("thisbox Backup Vault", own.label.c_str());
  EXPECT_EQ(pkBackupVault, own.pageKind);
  ASSERT_TRUE(own.vault.has_value());
  EXPECT_STREQ("G-own", own.vault->backupGUID.c_str());
  ASSERT_EQ(1u, own.children.size());
  EXPECT_STREQ("Nightly", own.children[0]->label.c_str());
  EXPECT_EQ(disk->backupJobs.GetHead()->next, own.children[0]->children[0]->job) << "children carry the job";
  EXPECT_EQ(disk, own.children[0]->children[0]->bucket);
  EXPECT_EQ(pkDisconnectedVault, diskNode.children[3]->pageKind);

  // A vault list that fails: the disk shows no vault nodes, nothing else.
  manager.FailMethod("GetBackupVaultList", 2);
  lines = TreeLines(config, manager, true);
  EXPECT_EQ("    Simple Backup #11", lines[10]);
  EXPECT_EQ("Create an online disk... #16", lines.back());
  EXPECT_EQ(5u + 11u, lines.size());
}

TEST(ConfigTree, SetupNodeHasNoVaultRecord) {
  GlobalConfig config;
  AddDisk(config, "Data", btAdv, -9);
  FakeManager manager(FakeManager::MakeServiceConfiguration());
  std::unique_ptr<ConfigTreeNode> root = BuildConfigTree(config, manager, true);
  const ConfigTreeNode& setup = *root->children[4]->children[1];
  EXPECT_EQ(pkBackupVault, setup.pageKind);
  EXPECT_FALSE(setup.vault.has_value());
}

// --- the page table ----------------------------------------------------------------------

TEST(ConfigPageTable, EveryKindHasItsPage) {
  GlobalConfig config;
  BucketConfig* disk = AddDisk(config, "Data");
  const std::vector<std::string> expected = {
      "WelcomePanel",          "WelcomePanel",         "AppOptionsPanel",        "AccountPanel",
      "NetworkSettingsPanel",  "BandwidthLimitingPanel", "BucketPanel",          "BucketSettingsPanel",
      "DriveMappingPanel",     "EncryptionZV20DisabledPanel", "PreviousVersionsPanel", "SimpleBackupPanel",
      "BackupJobPanel",        "BackupSchedulePanel",  "BackupOptionsPanel",     "WhatToBackupPanel",
      "AddBucketPanel",        "DisconnectedBucketPanel", "SyncFolderPanel",     "BackupVaultPanel",
      "DisconnectedVaultPanel", "WelcomePanel"};
  for (int32_t kind = 0; kind <= 21; ++kind) {
    SCOPED_TRACE(kind);
    const ConfigPageChoice choice = ChooseConfigPage(kind, disk);
    EXPECT_EQ(expected[kind], GetConfigPageHeader(choice.pageClass).className);
    EXPECT_EQ(kind == 11 ? 0 : kind == 19 ? 1 : -1, choice.newJobType);
    EXPECT_EQ(kind == 19 || kind == 20, choice.getsVault);
    EXPECT_EQ(kind >= 12 && kind <= 15, choice.getsJob);
  }
  EXPECT_EQ(ConfigPageClass::Welcome, ChooseConfigPage(-3, disk).pageClass);
  EXPECT_EQ(ConfigPageClass::Welcome, ChooseConfigPage(pkBucket, nullptr).pageClass) << "a disk page needs its disk";
  EXPECT_EQ(ConfigPageClass::AppOptions, ChooseConfigPage(pkAppOptions, nullptr).pageClass);
  EXPECT_STREQ("Network Settings", GetConfigPageHeader(ConfigPageClass::NetworkSettings).title);
  EXPECT_STREQ("", GetConfigPageHeader(ConfigPageClass::Bucket).description);
}

TEST(ConfigPageTable, EncryptionPageGoesByLayoutAndStoredKey) {
  struct Case {
    int32_t type;
    bool stored;
    ConfigPageClass expected;
  };
  for (const Case& c : {Case{btCompat, true, ConfigPageClass::EncryptionCompat},
                        Case{btLegacy, true, ConfigPageClass::EncryptionZV10},
                        Case{btAdv, true, ConfigPageClass::EncryptionZV20},
                        Case{btAdv, false, ConfigPageClass::EncryptionZV20Disabled},
                        Case{btAdvCF, true, ConfigPageClass::EncryptionZV20},
                        Case{btAdvCF, false, ConfigPageClass::EncryptionZV20Disabled}}) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.stored);
    GlobalConfig config;
    BucketConfig* disk = AddDisk(config, "Data", c.type);
    disk->encryptionKey.SetStored(c.stored);
    EXPECT_EQ(c.expected, ChooseConfigPage(pkEncryption, disk).pageClass);
  }
  GlobalConfig config;
  BucketConfig* disk = AddDisk(config, "Data");
  disk->encryptionKey.SetValue(CStr("typed on this page"));
  EXPECT_EQ(ConfigPageClass::EncryptionZV20, ChooseConfigPage(pkEncryption, disk).pageClass);
}

// --- disks found in the accounts -------------------------------------------------------

namespace {

FoundBucketInfo* Found(const char* display, int32_t type, const char* accessKey, const char* nickname) {
  auto* info = new FoundBucketInfo();
  info->fileName = type <= btAdv ? GetBucketNameForType(display, accessKey, type, false) : CStr(display);
  info->type = type;
  info->displayName = display;
  info->accessKey = accessKey;
  info->accountNickname = nickname;
  return info;
}

std::vector<std::string> FoundLabels(FoundBucketInfoList& list, GlobalConfig& config) {
  std::vector<std::string> labels;
  for (const DisconnectedBucketNode& node : GetDisconnectedBuckets(list, config)) {
    EXPECT_EQ(&config, node.bucket->globalConfig);
    labels.emplace_back(node.label.c_str());
  }
  return labels;
}

}  // namespace

TEST(DisconnectedBuckets, LabelsNameTheLayoutAndTheAccountOnlyWhenNeeded) {
  GlobalConfig config;
  BucketConfig* connected = AddDisk(config, "Mine");
  {
    FoundBucketInfoList oneAccount;
    oneAccount.Append(Found("Alpha", btAdv, kAccessKey, "Main"));
    oneAccount.Append(Found("Beta", btCompat, kAccessKey, "Main"));
    oneAccount.Append(Found("Gamma", btLegacy, kAccessKey, "Main"));
    FoundBucketInfo* same = Found("Mine", btAdv, kAccessKey, "Main");
    same->fileName = connected->bucketName.GetValue();
    oneAccount.Append(same);
    EXPECT_EQ((std::vector<std::string>{"Alpha", "Beta (Compatible)", "Gamma (1.0)"}), FoundLabels(oneAccount, config));
  }
  {
    FoundBucketInfoList several;
    several.Append(Found("Alpha", btAdvCF, "KEY2", "Second"));
    several.Append(Found("Beta", btCompat, kAccessKey, "Main"));
    several.Append(Found("Odd", 7, kAccessKey, "Main"));
    // Same name in another account: not the connected disk.
    FoundBucketInfo* other = Found("Mine", btAdv, "KEY2", "Second");
    other->fileName = connected->bucketName.GetValue();
    several.Append(other);
    EXPECT_EQ((std::vector<std::string>{"Alpha (Second)", "Beta (Compatible, Main)", "Odd (Unknown, Main)",
                                        "Mine (Second)"}),
              FoundLabels(several, config));
  }
  EXPECT_EQ(1, config.buckets.GetCount()) << "found disks are not added to the working copy";
}

// --- persist, refresh, wait ------------------------------------------------------------

namespace {

struct ModelFixture : testing::Test {
  ModelFixture() {
    hooks.setDesktopNotifications = [this](bool on) { notifier.push_back(on); };
    hooks.waitingChanged = [this] { ++waitingChanges; };
    hooks.refreshFromService = [this] { ++refreshRequests; };
    model = std::make_unique<ConfigureDialogModel>(timers, hooks);
    model->Init(manager);
    model->FinishInit();
    // Reading the fake's copy fills in what a settings file leaves out.
    model->GetWorkingCopy()->ClearModified();
  }

  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    for (const FakeManager::Call& call : manager.Calls()) {
      if (call.method == "Reconfigure" || call.method == "SaveConfig") {
        methods.push_back(call.method + (call.arguments.empty() ? "" : "(" + call.arguments[0] + ")"));
      }
    }
    return methods;
  }

  // The service's settings as read from its file: nothing marked modified.
  static GlobalConfig* Unmodified(GlobalConfig* config) {
    config->ClearModified();
    return config;
  }

  FakeManager manager{Unmodified(FakeManager::MakeServiceConfiguration())};
  ManualTimerSource timers;
  ConfigureDialogModel::Hooks hooks;
  std::vector<bool> notifier;
  int waitingChanges = 0;
  int refreshRequests = 0;
  std::unique_ptr<ConfigureDialogModel> model;
};

}  // namespace

TEST_F(ModelFixture, PersistSendsChangesOnceAndAlwaysSaves) {
  ASSERT_TRUE(model->IsOnline());
  model->PersistConfigChanges(0, 0);
  EXPECT_EQ((std::vector<std::string>{"SaveConfig(2)"}), Methods());
  EXPECT_TRUE(notifier.empty());

  model->GetWorkingCopy()->computerName.SetValue(CStr("renamed"));
  model->GetWorkingCopy()->sendGrowlNotifications.SetValue(true);
  model->PersistConfigChanges(pkAppOptions, 7);
  model->PersistConfigChanges(0, 0);
  EXPECT_EQ((std::vector<std::string>{"SaveConfig(2)", "Reconfigure(" + manager.CallsOf("Reconfigure")[0].arguments[0] +
                                          ")", "SaveConfig(2)", "SaveConfig(2)"}),
            Methods());
  EXPECT_EQ(std::vector<bool>{true}, notifier);
  EXPECT_FALSE(model->GetWorkingCopy()->IsModified()) << "sent changes are not sent again";
  std::unique_ptr<GlobalConfig> service(manager.GetActiveConfiguration());
  EXPECT_STREQ("renamed", service->computerName.GetValue().c_str());

  const ConfigureDialogModel::Page page = model->TakeRememberedPage();
  EXPECT_EQ(pkAppOptions, page.pageKind);
  EXPECT_EQ(7, page.bucketID);
  EXPECT_EQ(0, model->TakeRememberedPage().pageKind) << "taken once";
}

TEST_F(ModelFixture, AFailedReconfigureSavesNothingAndKeepsTheChanges) {
  model->GetWorkingCopy()->computerName.SetValue(CStr("renamed"));
  manager.FailMethod("Reconfigure", 2);
  const ZVException e = CaughtFrom([&] { model->PersistConfigChanges(0, 0); });
  std::vector<std::string> frames;
  for (const ZVException::StackFrame* f = &e.GetOrigin(); f != nullptr; f = f->next.get()) {
    frames.emplace_back(f->function.c_str());
  }
  EXPECT_EQ("ZVMConfigureDialog::PersistConfigChanges", frames.back());
  EXPECT_TRUE(manager.CallsOf("SaveConfig").empty());
  EXPECT_TRUE(model->GetWorkingCopy()->IsModified());

  manager.ClearFailures();
  manager.FailMethod("SaveConfig", 109);  // the service cannot be reached
  EXPECT_EQ(109, CaughtFrom([&] { model->PersistConfigChanges(0, 0); }).GetCode());
  EXPECT_TRUE(model->GetWorkingCopy()->IsModified()) << "not saved: sent again next time";
}

TEST_F(ModelFixture, RefreshReplacesTheWorkingCopyUnlessBuildingOrClosing) {
  GlobalConfig fresh;
  fresh.computerName.SetValue(CStr("from the event"));
  GlobalConfig* before = model->GetWorkingCopy();
  ASSERT_TRUE(model->RefreshConfiguration(&fresh));
  EXPECT_NE(before, model->GetWorkingCopy());
  EXPECT_STREQ("from the event", model->GetWorkingCopy()->computerName.GetValue().c_str());
  EXPECT_FALSE(model->GetWorkingCopy()->IsModified()) << "a refresh holds no changes";

  ASSERT_TRUE(model->RefreshConfiguration(nullptr));
  EXPECT_EQ(2u, manager.CallsOf("GetActiveConfiguration").size()) << "none given: fetched";

  ConfigureDialogModel building(timers, hooks);
  building.Init(manager);
  EXPECT_FALSE(building.RefreshConfiguration(&fresh));
  model->SetClosing();
  GlobalConfig* kept = model->GetWorkingCopy();
  EXPECT_FALSE(model->RefreshConfiguration(&fresh));
  EXPECT_EQ(kept, model->GetWorkingCopy());
}

TEST_F(ModelFixture, AnActionWaitsForItsRefreshOrFetchesAfterTenSeconds) {
  model->NoteActionSent();
  EXPECT_TRUE(model->IsWaitingForRefresh());
  EXPECT_EQ(1, waitingChanges);
  GlobalConfig fresh;
  model->RefreshConfiguration(&fresh);
  EXPECT_FALSE(model->IsWaitingForRefresh());
  EXPECT_EQ(2, waitingChanges);
  timers.Advance(kRefreshWaitMilliseconds);
  EXPECT_EQ(0, refreshRequests) << "the refresh came: no fetch";

  model->NoteActionSent();
  timers.Advance(kRefreshWaitMilliseconds - 1);
  EXPECT_EQ(0, refreshRequests);
  timers.Advance(1);
  EXPECT_EQ(1, refreshRequests);
  EXPECT_FALSE(model->IsWaitingForRefresh());
}

TEST(ConfigItemFlags, ClearModifiedReachesEveryLevelAndStoredMarksTravelWithCopies) {
  GlobalConfig config;
  BucketConfig* disk = AddDisk(config, "Data");
  AddJob(*disk, "job", bjtBlockBackup);
  config.proxyServer.password.SetValue(CStr("p"));
  ASSERT_TRUE(config.IsModified());
  config.ClearModified();
  EXPECT_FALSE(config.IsModified());
  EXPECT_FALSE(config.buckets.IsListModified());

  disk->encryptionKey.SetStored(true);
  GlobalConfig copy(config, false);
  EXPECT_TRUE(copy.buckets.GetHead()->encryptionKey.IsStored());
  copy.buckets.GetHead()->encryptionKey.SetValue(CStr("new"));
  EXPECT_FALSE(copy.buckets.GetHead()->encryptionKey.IsStored()) << "a value of its own";
}
