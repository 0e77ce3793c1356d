// The sync-folder windows' rules without windows: the folder list's order,
// ticks and save, shown names, proposed names, the checks that keep sync
// folders apart, the remote-folder choice, the merge with the disk's
// "/sync" listing and the path field's forbidden characters.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <set>

#include "config/GlobalConfig.h"
#include "monitor/model/SyncFolderOptionsModel.h"
#include "monitor/model/SyncFolderRows.h"
#include "onlinedisk/DirectoryList.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/FakeManager.h"
#include "tests/support/monitor/ScriptedPrompter.h"

namespace {

BackupDirectoryConfig* NewSyncFolder(const char* basePath, const char* local) {
  auto* folder = new BackupDirectoryConfig();
  folder->basePath.SetValue(CStr(basePath));
  folder->directoryName.SetValue(CStr(local));
  return folder;
}

std::vector<std::string> ShownNames(const BackupDirectoryRows& rows) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < rows.GetCount(); ++i) names.push_back(Str(rows.GetRow(i)->shownName));
  return names;
}

std::vector<std::string> SavedLocals(const ConfigList<BackupDirectoryConfig>& list) {
  std::vector<std::string> locals;
  for (BackupDirectoryConfig* f = list.GetHead(); f != nullptr; f = ConfigList<BackupDirectoryConfig>::Next(f)) {
    locals.push_back(Str(f->directoryName.GetValue()));
  }
  return locals;
}

std::string RefusalTitle(const std::optional<SyncRefusal>& refusal) {
  return refusal ? Str(refusal->title) : std::string("passes");
}

// The service's machine: its platform and the folders that exist there.
class SyncFolderServiceFake : public FakeManager {
 public:
  SyncFolderServiceFake(int32_t platform, std::set<std::string> folders)
      : FakeManager(FakeManager::MakeServiceConfiguration()), platform_(platform), folders_(std::move(folders)) {}
  int32_t GetPlatform() override { return platform_; }
  bool DirectoryExistsUTF8(const char* path) override {
    FakeManager::DirectoryExistsUTF8(path);
    return folders_.count(path) != 0;
  }
  bool CreateLocalDirectory(const char* path) override {
    FakeManager::CreateLocalDirectory(path);
    if (failCreate) return false;
    folders_.insert(path);
    return true;
  }
  bool failCreate = false;

 private:
  int32_t platform_;
  std::set<std::string> folders_;
};

std::vector<std::string> CallArguments(const FakeManager& manager, const char* method) {
  std::vector<std::string> out;
  for (const FakeManager::Call& call : manager.CallsOf(method)) out.push_back(call.arguments.at(0));
  return out;
}

}  // namespace

TEST(SyncFolderRows, RowsStayInBasePathOrderAndEqualPathsKeepTheirAddingOrder) {
  BackupDirectoryRows rows;
  rows.AddDirectory(NewSyncFolder("/sync/b", ""), CStr("b"), 1);
  rows.AddDirectory(NewSyncFolder("/sync/a", "first"), CStr("a"), 1);
  rows.AddDirectory(NewSyncFolder("/sync/a", "second"), CStr("a2"), 1);
  EXPECT_EQ(ShownNames(rows), (std::vector<std::string>{"a", "a2", "b"}));
  EXPECT_EQ(Str(rows.GetRow(1)->config->directoryName.GetValue()), "second");
  EXPECT_EQ(rows.GetRow(3), nullptr);
  EXPECT_EQ(rows.GetRow(-1), nullptr);

  EXPECT_TRUE(rows.Sort(1, 0, false));  // by local folder, descending
  EXPECT_EQ(Str(rows.GetRow(0)->config->directoryName.GetValue()), "second");
  EXPECT_FALSE(rows.Sort(1, 0, false));  // already in order
  EXPECT_EQ(Str(rows.GetItemText(0, 1)), "second");
  EXPECT_EQ(Str(rows.GetItemText(3, 0)), "");
  EXPECT_EQ(rows.GetItemImage(3), -1);
}

TEST(SyncFolderRows, SetDirectoryReplacesInPlaceAndDerivesTheTick) {
  BackupDirectoryRows rows;
  rows.SetDirectory(NewSyncFolder("/sync/Docs", "/home/ann/Docs"));
  rows.SetDirectory(NewSyncFolder("/sync/Zeta", "/z"));
  ASSERT_EQ(rows.GetCount(), 2);
  EXPECT_EQ(rows.GetRow(0)->unticked, 0);

  rows.SetDirectory(NewSyncFolder("/sync/Docs/", ""));  // same shown name
  ASSERT_EQ(rows.GetCount(), 2);
  EXPECT_EQ(Str(rows.GetRow(0)->shownName), "Docs");
  EXPECT_EQ(rows.GetRow(0)->unticked, 1);
  EXPECT_TRUE(rows.GetRow(0)->config->directoryName.IsEmpty());

  EXPECT_TRUE(rows.ContainsPath("/z"));
  EXPECT_FALSE(rows.ContainsPath("/Z"));
  EXPECT_FALSE(rows.ContainsPath(nullptr));
}

