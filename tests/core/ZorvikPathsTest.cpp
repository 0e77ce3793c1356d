#include "core/ZorvikPaths.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "support/ZorvikTempFolder.h"
#include "support/CStrText.h"
#include "support/ThreadWaits.h"

namespace {


TEST(ZorvikPathsWildcard, MatchTable) {
  const struct {
    const char* pattern;
    const char* text;
    bool ignoreCase;
    bool stopAtSeparator;
    char separator;
    bool match;
  } cases[] = {
      {"*.txt", "a.TXT", true, false, '/', true},
      {"*.txt", "a.TXT", false, false, '/', false},
      {"a?c", "a\\c", false, true, '\\', false},
      {"a?c", "a\\c", false, false, '\\', true},
      {"*", "", false, false, '/', true},
      {"a*", "a", false, false, '/', true},
      {"", "", false, false, '/', true},
      {"", "a", false, false, '/', false},
      {"a", "", false, false, '/', false},
      {"abc", "abc", false, false, '/', true},
      {"abc", "abd", false, false, '/', false},
      {"ab", "abc", false, false, '/', false},
      {"?", "", false, false, '/', false},
      {"a*c", "abbbc", false, false, '/', true},
      {"a*c", "abbbd", false, false, '/', false},
      {"*c*", "abcde", false, false, '/', true},
      {"*.*", "noext", false, false, '/', false},
      {"*b*d", "abcabd", false, false, '/', true},  // backtracking past the first "b"
      {"*/x", "dir/x", false, true, '/', true},     // the separator itself may follow "*"
      {"*x", "dir/x", false, true, '/', false},     // "*" does not cross a separator
      {"*x", "dir/x", false, false, '/', true},
      {"dir/*", "dir/x", false, true, '/', true},    // a trailing "*" takes the rest of the name
      {"dir/*", "dir/x/y", false, true, '/', false}, // but not the names below
      {"dir/*", "dir/x/y", false, false, '/', true},
      {"a?", "a/", false, true, '/', false},
      {"*?", "ab", false, false, '/', false},       // the character after "*" is literal
      {"*?", "a?", false, false, '/', true},
      {"**", "a*", false, false, '/', true},
      {"**", "ab", false, false, '/', false},
      {"A*B", "axxb", true, false, '/', true},
      {"*.TXT", "file.txt", true, false, '/', true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.text, c.ignoreCase, c.stopAtSeparator, c.separator), c.match)
        << "'" << c.pattern << "' ~ '" << c.text << "' ignoreCase " << c.ignoreCase << " stop " << c.stopAtSeparator;
  }
}

TEST(ZorvikPaths, JoinPathAddsOneSeparator) {
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"", "b", "/b"}, {"/a", nullptr, "/a/"}, {"/", "x", "/x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(JoinPath(CStr(c.folder), c.name, true)), c.joined);
    EXPECT_EQ(Str(JoinPath(CStr(c.folder), c.name, false)), c.joined);
    EXPECT_EQ(Str(JoinPathLikeFolder(CStr(c.folder), c.name)), c.joined);
  }
  EXPECT_EQ(Str(ConvertToBackslashes(CStr("/a/b"))), "/a/b");
}

