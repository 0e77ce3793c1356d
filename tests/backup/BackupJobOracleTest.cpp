// The job oracle: governing folders, folder states, remote base paths,
// changes to configured folders and their lists, shares, file listings and
// the "bjo." wire methods (the enumeration itself: BackupEnumeratorThreadTest).
#include "backup/BackupJobOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "backup/SelectionTestSupport.h"
#include "core/ZXRDispatcher.h"
#include "core/ZorvikStringArray.h"
#include "core/ZorvikSystemInfo.h"
#include "support/CaughtException.h"
#include "support/ScopedTempFolder.h"
#include "support/CStrText.h"

namespace {


class BackupJobOracleTest : public ::testing::Test {
 protected:
  BackupJobOracleTest() : job(new BackupJobConfig()), oracle(job) {}

  BackupJobConfig* job;  // owned by the oracle
  BackupJobOracle oracle;
};

// Folder states 1 to 9 for one set of configured folders.
TEST_F(BackupJobOracleTest, FolderStates) {
  AddFolder(*job, "/data");
  AddFolder(*job, "/data/deep", allFiles, true, {.excludeFilesWildcard = {"*.tmp"}});
  AddFolder(*job, "/docs", allFiles, true, {.excludeFiles = {"/docs/a/x.txt"}});
  AddFolder(*job, "/flat", allFiles, false);
  AddFolder(*job, "/types", onlyFileTypes, true, {.fileList = {".doc"}});
  AddFolder(*job, "/proj", allFiles, true,
            {.excludeDirectories = {"/proj/skip", "/proj/skip/twice"}, .excludeDirectoriesWildcard = {"tmp*"}});
  const struct {
    const char* path;
    int32_t state;
  } cases[] = {
      {"/", fsConfiguredBelow},
      {"/elsewhere", fsNotBackedUp},
      {"/dat", fsNotBackedUp},  // a prefix of a configured name is not above it
      {"/data", fsConfiguredWhole},
      {"/data/sub", fsInsideWhole},
      {"/data/deep", fsConfiguredCustom},        // its own exclusion list
      {"/data/deep/sub", fsInsidePartly},        // governed by the longest enclosing folder
      {"/docs", fsConfiguredCustom},             // one excludeFiles entry
      {"/docs/b", fsInsideWhole},                // the excluded file lies elsewhere
      {"/docs/a", fsInsidePartly},               // the excluded file lies below
      {"/flat", fsConfiguredCustom},             // without subfolders
      {"/flat/sub", fsNotBackedUp},              // not enclosed by a folder without subfolders
      {"/types", fsConfiguredCustom},
      {"/types/sub", fsInsidePartly},            // a type-limited include
      {"/proj/ok", fsInsidePartly},              // a wildcard list is in force
      {"/proj/skip", fsInsideExcluded},
      {"/proj/skip/sub", fsInsideParentExcluded},
      {"/proj/skip/twice", fsInsideParentExcluded},  // listed itself and below a listed one: 9 wins
      {"/proj/tmpfiles", fsInsideExcludedByWildcard},
      {"/proj/ok/TMPX/sub", fsInsideExcludedByWildcard},  // an ancestor's name, ignoring case
  };
  for (const auto& c : cases) EXPECT_EQ(oracle.GetFolderState(CStr(c.path)), c.state) << c.path;
}

TEST_F(BackupJobOracleTest, GoverningFolderPrefersExactThenLongestThenFirst) {
  BackupDirectoryConfig* data = AddFolder(*job, "/data");
  BackupDirectoryConfig* deep = AddFolder(*job, "/data/deep");
  BackupDirectoryConfig* twin = AddFolder(*job, "/data/deep");  // same name: the first one wins
  BackupDirectoryConfig* flat = AddFolder(*job, "/data/deep/flat", allFiles, false);
  bool exact = false;
  EXPECT_EQ(oracle.FindDirectoryOrEnclosing(CStr("/data/deep/flat"), exact), flat);
  EXPECT_TRUE(exact);
  EXPECT_EQ(oracle.FindDirectoryOrEnclosing(CStr("/data/deep/flat/x"), exact), deep);
  EXPECT_FALSE(exact);
  EXPECT_EQ(oracle.FindEnclosingDirectory(CStr("/data/x")), data);
  EXPECT_EQ(oracle.FindBackupDirectory(CStr("/data/deep")), deep);
  EXPECT_NE(twin, deep);
  EXPECT_EQ(oracle.FindDirectoryOrEnclosing(CStr("/other"), exact), nullptr);
  // The root encloses everything.
  BackupDirectoryConfig* root = AddFolder(*job, "/");
  EXPECT_EQ(oracle.FindEnclosingDirectory(CStr("/srv/x")), root);
}

TEST_F(BackupJobOracleTest, RemoteBasePath) {
  const std::string host = Str(GetComputerNameUTF8());
  BackupDirectoryConfig* data = AddFolder(*job, "/data");
  data->basePath.SetValue(CStr("/backups/old/data/"));
  EXPECT_EQ(Str(oracle.GetRemoteBasePath(CStr("/data/a/b"))), "/backups/old/data/a/b/");
  EXPECT_EQ(Str(oracle.GetRemoteBasePath(CStr("/data"))), "/backups/" + host + "/data/");  // not its own ancestor
  // Outside configured folders: runs of "/" collapse, ":" stays.
  EXPECT_EQ(Str(oracle.GetRemoteBasePath(CStr("/srv//a:b/"))), "/backups/" + host + "/srv/a:b/");
  EXPECT_EQ(Str(oracle.GetRemoteBasePath(CStr("rel"))), "/backups/" + host + "/rel/");
  // The root as the configured ancestor.
  AddFolder(*job, "/")->basePath.SetValue(CStr("/r/"));
  EXPECT_EQ(Str(oracle.GetRemoteBasePath(CStr("/x/y"))), "/r/x/y/");
}

TEST_F(BackupJobOracleTest, AddAndRemoveFolders) {
  BackupDirectoryConfig* added = oracle.AddBackupDirectory(CStr("/home/u"), listOfFiles, false);
  EXPECT_EQ(job->backupDirectories.GetCount(), 1);
  EXPECT_EQ(added->backupJobConfig, job);
  EXPECT_EQ(Str(added->basePath.GetValue()), "/backups/" + Str(GetComputerNameUTF8()) + "/home/u/");
  EXPECT_EQ(added->includeType.GetNumber(), listOfFiles);
  EXPECT_FALSE(added->includeSubdirs.GetValue());
  EXPECT_TRUE(added->includeType.IsModified());
  EXPECT_TRUE(added->includeSubdirs.IsModified());

  oracle.RemoveBackupDirectory(CStr("/home/other"));  // nothing there
  EXPECT_EQ(job->backupDirectories.GetCount(), 1);
  oracle.RemoveBackupDirectory(CStr("/home/u"));
  EXPECT_EQ(job->backupDirectories.GetCount(), 0);
  EXPECT_TRUE(job->backupDirectories.IsListModified());
}

TEST_F(BackupJobOracleTest, SetBackupOptionsKeepsOrEmptiesTheTypeList) {
  BackupDirectoryConfig* folder = AddFolder(*job, "/d", onlyFileTypes, true, {.fileList = {".doc", "GROUP-5"}});
  EXPECT_EQ(oracle.SetBackupOptions(CStr("/d"), allExceptFileTypes, false), folder);
  EXPECT_EQ(folder->fileList.GetCount(), 2);  // one type list for another
  EXPECT_FALSE(folder->includeSubdirs.GetValue());
  EXPECT_EQ(oracle.SetBackupOptions(CStr("/d"), allFiles, true), folder);
  EXPECT_EQ(folder->fileList.GetCount(), 0);
  EXPECT_EQ(folder->includeType.GetNumber(), allFiles);

  EXPECT_EQ(oracle.SetBackupOptions(CStr("/none"), noFiles, true), nullptr);  // not configured: nothing
  EXPECT_EQ(job->backupDirectories.GetCount(), 1);
  BackupDirectoryConfig* added = oracle.SetBackupOptions(CStr("/new"), onlyFileTypes, false);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->includeType.GetNumber(), onlyFileTypes);
  EXPECT_EQ(oracle.SetBackupOptions(CStr("/d"), noFiles, true), nullptr);  // removes the folder
  EXPECT_EQ(oracle.FindBackupDirectory(CStr("/d")), nullptr);
  EXPECT_EQ(job->backupDirectories.GetCount(), 1);
}

