// The restore windows' behaviour without windows: archived-version names,
// the names a vault may list, restore targets, the file list's sort, the
// restore list's groups and totals, the destination check of shares, the
// remote chooser's walk, and the restore source dialog's vault open.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "monitor/model/BlockRestoreModel.h"
#include "monitor/model/RemoteFolderChooserModel.h"
#include "monitor/model/RestoreDestination.h"
#include "monitor/model/RestoreFileRows.h"
#include "monitor/model/RestoreListModel.h"
#include "monitor/model/RestoreNames.h"
#include "monitor/model/RestoreSourceModel.h"
#include "onlinedisk/DirectoryList.h"
#include "tests/support/monitor/ScriptedPrompter.h"
#include "tests/support/monitor/VaultFakeManager.h"

namespace {

std::vector<std::string> Texts(const std::vector<CStr>& texts) {
  std::vector<std::string> out;
  for (const CStr& text : texts) out.emplace_back(text.View());
  return out;
}

std::vector<std::string> Methods(const FakeManager& manager, const char* method) {
  std::vector<std::string> out;
  for (const FakeManager::Call& call : manager.CallsOf(method)) {
    std::string line;
    for (const std::string& argument : call.arguments) line += (line.empty() ? "" : ",") + argument;
    out.push_back(line);
  }
  return out;
}

TEST(RestoreNames, ArchivedVersionNamesAreRecognisedOnlyInTheirExactForm) {
  struct Case {
    const char* name;
    const char* shown;
    int32_t time;
  } cases[] = {
      {"ARCHIVE42-report.doc", "report.doc", 42},
      {"._ARCHIVE42-report.doc", "report.doc", 42},
      {"ARCHIVE1700000000-a-b.txt", "a-b.txt", 1700000000},
      {"ARCHIVE-report.doc", "ARCHIVE-report.doc", 0},
      {"ARCHIVE4x-report.doc", "ARCHIVE4x-report.doc", 0},
      {"ARCHIVE42", "ARCHIVE42", 0},
      {"report.doc", "report.doc", 0},
  };
  for (const Case& c : cases) {
    const ArchivedName parsed = ParseArchivedName(CStr(c.name));
    EXPECT_EQ(parsed.shownName.View(), c.shown) << c.name;
    EXPECT_EQ(parsed.archiveTime, c.time) << c.name;
  }
}

TEST(RestoreNames, VersionsAreShownUnderTheirFilesOwnPath) {
  struct Case {
    const char* path;
    const char* time;
    const char* shown;
  } cases[] = {
      {"/~VersionArchive/docs/ARCHIVE1765900000-a.txt", "12/16/2025 16:46", "/docs/a.txt (version of 12/16/2025 16:46)"},
      {"/~VersionArchive/ARCHIVE42-Übersicht alt.pdf", "t", "/Übersicht alt.pdf (version of t)"},
      {"/~VersionArchive/docs/._ARCHIVE42-a.txt", "", "/docs/a.txt"},
      {"/~VersionArchive/docs/plain.txt", "t", "/docs/plain.txt"},  // no archived name: no version
      {"/docs/ARCHIVE42-a.txt", "t", "/docs/ARCHIVE42-a.txt"},        // outside the archive: as it is
      {"/~VersionArchiveX/ARCHIVE42-a.txt", "t", "/~VersionArchiveX/ARCHIVE42-a.txt"},
      {"/~VersionArchive", "t", "/~VersionArchive"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownRestoreItem(CStr(c.path), CStr("/~VersionArchive"), CStr(c.time)).View(), c.shown) << c.path;
  }
  EXPECT_EQ(ShownRestoreItem(CStr("/x/ARCHIVE42-a.txt"), CStr(), CStr("t")).View(), "/x/ARCHIVE42-a.txt");
}

TEST(RestoreNames, ChooserPathsFollowTheServicePlatform) {
  EXPECT_EQ(RemoteChooserPath({}, 0).View(), "");
  EXPECT_EQ(RemoteChooserPath({CStr("C:"), CStr("Users")}, 0).View(), "C:\\Users");
  EXPECT_EQ(RemoteChooserPath({}, 2).View(), "/");
  EXPECT_EQ(RemoteChooserPath({CStr("a"), CStr("b")}, 2).View(), "/a/b");
}

TEST(RestoreNames, TargetsStayOneNameBelowTheirDestination) {
  struct Case {
    const char* destination;
    const char* item;
    int32_t platform;
    const char* target;  // null: refused
  } cases[] = {
      {"D:\\Restore\\", "C:\\Data\\Projects", 0, "D:\\Restore\\Projects"},
      {"D:\\Restore", "C:\\Data\\Pro?je*cts", 0, "D:\\Restore\\Projects"},
      {"/r", "/d/docs", 2, "/r/docs"},
      {"/r/", "/d/naïve file.txt", 2, "/r/naïve file.txt"},
      {"/r", "/d/..", 2, nullptr},
      {"/r", "/d/.", 2, nullptr},
      {"/r", "/d/", 2, nullptr},
      {"/r", "/", 2, nullptr},  // the root is listed, but has no name to restore into
      {"/r", "/d/a\tb", 2, nullptr},
      {"/r", "/d/?..", 2, nullptr},  // ".." once cleaned
      {"D:\\r", "C:\\d\\..", 0, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<CStr> target = BuildRestoreTarget(CStr(c.destination), CStr(c.item), c.platform);
    if (c.target == nullptr) {
      EXPECT_FALSE(target.has_value()) << c.item << " -> " << (target ? target->c_str() : "");
    } else {
      ASSERT_TRUE(target.has_value()) << c.item;
      EXPECT_EQ(target->View(), c.target) << c.item;
    }
  }
}

TEST(RestoreNames, OriginalFolderOnlyInTheServicesOwnPathForm) {
  EXPECT_EQ(OriginalFolderFor(CStr("C:\\Data"), 0).View(), "C:\\Data");
  EXPECT_EQ(OriginalFolderFor(CStr("/home/a"), 0).View(), "");
  EXPECT_EQ(OriginalFolderFor(CStr(""), 0).View(), "");
  EXPECT_EQ(OriginalFolderFor(CStr("/home/a"), 2).View(), "/home/a");
  EXPECT_EQ(OriginalFolderFor(CStr("C:\\Data"), 2).View(), "");
}

TEST(RestoreFileRows, RecordsShowArchivedVersionsWithTheirBirthTime) {
  DirectoryList list;
  DirectoryEntry* archived = list.AddEntry("ARCHIVE42-report.doc", false, 10, 99, 0);
  archived->attributes.SetAttribute("btime", "7");
  DirectoryEntry* plain = list.AddEntry("notes.txt", false, 5, 0, 0);
  const RestoreFileListData a = MakeFileListRecord(CStr("/x/ARCHIVE42-report.doc"), *archived, false);
  EXPECT_EQ(a.name.View(), "report.doc");
  EXPECT_EQ(a.archiveTime, 42);
  EXPECT_EQ(a.time, 7);
  RestoreFileRows rows;
  rows.Add(a);
  rows.Add(MakeFileListRecord(CStr("/x/notes.txt"), *plain, false));
  EXPECT_FALSE(rows.Text(0, RestoreFileRows::kArchiveTime).IsEmpty());
  EXPECT_TRUE(rows.Text(1, RestoreFileRows::kTime).IsEmpty());  // modified time 0
  EXPECT_TRUE(rows.Text(1, RestoreFileRows::kArchiveTime).IsEmpty());
}

TEST(RestoreFileRows, SizeTwiceThenNameSortsByNameWithSizeBreakingTies) {
  RestoreFileRows rows;
  for (auto [name, size] : std::vector<std::pair<const char*, int64_t>>{{"b", 1}, {"A", 3}, {"a", 2}, {"c", 5}}) {
    RestoreFileListData record;
    record.name = name;
    record.size = size;
    rows.Add(record);
  }
  auto names = [&] {
    std::string out;
    for (size_t i = 0; i < rows.Count(); ++i) out += std::string(rows.At(i)->name.View()) + ",";
    return out;
  };
  rows.ClickColumn(RestoreFileRows::kSize);
  EXPECT_EQ(names(), "b,a,A,c,");
  rows.ClickColumn(RestoreFileRows::kSize);
  EXPECT_EQ(names(), "c,A,a,b,");
  rows.ClickColumn(RestoreFileRows::kName);
  EXPECT_EQ(names(), "a,A,b,c,");  // "a" (2) before "A" (3): equal names by size
  EXPECT_TRUE(rows.SortAscending());
}

TEST(RestoreListModel, RemovalSelectsTheRowAboveOrTheFirstAndKeepsTotalsTrue) {
  RestoreListModel model;
  model.AddFolder(CStr("/a"), CStr("/r/a"), 1, 3, 300);
  model.AddFile(CStr("/b"), CStr("/r/b"), 1, 20);
  model.AddFolder(CStr("/c"), CStr("/r/c"), 1, 2, 200);
  model.AddFile(CStr("/d"), CStr("/r/d"), 1, 4);
  EXPECT_EQ(model.TotalsText().View(), "Total files to restore: 7 (524 bytes)");
  EXPECT_FALSE(model.HasSkipped());  // the line is no warning
  EXPECT_EQ(model.RemoveRows({2}), 1);  // the third row: the second is selected
  EXPECT_EQ(model.RemoveRows({0}), 0);  // the only selected first row: the new first
  EXPECT_EQ(model.Rows().size(), 2u);
  EXPECT_EQ(model.List().GetCount(), 2);
  EXPECT_EQ(model.List().GetTotalSize(), 24);
  EXPECT_EQ(model.RemoveRows({0, 1}), -1);
  EXPECT_EQ(model.TotalsText().View(), "Total files to restore: 0");
  EXPECT_FALSE(model.CanStart());
}

class BlockRestoreTest : public ::testing::Test {
 protected:
  BlockRestoreTest() {
    for (int32_t id : {1, 2, 3}) {
      BackupInfo backup;
      backup.backupID = id;
      backup.startTime = 1700000000 + id;
      manager.backups.push_back(backup);
    }
    manager.listings[""] = {{"/docs", true}, {"/..", true}, {"/bad\x01name", true}, {"top.txt", false, 7}};
    manager.listings["/docs"] = {{"a.txt", false, 10}, {"..", false, 1}};
    manager.sizes["/docs"] = {2, 110};
    manager.sizes["/pics"] = {1, 5};
  }

  VaultFakeManager manager{FakeManager::MakeServiceConfiguration()};
  std::vector<std::string> reported;
  BlockRestoreModel model{manager, 1, CStr("GUID"), 2,
                          [this](int, const ZVException&, const char* text) { reported.emplace_back(text); }};
  RestoreListModel list;
};

TEST_F(BlockRestoreTest, TheChosenBackupIsUsedByEveryListingAndAdd) {
  model.LoadBackups();
  EXPECT_EQ(model.SelectedBackupID(), 3);
  model.SelectBackupAt(1);
  EXPECT_EQ(model.SelectedBackupID(), 2);
  model.List(CStr(""), true, true);
  model.AddFolder(list, CStr("/docs"), *BuildRestoreTarget(CStr("/r"), CStr("/docs"), 2));
  ASSERT_TRUE(model.AddFile(list, CStr("/top.txt"), CStr("top.txt"), 7, CStr("/r")));
  EXPECT_EQ(Methods(manager, "GetBackupDirectoryListing"), std::vector<std::string>{"1,GUID,2,,true,true"});
  EXPECT_EQ(Methods(manager, "GetBackupDirectorySize"), std::vector<std::string>{"1,GUID,2,/docs,true"});
  for (RestoreFileInfo* entry = list.List().GetHead(); entry != nullptr; entry = entry->next) {
    EXPECT_EQ(entry->lastModified, 2);
  }
  model.SelectMostRecent();
  EXPECT_EQ(model.SelectedBackupID(), 3);
}

TEST_F(BlockRestoreTest, UnshowableNamesAreNeitherListedNorTargets) {
  model.LoadBackups();
  std::unique_ptr<DirectoryList> root = model.List(CStr(""), true, true);
  std::vector<std::string> names;
  for (DirectoryEntry* entry = root->GetHead(); entry != nullptr; entry = root->Next(entry)) {
    names.emplace_back(entry->fileName);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"/docs", "top.txt"}));
  EXPECT_EQ(model.List(CStr("/docs"), false, true)->GetCount(), 1);
  EXPECT_TRUE(model.FolderTarget(RestoreTo::ThisFolder, CStr("/r"), CStr("/.."), false).IsEmpty());
  EXPECT_FALSE(model.AddFile(list, CStr("/docs/.."), CStr(".."), 1, CStr("/r")));
  EXPECT_EQ(list.List().GetCount(), 0);
}

