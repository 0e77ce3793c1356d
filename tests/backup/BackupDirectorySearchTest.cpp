// The backup folder walk over a real tree: which files and folders each
// rule of a folder's settings keeps, and why the others are left out.
#include "backup/BackupDirectorySearch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backup/BackupThreadSearchData.h"
#include "config/BackupDirectoryConfig.h"
#include "core/ZorvikStringArray.h"
#include "support/ZorvikTempFolder.h"

namespace {

// Every entry the walk hands on, by path below the walked folder, with its
// verdict; optionally stops after a number of files.
class RecordingFinder : public BackupSearchFileFinder {
 public:
  explicit RecordingFinder(std::string root) : root_(std::move(root)) {}

  void OnFile(const char* folder, const ZFoundFile& file, ExclusionReason reason, bool& abort) override {
    files[Relative(folder, file.fileName)] = reason;
    if (stopAfter > 0 && static_cast<int>(files.size()) >= stopAfter) abort = true;
  }
  bool OnDirectory(const char* folder, const ZFoundFile& directory, ExclusionReason reason, bool&) override {
    folders[Relative(folder, directory.fileName)] = reason;
    return true;
  }

  std::map<std::string, int> files;
  std::map<std::string, int> folders;
  int stopAfter = 0;

 private:
  std::string Relative(const char* folder, const char* name) const {
    std::string path = std::string(folder) + "/" + name;
    return path.substr(root_.size() + 1);
  }
  std::string root_;
};

// A search that collects what it excludes when the walk reports exclusions.
class ReportingSearch : public BackupDirectorySearch {
 public:
  using BackupDirectorySearch::BackupDirectorySearch;
  void OnExcludedEntry(const char* folder, const ZFoundFile& entry, ExclusionReason reason) override {
    excluded[std::string(folder) + "/" + entry.fileName] = reason;
  }
  std::map<std::string, int> excluded;
};

ZorvikStringArray Strings(std::initializer_list<const char*> texts) {
  ZorvikStringArray array;
  for (const char* text : texts) array.Add(text);
  return array;
}

// The tree:
//   top.txt  Photo.JPG  notes  keep.doc  a.tmp
//   sub/x.txt  sub/deep/y.txt  skip/z.txt  Cache/c.txt  sub2/skip/w.txt
class SearchTree : public ::testing::Test {
 protected:
  SearchTree() {
    for (const char* file : {"top.txt", "Photo.JPG", "notes", "keep.doc", "a.tmp", "sub/x.txt", "sub/deep/y.txt",
                             "skip/z.txt", "Cache/c.txt", "sub2/skip/w.txt"}) {
      std::filesystem::create_directories(std::filesystem::path(Path(file)).parent_path());
      tree_.WriteFile(file, "data");
    }
    config_.directoryName.SetValue(tree_.Path());
    config_.basePath.SetValue(CStr("/B/"));
  }

  std::string Root() const { return tree_.Path().c_str(); }
  std::string Path(const char* relative) const { return Root() + "/" + relative; }

  // Walks the tree with the settings given.
  RecordingFinder Walk(const BackupDirectoryConfig& config) {
    RecordingFinder finder(Root());
    BackupDirectorySearch search(config);
    search.LoadFileTypes();
    EXPECT_TRUE(search.RunSearch(&finder, false, nullptr, false));
    return finder;
  }

