#include "core/ZorvikPort.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/ZVException.h"
#include "support/CaughtException.h"
#include "support/ZorvikTempFolder.h"
#include "support/CStrText.h"

namespace {


// A path the layer refuses to hand to the system.
std::string TooLongPath(const ZorvikTempFolder& folder) {
  return Str(folder.Path()) + "/" + std::string(PATH_MAX, 'x');
}

TEST(ZorvikPortFiles, UnconvertiblePathsGiveEachFunctionsFailureValue) {
  ZorvikTempFolder folder;
  const CStr existing = folder.WriteFile("existing.txt", "data");
  const std::string bad = TooLongPath(folder);
  struct stat st;
  EXPECT_EQ(CreateFileUTF8(bad.c_str(), kFileAccessRead, 0, kOpenAlways, 0), kInvalidFileHandle);
  EXPECT_EQ(OpenFileUTF8(bad.c_str(), "wb"), nullptr);
  EXPECT_FALSE(CreateDirUTF8(bad.c_str()));
  EXPECT_EQ(RemoveDirUTF8(bad.c_str()), -1);
  EXPECT_EQ(UnlinkUTF8(bad.c_str()), -1);
  EXPECT_EQ(RenameUTF8(existing.c_str(), bad.c_str()), -1);
  EXPECT_EQ(RenameUTF8(nullptr, existing.c_str()), -1);
  EXPECT_EQ(MoveToRecycleBinUTF8(bad.c_str()), -1);
  EXPECT_EQ(GetFileAttributesUTF8(bad.c_str()), kInvalidFileAttributes);
  EXPECT_EQ(GetFileModifiedTimeUTF8(bad.c_str()), 0);
  EXPECT_FALSE(SetFileTimesUTF8(bad.c_str(), 1000));
  EXPECT_EQ(StatUTF8(bad.c_str(), &st), -1);
  EXPECT_EQ(GetFileSizeUTF8(bad.c_str()), -1);
  EXPECT_EQ(Str(GetActualFileNameUTF8(bad.c_str())), "");
  // Nothing was renamed.
  EXPECT_EQ(ReadWholeFile(existing), "data");
}

TEST(ZorvikPortFiles, MissingPathsGiveFailureValues) {
  ZorvikTempFolder folder;
  const CStr missing = folder.Join("missing");
  struct stat st;
  EXPECT_EQ(RemoveDirUTF8(missing.c_str()), 1);
  EXPECT_EQ(UnlinkUTF8(missing.c_str()), -1);
  EXPECT_NE(RenameUTF8(missing.c_str(), folder.Join("other").c_str()), 0);
  EXPECT_EQ(GetFileAttributesUTF8(missing.c_str()), kInvalidFileAttributes);
  EXPECT_EQ(GetFileModifiedTimeUTF8(missing.c_str()), 0);
  EXPECT_FALSE(SetFileTimesUTF8(missing.c_str(), 0));
  EXPECT_EQ(StatUTF8(missing.c_str(), &st), -1);
  EXPECT_EQ(GetFileSizeUTF8(missing.c_str()), -1);
  EXPECT_EQ(Str(GetActualFileNameUTF8(missing.c_str())), "");
  EXPECT_EQ(MoveToRecycleBinUTF8(missing.c_str()), ENOENT);
}

TEST(ZorvikPortFiles, CreateDirRefusesNullPathWithAssertion) {
  try {
    CreateDirUTF8(nullptr);
    FAIL();
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), 89);
    EXPECT_EQ(Str(e.GetErrorDetails()), "0 != path");
  }
}

TEST(ZorvikPortFiles, FoldersAndFilesAreCreatedAndRemoved) {
  ZorvikTempFolder folder;
  const CStr sub = folder.Join("sub");
  EXPECT_TRUE(CreateDirUTF8(sub.c_str()));
  EXPECT_FALSE(CreateDirUTF8(sub.c_str()));
  EXPECT_EQ(UnlinkUTF8(sub.c_str()), -1) << "unlink never removes a folder";
  const CStr file = folder.WriteFile("sub/f", "x");
  EXPECT_EQ(RemoveDirUTF8(sub.c_str()), 1) << "not empty";
  EXPECT_EQ(UnlinkUTF8(file.c_str()), 0);
  EXPECT_EQ(RemoveDirUTF8(sub.c_str()), 0);
  EXPECT_FALSE(PathExists(sub));
}