TEST_F(BlockRestoreTest, FolderFileFolderMakeThreeGroupsAndRemovingTheFileTakesOnlyIt) {
  model.LoadBackups();
  model.AddFolder(list, CStr("/docs"), CStr("/r/docs"));
  model.AddFile(list, CStr("/top.txt"), CStr("top.txt"), 7, CStr("/r"));
  model.AddFolder(list, CStr("/pics"), CStr("/r/pics"));
  ASSERT_EQ(list.Rows().size(), 3u);
  EXPECT_NE(list.Rows()[0].group, list.Rows()[1].group);
  EXPECT_NE(list.Rows()[1].group, list.Rows()[2].group);
  EXPECT_NE(list.Rows()[0].group, list.Rows()[2].group);
  EXPECT_EQ(list.TotalsText().View(), "Total files to restore: 4 (122 bytes)");
  list.RemoveRows({1});
  std::vector<std::string> left;
  for (RestoreFileInfo* entry = list.List().GetHead(); entry != nullptr; entry = entry->next) {
    left.emplace_back(entry->remotePath);
  }
  EXPECT_EQ(left, (std::vector<std::string>{"/docs", "/pics"}));
  list.RemoveRows({0, 1});
  EXPECT_EQ(list.TotalsText().View(), "Total files to restore: 0");
  EXPECT_FALSE(list.CanStart());
}