TEST(ZorvikPaths, AbsolutePathForShowingHasOneSeparatorOfTheFoldersSystem) {
  const struct {
    const char* folder;
    const char* name;
    const char* joined;
  } cases[] = {
      {"/home/ann", "a.txt", "/home/ann/a.txt"}, {"/home/ann/", "a.txt", "/home/ann/a.txt"},
      {"/home/ann/", "/a.txt", "/home/ann/a.txt"}, {"", "a.txt", "a.txt"},
      {"C:\\Data", "a.txt", "C:\\Data\\a.txt"}, {"C:\\", "a.txt", "C:\\a.txt"},
      {"C:", "a.txt", "C:\\a.txt"}, {"share\\x", "a", "share\\x\\a"},
      // A second character '/' keeps the slash form even with a backslash.
      {"//srv\\odd", "a", "//srv\\odd/a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(MakeAbsolutePath(CStr(c.folder), CStr(c.name))), c.joined) << c.folder << " + " << c.name;
  }
}

TEST(ZorvikPaths, ConvertPathSeparators) {
  const struct {
    const char* path;
    int trailing;
    bool remote;
    const char* converted;
  } cases[] = {
      {"//srv//share//x", kTrailingEnsure, false, "//srv/share/x/"},
      {"a///b", kTrailingLeave, false, "a/b"},
      {"/", kTrailingRemove, false, ""},
      {"/a//", kTrailingRemove, false, "/a"},
      {"", kTrailingEnsure, false, "/"},
      {"//", kTrailingLeave, false, "//"},
      {"a//b", kTrailingLeave, true, "/a/b"},
      {"//a", kTrailingEnsure, true, "/a/"},
      {"", kTrailingLeave, true, "/"},
      {"", kTrailingRemove, true, ""},
      {"dir\\name", kTrailingLeave, true, "/dir\\name"},
  };
  for (const auto& c : cases) {
    CStr path(c.path);
    ConvertPathSeparators(path, c.trailing, c.remote);
    EXPECT_EQ(Str(path), c.converted) << c.path << " trailing " << c.trailing << " remote " << c.remote;
  }
}

TEST(ZorvikPaths, ParentsOfLocalAndForeignPaths) {
  const struct {
    const char* path;
    char separator;
    const char* parent;
    const char* stripped;
  } cases[] = {
      {"\\foo", '\\', "", ""},
      {"C:\\a\\b", '\\', "C:\\a", "C:\\a"},
      {"C:\\a", '\\', "C:", "C:\\"},
      {"C:\\", '\\', "C:", ""},
      {"C:", '\\', "", ""},
      {"\\\\x", '\\', "", ""},
      {"/a/b", '/', "/a", "/a"},
      {"/a", '/', "", "/"},
      {"/", '/', "", ""},
      {"//a", '/', "", "/"},
      {"a/b/", '/', "a/b", "a/b"},
      {"nodir", '/', "", ""},
      {"", '/', "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(GetParentDirectory(CStr(c.path), false, c.separator)), c.parent) << c.path;
    EXPECT_EQ(Str(StripLastPathComponent(CStr(c.path), c.separator)), c.stripped) << c.path;
  }
  try {
    GetParentDirectory(CStr("nodir"), true, '/');
    FAIL();
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), 14);
    EXPECT_EQ(Str(e.GetErrorDetails()), "Path separator not found in \"nodir\"");
    EXPECT_EQ(Str(e.GetOrigin().function), "GetParentDirectory");
  }
}

TEST(ZorvikPaths, RemoveInvalidFilenameCharsAndIsPathUnder) {
  const struct {
    const char* path;
    const char* cleaned;
  } cases[] = {
      {"C:\\a:b?", "C:\\ab"}, {"/x:y", "/x:y"}, {"a\"*<>?|b", "ab"}, {":a:", "a"}, {"/q?\"", "/q"}, {"", ""},
  };
  for (const auto& c : cases) {
    CStr path(c.path);
    RemoveInvalidFilenameChars(path);
    EXPECT_EQ(Str(path), c.cleaned) << c.path;
  }
  EXPECT_TRUE(IsPathUnder(CStr("/a/b"), CStr("/a/b"), '/'));
  EXPECT_TRUE(IsPathUnder(CStr("/a/b"), CStr("/a/b/c"), '/'));
  EXPECT_FALSE(IsPathUnder(CStr("/a/b"), CStr("/a/bc"), '/'));
  EXPECT_FALSE(IsPathUnder(CStr("/a/b"), CStr("/A/b/c"), '/'));
  EXPECT_FALSE(IsPathUnder(CStr("/a/b"), CStr("/a"), '/'));
  // The root holds everything below it.
  EXPECT_TRUE(IsPathUnder(CStr("/"), CStr("/"), '/'));
  EXPECT_TRUE(IsPathUnder(CStr("/"), CStr("/a/b"), '/'));
  EXPECT_FALSE(IsPathUnder(CStr("/"), CStr("a"), '/'));
}

TEST(ZorvikPaths, CheckedJoinRefusesNamesThatLeaveTheFolder) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"file.txt", true},    {"a/b/c", true},       {"./a", true},        {"a/./b", true},
      {"a..b", true},        {"...", true},         {"a\\..\\b", true},  // a backslash names a file here
      {"", false},           {".", false},          {"./", false},        {"..", false},
      {"../x", false},       {"a/../../x", false},  {"a/..", false},      {"/etc/passwd", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    const CStr name(c.name);
    EXPECT_EQ(IsSafeRelativePath(name), c.safe) << c.name;
    if (c.safe) {
      EXPECT_EQ(Str(JoinPathChecked(CStr("/data"), name)), "/data/" + c.name);
    } else {
      try {
        JoinPathChecked(CStr("/data"), name);
        FAIL() << c.name;
      } catch (const ZVException& e) {
        EXPECT_EQ(e.GetCode(), 86);
      }
    }
  }
}

// --- file system ---------------------------------------------------------------------------------