TEST(SyncFolderRows, SaveWritesTickedRowsWithoutATrailingSeparatorExceptAtARoot) {
  BackupDirectoryRows rows;
  const char* locals[] = {"C:\\Data\\", "C:\\", "/d/x/", "/", "C:\\Keep"};
  for (const char* local : locals) rows.AddDirectory(NewSyncFolder("", local), CStr(local), 0);
  rows.AddDirectory(NewSyncFolder("", "unticked"), CStr("u"), 1);

  ConfigList<BackupDirectoryConfig> list("syncConfig");
  rows.SaveToConfigList(list);
  EXPECT_EQ(SavedLocals(list), (std::vector<std::string>{"C:\\Data", "C:\\", "/d/x", "/", "C:\\Keep"}));
  EXPECT_EQ(Str(rows.GetRow(0)->config->directoryName.GetValue()), "C:\\Data\\");  // rows untouched

  for (int32_t i = 0; i < rows.GetCount(); ++i) rows.GetRow(i)->unticked = 1;
  list.ClearModified();
  rows.SaveToConfigList(list);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(list.IsModified());
}

TEST(SyncFolderRows, ShownNamesOfRemotePaths) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"/sync/Docs/", "Docs"}, {"/sync/a/b", "a/b"},     {"/Projects", "/Projects"},
      {"/sync/", "/sync"},     {"/sync//x//", "x"},      {"/sync", "/sync"},
      {"/syncer/x", "/syncer/x"}, {"", ""}};
  for (const auto& [path, shown] : cases) EXPECT_EQ(Str(SyncPathToDisplayName(CStr(path))), shown) << path;
}

TEST(SyncFolderRows, ProposedRemoteNames) {
  struct Case {
    const char* local;
    int32_t platform;
    const char* name;
  };
  const Case cases[] = {{"E:\\", 0, "e"},         {"D:", 0, "d"},          {"C:\\Work\\Site", 0, "Site"},
                        {"NoSeparator", 0, ""},   {"/data/x/Docs", 2, "Docs"}, {"/data/x/Docs/", 2, "Docs"},
                        {"/", 2, ""}};
  for (const Case& c : cases) EXPECT_EQ(Str(ProposeRemoteName(CStr(c.local), c.platform)), c.name) << c.local;
}

TEST(SyncFolderRows, LocalAndRemoteNestingChecks) {
  BackupDirectoryRows windows;
  windows.AddDirectory(NewSyncFolder("/sync/Docs", "C:\\Data"), CStr("Docs"), 0);
  windows.AddDirectory(NewSyncFolder("/sync/Shared", ""), CStr("Shared"), 1);  // no local folder
  BackupDirectoryRows linux;
  linux.AddDirectory(NewSyncFolder("/sync/Docs", "/d"), CStr("Docs"), 0);

  struct Case {
    const BackupDirectoryRows* rows;
    const char* local;
    int32_t platform;
    const char* title;
  };
  const Case locals[] = {{&windows, "C:\\Data\\Sub", 0, "Cannot nest sync folders"},
                         {&windows, "C:\\", 0, "Cannot nest sync folders"},  // a drive root holds every folder
                         {&windows, "C:\\Data2", 0, "passes"},
                         {&windows, "C:\\Data", 0, "Already syncing"},
                         {&linux, "/d/sub", 2, "Cannot nest sync folders"},
                         {&linux, "/d2", 2, "passes"}};
  for (const Case& c : locals) {
    EXPECT_EQ(RefusalTitle(CheckLocalNesting(*c.rows, nullptr, CStr(c.local), c.platform)), c.title) << c.local;
  }
  auto refusal = CheckLocalNesting(windows, nullptr, CStr("C:\\Data\\Sub"), 0);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(Str(refusal->message),
            "This folder on your local system conflicts with \"C:\\Data\" which you are already syncing.");

  const std::vector<std::pair<const char*, const char*>> remotes = {{"/sync/Docs/Old", "Cannot nest sync folders"},
                                                                     {"/sync/Docs2", "passes"},
                                                                     {"\\sync\\Docs\\", "Already syncing"},
                                                                     {"/sync/Shared", "passes"}};
  for (const auto& [remote, title] : remotes) {
    EXPECT_EQ(RefusalTitle(CheckRemoteNesting(windows, nullptr, CStr(remote))), title) << remote;
  }
  // The edited folder itself never blocks.
  EXPECT_FALSE(CheckRemoteNesting(windows, windows.GetRow(0)->config.get(), CStr("/sync/Docs")));
  EXPECT_FALSE(CheckLocalNesting(windows, windows.GetRow(0)->config.get(), CStr("C:\\Data"), 0));
}

