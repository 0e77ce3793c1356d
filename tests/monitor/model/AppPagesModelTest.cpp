// The application and account pages without windows: how long activity
// logs are kept, the cache folder rule against a service machine of its
// own (never the monitor's), and the question before accounts go.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "monitor/model/AppPageRules.h"
#include "support/ScopedTempFolder.h"
#include "tests/support/CStrText.h"
#include "tests/support/monitor/FakeManager.h"

namespace {

TEST(LogDurationChoices, StoredDaysShowAndComeBack) {
  struct Case {
    int32_t stored;
    const char* shown;
    int32_t storedAgain;
  };
  const std::vector<Case> cases = {
      {0, "(Disabled)", 0},   {7, "7 days", 7},      {30, "30 days", 30},
      {365, "1 year", 365},   {2147483647, "Forever", 2147483647},
      {90, "30 days", 30},    {-1, "30 days", 30},
  };
  for (const Case& c : cases) {
    const int choice = LogDurationChoiceOf(c.stored);
    EXPECT_STREQ(c.shown, LogDurationChoiceText(choice)) << c.stored;
    EXPECT_EQ(c.storedAgain, LogDurationDaysOf(choice)) << c.stored;
  }
  EXPECT_EQ(30, LogDurationDaysOf(-1)) << "no selection";
  EXPECT_EQ(30, LogDurationDaysOf(kLogDurationChoiceCount));
}

// A service machine: its folders and which of them hold entries.
class ServiceMachine : public ICacheFolderHost {
 public:
  explicit ServiceMachine(int32_t platform) : platform_(platform) {}
  int32_t Platform() override { return platform_; }
  bool FolderExists(const CStr& path) override { return folders.count(Str(path)) != 0; }
  bool CreateFolder(const CStr& path) override {
    created.push_back(Str(path));
    folders.insert(Str(path));
    return true;
  }
  bool HoldsEntries(const CStr& path) override { return full.count(Str(path)) != 0; }

  std::set<std::string> folders;
  std::set<std::string> full;
  std::vector<std::string> created;

 private:
  int32_t platform_;
};

TEST(CacheFolderRule, SeparatorIsAddedByTheTextsOwnKind) {
  struct Case {
    int32_t platform;
    const char* typed;
    const char* stored;
  };
  const std::vector<Case> cases = {
      {0, "C:\\x\\y", "C:\\x\\y\\"}, {0, "C:\\x\\y\\", "C:\\x\\y\\"}, {0, "C:/x", "C:/x/"},
      {2, "/a", "/a/"},              {2, "/a/", "/a/"},              {2, "", "/"},
      {2, "/a\\b", "/a\\b\\"},
  };
  for (const Case& c : cases) {
    ServiceMachine machine(c.platform);
    machine.folders.insert(c.stored);
    const CacheFolderCheck check = CheckCacheFolder(CStr(c.typed), CStr("/old/"), machine);
    EXPECT_TRUE(check.accepted) << c.typed;
    EXPECT_EQ(c.stored, Str(check.path)) << c.typed;
    EXPECT_TRUE(machine.created.empty()) << c.typed;
  }
}

TEST(CacheFolderRule, RefusesRelativePathsOnThisSystemsServiceOnly) {
  ServiceMachine thisSystem(2);
  const CacheFolderCheck refused = CheckCacheFolder(CStr("cache"), CStr("/old/"), thisSystem);
  EXPECT_FALSE(refused.accepted);
  EXPECT_STREQ(kCacheNotFullPathText, refused.refusal);
  EXPECT_TRUE(thisSystem.created.empty()) << "nothing is made in the service's working folder";

  ServiceMachine windows(0);
  EXPECT_TRUE(CheckCacheFolder(CStr("cache"), CStr("/old/"), windows).accepted);
}

TEST(CacheFolderRule, MissingFolderIsCreatedAndOnlyTheCurrentFullOneIsKept) {
  ServiceMachine machine(2);
  const CacheFolderCheck created = CheckCacheFolder(CStr("/srv/new"), CStr("/old/"), machine);
  EXPECT_TRUE(created.accepted);
  EXPECT_EQ((std::vector<std::string>{"/srv/new/"}), machine.created);

  machine.folders.insert("/old/");
  machine.full.insert("/old/");
  machine.folders.insert("/other/");
  machine.full.insert("/other/");
  EXPECT_TRUE(CheckCacheFolder(CStr("/old"), CStr("/old/"), machine).accepted) << "the current one stays";
  const CacheFolderCheck other = CheckCacheFolder(CStr("/other/"), CStr("/old/"), machine);
  EXPECT_FALSE(other.accepted);
  EXPECT_STREQ(kCacheNotEmptyText, other.refusal);
  EXPECT_STREQ("The cache directory must be empty.  Please choose a different directory.", other.refusal);
  EXPECT_STREQ("Invalid Cache Directory", kInvalidCacheCaption);
  machine.folders.insert("/OLD/");
  machine.full.insert("/OLD/");
  EXPECT_FALSE(CheckCacheFolder(CStr("/OLD/"), CStr("/old/"), machine).accepted) << "compared byte-wise";
  EXPECT_EQ(1u, machine.created.size());
}

TEST(CacheFolderRule, TheServicesManagerIsAskedNotTheMonitorsDisk) {
  // A folder that exists (and holds a file) here only: the service does not
  // have it, so it is created there and accepted.
  ScopedTempFolder here;
  here.WriteFile("held.txt", "x");
  FakeManager manager;
  manager.SetPlatform(2);
  ManagerCacheFolderHost host(manager);
  const std::string path = here.Path().string() + "/";
  const CacheFolderCheck check = CheckCacheFolder(CStr(here.Path().c_str()), CStr("/old/"), host);
  EXPECT_TRUE(check.accepted);
  ASSERT_EQ(1u, manager.CallsOf("CreateLocalDirectory").size());
  EXPECT_EQ(path, manager.CallsOf("CreateLocalDirectory")[0].arguments[0]);
  ASSERT_EQ(1u, manager.CallsOf("GetLocalDirectoryListing").size());
  EXPECT_EQ((std::vector<std::string>{path, "true"}), manager.CallsOf("GetLocalDirectoryListing")[0].arguments);

  manager.FailMethod("GetLocalDirectoryListing", 15);
  EXPECT_TRUE(CheckCacheFolder(CStr("/srv/x"), CStr("/old/"), host).accepted) << "unlistable counts as empty";
}

TEST(AccountRemovalQuestion, NounAndDisksMakeTheSentence) {
  struct Case {
    int accounts;
    int disks;
    const char* text;
  };
  const std::vector<Case> cases = {
      {1, 0, "Are you sure you want to remove this account?"},
      {2, 0, "Are you sure you want to remove these accounts?"},
      {1, 1,
       "Removing this account will also remove an online disk configuration and any backup job configurations for "
       "that disk. Are you sure you want to remove this account?"},
      {1, 2,
       "Removing this account will also remove 2 online disk configurations and any backup job configurations for "
       "each disk. Are you sure you want to remove this account?"},
      {2, 2,
       "Removing these accounts will also remove 2 online disk configurations and any backup job configurations "
       "for each disk. Are you sure you want to remove these accounts?"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, Str(AccountRemovalMessage(c.accounts, c.disks))) << c.accounts;
}

}  // namespace