TEST_F(BlockRestoreTest, AFailedFolderSizeIsReportedAndTheFolderAddedEmpty) {
  manager.FailMethod("GetBackupDirectorySize", 2);
  model.AddFolder(list, CStr("/docs"), CStr("/r/docs"));
  EXPECT_EQ(reported, std::vector<std::string>{"Failed to determine directory size"});
  ASSERT_EQ(list.Rows().size(), 1u);
  EXPECT_EQ(list.Rows()[0].fileCount, 0);
  EXPECT_EQ(list.List().GetCount(), 1);
}

TEST(BlockRestoreBackups, AVaultWithoutBackupsStaysAtZeroAndAnUnknownStartIsNamed) {
  VaultFakeManager manager;
  BlockRestoreModel model(manager, 1, CStr("G"), 2, nullptr);
  model.LoadBackups();
  EXPECT_EQ(model.SelectedBackupID(), 0);
  model.SelectBackupAt(0);
  EXPECT_EQ(model.SelectedBackupID(), 0);
  BackupInfo unknown;
  unknown.startTime = -1;
  EXPECT_EQ(BlockRestoreModel::BackupLabel(unknown).View(), "Unknown date");
}

TEST(RestoreDestination, ShareCredentialsGoOnlyToTheShareThatHoldsThePath) {
  VaultFakeManager manager;
  ShareAccountLookup lookup{[](const char*, CStr&) { return false; }, [] { return CStr(); }};
  const std::vector<ShareLogin> shares = {{CStr("\\\\SRV\\data"), CStr("u"), CStr("p")}};
  int asked = 0;
  AskShareLogin cancel = [&] {
    ++asked;
    return std::optional<std::pair<CStr, CStr>>();
  };
  // Not a share, or not a backslash service: no call at all.
  EXPECT_TRUE(CheckRestoreDestination(manager, CStr("D:\\Restore"), 0, shares, cancel, lookup));
  EXPECT_TRUE(CheckRestoreDestination(manager, CStr("\\\\srv\\database"), 2, shares, cancel, lookup));
  EXPECT_TRUE(manager.Calls().empty());
  // \\srv\data\x: the configured share connects.
  EXPECT_TRUE(CheckRestoreDestination(manager, CStr("\\\\srv\\data\\x"), 0, shares, cancel, lookup));
  EXPECT_EQ(Methods(manager, "NetAddConnection"), std::vector<std::string>{"\\\\SRV\\data,u,(secret)"});
  // \\srv\database: the share's credentials are not offered.
  manager.ClearFailures();
  const size_t before = manager.CallsOf("NetAddConnection").size();
  EXPECT_FALSE(CheckRestoreDestination(manager, CStr("\\\\srv\\database"), 0, shares, cancel, lookup));
  for (size_t i = before; i < manager.CallsOf("NetAddConnection").size(); ++i) {
    EXPECT_EQ(manager.CallsOf("NetAddConnection")[i].arguments[0], "\\\\srv\\database");
  }
  EXPECT_EQ(asked, 1);
}