TEST_F(BackupJobOracleTest, AdvancedOptionsAndListsOfAFolder) {
  BackupDirectoryConfig* folder = AddFolder(*job, "/d", listOfFiles, false);
  oracle.SetBackupAdvancedOptions(CStr("/d"), CStr("custom//base"), StringsOf({"cache*"}), StringsOf({"*.bak"}), true);
  CStr basePath;
  ZorvikStringArray folderWildcards;
  ZorvikStringArray fileWildcards;
  folderWildcards.Add("kept");
  bool unchanged = false;
  oracle.GetBackupAdvancedOptions(CStr("/d"), basePath, folderWildcards, fileWildcards, unchanged);
  EXPECT_EQ(Str(basePath), "/custom/base/");
  EXPECT_EQ(Str(folderWildcards.Join(",")), "kept,cache*");
  EXPECT_EQ(Str(fileWildcards.Join(",")), "*.bak");
  EXPECT_TRUE(unchanged);
  for (auto call : {+[](BackupJobOracle& o) {
                      o.SetBackupAdvancedOptions(CStr("/d/sub"), CStr("/x/"), ZorvikStringArray(), ZorvikStringArray(),
                                                 false);
                    },
                    +[](BackupJobOracle& o) {
                      CStr b;
                      ZorvikStringArray d, f;
                      bool u;
                      o.GetBackupAdvancedOptions(CStr("/d/sub"), b, d, f, u);
                    }}) {
    EXPECT_EQ(Str(CaughtFrom([&] { call(oracle); }).GetErrorDetails()), "NULL != backupDir");
  }

  // Lists change in place: each name once, every copy removed, no flag set.
  oracle.AddFileToListOfFiles("a.txt", folder);
  oracle.AddFileToListOfFiles("a.txt", folder);
  oracle.AddFileToListOfFiles("b.txt", folder);
  oracle.RemoveFileFromListOfFiles("b.txt", folder);
  oracle.ExcludeFileFromBackup("/d/c.txt", folder);
  oracle.ExcludeFileFromBackup("/d/e.txt", folder);
  oracle.UnexcludeFileFromBackup("/d/c.txt", folder);
  EXPECT_EQ(Str(folder->fileList.GetValues().Join(",")), "a.txt");
  EXPECT_EQ(Str(folder->excludeFiles.GetValues().Join(",")), "/d/e.txt");
  EXPECT_FALSE(folder->fileList.IsModified());
  EXPECT_FALSE(folder->excludeFiles.IsModified());
  EXPECT_EQ(Str(CaughtFrom([&] { oracle.AddFileToListOfFiles("x", nullptr); }).GetErrorDetails()),
            "NULL != dirConfig");
  EXPECT_EQ(CaughtFrom([&] { oracle.UnexcludeFileFromBackup("x", nullptr); }).GetCode(), ZVCode::xAssertFailed);
}

