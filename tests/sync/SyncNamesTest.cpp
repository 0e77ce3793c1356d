// Conflict names, temporary suffixes, never-synced names, resource-fork
// paths, the remote listing filter and the move to a free conflict name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/BackupDirectoryConfig.h"
#include "core/ZorvikStringArray.h"
#include "onlinedisk/DirectoryList.h"
#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"
#include "sync/SyncJob.h"
#include "sync/SyncUtil.h"

namespace {

TEST(SyncNamesTest, ConflictNames) {
  const struct {
    const char* path;
    int32_t copy;
    const char* expected;
  } cases[] = {
      {"Report.txt", 1, "Report - Conflict 1.txt"},
      {"/data/Report.txt", 2, "/data/Report - Conflict 2.txt"},
      {"archive.tar.gz", 1, "archive.tar - Conflict 1.gz"},
      {"README", 1, "README - Conflict 1"},
      {".profile", 1, ".profile - Conflict 1"},
      {"/home/u/.profile", 1, "/home/u/.profile - Conflict 1"},
      {"dir.v2/README", 1, "dir.v2/README - Conflict 1"},
      {"/a.b/c.d/e", 12, "/a.b/c.d/e - Conflict 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(SyncUtil::PathToConflictedPath(CStr(c.path), c.copy), c.expected) << c.path;
  EXPECT_EQ(CaughtFrom([] { SyncUtil::PathToConflictedPath(CStr("a.txt"), 0); }).GetCode(), 89);
}

TEST(SyncNamesTest, NeverSyncedAndTemporaryNames) {
  const struct {
    const char* name;
    bool ignored;
  } files[] = {
      {"thumbs.db", false},         {"DESKTOP.INI", false},       {"Thumbs.db", true},
      {"desktop.ini", true},        {"Desktop.ini", true},        {"~$Budget.xlsx", true},
      {"notes.sync.db.bak", true},  {".sync.db", true},           {".sync.db-journal", true},
      {"backup.tmp", true},         {"backup.tmp.txt", false},    {"backup.TMP", false},
      {"x.$$$restoring$$$", true},  {"x.$$$syncing$$$", true},    {"x.$$$cs-test$$$", true},
      {"x.$$$restoring$$$.txt", false}, {"pagefile.sys", true},   {"ntldr", true},
      {"Sample Pictures.lnk", true}, {"tmp", false},              {"a~$b", false},
      {"", false},                  {"report.txt", false},
  };
  for (const auto& f : files) EXPECT_EQ(SyncUtil::IsIgnoredFileName(f.name), f.ignored) << f.name;

  const struct {
    const char* name;
    bool ignored;
  } folders[] = {{".Trashes", true}, {".Trash", true},      {".fseventsd", true}, {".Spotlight-V100", true},
                 {".vol", true},     {".trashes", false},   {"Trashes", false},   {".Trash-1000", false},
                 {"docs", false}};
  for (const auto& f : folders) EXPECT_EQ(SyncUtil::IsIgnoredFolderName(f.name), f.ignored) << f.name;

  EXPECT_TRUE(SyncUtil::HasTemporarySuffix("/a/b.txt.$$$restoring$$$"));
  EXPECT_TRUE(SyncUtil::HasTemporarySuffix("/a/b.$$$syncing$$$"));
  EXPECT_TRUE(SyncUtil::HasTemporarySuffix("/a/.$$$cs-test$$$"));
  EXPECT_FALSE(SyncUtil::HasTemporarySuffix("/a/b.$$$restoring$$$.txt"));

  EXPECT_EQ(SyncUtil::GetResourceForkPath(CStr("/a/b.txt")), "/a/._b.txt");
  EXPECT_EQ(SyncUtil::GetResourceForkPath(CStr("b.txt")), "._b.txt");
}

ZorvikStringArray Strings(std::initializer_list<const char*> texts) {
  ZorvikStringArray strings;
  for (const char* text : texts) strings.Add(text);
  return strings;
}

std::vector<std::string> NamesOf(const DirectoryList& listing) {
  std::vector<std::string> names;
  for (DirectoryEntry* e = listing.GetHead(); e != nullptr; e = e->next) names.emplace_back(e->fileName);
  return names;
}

TEST(SyncNamesTest, RemoteListingFilter) {
  BackupDirectoryConfig folder;
  folder.excludeDirectories.SetValues(Strings({"build"}));
  folder.excludeDirectoriesWildcard.SetValues(Strings({"cache*"}));
  folder.excludeFiles.SetValues(Strings({"secret.txt"}));
  folder.excludeFilesWildcard.SetValues(Strings({"*.bak"}));

  DirectoryList listing;
  listing.AddEntry("/R/keep.txt", false, 1, 1, 0);
  listing.AddEntry("/R/Thumbs.db", false, 1, 1, 0);
  listing.AddEntry("/R/thumbs.db", false, 1, 1, 0);
  listing.AddEntry("/R/~$Budget.xlsx", false, 1, 1, 0);
  listing.AddEntry("/R/secret.txt", false, 1, 1, 0);
  listing.AddEntry("/R/old.BAK", false, 1, 1, 0);
  listing.AddEntry("/R/build", true, 0, 1, 0);
  listing.AddEntry("/R/Build", true, 0, 1, 0);
  listing.AddEntry("/R/CacheX", true, 0, 1, 0);
  listing.AddEntry("/R/.Trashes", true, 0, 1, 0);
  listing.AddEntry("/R/hidden", true, 0, 1, 0)->attributes.SetAttribute("wattr", "2");
  listing.AddEntry("/R/system", true, 0, 1, 0)->attributes.SetAttribute("wattr", "6");
  listing.AddEntry("/R/none", true, 0, 1, 0)->attributes.SetAttribute("wattr", "4294967295");
  // Attributes of files do not matter.
  listing.AddEntry("/R/sysfile", false, 1, 1, 0)->attributes.SetAttribute("wattr", "6");

  SyncJob::RemoveIgnoredRemoteEntries(listing, folder);
  EXPECT_EQ(NamesOf(listing), (std::vector<std::string>{"/R/keep.txt", "/R/thumbs.db", "/R/Build", "/R/hidden",
                                                        "/R/none", "/R/sysfile"}));
  EXPECT_EQ(listing.GetCount(), 6);
}

TEST(SyncNamesTest, ConflictCopyTakesTheFirstFreeName) {
  ScopedTempFolder folder;
  folder.WriteFile("Report.txt", "mine");
  folder.WriteFile("Report - Conflict 1.txt", "older copy");
  const CStr moved = SyncJob::GetUnusedConflictedPath(CStr((folder / "Report.txt").c_str()));
  EXPECT_EQ(std::string(moved.c_str()), folder / "Report - Conflict 2.txt");
  EXPECT_FALSE(std::filesystem::exists(folder / "Report.txt"));
  std::ifstream in(folder / "Report - Conflict 1.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older copy");

  EXPECT_EQ(CaughtFrom([&] { SyncJob::GetUnusedConflictedPath(CStr((folder / "missing").c_str())); }).GetCode(),
            20);
}

}  // namespace