TEST(SyncFolderRows, RemoteNamesAndTheRemoteFolderChoice) {
  struct Case {
    const char* name;
    const char* expected;  // the path, or the refusal's title
  };
  const Case names[] = {{"", "Remote Sync Name Needed"},   {"Docs", "/sync/Docs"}, {"/Projects", "/Projects"},
                        {"a/b", "Cannot nest in sync folder"}, {"..", "Cannot nest in sync folder"}};
  for (const Case& c : names) {
    CStr path;
    auto refusal = ResolveRemoteName(CStr(c.name), path);
    EXPECT_EQ(refusal ? Str(refusal->title) : Str(path), c.expected) << c.name;
  }

  const Case choices[] = {{"", "Please enter a remote sync name."},
                          {"a/b", "You cannot nest folders inside the sync folder."},
                          {"/", "You cannot nest folders inside the sync folder."},
                          {".", "You cannot nest folders inside the sync folder."},
                          {"docs", "/sync/docs"},
                          {"a b\\c", "/sync/a b\\c"}};
  for (const Case& c : choices) {
    CStr path;
    auto refusal = ResolveRemoteSyncChoice(true, CStr(c.name), CStr("/ignored"), path);
    EXPECT_EQ(refusal ? Str(refusal->message) : Str(path), c.expected) << c.name;
  }
  CStr path;
  EXPECT_FALSE(ResolveRemoteSyncChoice(false, CStr("ignored"), CStr("x"), path));
  EXPECT_EQ(Str(path), "x");
  auto empty = ResolveRemoteSyncChoice(false, CStr("docs"), CStr(""), path);
  ASSERT_TRUE(empty);
  EXPECT_EQ(Str(empty->message), "Please enter a remote sync path.");

  EXPECT_TRUE(RemoteSyncPathOpensInPathMode(CStr("/sync/docs")));
  EXPECT_FALSE(RemoteSyncPathOpensInPathMode(CStr("docs")));
  EXPECT_FALSE(RemoteSyncPathOpensInPathMode(CStr("")));
}

TEST(SyncFolderRows, NetworkDrivesAreNotLocalFolders) {
  GlobalConfig config;
  auto* disk = new BucketConfig();
  disk->networkDrive.mountPath.SetValue(CStr("/mnt/disk"));
  config.buckets.Append(disk);
  EXPECT_TRUE(IsNetworkDrivePath(&config, CStr("/mnt/disk/sub")));
  EXPECT_TRUE(IsNetworkDrivePath(&config, CStr("/mnt/disk")));
  EXPECT_FALSE(IsNetworkDrivePath(&config, CStr("/mnt/disk2")));
  EXPECT_TRUE(IsNetworkDrivePath(nullptr, CStr("\\\\server\\share")));
  EXPECT_FALSE(IsNetworkDrivePath(nullptr, CStr("/home")));
}

TEST(SyncFolderRows, MergeOfConfiguredAndListedFolders) {
  ConfigList<BackupDirectoryConfig> configured("syncConfig");
  configured.Append(NewSyncFolder("\\sync\\Photos\\", "/p"));
  configured.Append(NewSyncFolder("/sync/photos", "/q"));
  DirectoryList listing;
  listing.AddEntry("/sync/Photos", true, 0, 0, 0);
  listing.AddEntry("/sync/Shared", true, 0, 0, 0);
  listing.AddEntry("/sync/file.txt", false, 3, 0, 0);
  for (const char* bad : {"/sync/..", "/sync/.", "/sync/a\\b", "/sync/t\tab", "/other/x", "/sync/a/b"}) {
    listing.AddEntry(bad, true, 0, 0, 0);
  }

  BackupDirectoryRows rows;
  for (auto& folder : MergeSyncFolders(configured, &listing)) rows.SetDirectory(folder.release());
  // The configured folder keeps its basePath as written (and sorts by it).
  EXPECT_EQ(ShownNames(rows), (std::vector<std::string>{"Shared", "photos", "\\sync\\Photos\\"}));
  EXPECT_EQ(rows.GetRow(0)->unticked, 1);
  EXPECT_TRUE(rows.GetRow(0)->config->basePath.IsModified());
  EXPECT_EQ(rows.GetRow(2)->unticked, 0);

  EXPECT_EQ(MergeSyncFolders(configured, nullptr).size(), 2u);
}