TEST(ZorvikPortFiles, RenameNeverReplacesAnExistingName) {
  ZorvikTempFolder folder;
  const CStr a = folder.WriteFile("a", "A");
  const CStr b = folder.WriteFile("b", "B");
  EXPECT_NE(RenameUTF8(a.c_str(), b.c_str()), 0);
  EXPECT_EQ(ReadWholeFile(b), "B");
  EXPECT_EQ(ReadWholeFile(a), "A");
  const CStr c = folder.Join("c");
  EXPECT_EQ(RenameUTF8(a.c_str(), c.c_str()), 0);
  EXPECT_EQ(ReadWholeFile(c), "A");
  EXPECT_FALSE(PathExists(a));
}

TEST(ZorvikPortFiles, CreateFileFollowsItsDisposition) {
  ZorvikTempFolder folder;
  const struct {
    uint32_t disposition;
    bool fileExists;
    bool opens;
    const char* contentAfter;  // null: no file
  } cases[] = {
      {kCreateNew, false, true, ""},        {kCreateNew, true, false, "old"},
      {kCreateAlways, false, true, ""},     {kCreateAlways, true, true, ""},
      {kOpenExisting, false, false, nullptr}, {kOpenExisting, true, true, "old"},
      {kOpenAlways, false, true, ""},       {kOpenAlways, true, true, "old"},
      {kTruncateExisting, false, false, nullptr}, {kTruncateExisting, true, true, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    const CStr path = folder.Join(std::to_string(n++).c_str());
    if (c.fileExists) folder.WriteFile(std::to_string(n - 1).c_str(), "old");
    ZorvikFileHandle h = CreateFileUTF8(path.c_str(), kFileAccessRead | kFileAccessWrite, 0, c.disposition, 0);
    EXPECT_EQ(h != kInvalidFileHandle, c.opens) << c.disposition << " exists " << c.fileExists;
    CloseHandleRef(&h);
    EXPECT_EQ(h, kInvalidFileHandle);
    if (c.contentAfter == nullptr) {
      EXPECT_FALSE(PathExists(path));
    } else {
      EXPECT_EQ(ReadWholeFile(path), c.contentAfter) << c.disposition << " exists " << c.fileExists;
    }
  }
  ZorvikFileHandle h = CreateFileUTF8(folder.Join("x").c_str(), kFileAccessWrite, 0, 99, 0);
  EXPECT_EQ(h, kInvalidFileHandle);
}

TEST(ZorvikPortFiles, OpenFileAcceptsTextModeAndAppends) {
  ZorvikTempFolder folder;
  const CStr path = folder.Join("log.txt");
  for (const char* line : {"one\n", "two\n"}) {
    FILE* f = OpenFileUTF8(path.c_str(), "at");
    ASSERT_NE(f, nullptr);
    std::fputs(line, f);
    std::fclose(f);
  }
  EXPECT_EQ(ReadWholeFile(path), "one\ntwo\n");
  EXPECT_EQ(OpenFileUTF8(path.c_str(), "rbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"), nullptr);
  EXPECT_EQ(OpenFileUTF8(folder.Join("missing").c_str(), "rb"), nullptr);
}

TEST(ZorvikPortFiles, AttributesFollowModeBitsAndDotNames) {
  ZorvikTempFolder folder;
  const CStr plain = folder.WriteFile("plain.txt", "x");
  const CStr hidden = folder.WriteFile(".hidden", "x");
  const CStr sub = folder.Join("sub");
  ASSERT_TRUE(CreateDirUTF8(sub.c_str()));
  const CStr linkToFolder = folder.Join("link");
  ASSERT_EQ(symlink(sub.c_str(), linkToFolder.c_str()), 0);
  const CStr fifo = folder.Join("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(GetFileAttributesUTF8(plain.c_str()), kFileAttributeNormal);
  EXPECT_EQ(GetFileAttributesUTF8(hidden.c_str()), kFileAttributeHidden);
  EXPECT_EQ(GetFileAttributesUTF8(sub.c_str()), kFileAttributeDirectory);
  EXPECT_EQ(GetFileAttributesUTF8((sub + "/").c_str()), kFileAttributeDirectory);
  EXPECT_EQ(GetFileAttributesUTF8(linkToFolder.c_str()), kFileAttributeDirectory | kFileAttributeReparsePoint);
  EXPECT_EQ(GetFileAttributesUTF8(fifo.c_str()), kFileAttributeSystem);
  EXPECT_EQ(GetFileAttributesUTF8((sub + "/.").c_str()), kFileAttributeDirectory) << "'.' is not hidden";

  ZorvikFileHandle handle = CreateFileUTF8(plain.c_str(), kFileAccessRead, 0, kOpenExisting, 0);
  ASSERT_NE(handle, kInvalidFileHandle);
  ASSERT_TRUE(SetFileAttributesOnHandle(handle, kFileAttributeReadOnly | kFileAttributeHidden));
  struct stat st;
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_EQ(GetFileAttributesUTF8(plain.c_str()), kFileAttributeReadOnly);
  ASSERT_TRUE(SetFileAttributesOnHandle(handle, kFileAttributeNormal));
  ASSERT_EQ(stat(plain.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  EXPECT_EQ(GetFileAttributesUTF8(plain.c_str()), kFileAttributeNormal);
  CloseHandleRef(&handle);
  EXPECT_FALSE(SetFileAttributesOnHandle(kInvalidFileHandle, kFileAttributeNormal));
}

TEST(ZorvikPortFiles, TimesSizeAndStat) {
  ZorvikTempFolder folder;
  const CStr path = folder.WriteFile("f", "12345");
  ASSERT_TRUE(SetFileTimesUTF8(path.c_str(), 1000000000));
  EXPECT_EQ(GetFileModifiedTimeUTF8(path.c_str()), 1000000000);
  EXPECT_TRUE(SetFileTimesUTF8(path.c_str(), 0));
  EXPECT_EQ(GetFileModifiedTimeUTF8(path.c_str()), 1000000000) << "time 0 changes nothing";
  // A link in the file's place (a restore into a folder another user
  // writes) gets the time itself; its target keeps its own.
  const CStr link = folder.Join("link");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  ASSERT_TRUE(SetFileTimesUTF8(link.c_str(), 1200000000));
  EXPECT_EQ(GetFileModifiedTimeUTF8(path.c_str()), 1000000000);
  struct stat linkStatus;
  ASSERT_EQ(lstat(link.c_str(), &linkStatus), 0);
  EXPECT_EQ(linkStatus.st_mtim.tv_sec, 1200000000);
  struct stat st;
  ASSERT_EQ(StatUTF8(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_size, 5);
  EXPECT_EQ(GetFileSizeUTF8(path.c_str()), 5);
  EXPECT_EQ(GetFileSizeUTF8(folder.Path().c_str()), 0);
}

TEST(ZorvikPortFiles, ActualFileNameIsTheStoredSpelling) {
  ZorvikTempFolder folder;
  folder.WriteFile("Report.TXT", "x");
  EXPECT_EQ(Str(GetActualFileNameUTF8(folder.Join("Report.TXT").c_str())), "Report.TXT");
  EXPECT_EQ(Str(GetActualFileNameUTF8((folder.Path() + "/").c_str())), Str(folder.Path()).substr(Str(folder.Path()).rfind('/') + 1));
  EXPECT_EQ(Str(GetActualFileNameUTF8(folder.Join("report.txt").c_str())), "") << "case-sensitive file system";
}

TEST(ZorvikPortFiles, HardlinkSharesTheFileAndReportsFailures) {
  ZorvikTempFolder folder;
  const CStr existing = folder.WriteFile("a", "content");
  const CStr link = folder.Join("b");
  CreateHardlinkUTF8(link.c_str(), existing.c_str());
  EXPECT_EQ(ReadWholeFile(link), "content");
  struct stat st;
  ASSERT_EQ(stat(existing.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);

  try {
    CreateHardlinkUTF8(link.c_str(), existing.c_str());
    FAIL();
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), 143);
    EXPECT_EQ(Str(e.GetErrorDetails()), Str(FormatSystemError(EEXIST)) + " (" + std::to_string(EEXIST) + ")");
  }
  const std::string bad = TooLongPath(folder);
  const CStr fresh = folder.Join("c");
  const struct {
    const char* newLink;
    const char* existing;
  } unconvertible[] = {{bad.c_str(), existing.c_str()}, {fresh.c_str(), bad.c_str()}};
  for (const auto& c : unconvertible) {
    try {
      CreateHardlinkUTF8(c.newLink, c.existing);
      FAIL();
    } catch (const ZVException& e) {
      EXPECT_EQ(e.GetCode(), 13);
      EXPECT_EQ(Str(e.GetErrorDetails()), bad);
    }
  }
}

TEST(ZorvikPortFiles, FormatSystemErrorGivesTheSystemText) {
  EXPECT_EQ(Str(FormatSystemError(ENOENT)), "No such file or directory");
  EXPECT_EQ(Str(FormatSystemError(987654)), "Unknown Error");
}

TEST(ZorvikPortFiles, WriteFileAtomicallyReplacesWithModeAndLeavesNoTemporary) {
  ZorvikTempFolder folder;
  const CStr path = folder.WriteFile("settings.xml", "old");
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const std::string data = "new secret content";
  WriteFileAtomically(path, data.data(), data.size());
  EXPECT_EQ(ReadWholeFile(path), data);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, kSecretFileMode);
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path().c_str())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);

  try {
    WriteFileAtomically(folder.Join("missing/settings.xml"), data.data(), data.size());
    FAIL();
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), 15);
  }
  // A folder in the place of the file: the rename fails, the temporary goes.
  ASSERT_TRUE(CreateDirUTF8(folder.Join("dir").c_str()));
  folder.WriteFile("dir/inside", "x");
  try {
    WriteFileAtomically(folder.Join("dir"), data.data(), data.size());
    FAIL();
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), 20);
  }
  entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path().c_str())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2);
}