TEST(ZorvikPathsFiles, ReadHeaderAndOpenFileSize) {
  ZorvikTempFolder folder;
  unsigned char header[4];
  EXPECT_EQ(ReadHeader(folder.WriteFile("gz", std::string("\x1f\x8b\x08\x00rest", 8)).c_str(), header), 4);
  EXPECT_EQ(header[0], 0x1f);
  EXPECT_EQ(header[1], 0x8b);
  EXPECT_EQ(ReadHeader(folder.WriteFile("short", "PK").c_str(), header), 2);
  EXPECT_EQ(header[0], 'P');
  EXPECT_EQ(header[2], 0);
  EXPECT_EQ(ReadHeader(folder.Join("missing").c_str(), header), 0);
  EXPECT_EQ(header[0], 0);
  EXPECT_THROW(ReadHeader(nullptr, header), ZVException);

  FILE* f = std::fopen(folder.WriteFile("sized", "0123456789").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::fseek(f, 4, SEEK_SET);
  EXPECT_EQ(GetOpenFileSize(f), 10);
  EXPECT_EQ(std::ftell(f), 0);
  std::fclose(f);
}

TEST(ZorvikPathsFiles, DeleteDirectoryTreeNeverFollowsLinks) {
  ZorvikTempFolder folder;
  const CStr outside = folder.WriteFile("outside.txt", "keep");
  ASSERT_TRUE(CreateDirectoryPathForDir(folder.Join("outer-target")));
  folder.WriteFile("outer-target/keep.txt", "keep");

  ASSERT_TRUE(CreateDirectoryPathForDir(folder.Join("tree/a/b")));
  folder.WriteFile("tree/a/b/f1", "x");
  folder.WriteFile("tree/a/.hidden", "x");
  folder.WriteFile("tree/top", "x");
  EXPECT_TRUE(DeleteDirectoryTree(folder.Join("tree/")));
  EXPECT_FALSE(PathExists(folder.Join("tree")));

  // A link inside stays, so its folder and the tree's root stay too; the
  // rest goes, and nothing behind the links is touched.
  ASSERT_TRUE(CreateDirectoryPathForDir(folder.Join("tree/with-links")));
  ASSERT_TRUE(CreateDirectoryPathForDir(folder.Join("tree/plain")));
  folder.WriteFile("tree/plain/f", "x");
  ASSERT_EQ(symlink(folder.Join("outer-target").c_str(), folder.Join("tree/with-links/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), folder.Join("tree/with-links/filelink").c_str()), 0);
  EXPECT_FALSE(DeleteDirectoryTree(folder.Join("tree")));
  EXPECT_FALSE(PathExists(folder.Join("tree/plain")));
  EXPECT_TRUE(PathExists(folder.Join("tree/with-links/dirlink")));
  EXPECT_EQ(ReadWholeFile(folder.Join("outer-target/keep.txt")), "keep");
  EXPECT_EQ(ReadWholeFile(outside), "keep");

  // A link given as the folder is not followed.
  const CStr link = folder.Join("link-to-target");
  ASSERT_EQ(symlink(folder.Join("outer-target").c_str(), link.c_str()), 0);
  EXPECT_FALSE(DeleteDirectoryTree(link));
  EXPECT_FALSE(DeleteDirectoryTree(link + "/"));
  EXPECT_EQ(ReadWholeFile(folder.Join("outer-target/keep.txt")), "keep");

  EXPECT_FALSE(DeleteDirectoryTree(CStr()));
  EXPECT_FALSE(DeleteDirectoryTree(folder.Join("missing")));
}

TEST(ZorvikPathsFiles, FindExistingAncestor) {
  ZorvikTempFolder folder;
  CStr path = folder.Join("missing/deeper/");
  EXPECT_TRUE(FindExistingAncestor(path));
  EXPECT_EQ(Str(path), Str(folder.Path()));
  path = CStr("/zorvik-missing-root/deeper/");
  EXPECT_TRUE(FindExistingAncestor(path));
  EXPECT_EQ(Str(path), "/");
  path = CStr("/");
  EXPECT_TRUE(FindExistingAncestor(path));
  EXPECT_EQ(Str(path), "/");
  folder.WriteFile("file", "x");
  path = folder.Join("file");
  EXPECT_TRUE(FindExistingAncestor(path)) << "a file is not a folder: its parent is";
  EXPECT_EQ(Str(path), Str(folder.Path()));
  path = CStr("relative-missing/x");
  EXPECT_FALSE(FindExistingAncestor(path));
  EXPECT_EQ(Str(path), "");
}

TEST(ZorvikPathsFiles, FolderTests) {
  ZorvikTempFolder folder;
  const CStr empty = folder.Join("empty");
  ASSERT_TRUE(CreateDirUTF8(empty.c_str()));
  EXPECT_TRUE(IsDirectoryEmpty(empty));
  EXPECT_FALSE(HasSubdirectory(empty));
  EXPECT_TRUE(IsDirectoryWriteable(empty));
  EXPECT_TRUE(IsDirectoryEmpty(empty)) << "the probe file is removed";
  EXPECT_TRUE(IsDirectoryEmpty(folder.Join("missing")));
  EXPECT_FALSE(IsDirectoryWriteable(folder.Join("missing")));

  const CStr withLink = folder.Join("with-link");
  ASSERT_TRUE(CreateDirUTF8(withLink.c_str()));
  ASSERT_EQ(symlink(empty.c_str(), folder.Join("with-link/link").c_str()), 0);
  EXPECT_FALSE(IsDirectoryEmpty(withLink)) << "a link is an entry";
  EXPECT_FALSE(HasSubdirectory(withLink)) << "but not a folder";
  ASSERT_TRUE(CreateDirUTF8(folder.Join("with-link/real").c_str()));
  EXPECT_TRUE(HasSubdirectory(withLink));
}

// Another user may plant a link or a FIFO in any folder a caller names: the
// write probe must neither write through the link (the old fixed name
// truncated the link's target) nor wait for a reader of the FIFO.
TEST(ZorvikPathsFiles, WriteProbeNeitherFollowsNorWaitsOnWhatIsPlanted) {
  ZorvikTempFolder folder;
  const char* oldProbeName = ".$$$is-writeable-test$$$.tmp";
  folder.WriteFile("secret", "root's data");
  ASSERT_EQ(chmod(folder.Join("secret").c_str(), 0600), 0);
  const CStr linked = folder.Join("linked");
  const CStr piped = folder.Join("piped");
  ASSERT_TRUE(CreateDirUTF8(linked.c_str()));
  ASSERT_TRUE(CreateDirUTF8(piped.c_str()));
  ASSERT_EQ(symlink(folder.Join("secret").c_str(), (std::string(linked.c_str()) + "/" + oldProbeName).c_str()), 0);
  const std::string fifo = std::string(piped.c_str()) + "/" + oldProbeName;
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);

  EXPECT_TRUE(IsDirectoryWriteable(linked));
  EXPECT_EQ(ReadWholeFile(folder.Join("secret")), "root's data");

  std::atomic<bool> done{false};
  std::atomic<bool> answer{false};
  std::thread probe([&] {
    answer.store(IsDirectoryWriteable(piped));
    done.store(true);
  });
  const bool returned = WaitFor([&] { return done.load(); }, std::chrono::seconds(10));
  if (!returned) {
    // Set the stuck probe free so the test can end.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    WaitFor([&] { return done.load(); }, std::chrono::seconds(10));
    if (reader >= 0) close(reader);
  }
  probe.join();
  EXPECT_TRUE(returned) << "the probe waited on the FIFO";
  EXPECT_TRUE(answer.load());
  for (const CStr& sub : {linked, piped}) {
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sub.c_str())) {
      EXPECT_EQ(entry.path().filename().string(), oldProbeName) << "the probe file is removed";
      ++entries;
    }
    EXPECT_EQ(entries, 1);
  }
}

int sleeps = 0;
int32_t sleptMs = 0;
void RecordSleep(int32_t ms) {
  ++sleeps;
  sleptMs += ms;
}

TEST(ZorvikPathsFiles, DirectoryOnlineTriesTwiceAndMayWalkUp) {
  ZorvikTempFolder folder;
  folder.WriteFile("file", "x");
  EXPECT_TRUE(IsDirectoryOnlineHelper(folder.Path().c_str(), false));
  const CStr empty = folder.Join("empty");
  ASSERT_TRUE(CreateDirUTF8(empty.c_str()));
  EXPECT_TRUE(IsDirectoryOnlineHelper(empty.c_str(), false)) << "empty but writable";

  const CStr missing = folder.Join("missing/deeper");
  EXPECT_FALSE(IsDirectoryOnlineHelper(missing.c_str(), false));
  EXPECT_TRUE(IsDirectoryOnlineHelper(missing.c_str(), true));
  EXPECT_FALSE(IsDirectoryOnlineHelper("relative-missing", true));
  EXPECT_THROW(IsDirectoryOnlineHelper(nullptr, false), ZVException);

  sleeps = 0;
  sleptMs = 0;
  EXPECT_FALSE(IsDirectoryOnline(missing.c_str(), false, &RecordSleep));
  EXPECT_EQ(sleeps, 1);
  EXPECT_EQ(sleptMs, 250);
  EXPECT_TRUE(IsDirectoryOnline(folder.Path().c_str(), false, &RecordSleep));
  EXPECT_EQ(sleeps, 1) << "no wait after a first success";
}

}  // namespace