TEST(SyncFolderRows, ForbiddenPathCharacters) {
  EXPECT_FALSE(ForbiddenPathCharacterMessage(CStr("C:\\Data\\x")));
  EXPECT_FALSE(ForbiddenPathCharacterMessage(CStr("")));
  for (const char* bad : {"C:\\Da*ta", "a?b", "a\"b", "a<b", "a>b"}) {
    auto message = ForbiddenPathCharacterMessage(CStr(bad));
    ASSERT_TRUE(message) << bad;
    EXPECT_EQ(Str(*message), std::string(bad) + ": Path cannot contain any of: :?*\"<>");
  }
}

TEST(SyncFolderOptionsChecks, MissingFolderIsCreatedLevelByLevelOnTheService) {
  struct Case {
    int32_t platform;
    const char* existing;
    const char* local;
    std::vector<std::string> created;
  };
  const Case cases[] = {{0, "C:\\", "C:\\Data\\x", {"C:\\Data", "C:\\Data\\x"}},
                        {2, "/", "/srv/sync/new", {"/srv", "/srv/sync", "/srv/sync/new"}},
                        {2, "/srv", "/srv/new", {"/srv/new"}}};
  for (const Case& c : cases) {
    SyncFolderServiceFake manager(c.platform, {c.existing});
    ScriptedPrompter prompter;
    prompter.messageAnswers = {PromptAnswer::Ok};
    BackupDirectoryRows rows;
    const SyncFolderCheck check = CheckSyncFolderEntries(manager, prompter, rows, nullptr, CStr(c.local), CStr("x"));
    EXPECT_TRUE(check.passed) << c.local;
    EXPECT_EQ(Str(check.remotePath), "/sync/x");
    EXPECT_EQ(CallArguments(manager, "CreateLocalDirectory"), c.created) << c.local;
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_EQ(prompter.asked[0].caption, "Missing Local Sync Folder");
  }
}

TEST(SyncFolderOptionsChecks, RefusalsNameTheFieldAndCreateNothingUnasked) {
  auto* disk = new BackupDirectoryConfig();
  disk->basePath.SetValue(CStr("/sync/Docs"));
  disk->directoryName.SetValue(CStr("/home/ann/Docs"));
  BackupDirectoryRows rows;
  rows.SetDirectory(disk);

  struct Case {
    const char* local;
    const char* remote;
    PromptAnswer answer;
    const char* caption;  // of the last box
    SyncFolderField focus;
  };
  const Case cases[] = {
      {"/home/ann/New", "", PromptAnswer::Ok, "Remote Sync Name Needed", SyncFolderField::Remote},
      {"", "x", PromptAnswer::Ok, "Local Sync Folder Needed", SyncFolderField::Local},
      {"/mnt/disk/x", "x", PromptAnswer::Ok, "Local Sync Folder Needed", SyncFolderField::Local},
      {"/home/ann/New", "x", PromptAnswer::Cancel, "Missing Local Sync Folder", SyncFolderField::Local},
      {"/home/ann/Docs/Sub", "x", PromptAnswer::Ok, "Cannot nest sync folders", SyncFolderField::Local},
      {"/home/ann", "Docs", PromptAnswer::Ok, "Cannot nest sync folders", SyncFolderField::Local},
      {"/home/bob", "Docs", PromptAnswer::Ok, "Already syncing", SyncFolderField::Remote},
      {"/home/bob", "a/b", PromptAnswer::Ok, "Cannot nest in sync folder", SyncFolderField::Remote},
  };
  for (const Case& c : cases) {
    GlobalConfig* service = FakeManager::MakeServiceConfiguration();
    service->buckets.GetHead()->networkDrive.mountPath.SetValue(CStr("/mnt/disk"));
    SyncFolderServiceFake manager(2, {"/", "/home", "/home/ann", "/home/ann/Docs", "/home/ann/Docs/Sub", "/home/bob",
                                      "/mnt/disk", "/mnt/disk/x"});
    manager.SetConfig(service);
    ScriptedPrompter prompter;
    prompter.messageAnswers = {c.answer};
    const SyncFolderCheck check = CheckSyncFolderEntries(manager, prompter, rows, nullptr, CStr(c.local), CStr(c.remote));
    EXPECT_FALSE(check.passed) << c.caption;
    EXPECT_EQ(check.focus, c.focus) << c.caption;
    ASSERT_FALSE(prompter.asked.empty()) << c.caption;
    EXPECT_EQ(prompter.asked.back().caption, c.caption);
    EXPECT_TRUE(manager.CallsOf("CreateLocalDirectory").empty()) << c.caption;
  }

  SyncFolderServiceFake failing(2, {"/"});
  failing.failCreate = true;
  ScriptedPrompter prompter;
  prompter.messageAnswers = {PromptAnswer::Ok, PromptAnswer::Ok};
  EXPECT_FALSE(CheckSyncFolderEntries(failing, prompter, rows, nullptr, CStr("/new"), CStr("x")).passed);
  EXPECT_EQ(prompter.asked.back().text, "Could not create \"/new\".\n\nPlease choose a different local sync folder.");
}