class ChooserTest : public ::testing::Test {
 protected:
  ChooserTest() {
    manager.localFolders["/"] = {"home", "srv", "..", "a/b"};
    manager.localFolders["/home"] = {"me"};
  }
  VaultFakeManager manager;
  ScriptedPrompter prompter;
  std::vector<std::string> reported;
  RemoteFolderChooserModel chooser{manager, prompter,
                                   [this](int, const ZVException&, const char* text) { reported.emplace_back(text); },
                                   CStr("")};
};

TEST_F(ChooserTest, WalksDownAndUpAndAnswersTheSelectedFolder) {
  chooser.Open();
  EXPECT_EQ(Texts(chooser.Folders()), (std::vector<std::string>{"home", "srv"}));  // ".." and "a/b" left out
  EXPECT_FALSE(chooser.CanGoUp());
  chooser.Enter(0);
  EXPECT_EQ(chooser.CurrentPath().View(), "/home");
  EXPECT_EQ(Texts(chooser.PathItems()), (std::vector<std::string>{"home", "/"}));
  EXPECT_EQ(chooser.Result(0).View(), "/home/me");
  EXPECT_EQ(chooser.Result(-1).View(), "/home");
  chooser.Climb(1);
  EXPECT_EQ(chooser.CurrentPath().View(), "/");
  EXPECT_FALSE(chooser.CanGoUp());
}

