// The version archive over the in-memory layout, with the test's clock:
// which changes are archived, the copies' names, trimming and cleanup.
#include <gtest/gtest.h>

#include "LayerTestSupport.h"
#include "config/BackupJobConfig.h"

namespace {

using Archive = LayerFixture;

CStr ArchiveName(const char* folder, uint32_t time, const char* name) {
  return CStrFormat("/~VersionArchive%sARCHIVE%010u-%s", folder, time, name);
}

TEST_F(Archive, ShouldArchiveTestsInOrder) {
  config.archiveConfig.maxArchiveSize.SetValue(2);
  config.archiveFlag.SetValue(1);  // only changes made by a backup (log id other than 0)
  config.archiveConfig.enableExcludeFolders.SetValue(true);
  config.archiveConfig.enableExcludeTypes.SetValue(true);
  ZorvikStringArray folders;
  folders.Add("/skip");
  config.archiveConfig.archiveExcludeFolders.SetValues(folders);
  ZorvikStringArray types;
  types.Add("*.tmp");
  config.archiveConfig.archiveExcludeTypes.SetValues(types);
  BackupJobConfig keepsNoDeletes;
  keepsNoDeletes.customArchiveConfig.SetValue(true);
  keepsNoDeletes.archiveConfig.archiveDeleted.SetValue(false);

  constexpr int64_t kMiB = 1048576;
  const struct {
    const char* path;
    int32_t logID;
    bool isDelete;
    int64_t size;
    const BackupJobConfig* job;
    bool expected;
  } cases[] = {
      {"/a.txt", 5, false, 2 * kMiB, nullptr, true},
      {"/a.txt", 5, false, 2 * kMiB + 1, nullptr, false},
      {"/~VersionArchive/a.txt", 5, false, 1, nullptr, false},
      {"/~VersionArchiveX/a.txt", 5, false, 1, nullptr, false},  // the prefix alone decides
      {"/a.txt", 0, false, 1, nullptr, false},
      {"/d/.DS_Store", 5, false, 1, nullptr, false},
      {"/d/._.DS_Store", 5, true, 1, nullptr, false},
      {"/skip", 5, false, 1, nullptr, false},
      {"/skip/a.txt", 5, false, 1, nullptr, false},
      {"/skipper/a.txt", 5, false, 1, nullptr, true},
      {"/d/x.tmp", 5, false, 1, nullptr, false},
      {"/d/x.tmpl", 5, false, 1, nullptr, true},
      {"/a.txt", 5, true, 1, nullptr, true},
      {"/a.txt", 5, true, 1, &keepsNoDeletes, false},
      {"/a.txt", 5, false, 1, &keepsNoDeletes, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(layout->ShouldArchive(CStr(c.path), c.logID, c.isDelete, c.size, c.job), c.expected)
        << c.path << " log " << c.logID << " size " << c.size;
  }
  config.archiveFlag.SetValue(2);
  EXPECT_TRUE(layout->ShouldArchive(CStr("/a.txt"), 0, false, 1, nullptr));
  EXPECT_FALSE(layout->ShouldArchive(CStr("/a.txt"), 5, false, 1, nullptr));
}

TEST_F(Archive, TheFourthArchiveOfAFileDeletesItsOldestCopy) {
  config.archiveConfig.maxArchiveCount.SetValue(3);
  layout->AddFolder("/docs");
  layout->AddFile("/docs/a.txt", "v0", 100);
  layout->AddFile("/docs/b.txt", "other", 100);
  std::vector<uint32_t> times;
  for (int i = 1; i <= 4; ++i) {
    now += 60;
    times.push_back(static_cast<uint32_t>(now.load()));
    Write("/docs/a.txt", "v" + std::to_string(i));
  }
  Write("/docs/b.txt", "changed");
  EXPECT_EQ(ArchivePaths(), (std::vector<std::string>{
                                AsString(ArchiveName("/docs/", times[1], "a.txt")),
                                AsString(ArchiveName("/docs/", times[2], "a.txt")),
                                AsString(ArchiveName("/docs/", times[3], "a.txt")),
                                AsString(ArchiveName("/docs/", static_cast<uint32_t>(now.load()), "b.txt")),
                            }));
  EXPECT_EQ(layout->Find(AsString(ArchiveName("/docs/", times[3], "a.txt")))->content, "v3");
}

TEST_F(Archive, TheSameVersionReplacedTwiceIsArchivedOnce) {
  layout->AddFile("/a.txt", "v0", 100);
  CStr sameTime;
  sameTime.SetAttribute("mtime", "100");
  Write("/a.txt", "v1", false, 0, &sameTime);
  now += 10;
  Write("/a.txt", "v2", false, 0, &sameTime);
  EXPECT_EQ(ArchivePaths().size(), 1u);
  now += 10;
  Write("/a.txt", "v3");  // the version replaced now has another time
  EXPECT_EQ(ArchivePaths().size(), 1u);
  now += 10;
  Write("/a.txt", "v4");
  EXPECT_EQ(ArchivePaths().size(), 2u);
}

TEST_F(Archive, ACompanionSharesItsFilesArchiveTime) {
  layout->AddFile("/x", "data", 100);
  layout->AddFile("/._x", "fork", 100);
  const uint32_t first = static_cast<uint32_t>(now.load());
  Write("/x", "data2");
  now += 7;
  Write("/._x", "fork2");
  now += 7;
  Write("/x", "data3");
  EXPECT_EQ(ArchivePaths(), (std::vector<std::string>{
                                AsString(CStrFormat("/~VersionArchive/._ARCHIVE%010u-x", first)),
                                AsString(CStrFormat("/~VersionArchive/ARCHIVE%010u-x", first)),
                                AsString(CStrFormat("/~VersionArchive/ARCHIVE%010u-x", first + 14)),
                            }));
  EXPECT_EQ(layout->Find(AsString(CStrFormat("/~VersionArchive/._ARCHIVE%010u-x", first)))->content, "fork");
}

TEST_F(Archive, NoArchiveFolderMeansNoCopy) {
  for (const char* folder : {"", "VersionArchive"}) {
    config.archivePath.SetValue(CStr(folder));
    bool shared = false;
    CStr path;
    int64_t time = 0;
    EXPECT_FALSE(layout->BuildArchivePath(CStr("/a"), 5, shared, path, time)) << folder;
  }
  layout->AddFile("/a", "v0", 100);
  Write("/a", "v1");
  EXPECT_EQ(layout->Snapshot().size(), 2u);  // the root and /a
}

TEST_F(Archive, CleanupKeepsTheMinimumAndRemovesEmptiedFolders) {
  config.archiveConfig.maxArchiveCount.SetValue(0);
  config.archiveCleanupConfig.minArchiveCount.SetValue(2);
  config.archiveCleanupConfig.archiveDuration.SetValue(95);
  const uint32_t old = static_cast<uint32_t>(now.load() - 100 * 86400);
  const uint32_t recent = static_cast<uint32_t>(now.load() - 10 * 86400);
  layout->AddFolder("/~VersionArchive");
  layout->AddFolder("/~VersionArchive/d");
  for (uint32_t t : {old, old + 1, old + 2}) layout->AddFile(AsString(ArchiveName("/d/", t, "a.txt")), "a");
  layout->AddFile(AsString(ArchiveName("/d/", old, "b.txt")), "b");
  layout->AddFile(AsString(ArchiveName("/d/", recent, "c.txt")), "c");
  layout->AddFolder("/~VersionArchive/e");
  layout->AddFile("/~VersionArchive/e/Thumbs.db", "t");
  layout->AddFile("/~VersionArchive/e/notes.txt", "n");

  layout->StartArchiveCleanup(-1);
  EXPECT_EQ(ArchivePaths(), (std::vector<std::string>{
                                AsString(ArchiveName("/d/", old, "b.txt")),
                                AsString(ArchiveName("/d/", old + 1, "a.txt")),
                                AsString(ArchiveName("/d/", old + 2, "a.txt")),
                                AsString(ArchiveName("/d/", recent, "c.txt")),
                            }));
  EXPECT_FALSE(layout->Find("/~VersionArchive/e").has_value());
  EXPECT_EQ(layout->LoadLastArchiveTime(), now.load());
  EXPECT_FALSE(layout->HasActiveOperations());

  // Days other than the setting; a negative value other than -1 does nothing.
  now += 1000;
  layout->StartArchiveCleanup(-2);
  EXPECT_EQ(layout->LoadLastArchiveTime(), now.load() - 1000);
  config.archiveCleanupConfig.minArchiveCount.SetValue(0);
  layout->StartArchiveCleanup(5);
  EXPECT_EQ(ArchivePaths().size(), 0u);
  EXPECT_FALSE(layout->Find("/~VersionArchive/d").has_value());
}

TEST_F(Archive, AFailedCleanupKeepsTheLastCleanupTime) {
  layout->SaveLastArchiveTime(1234);
  layout->AddFolder("/~VersionArchive");
  layout->AddFile(AsString(ArchiveName("/", 5, "a")), "a");
  InMemoryLayout::ScriptedFailure failure;
  failure.code = ZVCode::xHTTPBadResult;
  failure.status = 503;
  layout->FailNext("NetworkDeleteFile", failure);
  EXPECT_EQ(CaughtFrom([&] { layout->StartArchiveCleanup(-1); }).GetCode(), ZVCode::xHTTPBadResult);
  EXPECT_EQ(layout->LoadLastArchiveTime(), 1234);
}

TEST_F(Archive, CleanupOrderPutsNewestCopiesFirstAndFoldersLast) {
  DirectoryList list;
  list.AddEntry("/~VersionArchive/z", true, 0, 0, 0);
  list.AddEntry(AsString(ArchiveName("/", 10, "a")).c_str(), false, 0, 0, 0);
  list.AddEntry("/~VersionArchive/b", true, 0, 0, 0);
  list.AddEntry(AsString(ArchiveName("/", 30, "a")).c_str(), false, 0, 0, 0);
  list.AddEntry(AsString(ArchiveName("/", 20, "B")).c_str(), false, 0, 0, 0);
  list.AddEntry("/~VersionArchive/plain.txt", false, 0, 0, 0);
  ZorvikBase::FilterArchiveListing(list, CStr("/~VersionArchive"));
  list.Sort(ZorvikBase::SortForArchiveCleanupSmall);
  std::vector<std::string> names;
  for (DirectoryEntry* e = list.GetHead(); e != nullptr; e = list.Next(e)) names.emplace_back(e->GetBaseName());
  EXPECT_EQ(names,
            (std::vector<std::string>{"ARCHIVE0000000020-B", "ARCHIVE0000000030-a", "ARCHIVE0000000010-a", "b", "z"}));
}

}  // namespace