  ZorvikTempFolder tree_;
  BackupDirectoryConfig config_;
};

TEST_F(SearchTree, EachRuleGivesItsVerdict) {
  const std::string root = Root();
  struct Case {
    const char* what;
    std::function<void(BackupDirectoryConfig&)> set;
    std::map<std::string, int> files;    // expected verdicts (files not listed must not be seen)
    std::map<std::string, int> folders;  // expected folder verdicts that matter
  };
  const std::map<std::string, int> allIncluded = {
      {"top.txt", 0},   {"Photo.JPG", 0},   {"notes", 0},       {"keep.doc", 0},         {"a.tmp", 0},
      {"sub/x.txt", 0}, {"sub/deep/y.txt", 0}, {"skip/z.txt", 0}, {"Cache/c.txt", 0}, {"sub2/skip/w.txt", 0}};
  auto with = [&](std::map<std::string, int> changes, std::initializer_list<const char*> gone = {}) {
    std::map<std::string, int> files = allIncluded;
    for (const auto& [path, reason] : changes) files[path] = reason;
    for (const char* path : gone) files.erase(path);
    return files;
  };
  const std::vector<Case> cases = {
      {"every file by default", [](auto&) {}, allIncluded, {{"sub", 0}, {"sub/deep", 0}}},
      {"name list matches the exact case",
       [](auto& c) { c.excludeFiles.SetValues(Strings({"a.tmp", "TOP.TXT"})); }, with({{"a.tmp", 3}}), {}},
      {"wildcard list ignores case",
       [](auto& c) { c.excludeFilesWildcard.SetValues(Strings({"*.TMP", "t?p.*"})); },
       with({{"a.tmp", 4}, {"top.txt", 4}}), {}},
      {"a folder name excludes it at any depth",
       [](auto& c) { c.excludeDirectories.SetValues(Strings({"skip"})); },
       with({}, {"skip/z.txt", "sub2/skip/w.txt"}), {{"skip", 3}, {"sub2/skip", 3}}},
      {"a folder path excludes exactly that folder",
       [&](auto& c) { c.excludeDirectories.SetValues(Strings({(root + "/skip").c_str()})); },
       with({}, {"skip/z.txt"}), {{"skip", 3}, {"sub2/skip", 0}}},
      {"a backslash in a pattern stands for the separator",
       [&](auto& c) {
         std::string pattern = root + "/sub2/skip";
         for (char& ch : pattern) ch = ch == '/' ? '\\' : ch;
         c.excludeDirectories.SetValues(Strings({pattern.c_str()}));
       },
       with({}, {"sub2/skip/w.txt"}), {{"skip", 0}, {"sub2/skip", 3}}},
      {"folder name list is case-sensitive",
       [](auto& c) { c.excludeDirectories.SetValues(Strings({"cache"})); }, allIncluded, {{"Cache", 0}}},
      {"folder wildcard list ignores case",
       [](auto& c) { c.excludeDirectoriesWildcard.SetValues(Strings({"cache"})); }, with({}, {"Cache/c.txt"}),
       {{"Cache", 4}}},
      {"a star does not cross the separator",
       [&](auto& c) {
         c.excludeFilesWildcard.SetValues(Strings({(root + "/sub/*").c_str(), (root + "/*/w.txt").c_str()}));
       },
       with({{"sub/x.txt", 4}}), {}},
      {"only types: extension set ignores case, no dot is out",
       [](auto& c) {
         c.includeType.SetValue(onlyFileTypes);
         c.fileList.SetValues(Strings({".TXT", ".doc"}));
       },
       with({{"Photo.JPG", 5}, {"notes", 5}, {"a.tmp", 5}}), {}},
      {"only a type group",
       [](auto& c) {
         c.includeType.SetValue(onlyFileTypes);
         c.fileList.SetValues(Strings({"GROUP-5"}));
       },
       {{"top.txt", 5}, {"Photo.JPG", 0}, {"notes", 5}, {"keep.doc", 5}, {"a.tmp", 5}, {"sub/x.txt", 5},
        {"sub/deep/y.txt", 5}, {"skip/z.txt", 5}, {"Cache/c.txt", 5}, {"sub2/skip/w.txt", 5}},
       {}},
      {"a bare group prefix is group 0",
       [](auto& c) {
         c.includeType.SetValue(onlyFileTypes);
         c.fileList.SetValues(Strings({"GROUP-"}));
       },
       {{"top.txt", 5}, {"Photo.JPG", 5}, {"notes", 5}, {"keep.doc", 5}, {"a.tmp", 0}, {"sub/x.txt", 5},
        {"sub/deep/y.txt", 5}, {"skip/z.txt", 5}, {"Cache/c.txt", 5}, {"sub2/skip/w.txt", 5}},
       {}},
      {"all except a type group keeps names without a dot",
       [](auto& c) {
         c.includeType.SetValue(allExceptFileTypes);
         c.fileList.SetValues(Strings({"GROUP-5"}));
       },
       with({{"Photo.JPG", 5}}), {}},
      {"a list of files never recurses",
       [](auto& c) {
         c.includeType.SetValue(listOfFiles);
         c.includeSubdirs.SetValue(true);
         c.fileList.SetValues(Strings({"top.txt", "PHOTO.JPG", "x.txt"}));
       },
       {{"top.txt", 0}, {"Photo.JPG", 2}, {"notes", 2}, {"keep.doc", 2}, {"a.tmp", 2}}, {}},
      {"no files still walks the subfolders",
       [](auto& c) { c.includeType.SetValue(noFiles); },
       {{"top.txt", 1}, {"Photo.JPG", 1}, {"notes", 1}, {"keep.doc", 1}, {"a.tmp", 1}, {"sub/x.txt", 1},
        {"sub/deep/y.txt", 1}, {"skip/z.txt", 1}, {"Cache/c.txt", 1}, {"sub2/skip/w.txt", 1}},
       {{"sub", 0}}},
      {"without subfolders only the top level",
       [](auto& c) { c.includeSubdirs.SetValue(false); },
       {{"top.txt", 0}, {"Photo.JPG", 0}, {"notes", 0}, {"keep.doc", 0}, {"a.tmp", 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackupDirectoryConfig config;
    config.directoryName.SetValue(CStr(root.c_str()));
    c.set(config);
    const RecordingFinder found = Walk(config);
    EXPECT_EQ(c.files, found.files);
    for (const auto& [folder, reason] : c.folders) {
      ASSERT_TRUE(found.folders.count(folder)) << folder;
      EXPECT_EQ(reason, found.folders.at(folder)) << folder;
    }
  }
}

TEST_F(SearchTree, ReportedExclusionsBypassTheData) {
  config_.excludeFiles.SetValues(Strings({"a.tmp"}));
  config_.excludeDirectories.SetValues(Strings({"skip"}));
  ReportingSearch search(config_);
  search.LoadFileTypes();
  RecordingFinder finder(Root());
  EXPECT_TRUE(search.RunSearch(&finder, true, nullptr, false));
  EXPECT_EQ((std::map<std::string, int>{{Path("a.tmp"), 3}, {Path("skip"), 3}, {Path("sub2/skip"), 3}}),
            search.excluded);
  EXPECT_FALSE(finder.files.count("a.tmp"));
  EXPECT_FALSE(finder.folders.count("skip"));
}

TEST_F(SearchTree, StartPathInsideAnExcludedFolderIsRefused) {
  config_.excludeDirectories.SetValues(Strings({"deep"}));
  BackupDirectorySearch search(config_);
  // The folder itself, and anything below it.
  EXPECT_TRUE(search.IsPathExcluded(Path("sub/deep").c_str()));
  EXPECT_TRUE(search.IsPathExcluded(Path("sub/deep/more/x").c_str()));
  EXPECT_FALSE(search.IsPathExcluded(Path("sub").c_str()));
  RecordingFinder finder(Root());
  EXPECT_FALSE(search.RunSearch(&finder, false, Path("sub/deep").c_str(), false));
  EXPECT_TRUE(finder.files.empty());
  // A start below the folder walks only there.
  EXPECT_TRUE(search.RunSearch(&finder, false, Path("sub").c_str(), false));
  EXPECT_EQ((std::map<std::string, int>{{"sub/x.txt", 0}}), finder.files);
}

TEST_F(SearchTree, DirectChildOfTheFolderIsNotTestedByIsPathExcluded) {
  // The path and its ancestors below the configured folder's children are
  // tested; the child itself is the walk's to judge.
  config_.excludeDirectories.SetValues(Strings({"sub"}));
  BackupDirectorySearch search(config_);
  EXPECT_FALSE(search.IsPathExcluded(Path("sub").c_str()));
  EXPECT_FALSE(search.IsPathExcluded(Path("sub/deep").c_str()));
  EXPECT_TRUE(search.IsPathExcluded(Path("sub2/sub").c_str()));
  EXPECT_TRUE(search.IsPathExcluded(Path("sub2/sub/deeper").c_str()));
}

TEST_F(SearchTree, AbortStopsTheWalk) {
  RecordingFinder finder(Root());
  finder.stopAfter = 2;
  BackupDirectorySearch search(config_);
  EXPECT_FALSE(search.RunSearch(&finder, false, nullptr, false));
  EXPECT_EQ(2u, finder.files.size());
}

TEST(BackupDirectorySearchStatic, WildcardListRules) {
  struct Case {
    const char* folder;
    const char* name;
    std::vector<const char*> patterns;
    bool ignoreCase;
    bool expected;
  };
  const Case cases[] = {
      {"/a/b", "f.txt", {}, false, false},
      {"/a/b", "f.txt", {"*.doc", "f.*"}, false, true},
      {"/a/b", "F.TXT", {"f.*"}, false, false},
      {"/a/b", "F.TXT", {"f.*"}, true, true},
      {"/a/b", "f.txt", {"/a/*"}, false, false},    // "*" stops at "/"
      {"/a/b", "f.txt", {"/a/*/f.txt"}, false, true},
      {"/a/b", "f.txt", {"\\a\\b\\f.txt"}, false, true},
      {"/a/b", "f?txt", {"f\\txt"}, false, false},  // a backslash in a pattern is the separator
      {"/a/b", "back\\slash", {"back?slash"}, false, true},  // in a name it is a character
  };
  for (const Case& c : cases) {
    ZorvikStringArray patterns;
    for (const char* p : c.patterns) patterns.Add(p);
    EXPECT_EQ(c.expected, BackupDirectorySearch::MatchWildcardList(c.folder, c.name, patterns, c.ignoreCase, '/'))
        << c.folder << " " << c.name;
  }
  EXPECT_STREQ("GROUP-12", BackupDirectorySearch::FormatFileTypeGroupEntry(12).c_str());
}

TEST(BackupDirectorySearchStatic, SyncTypeGroupsComeFromTheFolderList) {
  BackupDirectoryConfig config;
  config.includeType.SetValue(allExceptFileTypes);
  config.excludeDirectories.SetValues(Strings({"GROUP-5", "XXXXX-2"}));  // no prefix test for sync users
  BackupDirectorySearch search(config);
  search.LoadSyncFileTypes();
  EXPECT_NE(nullptr, search.GetFileTypes().Find(".jpg"));
  EXPECT_NE(nullptr, search.GetFileTypes().Find(".mp3"));
  EXPECT_EQ(nullptr, search.GetFileTypes().Find(".txt"));
}

}  // namespace