TEST_F(BackupJobOracleTest, NetworkShareRootsAndUnusedShares) {
  AddFolder(*job, "\\\\nas\\share\\a");
  AddFolder(*job, "\\\\nas\\share\\b");
  AddFolder(*job, "\\\\nas");          // no share name: no root
  AddFolder(*job, "\\\\srv\\only");    // the whole path is the root
  AddFolder(*job, "/local");
  std::unique_ptr<ZorvikStringArray> roots(oracle.GetNetworkShareRoots());
  EXPECT_EQ(Str(roots->Join("|")), "\\\\nas\\share|\\\\srv\\only");

  job->SetNetworkShareCredentials(CStr("\\\\nas\\share"), CStr("u"), CStr("p"));
  job->SetNetworkShareCredentials(CStr("\\\\nas\\share\\deeper"), CStr("u"), CStr("p"));
  job->SetNetworkShareCredentials(CStr("\\\\gone\\x"), CStr("u"), CStr("p"));
  oracle.RemoveUnusedNetworkShares();
  ASSERT_EQ(job->networkShares.GetCount(), 2);
  EXPECT_EQ(Str(job->networkShares.GetHead()->uncPath.GetValue()), "\\\\nas\\share");
  EXPECT_EQ(Str(job->networkShares.GetTail()->uncPath.GetValue()), "\\\\nas\\share\\deeper");
}

// The files of one folder with their check states.
TEST_F(BackupJobOracleTest, ListFolderFilesGivesEachFileItsState) {
  ScopedTempFolder temp;
  const std::string root = temp.Path().string();
  std::filesystem::create_directories(root + "/skip");
  std::filesystem::create_directories(root + "/keep/sub");
  for (const char* name : {"a.txt", "b.tmp", "c.doc", "skip/s.txt", "keep/k.txt", "keep/sub/deeper.txt"}) {
    temp.WriteFile(name, "x");
  }
  BackupDirectoryConfig* folder =
      AddFolder(*job, root.c_str(), allExceptFileTypes, true,
                {.fileList = {".doc"}, .excludeDirectories = {(root + "/skip").c_str()},
                 .excludeFiles = {(root + "/a.txt").c_str()}, .excludeFilesWildcard = {"*.TMP"}});
  RecordingFileFinder top;
  oracle.ListFolderFiles(top, CStr(root.c_str()), folder);
  EXPECT_EQ(top.files, (std::map<std::string, int>{{"a.txt", erExcludedByName},
                                                   {"b.tmp", erExcludedByWildcard},
                                                   {"c.doc", erExcludedByExtension}}));
  EXPECT_TRUE(top.directories.empty());  // one folder, not below

  RecordingFileFinder keep;
  oracle.ListFolderFiles(keep, CStr((root + "/keep").c_str()), folder);
  EXPECT_EQ(keep.files, (std::map<std::string, int>{{"k.txt", erIncluded}}));

  RecordingFileFinder skipped;  // inside an excluded folder
  skipped.abortAtOnce = true;   // listed whole all the same
  temp.WriteFile("skip/t.txt", "y");
  oracle.ListFolderFiles(skipped, CStr((root + "/skip").c_str()), folder);
  EXPECT_EQ(skipped.files, (std::map<std::string, int>{{"s.txt", erParentExcluded}, {"t.txt", erParentExcluded}}));

  RecordingFileFinder outside;  // no governing folder
  oracle.ListFolderFiles(outside, CStr((root + "/keep").c_str()), nullptr);
  EXPECT_EQ(outside.files, (std::map<std::string, int>{{"k.txt", erFolderNotBackedUp}}));
}

