#include "core/ZFileFinder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "support/ZorvikTempFolder.h"
#include "support/CStrText.h"

namespace {


size_t OpenDescriptorCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// The fixture tree:
//   top.txt (5 bytes)  .hidden  readonly.txt (no write bits)
//   sub/inner.txt  sub/deeper/leaf.txt  empty/
//   linkdir -> sub   linkfile -> top.txt   dangling -> missing
class ZFileFinderTree : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.WriteFile("top.txt", "12345");
    folder_.WriteFile(".hidden", "");
    const CStr readOnly = folder_.WriteFile("readonly.txt", "r");
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    ASSERT_EQ(mkdir(folder_.Join("sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder_.Join("sub/deeper").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder_.Join("empty").c_str(), 0755), 0);
    folder_.WriteFile("sub/inner.txt", "inner");
    folder_.WriteFile("sub/deeper/leaf.txt", "leaf");
    ASSERT_EQ(symlink("sub", folder_.Join("linkdir").c_str()), 0);
    ASSERT_EQ(symlink("top.txt", folder_.Join("linkfile").c_str()), 0);
    ASSERT_EQ(symlink("missing", folder_.Join("dangling").c_str()), 0);
  }

  std::set<std::string> List(const char* folder, const char* pattern, bool dirs, bool reparse) {
    std::set<std::string> names;
    for (const ZFoundFile* f = finder_.FindFirst(folder, pattern, dirs, reparse); f != nullptr; f = finder_.FindNext()) {
      EXPECT_TRUE(names.insert(f->fileName).second) << "reported twice: " << f->fileName;
    }
    return names;
  }

  ZorvikTempFolder folder_;
  ZFileFinder finder_;
};

TEST_F(ZFileFinderTree, FindFirstFiltersByKindAndPattern) {
  const struct {
    const char* pattern;
    bool dirs;
    bool reparse;
    std::set<std::string> names;
  } cases[] = {
      {"*", true, true,
       {"top.txt", ".hidden", "readonly.txt", "sub", "empty", "linkdir", "linkfile", "dangling"}},
      {"*", true, false, {"top.txt", ".hidden", "readonly.txt", "sub", "empty"}},
      {"*", false, true, {"top.txt", ".hidden", "readonly.txt", "linkfile", "dangling"}},
      {"*", false, false, {"top.txt", ".hidden", "readonly.txt"}},
      {"*.txt", true, true, {"top.txt", "readonly.txt"}},
      {"t?p.txt", false, false, {"top.txt"}},
      {"link*", true, true, {"linkdir", "linkfile"}},
      {"TOP.TXT", true, true, {}},  // names match case-sensitively
      {"nothing*", true, true, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(List(folder_.Path().c_str(), c.pattern, c.dirs, c.reparse), c.names)
        << c.pattern << " dirs " << c.dirs << " reparse " << c.reparse;
  }
}

TEST_F(ZFileFinderTree, EntriesCarryTheFieldsOfADirectorySearch) {
  ASSERT_TRUE(SetFileTimesUTF8(folder_.Join("top.txt").c_str(), 1234567890));
  struct Expected {
    uint64_t attributes;
    int64_t size;
  };
  const std::pair<std::string, Expected> cases[] = {
      {"top.txt", {kFileAttributeNormal, 5}},
      {".hidden", {kFileAttributeHidden, 0}},
      {"readonly.txt", {kFileAttributeReadOnly, 1}},
      {"sub", {kFileAttributeDirectory, 0}},
      {"linkdir", {kFileAttributeDirectory | kFileAttributeReparsePoint, 0}},
      {"linkfile", {kFileAttributeReparsePoint, 0}},
      {"dangling", {kFileAttributeReparsePoint, 0}},
  };
  for (const auto& [name, expected] : cases) {
    const ZFoundFile* f = finder_.FindFirst(folder_.Path().c_str(), name.c_str(), true, true);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_STREQ(f->fileName, name.c_str());
    EXPECT_EQ(f->fileAttributes, expected.attributes) << name;
    EXPECT_EQ(f->fileSize, expected.size) << name;
    EXPECT_GT(f->createTime, 0) << name;
    EXPECT_GT(f->lastAccessTime, 0) << name;
    EXPECT_EQ(f->deviceID, 0);
    EXPECT_EQ(f->deviceFileID, 0);
    EXPECT_EQ(f->uid, 0xFFFFFFFFu);
    EXPECT_EQ(f->gid, 0xFFFFFFFFu);
    EXPECT_EQ(f->nLinks, 0);
    EXPECT_EQ(finder_.FindNext(), nullptr);
  }
  EXPECT_EQ(finder_.FindFirst(folder_.Path().c_str(), "top.txt", false, false)->modifiedTime, 1234567890);
}

TEST_F(ZFileFinderTree, FoldersGivenWithTrailingSeparatorOrRelativeAreSearched) {
  const std::set<std::string> all = List(folder_.Path().c_str(), "*", true, true);
  EXPECT_EQ(List((Str(folder_.Path()) + "/").c_str(), "*", true, true), all);

  const int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(chdir(folder_.Path().c_str()), 0);
  const std::set<std::string> relative = List("sub", "*", true, true);
  const std::set<std::string> dotted = List("./sub/../sub/deeper", "*", true, true);
  ASSERT_EQ(fchdir(saved), 0);
  close(saved);
  EXPECT_EQ(relative, (std::set<std::string>{"inner.txt", "deeper"}));
  EXPECT_EQ(dotted, (std::set<std::string>{"leaf.txt"}));
}

TEST_F(ZFileFinderTree, FoldersThatGiveNothing) {
  EXPECT_EQ(finder_.FindFirst(folder_.Join("empty").c_str(), "*", true, true), nullptr);
  EXPECT_EQ(finder_.FindFirst(folder_.Join("missing").c_str(), "*", true, true), nullptr);
  EXPECT_EQ(finder_.FindFirst(folder_.Join("top.txt").c_str(), "*", true, true), nullptr);
  EXPECT_EQ(finder_.FindFirst(folder_.Path().c_str(), nullptr, true, true), nullptr);
  EXPECT_EQ(finder_.FindFirst((Str(folder_.Path()) + "/" + std::string(PATH_MAX, 'x')).c_str(), "*", true, true),
            nullptr);
  // Only subfolders, and folders not wanted.
  ASSERT_EQ(mkdir(folder_.Join("empty/a").c_str(), 0755), 0);
  EXPECT_EQ(finder_.FindFirst(folder_.Join("empty").c_str(), "*", false, true), nullptr);
  EXPECT_STREQ(finder_.FindFirst(folder_.Join("empty").c_str(), "*", true, true)->fileName, "a");
}

TEST_F(ZFileFinderTree, FolderThatCannotBeMadeAbsoluteIsRefused) {
  const char* refused[] = {nullptr, ""};
  for (const char* folder : refused) {
    EXPECT_THROW(finder_.FindFirst(folder, "*", true, true), ZVException);
  }
  // A relative folder while the working folder no longer exists.
  const int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(chdir(folder_.Join("empty").c_str()), 0);
  ASSERT_EQ(rmdir(folder_.Join("empty").c_str()), 0);
  bool thrown = false;
  try {
    finder_.FindFirst("sub", "*", true, true);
  } catch (const ZVException& e) {
    thrown = true;
    EXPECT_EQ(e.GetCode(), ZVCode::xAssertFailed);
    EXPECT_EQ(Str(e.GetErrorDetails()), "IsAbsolutePath(searchPath)");
    EXPECT_EQ(Str(e.GetOrigin().function), "ZFileFinder::FindFirst");
  }
  ASSERT_EQ(fchdir(saved), 0);
  close(saved);
  EXPECT_TRUE(thrown);
}

TEST_F(ZFileFinderTree, SearchesCloseAtTheEndOnFindCloseAndWhenTheFinderGoes) {
  const size_t before = OpenDescriptorCount();
  {
    ZFileFinder abandoned;
    ASSERT_NE(abandoned.FindFirst(folder_.Path().c_str(), "*", true, true), nullptr);
    EXPECT_EQ(OpenDescriptorCount(), before + 1);
  }
  EXPECT_EQ(OpenDescriptorCount(), before);

  ASSERT_NE(finder_.FindFirst(folder_.Path().c_str(), "*", true, true), nullptr);
  finder_.FindClose();
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(finder_.FindNext(), nullptr);

  // Starting over in the middle of a search lists everything again.
  ASSERT_NE(finder_.FindFirst(folder_.Path().c_str(), "*", true, true), nullptr);
  ASSERT_NE(finder_.FindNext(), nullptr);
  EXPECT_EQ(List(folder_.Path().c_str(), "*", true, true).size(), 8u);  // ran to its end
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_EQ(finder_.FindNext(), nullptr);
}

// --- Traverse -------------------------------------------------------------------------

// One callback call: 'F' OnFile, 'D' OnDirectory, 'E' ShouldEnterDirectory;
// the folder relative to the walk's top ("" for the top itself).
struct Call {
  char kind;
  std::string folder;
  std::string name;

  std::string Path() const { return folder.empty() ? name : folder + "/" + name; }
  std::string Text() const { return std::string(1, kind) + " " + Path(); }
};

// Records every call; sets the abort flag in the call abortKind for the entry
// abortName, and throws in OnFile for throwAt.
class RecordingCallbacks : public ZFileFinderCallbacks {
 public:
  explicit RecordingCallbacks(std::string top) : top_(std::move(top)) {}

  bool OnFile(const char* folder, const ZFoundFile& entry, bool& abort) override {
    Record('F', folder, entry, abort);
    if (entry.fileName == throwAt) throw std::runtime_error("callback failed");
    return true;
  }
  bool OnDirectory(const char* folder, const ZFoundFile& entry, bool& abort) override {
    Record('D', folder, entry, abort);
    return true;
  }
  bool ShouldEnterDirectory(const char* folder, const ZFoundFile& entry, bool& abort) override {
    Record('E', folder, entry, abort);
    return entry.fileName != refuse;
  }

  std::vector<Call> calls;
  char abortKind = 0;
  std::string abortName;
  std::string throwAt;
  std::string refuse;

 private:
  void Record(char kind, const char* folder, const ZFoundFile& entry, bool& abort) {
    std::string relative = folder;
    EXPECT_EQ(relative.compare(0, top_.size(), top_), 0) << relative;
    relative.erase(0, std::min(relative.size(), top_.size() + 1));
    calls.push_back({kind, relative, entry.fileName});
    if (kind == abortKind && entry.fileName == abortName) abort = true;
  }

  std::string top_;
};

std::set<std::string> Texts(const std::vector<Call>& calls) {
  std::set<std::string> texts;
  for (const Call& c : calls) EXPECT_TRUE(texts.insert(c.Text()).second) << "called twice: " << c.Text();
  return texts;
}

// Whether folder lies inside path (both relative to the top, "" the top).
bool IsBelow(const std::string& folder, const std::string& path) {
  if (path.empty()) return !folder.empty();
  return folder.size() > path.size() && folder.compare(0, path.size(), path) == 0 && folder[path.size()] == '/';
}
bool IsAtOrBelow(const std::string& folder, const std::string& path) { return folder == path || IsBelow(folder, path); }

// Checks the order of a walk. Two passes: every report from a folder comes
// before any call inside one of its subfolders and before any
// ShouldEnterDirectory of its own. One pass: a subfolder is asked about right
// after it was reported, and what lies inside it follows at once, in one
// block.
void ExpectWalkOrder(const std::vector<Call>& calls, bool twoPass) {
  for (size_t i = 0; i < calls.size(); ++i) {
    const Call& c = calls[i];
    if (twoPass) {
      if (c.kind == 'E') continue;
      for (size_t j = 0; j < i; ++j) {
        EXPECT_FALSE(IsBelow(calls[j].folder, c.folder) || (calls[j].kind == 'E' && calls[j].folder == c.folder))
            << calls[j].Text() << " came before " << c.Text();
      }
      continue;
    }
    if (c.kind != 'E') continue;
    ASSERT_GT(i, 0u);
    EXPECT_EQ(calls[i - 1].Text(), "D " + c.Path());
    size_t k = i + 1;
    while (k < calls.size() && IsAtOrBelow(calls[k].folder, c.Path())) ++k;
    for (; k < calls.size(); ++k) {
      EXPECT_FALSE(IsAtOrBelow(calls[k].folder, c.Path())) << calls[k].Text() << " after leaving " << c.Path();
    }
  }
}

TEST_F(ZFileFinderTree, TraverseReportsEveryEntryInTheOrderOfItsPasses) {
  const std::set<std::string> topFiles = {"F top.txt", "F .hidden", "F readonly.txt"};
  const std::set<std::string> links = {"D linkdir", "F linkfile", "F dangling"};
  const std::set<std::string> below = {"D sub", "E sub", "F sub/inner.txt", "D sub/deeper", "E sub/deeper",
                                       "F sub/deeper/leaf.txt", "D empty", "E empty"};
  auto join = [](std::initializer_list<std::set<std::string>> parts) {
    std::set<std::string> all;
    for (const auto& p : parts) all.insert(p.begin(), p.end());
    return all;
  };
  const struct {
    bool twoPass;
    bool dirs;
    bool reparse;
    std::set<std::string> calls;
  } cases[] = {
      {false, true, true, join({topFiles, links, below})},
      {true, true, true, join({topFiles, links, below})},
      {false, true, false, join({topFiles, below})},
      {true, true, false, join({topFiles, below})},
      // Without folders at the top, nothing below it is walked.
      {false, false, true, join({topFiles, {"F linkfile", "F dangling"}})},
      {true, false, false, topFiles},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "twoPass " << c.twoPass << " dirs " << c.dirs << " reparse " << c.reparse);
    RecordingCallbacks callbacks(Str(folder_.Path()));
    EXPECT_TRUE(ZFileFinder::Traverse(finder_, callbacks, folder_.Path().c_str(), c.dirs, c.reparse, c.twoPass, 0));
    EXPECT_EQ(Texts(callbacks.calls), c.calls);
    ExpectWalkOrder(callbacks.calls, c.twoPass);
  }
}

TEST_F(ZFileFinderTree, SymlinkedFolderIsReportedButNeverEntered) {
  ZorvikTempFolder other;
  other.WriteFile("outside.txt", "x");
  ASSERT_EQ(symlink(other.Path().c_str(), folder_.Join("empty/outside").c_str()), 0);
  for (bool twoPass : {false, true}) {
    RecordingCallbacks callbacks(Str(folder_.Join("empty")));
    EXPECT_TRUE(ZFileFinder::Traverse(finder_, callbacks, folder_.Join("empty").c_str(), true, true, twoPass, 0));
    EXPECT_EQ(Texts(callbacks.calls), (std::set<std::string>{"D outside"}));
  }
}

TEST_F(ZFileFinderTree, ChildPathsGetOneSeparator) {
  const std::string top = Str(folder_.Path()) + "/";
  struct FolderRecorder : RecordingCallbacks {
    using RecordingCallbacks::RecordingCallbacks;
    bool OnFile(const char* folder, const ZFoundFile& entry, bool& abort) override {
      seen.insert(folder);
      return RecordingCallbacks::OnFile(folder, entry, abort);
    }
    std::set<std::string> seen;
  } recorder(Str(folder_.Path()));
  EXPECT_TRUE(ZFileFinder::Traverse(finder_, recorder, top.c_str(), true, false, false, 0));
  EXPECT_EQ(recorder.seen, (std::set<std::string>{top, top + "sub", top + "sub/deeper"}));
}

TEST_F(ZFileFinderTree, AbortStopsTheWalkAtOnceThroughEveryLevel) {
  const struct {
    bool twoPass;
    char kind;
    const char* name;
    const char* notEntered;  // a folder nothing inside of which may be reported, or null
  } cases[] = {
      {false, 'D', "sub", "sub"},       {true, 'D', "sub", "sub"},
      {false, 'D', "deeper", "sub/deeper"}, {true, 'D', "deeper", "sub/deeper"},
      {false, 'E', "deeper", "sub/deeper"}, {true, 'E', "sub", "sub"},
      {false, 'F', "leaf.txt", nullptr}, {true, 'F', "leaf.txt", nullptr},
      {false, 'F', "top.txt", nullptr},  {true, 'F', "inner.txt", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "twoPass " << c.twoPass << " " << c.kind << " " << c.name);
    RecordingCallbacks callbacks(Str(folder_.Path()));
    callbacks.abortKind = c.kind;
    callbacks.abortName = c.name;
    EXPECT_FALSE(ZFileFinder::Traverse(finder_, callbacks, folder_.Path().c_str(), true, true, c.twoPass, 0));
    ASSERT_FALSE(callbacks.calls.empty());
    EXPECT_EQ(callbacks.calls.back().kind, c.kind);
    EXPECT_EQ(callbacks.calls.back().name, c.name);
    if (c.notEntered == nullptr) continue;
    for (const Call& call : callbacks.calls) {
      EXPECT_FALSE(IsAtOrBelow(call.folder, c.notEntered)) << call.Text();
    }
  }
}

TEST_F(ZFileFinderTree, RefusedFoldersAreNotEntered) {
  RecordingCallbacks callbacks(Str(folder_.Path()));
  callbacks.refuse = "sub";
  EXPECT_TRUE(ZFileFinder::Traverse(finder_, callbacks, folder_.Path().c_str(), true, false, false, 0));
  const std::set<std::string> texts = Texts(callbacks.calls);
  EXPECT_TRUE(texts.count("E sub"));
  EXPECT_FALSE(texts.count("F sub/inner.txt"));
  EXPECT_TRUE(texts.count("E empty"));
}

TEST_F(ZFileFinderTree, CallbackExceptionPassesThroughWithEverySearchClosed) {
  const size_t before = OpenDescriptorCount();
  RecordingCallbacks callbacks(Str(folder_.Path()));
  callbacks.throwAt = "leaf.txt";
  EXPECT_THROW(ZFileFinder::Traverse(finder_, callbacks, folder_.Path().c_str(), true, true, false, 0),
               std::runtime_error);
  finder_.FindClose();  // the top finder is the caller's
  EXPECT_EQ(OpenDescriptorCount(), before);
}

// A chain of nested folders, each holding one file "f"; returns the paths of
// the folders relative to the top, outermost first.
std::vector<std::string> MakeChain(const ZorvikTempFolder& folder, int levels, const std::string& name) {
  std::vector<std::string> paths;
  int fd = open(folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string relative;
  for (int i = 0; i < levels && fd >= 0; ++i) {
    const std::string level = name.empty() ? "d" + std::to_string(i) : name;
    relative += (relative.empty() ? "" : "/") + level;
    paths.push_back(relative);
    EXPECT_EQ(mkdirat(fd, level.c_str(), 0755), 0);
    const int child = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = child;
    const int file = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(file, 0);
    close(file);
  }
  if (fd >= 0) close(fd);
  return paths;
}

TEST(ZFileFinderTraverse, TreeFortyLevelsDeepIsWalkedCompletely) {
  ZorvikTempFolder folder;
  const std::vector<std::string> chain = MakeChain(folder, 40, "");
  std::set<std::string> expected;
  for (const std::string& path : chain) {
    expected.insert("D " + path);
    expected.insert("E " + path);
    expected.insert("F " + path + "/f");
  }
  for (bool twoPass : {false, true}) {
    const size_t before = OpenDescriptorCount();
    ZFileFinder finder;
    RecordingCallbacks callbacks(Str(folder.Path()));
    EXPECT_TRUE(ZFileFinder::Traverse(finder, callbacks, folder.Path().c_str(), true, false, twoPass, 0));
    EXPECT_EQ(Texts(callbacks.calls), expected);
    EXPECT_EQ(OpenDescriptorCount(), before);
  }
}

TEST(ZFileFinderTraverse, FolderWhosePathIsTooLongIsReportedButNotEntered) {
  ZorvikTempFolder folder;
  const std::string name(200, 'n');
  // Just enough levels for the deepest folder's path to reach PATH_MAX.
  const size_t step = name.size() + 1;
  const int levels = static_cast<int>((PATH_MAX - folder.Path().Length() + step - 1) / step);
  const std::vector<std::string> chain = MakeChain(folder, levels, name);
  ASSERT_EQ(chain.size(), static_cast<size_t>(levels));
  ASSERT_GE(folder.Path().Length() + 1 + chain.back().size(), static_cast<size_t>(PATH_MAX));

  ZFileFinder finder;
  RecordingCallbacks callbacks(Str(folder.Path()));
  EXPECT_TRUE(ZFileFinder::Traverse(finder, callbacks, folder.Path().c_str(), true, false, false, 0));
  const std::set<std::string> texts = Texts(callbacks.calls);
  EXPECT_TRUE(texts.count("D " + chain.back()));
  EXPECT_FALSE(texts.count("F " + chain.back() + "/f"));
  EXPECT_TRUE(texts.count("F " + chain[chain.size() - 2] + "/f"));
  EXPECT_TRUE(DeleteDirectoryTree(folder.Join(name.c_str())));
}

}  // namespace