TEST(ZorvikPortFiles, AtomicWriteFailingBeforeTheRenameLeavesTheOldFileAlone) {
  ZorvikTempFolder folder;
  const CStr path = folder.WriteFile("settings.xml", "old");
  static std::string seenTemporary;
  static std::string seenContent;
  SetAtomicWriteHook([](const char* temporary) {
    seenTemporary = temporary;
    seenContent = ReadWholeFile(CStr(temporary));
    return false;
  });
  const std::string data = "new";
  EXPECT_EQ(TryWriteFileAtomically(path, data.data(), data.size()), EIO);
  EXPECT_EQ(seenContent, data);  // complete before the rename
  EXPECT_EQ(CaughtFrom([&] { WriteFileAtomically(path, data.data(), data.size()); }).GetCode(), 20);
  SetAtomicWriteHook(nullptr);
  EXPECT_EQ(ReadWholeFile(path), "old");
  EXPECT_FALSE(PathExists(CStr(seenTemporary.c_str())));
  EXPECT_EQ(TryWriteFileAtomically(path, data.data(), data.size()), 0);
  EXPECT_EQ(ReadWholeFile(path), data);
  EXPECT_EQ(TryWriteFileAtomically(folder.Join("missing/settings.xml"), data.data(), data.size()), ENOENT);
}