// Counting without the thread: a long extension is counted in one entry
// (looked up in the cut form it is stored in).
TEST(AsyncBackupEnumeratorCounting, LongExtensionsCountInOneEntry) {
  AsyncBackupEnumerator enumerator(new BackupDirectoryConfig(), true);
  ZFoundFile file;
  bool abort = false;
  for (const char* name : {"a.ABCDEFGHIJKLMNOPQRSTUVWXYZ", "b.abcdefghijklmnopqrstuvwxyz", "c.abcdefghijklmnopqrs-other"}) {
    std::snprintf(file.fileName, sizeof file.fileName, "%s", name);
    file.fileSize = 4;
    enumerator.OnFile("/f", file, erIncluded, abort);
  }
  EXPECT_FALSE(abort);
  int entries = 0;
  enumerator.ForEachType([&entries](const FileTypeCounts& entry) {
    ++entries;
    EXPECT_EQ(std::string(entry.name), ".abcdefghijklmnopqr");
    EXPECT_EQ(entry.count, 3);
    EXPECT_EQ(entry.totalSize, 12);
    return true;
  });
  EXPECT_EQ(entries, 1);
  EXPECT_EQ(enumerator.GetIncludedCount(), 3);
}

// --- the wire ---------------------------------------------------------------------------------

class BackupJobOracleWireTest : public ::testing::Test {
 protected:
  BackupJobOracleWireTest() : oracle(new BackupJobOracle(new BackupJobConfig())) {
    handle = dispatcher.RegisterCallable(oracle);
  }
  ~BackupJobOracleWireTest() override {
    if (!deleted) {
      dispatcher.UnregisterCallable(oracle);
      delete oracle;
    }
  }

  ZXRDispatcher dispatcher;
  BackupJobOracle* oracle;
  int32_t handle = 0;
  bool deleted = false;
};

TEST_F(BackupJobOracleWireTest, CountsBeforeAnyEnumerationAndUnknownMethods) {
  EXPECT_EQ(Str(dispatcher.HandleRequestXml(nullptr, BjoCallText("bjo.GetEnumerationCounts", handle).c_str())),
            "<?xml version=\"1.0\"?><methodResponse><params>"
            "<param name=\"count\"><value><int>0</int></value></param>"
            "<param name=\"size\"><value><string>_i8:0</string></value></param>"
            "</params></methodResponse>");
  EXPECT_NE(Str(dispatcher.HandleRequestXml(nullptr, BjoCallText("bjo.BackupEnumerationActive", handle).c_str()))
                .find("<param name=\"return\"><value><boolean>0</boolean></value></param>"),
            std::string::npos);
  dispatcher.HandleRequestXml(nullptr, BjoCallText("bjo.CancelBackupEnumeration", handle).c_str());

  ZVException e = CaughtFrom([&] { dispatcher.HandleRequestXml(nullptr, BjoCallText("bjo.Frobnicate", handle).c_str()); });
  EXPECT_EQ(e.GetCode(), ZVCode::xMethodNotFound);
  EXPECT_EQ(Str(e.GetErrorDetails()), "Method bjo.Frobnicate not found");

  // A document that does not parse fails before anything starts.
  e = CaughtFrom([&] {
    dispatcher.HandleRequestXml(nullptr, BjoCallText("bjo.StartBackupEnumeration", handle, [](ZXRMethodCall& call) {
                                           call.AddParam("configuration", "<document><unclosed>");
                                           call.AddBoolParam("count", true);
                                         }).c_str());
  });
  EXPECT_EQ(e.GetCode(), ZVCode::xXMLParseFailed);
  EXPECT_FALSE(oracle->BackupEnumerationActive());
}

TEST_F(BackupJobOracleWireTest, DeleteEndsTheObject) {
  dispatcher.HandleRequestXml(nullptr, BjoCallText("bjo.Delete", handle).c_str());
  deleted = true;  // the dispatcher deleted it after the response
  EXPECT_EQ(dispatcher.LookupCallable(handle), nullptr);
  EXPECT_EQ(CaughtFrom([&] {
              dispatcher.HandleRequestXml(nullptr, BjoCallText("bjo.GetEnumerationCounts", handle).c_str());
            }).GetCode(),
            ZVCode::xBadObjectHandle);
}

}  // namespace