TEST_F(ChooserTest, AListingFailureAfterASuccessLeavesAnEmptyList) {
  chooser.Open();
  ASSERT_FALSE(chooser.Folders().empty());
  manager.FailMethod("GetLocalDirectoryListing", 2);
  chooser.Enter(0);
  EXPECT_TRUE(chooser.Folders().empty());
  EXPECT_EQ(reported, std::vector<std::string>{"Error obtaining remote directory listing"});
  EXPECT_TRUE(chooser.CanGoUp());
}

TEST_F(ChooserTest, NewFolderRefusesClimbingNamesAndAsksAgainWhenTheServiceRefuses) {
  chooser.Open();
  prompter.textAnswers = {"a/b", "..", "made", "made2"};
  prompter.messageAnswers = {PromptAnswer::Ok, PromptAnswer::Ok, PromptAnswer::Ok};
  manager.createAnswers = {false};
  EXPECT_TRUE(chooser.CreateFolder());
  // "a/b" and ".." never reach the service; "made" exists already.
  EXPECT_EQ(Methods(manager, "CreateLocalDirectory"), (std::vector<std::string>{"/made", "/made2"}));
  ASSERT_EQ(prompter.asked.size(), 7u);
  EXPECT_EQ(prompter.asked[5].text, "Error Creating Remote Folder");
  EXPECT_EQ(prompter.asked[5].caption, "/made");
  EXPECT_EQ(chooser.CurrentPath().View(), "/made2");
}

std::unique_ptr<BackupVaultInfoList> Vaults(std::vector<std::pair<const char*, const char*>> guidAndName) {
  auto vaults = std::make_unique<BackupVaultInfoList>();
  int64_t stamp = 1700000000;
  for (auto [guid, name] : guidAndName) {
    vaults->Append(new BackupVaultInfo(CStr(guid), CStr("cfg"), CStr("m"), CStr(name), stamp++));
  }
  return vaults;
}