// --- CreateDirectoryPath ------------------------------------------------------------------

void RecordCreated(const char* folder, void* context) {
  static_cast<std::vector<std::string>*>(context)->push_back(folder);
}

TEST(ZorvikPortCreateDirectoryPath, CreatesOuterFoldersFirstAndNeverTheFilePart) {
  ZorvikTempFolder folder;
  std::string text = Str(folder.Path()) + "/a/b/file.txt";
  const std::string original = text;
  std::vector<std::string> created;
  EXPECT_TRUE(CreateDirectoryPath(text.data(), &RecordCreated, &created));
  EXPECT_EQ(text, original) << "the text is restored";
  EXPECT_EQ(created, (std::vector<std::string>{Str(folder.Path()) + "/a", Str(folder.Path()) + "/a/b"}));
  EXPECT_EQ(GetFileAttributesUTF8(folder.Join("a/b").c_str()), kFileAttributeDirectory);
  EXPECT_FALSE(PathExists(folder.Join("a/b/file.txt")));

  created.clear();
  EXPECT_TRUE(CreateDirectoryPath(text.data(), &RecordCreated, &created));
  EXPECT_TRUE(created.empty()) << "existing folders are not reported";
}

TEST(ZorvikPortCreateDirectoryPath, RelativePathsDoubledSeparatorsAndTrivialCases) {
  ZorvikTempFolder folder;
  const std::string saved = std::filesystem::current_path();
  ASSERT_EQ(chdir(folder.Path().c_str()), 0);
  std::vector<std::string> created;
  std::string relative = "a//b/file.txt";
  EXPECT_TRUE(CreateDirectoryPath(relative.data(), &RecordCreated, &created));
  EXPECT_EQ(created, (std::vector<std::string>{"a", "a//b"}));
  std::string noSeparator = "file.txt";
  EXPECT_TRUE(CreateDirectoryPath(noSeparator.data()));
  std::string rootFile = "/file.txt";
  EXPECT_TRUE(CreateDirectoryPath(rootFile.data()));
  EXPECT_FALSE(CreateDirectoryPath(static_cast<char*>(nullptr)));
  ASSERT_EQ(chdir(saved.c_str()), 0);
  EXPECT_EQ(GetFileAttributesUTF8(folder.Join("a/b").c_str()), kFileAttributeDirectory);
  EXPECT_FALSE(PathExists(folder.Join("file.txt")));
}

TEST(ZorvikPortCreateDirectoryPath, AFileInTheWayIsReplacedByTheFolder) {
  ZorvikTempFolder folder;
  ASSERT_TRUE(CreateDirUTF8(folder.Join("a").c_str()));
  folder.WriteFile("a/b", "in the way");
  EXPECT_TRUE(CreateDirectoryPath(folder.Join("a/b/c/file.txt")));
  EXPECT_EQ(GetFileAttributesUTF8(folder.Join("a/b/c").c_str()), kFileAttributeDirectory);
}

TEST(ZorvikPortCreateDirectoryPath, ForDirCreatesTheFolderItselfWithTheGivenMode) {
  ZorvikTempFolder folder;
  EXPECT_TRUE(CreateDirectoryPathForDir(folder.Join("x/y"), kSecretFolderMode));
  EXPECT_TRUE(CreateDirectoryPathForDir(folder.Join("z/")));
  struct stat st;
  ASSERT_EQ(stat(folder.Join("x/y").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, kSecretFolderMode);
  ASSERT_EQ(stat(folder.Join("x").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, kSecretFolderMode);
  EXPECT_EQ(GetFileAttributesUTF8(folder.Join("z").c_str()), kFileAttributeDirectory);
  // A folder the file system refuses (a name beyond its limit) fails the
  // call, and nothing below it is attempted.
  const std::string tooLong(NAME_MAX + 1, 'n');
  EXPECT_FALSE(CreateDirectoryPathForDir(folder.Join((tooLong + "/sub").c_str())));
}

// --- small helpers ---------------------------------------------------------------------------

TEST(ZorvikPortHelpers, IsRelativePathChoosesTheSeparator) {
  const struct {
    const char* path;
    bool relative;
  } cases[] = {
      {nullptr, true},    {"", true},          {"a/b", true},  {"C:/dir", false}, {"C:\\dir", false},
      {"dir\\x", false},  {"/home/x", true},   {"name", true}, {"x", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRelativePath(c.path), c.relative) << (c.path ? c.path : "(null)");
}

TEST(ZorvikPortHelpers, ToBackslashPathGivesTheLocalForm) {
  EXPECT_EQ(Str(ToBackslashPath(CStr(""))), "/");
  EXPECT_EQ(Str(ToBackslashPath(CStr("/a/b"))), "/a/b");
  char text[] = "/a/b\\c";
  ToBackslashPath(text);
  EXPECT_STREQ(text, "/a/b\\c") << "a backslash is a name character here";
}

TEST(ZorvikPortHelpers, MakeFileAttributeMask) {
  const struct {
    uint32_t attributes;
    bool isDirectory;
    uint32_t mask;
  } cases[] = {
      {kInvalidFileAttributes, true, 16}, {kInvalidFileAttributes, false, 128}, {0, false, 128},
      {0, true, 16},                      {0x1 | 0x400, false, 0x1},            {0x2 | 0x20, true, 0x32},
      {0x800, false, 128},                {0xFFFF, false, 0xb7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeFileAttributeMask(c.attributes, c.isDirectory), c.mask) << c.attributes << " " << c.isDirectory;
  }
}

TEST(ZorvikPortHelpers, FindTextNoCase) {
  const char* text = "Hello World";
  EXPECT_EQ(FindTextNoCase(text, "WORLD"), text + 6);
  EXPECT_EQ(FindTextNoCase(text, "o"), text + 4);
  EXPECT_EQ(FindTextNoCase(text, ""), text);
  EXPECT_EQ(FindTextNoCase(text, "worlds"), nullptr);
  EXPECT_EQ(FindTextNoCase(text, "Hello World and more"), nullptr);
  EXPECT_EQ(FindTextNoCase("", ""), nullptr);
  EXPECT_EQ(FindTextNoCase("", "a"), nullptr);
}

// --- case sensitivity and FAT -------------------------------------------------------------------

TEST(ZorvikPortVolumes, CaseSensitivityProbeLeavesNothingAndSkipsTakenNames) {
  ZorvikTempFolder folder;
  const std::string taken = ".0.aBa.$$$cs-test$$$";
  folder.WriteFile(taken.c_str(), "user's file");
  // A link planted at a probe name the folder's owner can foresee: the probe
  // never writes through it.
  const CStr victim = folder.Join("victim");
  ASSERT_EQ(symlink(victim.c_str(), folder.Join(".0.AbA.$$$cs-test$$$").c_str()), 0);
  EXPECT_TRUE(IsFileSystemCaseSensitive(folder.Path()));
  EXPECT_EQ(ReadWholeFile(folder.Join(taken.c_str())), "user's file");
  EXPECT_NE(access(victim.c_str(), F_OK), 0) << "the probe wrote through a planted link";
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path().c_str())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 2);

  // Answers are kept per folder: once the folder is gone it still answers
  // as first probed, where a new probe would fail.
  const CStr sub = folder.Join("sub");
  ASSERT_TRUE(CreateDirUTF8(sub.c_str()));
  EXPECT_TRUE(IsFileSystemCaseSensitive(sub));
  ASSERT_EQ(RemoveDirUTF8(sub.c_str()), 0);
  EXPECT_TRUE(IsFileSystemCaseSensitive(sub));
}

TEST(ZorvikPortVolumes, ProbesThatCannotBeCreatedAnswerFalse) {
  ZorvikTempFolder folder;
  EXPECT_FALSE(IsFileSystemCaseSensitive(folder.Join("missing")));
  EXPECT_FALSE(IsFATVolume(folder.Path().c_str()));
  EXPECT_FALSE(IsFATVolume(folder.Join("missing").c_str()));
}

// --- recycle bin -----------------------------------------------------------------------------------

TEST(ZorvikPortTrash, MovesTheEntryIntoTheTrashWithItsInfoFile) {
  ZorvikTempFolder folder;
  ScopedEnvironment dataHome("XDG_DATA_HOME", folder.Join("data").c_str());
  const CStr first = folder.WriteFile("my file%.txt", "one");
  ASSERT_EQ(MoveToRecycleBinUTF8(first.c_str()), 0);
  EXPECT_FALSE(PathExists(first));
  EXPECT_EQ(ReadWholeFile(folder.Join("data/Trash/files/my file%.txt")), "one");
  const std::string info = ReadWholeFile(folder.Join("data/Trash/info/my file%.txt.trashinfo"));
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + Str(folder.Path()) + "/my%20file%25.txt\nDeletionDate=", 0), 0u)
      << info;
  EXPECT_EQ(info.size(), info.find("DeletionDate=") + 13 + 19 + 1) << info;

  // A second entry of the same name gets a name of its own.
  const CStr second = folder.WriteFile("my file%.txt", "two");
  ASSERT_EQ(MoveToRecycleBinUTF8(second.c_str()), 0);
  EXPECT_EQ(ReadWholeFile(folder.Join("data/Trash/files/my file%.txt.2")), "two");
  EXPECT_TRUE(PathExists(folder.Join("data/Trash/info/my file%.txt.2.trashinfo")));

  // Folders go too, with what they hold.
  ASSERT_TRUE(CreateDirectoryPathForDir(folder.Join("tree/inner")));
  ASSERT_EQ(MoveToRecycleBinUTF8((folder.Join("tree") + "/").c_str()), 0);
  EXPECT_TRUE(PathExists(folder.Join("data/Trash/files/tree/inner")));

  struct stat st;
  ASSERT_EQ(stat(folder.Join("data/Trash").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, kSecretFolderMode);
}