class SourceTest : public ::testing::Test {
 protected:
  RestoreSourceModel Make(const BackupVaultInfoList* vaults, const char* preselect = "") {
    return RestoreSourceModel(manager, 1, vaults, CStr(preselect), prompter,
                              [this](int, const ZVException&, const char* text) { reported.emplace_back(text); },
                              [this](int32_t code) { lost.push_back(code); });
  }
  VaultFakeManager manager;
  ScriptedPrompter prompter;
  std::vector<std::string> reported;
  std::vector<int32_t> lost;
  std::unique_ptr<BackupVaultInfoList> vaults = Vaults({{"G1", "SRV"}, {"G2", "SRV"}, {"G3", "other"}});
};

TEST_F(SourceTest, LabelsCarryDatesOnlyWhenAComputerNameRepeatsExactly) {
  const std::vector<std::string> labels = Texts(RestoreSourceLabels(*vaults));
  ASSERT_EQ(labels.size(), 3u);
  for (const std::string& label : labels) EXPECT_NE(label.find(" (created "), std::string::npos) << label;
  EXPECT_EQ(labels[2].substr(0, 15), "other (created ");
  EXPECT_EQ(Texts(RestoreSourceLabels(*Vaults({{"G1", "srv"}, {"G2", "SRV"}}))),
            (std::vector<std::string>{"srv", "SRV"}));
  EXPECT_EQ(Make(vaults.get(), "G2").InitialSelection(), 1);
  EXPECT_EQ(Make(vaults.get(), "nope").InitialSelection(), 0);
}

TEST_F(SourceTest, ProgressPollsUntilOpenThenEndsWithOk) {
  manager.openAnswers = {40, 70, 100};
  RestoreSourceModel model = Make(vaults.get());
  EXPECT_EQ(model.OnOK(false, true, 1), RestoreSourceModel::Step::Downloading);
  EXPECT_EQ(model.Progress(), 40);
  EXPECT_EQ(model.OnTick(), RestoreSourceModel::Step::Downloading);
  EXPECT_EQ(model.OnTick(), RestoreSourceModel::Step::Ended);
  EXPECT_EQ(model.Result(), 5100);
  EXPECT_EQ(Methods(manager, "OpenBackupVaultForRestore"),
            (std::vector<std::string>{"1,G2,true", "1,G2,false", "1,G2,false"}));
  EXPECT_EQ(model.SelectedBackupGuid(true, 0).View(), "G2");  // fixed once read
}

TEST_F(SourceTest, AFailedOpenShowsTheErrorBoxAndCancels) {
  manager.openAnswers = {40, 70, -1};
  prompter.messageAnswers = {PromptAnswer::Ok};
  RestoreSourceModel model = Make(vaults.get());
  model.OnOK(false, true, 0);
  model.OnTick();
  EXPECT_EQ(model.OnTick(), RestoreSourceModel::Step::Ended);
  EXPECT_EQ(model.Result(), 5101);
  ASSERT_EQ(prompter.asked.size(), 1u);
  EXPECT_EQ(prompter.asked[0].caption, "Error opening Backup Vault");
}

TEST_F(SourceTest, TheNetworkDriveNeedsNoCallAndADeadServiceEndsAfterOneCall) {
  RestoreSourceModel network = Make(vaults.get());
  EXPECT_EQ(network.OnOK(true, false, 0), RestoreSourceModel::Step::Ended);
  EXPECT_EQ(network.Result(), 5100);
  EXPECT_TRUE(manager.Calls().empty());

  manager.FailMethod("OpenBackupVaultForRestore", 109);
  RestoreSourceModel dead = Make(vaults.get());
  EXPECT_EQ(dead.OnOK(false, true, 0), RestoreSourceModel::Step::Ended);
  EXPECT_EQ(dead.Result(), 5101);
  EXPECT_EQ(manager.CallsOf("OpenBackupVaultForRestore").size(), 1u);
  EXPECT_EQ(reported, std::vector<std::string>{"Error opening Backup Vault"});
  EXPECT_EQ(lost, std::vector<int32_t>{109});
}


TEST(RestoreListModel, TheTopOfADiskHasARowName) {
  RestoreListRow top;
  EXPECT_EQ(RestoreItemText(top), "/");
  top.item = "/photos";
  EXPECT_EQ(RestoreItemText(top), "/photos");
}

}  // namespace