// An entry on another file system goes to the trash at that file system's
// top. /dev/shm is such a file system on most machines; the test removes the
// trash folders it made there.
TEST(ZorvikPortTrash, EntriesOfAnotherFileSystemGoToItsTopTrash) {
  const std::string top = "/dev/shm";
  const std::string uid = std::to_string(getuid());
  const std::string own = top + "/.Trash-" + uid;
  const std::string shared = top + "/.Trash";
  ZorvikTempFolder folder;
  struct stat topStat, homeStat;
  if (stat(top.c_str(), &topStat) != 0 || stat(folder.Path().c_str(), &homeStat) != 0 ||
      topStat.st_dev == homeStat.st_dev || PathExists(CStr(own.c_str())) || PathExists(CStr(shared.c_str()))) {
    GTEST_SKIP() << "needs " << top << " as a separate file system without trash folders";
  }
  ScopedEnvironment dataHome("XDG_DATA_HOME", folder.Join("data").c_str());
  std::unique_ptr<ZorvikTempFolder> elsewhere;
  {
    ScopedEnvironment tmp("TMPDIR", top.c_str());
    elsewhere = std::make_unique<ZorvikTempFolder>();
  }
  struct Cleanup {
    std::string a, b;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(a, ignored);
      std::filesystem::remove_all(b, ignored);
    }
  } cleanup{own, shared};

  const CStr first = elsewhere->WriteFile("one.txt", "1");
  ASSERT_EQ(MoveToRecycleBinUTF8(first.c_str()), 0);
  const std::string relative = Str(first).substr(top.size() + 1);
  EXPECT_EQ(ReadWholeFile(CStr((own + "/files/one.txt").c_str())), "1");
  const std::string info = ReadWholeFile(CStr((own + "/info/one.txt.trashinfo").c_str()));
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + relative + "\n", 0), 0u) << info;
  EXPECT_FALSE(PathExists(folder.Join("data/Trash/files/one.txt")));

  // An administrator's sticky .Trash takes precedence, in a folder per user.
  ASSERT_EQ(mkdir(shared.c_str(), 01777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const CStr second = elsewhere->WriteFile("two.txt", "2");
  ASSERT_EQ(MoveToRecycleBinUTF8(second.c_str()), 0);
  EXPECT_EQ(ReadWholeFile(CStr((shared + "/" + uid + "/files/two.txt").c_str())), "2");
}

}  // namespace
