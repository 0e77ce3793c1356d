// The network drive's request handlers, called in-process over an in-memory
// disk (no kernel mount): case-insensitive lookups, creation with the
// parent's spelling, open refusals, delete and rename against open files,
// attributes and times, listings with masks and the hidden archive folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ZVException.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/InMemoryZorvikAPI.h"
#include "onlinedisk/ZVFS.h"
#include "onlinedisk/ZVFSCache.h"
#include "onlinedisk/ZVFSCallbacks.h"
#include "onlinedisk/ZVFSError.h"
#include "onlinedisk/ZVFSFile.h"
#include "onlinedisk/ZorvikNorm.h"
#include "support/ScopedTempFolder.h"

namespace {

class ZVFSCallbacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drive = std::make_unique<ZVFS>(CStr("My Disk"), 0, 2, CStr((folder.Path() / "disk").c_str()),
                                   CStr(folder.Path().c_str()), &disk);
  }
  void TearDown() override { drive.reset(); }

  int Count(const std::string& call) const {
    return static_cast<int>(std::count(disk.Calls().begin(), disk.Calls().end(), call));
  }
  bool Has(const std::string& call) const { return Count(call) > 0; }
  // The base names a full enumeration of a folder finds.
  std::vector<std::string> List(const char* name, const char* mask, uint32_t* code = nullptr,
                                const char* process = "/usr/bin/ls") {
    std::vector<std::string> names;
    ZVFSEnumeration* enumeration = nullptr;
    for (int i = 0; i < 100; ++i) {
      bool found = false;
      ZVFSEntryInfo info;
      const uint32_t result =
          CbFsEnumerateDirectory(drive.get(), CStr(name), &enumeration, CStr(mask), false, CStr(process), &found,
                                 &info);
      if (code != nullptr) *code = result;
      if (result != 0 || !found) break;
      names.emplace_back(info.name.View());
    }
    CbFsCloseEnumeration(drive.get(), &enumeration);
    return names;
  }

  ScopedTempFolder folder;
  InMemoryZorvikAPI disk;
  std::unique_ptr<ZVFS> drive;
};

TEST_F(ZVFSCallbacksTest, LookupsFindTheDisksSpellingAndNewNamesTakeTheParentsSpelling) {
  disk.AddFolder("/docs");
  disk.AddFile("/docs/Report.doc", "report", 100);
  ZVFSFileInfo info;
  ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr("/Docs/report.doc"), 0x1, 0, 3, &info));
  EXPECT_EQ("/docs/Report.doc", std::string(info.name.View()));
  ASSERT_NE(nullptr, info.context);
  char buffer[16] = {};
  uint32_t got = 0;
  ASSERT_EQ(0u, CbFsReadFile(drive.get(), &info, 0, buffer, sizeof(buffer), &got));
  EXPECT_EQ("report", std::string(buffer, got));
  EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &info));

  disk.AddFolder("/Docs2");
  ZVFSFileInfo created;
  ASSERT_EQ(0u, CbFsCreateFile(drive.get(), CStr("/docs2/new.txt"), 0x2, 0x20, 3, &created));
  // Until its last close the new file is the open copy: shown, opened by
  // other handles, never created twice, and uploaded once at the end, under
  // /Docs2 with its attributes.
  EXPECT_EQ(nullptr, disk.Find("/Docs2/new.txt"));
  ZVFSEntryInfo shown;
  ASSERT_EQ(0u, CbFsGetFileInfo(drive.get(), CStr("/Docs2/new.txt"), &shown));
  EXPECT_TRUE(shown.exists);
  ZVFSFileInfo again;
  ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr("/Docs2/new.txt"), 0x2, 0, 3, &again));
  EXPECT_EQ(created.context, again.context);
  EXPECT_EQ(std::vector<std::string>{"new.txt"}, List("/Docs2", "*"));
  EXPECT_EQ(kZVFSErrorFileExists, CbFsCreateFile(drive.get(), CStr("/Docs2/new.txt"), 0x2, 0x80, 3, &info));
  EXPECT_EQ(kZVFSErrorAccessDenied, CbFsDeleteFile(drive.get(), CStr("/Docs2/new.txt")));
  EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &again));
  EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &created));
  ASSERT_NE(nullptr, disk.Find("/Docs2/new.txt"));
  EXPECT_EQ(nullptr, disk.Find("/docs2/new.txt"));
  EXPECT_STREQ("32", disk.Find("/Docs2/new.txt")->attributes.GetAttribute("wattr"));
  EXPECT_EQ(1, Count("WriteFile /Docs2/new.txt"));
  EXPECT_EQ(0, Count("SetFileAttributesW /Docs2/new.txt"));
  EXPECT_EQ(kZVFSErrorFileExists, CbFsCreateFile(drive.get(), CStr("/DOCS2/NEW.TXT"), 0x2, 0x80, 3, &info));

  ZVFSFileInfo folderInfo;
  ASSERT_EQ(0u, CbFsCreateFile(drive.get(), CStr("/DOCS/Sub"), 0, 0x10, 0, &folderInfo));
  ASSERT_NE(nullptr, disk.Find("/docs/Sub"));
  EXPECT_TRUE(disk.Find("/docs/Sub")->isDirectory);
  EXPECT_EQ(nullptr, folderInfo.context);
}

TEST_F(ZVFSCallbacksTest, OpenRefusesMissingEncryptedLongAndWritesToReadOnlyEntries) {
  disk.AddFile("/secret", "x");
  disk.AddFile("/ro", "x");
  disk.AddFile("/rw", "x");
  ASSERT_NO_THROW(disk.SetFileAttributesW(CStr("/secret"), CStr(), 0));
  CStr encrypted;
  encrypted.SetWattr(0x4000 | 0x20);
  disk.SetFileAttributesW(CStr("/secret"), encrypted, 0);
  CStr readOnly;
  readOnly.SetWattr(0x1);
  disk.SetFileAttributesW(CStr("/ro"), readOnly, 0);
  const std::string longName = "/" + std::string(1100, 'n');
  const struct {
    const char* name;
    std::string path;
    uint32_t access;
    uint32_t expected;
  } cases[] = {
      {"missing", "/none", 0x1, kZVFSErrorFileNotFound},
      {"encrypted", "/secret", 0x1, kZVFSErrorAccessDenied},
      {"read-only for writing", "/ro", 0x2, kZVFSErrorAccessDenied},
      {"read-only for appending", "/ro", 0x4, kZVFSErrorAccessDenied},
      {"read-only for reading", "/ro", 0x1, 0},
      {"writable for writing", "/rw", 0x2, 0},
      {"name too long", longName, 0x1, kZVFSErrorInvalidName},
  };
  for (const auto& c : cases) {
    ZVFSFileInfo info;
    EXPECT_EQ(c.expected, CbFsOpenFile(drive.get(), CStr(c.path.c_str()), c.access, 0, 3, &info)) << c.name;
    if (info.context != nullptr) CbFsCloseFile(drive.get(), &info);
  }
}

// Deleting an open file is refused; renaming onto one replaces it as on a
// local folder: the open handle keeps reading the old data, and its close
// uploads nothing over the new file.
TEST_F(ZVFSCallbacksTest, DeleteOfAnOpenFileIsRefusedRenameOntoItReplacesItAndTheSameNameIsANoOp) {
  disk.AddFile("/open.txt", "busy");
  disk.AddFile("/other.txt", "other");
  ZVFSFileInfo info;
  ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr("/open.txt"), 0x3, 0, 3, &info));
  disk.ClearCalls();
  EXPECT_EQ(kZVFSErrorAccessDenied, CbFsDeleteFile(drive.get(), CStr("/OPEN.txt")));
  EXPECT_FALSE(Has("Delete /open.txt"));
  EXPECT_EQ(0u, CbFsRenameOrMoveFile(drive.get(), CStr("/other.txt"), CStr("/other.txt"), CStr("/usr/bin/mv")));
  EXPECT_EQ(0u, CbFsRenameOrMoveFile(drive.get(), CStr("/other.txt"), CStr("/open.txt"), CStr("/usr/bin/mv")));
  EXPECT_EQ("other", disk.Find("/open.txt")->content);
  EXPECT_EQ(nullptr, disk.Find("/other.txt"));
  char buffer[16] = {};
  uint32_t got = 0;
  ASSERT_EQ(0u, CbFsReadFile(drive.get(), &info, 0, buffer, sizeof(buffer), &got));
  EXPECT_EQ("busy", std::string(buffer, got));
  ASSERT_EQ(0u, CbFsWriteFile(drive.get(), &info, 0, "lost", 4, &got));
  ASSERT_EQ(0u, CbFsSetFileAttributes(drive.get(), &info, 0, 0, ZVFSToFileTime(77), 0));
  info.context->Flush(drive->GetDisk());  // the program's close(2)
  info.context->CommitAttributes(drive->GetDisk());
  EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &info));
  EXPECT_EQ(nullptr, disk.Find("/open.txt")->attributes.GetAttribute("mtime"));
  EXPECT_EQ("other", disk.Find("/open.txt")->content);
  EXPECT_EQ(0, Count("WriteFile /open.txt"));

  EXPECT_EQ(0u, CbFsDeleteFile(drive.get(), CStr("/Open.txt")));
  EXPECT_EQ(nullptr, disk.Find("/open.txt"));
  EXPECT_EQ(kZVFSErrorFileNotFound, CbFsDeleteFile(drive.get(), CStr("/open.txt")));
  EXPECT_EQ(kZVFSErrorFileNotFound,
            CbFsRenameOrMoveFile(drive.get(), CStr("/gone"), CStr("/x"), CStr("/usr/bin/mv")));
}

// A file created through the drive reaches the disk at its last close; a
// rename while it is open moves it, so its upload goes to the new name (the
// safe-save pattern: write a temporary, replace the document with it, close).
TEST_F(ZVFSCallbacksTest, AnOpenNewFileCanBeRenamedAndReplaceAnotherFile) {
  disk.AddFile("/doc.txt", "old");
  ZVFSFileInfo reader;
  ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr("/doc.txt"), 0x1, 0, 3, &reader));  // the editor's own open
  struct Case {
    const char* name;
    const char* from;
    const char* to;
  };
  for (const Case& c : {Case{"rename", "/new.txt", "/renamed.txt"}, Case{"replace", "/.doc.txt.tmp", "/doc.txt"}}) {
    SCOPED_TRACE(c.name);
    disk.ClearCalls();
    ZVFSFileInfo temporary;
    ASSERT_EQ(0u, CbFsCreateFile(drive.get(), CStr(c.from), 0x2, 0x80, 3, &temporary));
    uint32_t put = 0;
    ASSERT_EQ(0u, CbFsWriteFile(drive.get(), &temporary, 0, "saved", 5, &put));
    ASSERT_EQ(0u, CbFsRenameOrMoveFile(drive.get(), CStr(c.from), CStr(c.to), CStr("/usr/bin/python3")));
    ZVFSEntryInfo shown;
    ASSERT_EQ(0u, CbFsGetFileInfo(drive.get(), CStr(c.from), &shown));
    EXPECT_FALSE(shown.exists);
    ASSERT_EQ(0u, CbFsGetFileInfo(drive.get(), CStr(c.to), &shown));
    EXPECT_TRUE(shown.exists);
    EXPECT_EQ(5, shown.endOfFile);
    ZVFSFileInfo again;  // another open of the new name finds the open file
    ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr(c.to), 0x1, 0, 3, &again));
    EXPECT_EQ(temporary.context, again.context);
    EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &again));
    EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &temporary));
    ASSERT_NE(nullptr, disk.Find(c.to));
    EXPECT_EQ("saved", disk.Find(c.to)->content);
    EXPECT_EQ(nullptr, disk.Find(c.from));
    EXPECT_EQ(0, Count(std::string("WriteFile ") + c.from));
    EXPECT_EQ(1, Count(std::string("WriteFile ") + c.to));
  }
  char buffer[16] = {};
  uint32_t got = 0;
  ASSERT_EQ(0u, CbFsReadFile(drive.get(), &reader, 0, buffer, sizeof(buffer), &got));
  EXPECT_EQ("old", std::string(buffer, got));  // the replaced file, as its open handle saw it
  EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &reader));
  EXPECT_EQ("saved", disk.Find("/doc.txt")->content);
  EXPECT_EQ(0u, drive->GetCache()->GetOpenCount());
  // Nothing of the temporaries is left in the drive's folder but closed copies.
  EXPECT_EQ(nullptr, disk.Find("/.doc.txt.tmp"));
}

// A rename onto an open file that has no local copy yet makes the copy first:
// it is all the open handle will read. When the storage cannot give it, the
// rename fails and changes nothing; a file the storage no longer has is
// replaced, and its handle then reads an I/O error, never the new file's
// data. The handle answers for its own copy once no name leads to it.
TEST_F(ZVFSCallbacksTest, ARenameOntoAnOpenFileKeepsItsDataOrFailsAndChangesNothing) {
  bool failing = false;
  ZVException failure(ZVCode::xSocketTimeout);
  drive->GetCache()->SetSleeper([&](uint32_t) {
    if (failing) disk.FailNext("ReadFile", failure);  // the second attempt fails as well
  });
  struct Case {
    const char* name;
    int32_t code;
    uint32_t rename;  // what the rename answers while the download fails
    const char* read;  // what the open handle reads afterwards ("" an I/O error)
  };
  for (const Case& c : {Case{"storage down", ZVCode::xSocketTimeout, kZVFSErrorMediumNotAccessible, "old"},
                        Case{"gone from the storage", ZVCode::xFileNotFound, 0u, ""}}) {
    SCOPED_TRACE(c.name);
    disk.AddFile("/doc.txt", "old", 500);
    disk.AddFile("/new.txt", "new");
    ZVFSFileInfo reader;
    ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr("/doc.txt"), 0x1, 0, 3, &reader));  // nothing read yet
    failure = ZVException(c.code);
    failing = true;
    disk.FailNext("ReadFile", failure);
    disk.ClearCalls();
    EXPECT_EQ(c.rename, CbFsRenameOrMoveFile(drive.get(), CStr("/new.txt"), CStr("/doc.txt"), CStr("/usr/bin/mv")));
    failing = false;
    if (c.rename != 0) {
      EXPECT_FALSE(Has("CopyMovePath /new.txt /doc.txt"));
      EXPECT_EQ("old", disk.Find("/doc.txt")->content);
      ASSERT_NE(nullptr, disk.Find("/new.txt"));
      // Once the storage answers, the same rename works.
      EXPECT_EQ(0u, CbFsRenameOrMoveFile(drive.get(), CStr("/new.txt"), CStr("/doc.txt"), CStr("/usr/bin/mv")));
    }
    EXPECT_EQ("new", disk.Find("/doc.txt")->content);
    EXPECT_EQ(nullptr, disk.Find("/new.txt"));
    char buffer[16] = {};
    uint32_t got = 0;
    const uint32_t read = CbFsReadFile(drive.get(), &reader, 0, buffer, sizeof(buffer), &got);
    if (c.read[0] != '\0') {
      EXPECT_EQ(0u, read);
      EXPECT_EQ(c.read, std::string(buffer, got));
      ZVFSEntryInfo own;
      ASSERT_EQ(0u, CbFsGetHandleInfo(drive.get(), &reader, &own));
      EXPECT_TRUE(own.exists);
      EXPECT_EQ(0u, own.attributes & kZVFSAttributeDirectory);
      EXPECT_EQ(3, own.endOfFile);
    } else {
      EXPECT_EQ(kZVFSErrorMediumNotAccessible, read);
    }
    EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &reader));
    EXPECT_EQ("new", disk.Find("/doc.txt")->content);
    EXPECT_EQ(0u, CbFsDeleteFile(drive.get(), CStr("/doc.txt")));
  }
  ZVFSEntryInfo folder;
  ZVFSFileInfo folderHandle;  // a folder's handle has no copy to answer for
  EXPECT_EQ(kZVFSErrorFileNotFound, CbFsGetHandleInfo(drive.get(), &folderHandle, &folder));
}


TEST_F(ZVFSCallbacksTest, OfficeProgramsRenameByCopyAndDeleteOthersMove) {
  disk.AddFile("/a.doc", "A");
  disk.AddFile("/b.doc", "B");
  disk.ClearCalls();
  ASSERT_EQ(0u, CbFsRenameOrMoveFile(drive.get(), CStr("/a.doc"), CStr("/a2.doc"), CStr("/opt/x/WINWORD.EXE")));
  ASSERT_EQ(0u, CbFsRenameOrMoveFile(drive.get(), CStr("/b.doc"), CStr("/b2.doc"), CStr("/usr/bin/mv")));
  EXPECT_EQ("A", disk.Find("/a2.doc")->content);
  EXPECT_EQ("B", disk.Find("/b2.doc")->content);
  EXPECT_EQ(nullptr, disk.Find("/a.doc"));
  EXPECT_EQ(nullptr, disk.Find("/b.doc"));
  EXPECT_TRUE(Has("Delete /a.doc"));
  EXPECT_FALSE(Has("Delete /b.doc"));
}

TEST_F(ZVFSCallbacksTest, SetFileAttributesIgnoresAccessTimesAndKeepsTheKindOfEntry) {
  disk.AddFolder("/dir");
  disk.AddFile("/f.txt", "x", 500);
  CStr start;
  start.SetWattr(0x20);
  disk.SetFileAttributesW(CStr("/f.txt"), start, 0);
  disk.ClearCalls();
  ZVFSFileInfo byPath{CStr("/f.txt"), nullptr};
  EXPECT_EQ(0u, CbFsSetFileAttributes(drive.get(), &byPath, 0, ZVFSToFileTime(900), 0, 0));
  EXPECT_EQ(0u, CbFsSetFileAttributes(drive.get(), &byPath, 0, ZVFSToFileTime(900), 0, kZVFSNoAttributes));
  EXPECT_TRUE(disk.Calls().empty());

  EXPECT_EQ(0u, CbFsSetFileAttributes(drive.get(), &byPath, 0, 0, ZVFSToFileTime(1234), 0));
  EXPECT_STREQ("1234", disk.Find("/f.txt")->attributes.GetAttribute("mtime"));
  EXPECT_STREQ("32", disk.Find("/f.txt")->attributes.GetAttribute("wattr"));  // attributes 0 keep wattr
  // A file set by path (no open) stays a file: no folder bit.
  EXPECT_EQ(0u, CbFsSetFileAttributes(drive.get(), &byPath, 0, 0, 0, 0x1));
  EXPECT_STREQ("1", disk.Find("/f.txt")->attributes.GetAttribute("wattr"));
  ZVFSFileInfo dir{CStr("/DIR"), nullptr};
  EXPECT_EQ(0u, CbFsSetFileAttributes(drive.get(), &dir, 0, 0, 0, 0x2));
  EXPECT_STREQ("18", disk.Find("/dir")->attributes.GetAttribute("wattr"));

  // While open, attributes wait for the upload at the last close.
  ZVFSFileInfo open;
  ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr("/f.txt"), 0x1, 0, 3, &open));
  EXPECT_EQ(0u, CbFsSetFileAttributes(drive.get(), &open, ZVFSToFileTime(77), 0, 0, 0));
  EXPECT_EQ(nullptr, disk.Find("/f.txt")->attributes.GetAttribute("ctime"));
  ZVFSEntryInfo seen;
  ASSERT_EQ(0u, CbFsGetFileInfo(drive.get(), CStr("/f.txt"), &seen));
  EXPECT_EQ(ZVFSToFileTime(77), seen.creationTime);
  EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &open));
  EXPECT_STREQ("77", disk.Find("/f.txt")->attributes.GetAttribute("ctime"));
}

TEST_F(ZVFSCallbacksTest, WritesReachTheDiskAtTheLastCloseAndGetFileInfoShowsTheOpenSize) {
  disk.AddFile("/w.txt", "old", 100);
  ZVFSFileInfo first;
  ZVFSFileInfo second;
  ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr("/w.txt"), 0x2, 0, 3, &first));
  ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr("/w.txt"), 0x2, 0, 3, &second));
  ASSERT_EQ(0u, CbFsSetEndOfFile(drive.get(), &first, 0));
  uint32_t put = 0;
  ASSERT_EQ(0u, CbFsWriteFile(drive.get(), &first, 0, "new text", 8, &put));
  EXPECT_EQ(8u, put);
  EXPECT_EQ(0, Count("ReadFile /w.txt"));  // cut to 0: nothing downloaded
  ZVFSEntryInfo info;
  ASSERT_EQ(0u, CbFsGetFileInfo(drive.get(), CStr("/W.TXT"), &info));
  EXPECT_TRUE(info.exists);
  EXPECT_EQ(8, info.endOfFile);
  EXPECT_EQ(kZVFSAttributeNormal, info.attributes);
  EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &first));
  EXPECT_EQ("old", disk.Find("/w.txt")->content);
  EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &second));
  EXPECT_EQ("new text", disk.Find("/w.txt")->content);

  ZVFSFileInfo none{CStr("/w.txt"), nullptr};
  char buffer[4];
  uint32_t got = 0;
  EXPECT_EQ(kZVFSErrorNotSupported, CbFsReadFile(drive.get(), &none, 0, buffer, 4, &got));
  EXPECT_EQ(kZVFSErrorNotSupported, CbFsWriteFile(drive.get(), &none, 0, buffer, 4, &got));
  ASSERT_EQ(0u, CbFsGetFileInfo(drive.get(), CStr("/nothing"), &info));
  EXPECT_FALSE(info.exists);
}

// Linux forms: a write or a resize gives the file a new "mtime" with its
// upload (its other attributes kept, the old digest dropped); times a program sets while the file
// is open, or by path after its flush and before its release, are the ones
// stored; a name that differs from an entry's only in case is never written
// or renamed onto (reading through it stays).
TEST_F(ZVFSCallbacksTest, ChangesSetTheWriteTimeProgramTimesWinAndCaseVariantsAreNotReplaced) {
  CStr old;
  old.SetWattr(0x20);
  old.SetAttributeInt64("mtime", 100);
  old.SetAttribute("md5", "0123456789abcdef0123456789abcdef");  // the old content's digest
  struct Change {
    const char* name;
    std::function<uint32_t(ZVFSFileInfo*)> apply;
  };
  uint32_t put = 0;
  const std::vector<Change> changes = {
      {"write", [&](ZVFSFileInfo* f) { return CbFsWriteFile(drive.get(), f, 0, "new", 3, &put); }},
      {"append", [&](ZVFSFileInfo* f) { return CbFsWriteFile(drive.get(), f, 3, "more", 4, &put); }},
      {"resize", [&](ZVFSFileInfo* f) { return CbFsSetEndOfFile(drive.get(), f, 1); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    disk.AddFile("/t.txt", "old", 100);
    disk.SetFileAttributesW(CStr("/t.txt"), old, 0);
    const int64_t before = time(nullptr);
    ZVFSFileInfo info;
    ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr("/t.txt"), 0x2, 0, 3, &info));
    ASSERT_EQ(0u, change.apply(&info));
    ASSERT_EQ(0u, CbFsCloseFile(drive.get(), &info));
    const char* mtime = disk.Find("/t.txt")->attributes.GetAttribute("mtime");
    ASSERT_NE(nullptr, mtime);
    EXPECT_GE(std::atoll(mtime), before);
    EXPECT_LE(std::atoll(mtime), static_cast<int64_t>(time(nullptr)));
    EXPECT_STREQ("32", disk.Find("/t.txt")->attributes.GetAttribute("wattr"));
    EXPECT_EQ(nullptr, disk.Find("/t.txt")->attributes.GetAttribute("md5"));
  }

  // futimens on the open file, then utimensat by path between the
  // program's close (the flush uploads) and the release: the last one wins,
  // stored before the request returns and not written again at the release.
  ZVFSFileInfo copy;
  ASSERT_EQ(0u, CbFsCreateFile(drive.get(), CStr("/copy.txt"), 0x2, 0x80, 3, &copy));
  ASSERT_EQ(0u, CbFsWriteFile(drive.get(), &copy, 0, "data", 4, &put));
  ASSERT_EQ(0u, CbFsSetFileAttributes(drive.get(), &copy, 0, 0, ZVFSToFileTime(1234), 0));
  copy.context->Flush(drive->GetDisk());
  EXPECT_STREQ("1234", disk.Find("/copy.txt")->attributes.GetAttribute("mtime"));
  ZVFSFileInfo byPath{CStr("/copy.txt"), nullptr};
  disk.ClearCalls();
  ASSERT_EQ(0u, CbFsSetFileAttributes(drive.get(), &byPath, 0, 0, ZVFSToFileTime(4321), 0));
  EXPECT_STREQ("4321", disk.Find("/copy.txt")->attributes.GetAttribute("mtime"));
  ASSERT_EQ(0u, CbFsCloseFile(drive.get(), &copy));
  EXPECT_STREQ("4321", disk.Find("/copy.txt")->attributes.GetAttribute("mtime"));
  EXPECT_EQ(1, Count("SetFileAttributesW /copy.txt"));
  EXPECT_EQ(0, Count("WriteFile /copy.txt"));

  disk.AddFile("/readme.txt", "a", 100);
  disk.AddFile("/other.txt", "b", 100);
  ZVFSFileInfo variant;
  EXPECT_EQ(kZVFSErrorFileExists, CbFsOpenFile(drive.get(), CStr("/README.TXT"), 0x2, 0, 3, &variant));
  EXPECT_EQ(kZVFSErrorFileExists, CbFsOpenFile(drive.get(), CStr("/README.TXT"), 0x4, 0, 3, &variant));
  EXPECT_EQ(kZVFSErrorFileExists, CbFsCreateFile(drive.get(), CStr("/README.TXT"), 0x2, 0x80, 3, &variant));
  EXPECT_EQ(kZVFSErrorFileExists,
            CbFsRenameOrMoveFile(drive.get(), CStr("/other.txt"), CStr("/README.TXT"), CStr("/usr/bin/mv")));
  EXPECT_EQ("a", disk.Find("/readme.txt")->content);
  EXPECT_EQ("b", disk.Find("/other.txt")->content);
  ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr("/README.TXT"), 0x1, 0, 3, &variant));  // reading finds it
  EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &variant));
  EXPECT_EQ(0u, CbFsRenameOrMoveFile(drive.get(), CStr("/readme.txt"), CStr("/README.txt"), CStr("/usr/bin/mv")));
  ASSERT_NE(nullptr, disk.Find("/README.txt"));
  EXPECT_EQ("a", disk.Find("/README.txt")->content);
}

// Names equal only after Unicode normalisation are refused for anything
// that creates or replaces, as case variants are; listings show names
// composed, and that name (or another read) reaches a decomposed file.
TEST_F(ZVFSCallbacksTest, NamesDifferingOnlyInUnicodeFormAreNotReplaced) {
  const std::string composed = "/caf\xc3\xa9";    // NFC
  const std::string decomposed = "/cafe\xcc\x81";  // NFD
  ZVFSFileInfo first;
  ASSERT_EQ(0u, CbFsCreateFile(drive.get(), CStr(composed.c_str()), 0x2, 0x80, 3, &first));
  uint32_t put = 0;
  ASSERT_EQ(0u, CbFsWriteFile(drive.get(), &first, 0, "nfc", 3, &put));
  ASSERT_EQ(0u, CbFsCloseFile(drive.get(), &first));
  disk.AddFile("/other.txt", "other");
  ZVFSFileInfo variant;
  EXPECT_EQ(kZVFSErrorFileExists, CbFsCreateFile(drive.get(), CStr(decomposed.c_str()), 0x2, 0x80, 3, &variant));
  EXPECT_EQ(kZVFSErrorFileExists, CbFsOpenFile(drive.get(), CStr(decomposed.c_str()), 0x2, 0, 3, &variant));
  EXPECT_EQ(kZVFSErrorFileExists, CbFsRenameOrMoveFile(drive.get(), CStr("/other.txt"), CStr(decomposed.c_str()),
                                                       CStr("/usr/bin/mv")));
  EXPECT_EQ("other", disk.Find("/other.txt")->content);
  ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr(decomposed.c_str()), 0x1, 0, 3, &variant));  // reading finds it
  char buffer[8] = {};
  uint32_t got = 0;
  ASSERT_EQ(0u, CbFsReadFile(drive.get(), &variant, 0, buffer, sizeof(buffer), &got));
  EXPECT_EQ("nfc", std::string(buffer, got));
  EXPECT_EQ(0u, CbFsCloseFile(drive.get(), &variant));
  EXPECT_EQ("nfc", disk.Find(composed)->content);
  EXPECT_EQ(nullptr, disk.Find(decomposed));

  // A file another computer stored decomposed is listed as stored and is
  // written through that name; its composed spelling reads it and is refused
  // for writing.
  disk.AddFile("/re\xcc\x81sume\xcc\x81", "theirs");
  EXPECT_EQ(std::vector<std::string>{"re\xcc\x81sume\xcc\x81"}, List("/", "r*"));
  ZVFSFileInfo shown;
  EXPECT_EQ(kZVFSErrorFileExists, CbFsOpenFile(drive.get(), CStr("/r\xc3\xa9sum\xc3\xa9"), 0x2, 0, 3, &shown));
  ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr("/re\xcc\x81sume\xcc\x81"), 0x2, 0, 3, &shown));
  ASSERT_EQ(0u, CbFsSetEndOfFile(drive.get(), &shown, 0));
  ASSERT_EQ(0u, CbFsWriteFile(drive.get(), &shown, 0, "mine", 4, &put));
  ASSERT_EQ(0u, CbFsCloseFile(drive.get(), &shown));
  EXPECT_EQ("mine", disk.Find("/re\xcc\x81sume\xcc\x81")->content);

  // A decomposed name created through the drive stays its own: rewritten
  // and replaced by a rename through it, while the composed spelling, even
  // of a file still open, is refused.
  const std::string nfd = "/nai\xcc\x88ve";
  const std::string nfc = "/na\xc3\xafve";
  ZVFSFileInfo made;
  ASSERT_EQ(0u, CbFsCreateFile(drive.get(), CStr(nfd.c_str()), 0x2, 0x80, 3, &made));
  ZVFSFileInfo twin;
  EXPECT_EQ(kZVFSErrorFileExists, CbFsCreateFile(drive.get(), CStr(nfc.c_str()), 0x2, 0x80, 3, &twin));
  ASSERT_EQ(0u, CbFsWriteFile(drive.get(), &made, 0, "one", 3, &put));
  ASSERT_EQ(0u, CbFsCloseFile(drive.get(), &made));
  EXPECT_EQ(kZVFSErrorFileExists, CbFsCreateFile(drive.get(), CStr(nfc.c_str()), 0x2, 0x80, 3, &twin));
  EXPECT_EQ(kZVFSErrorFileExists, CbFsOpenFile(drive.get(), CStr(nfc.c_str()), 0x2, 0, 3, &twin));
  ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr(nfd.c_str()), 0x2 | 0x4, 0, 3, &made));
  ASSERT_EQ(0u, CbFsWriteFile(drive.get(), &made, 3, " two", 4, &put));
  ASSERT_EQ(0u, CbFsCloseFile(drive.get(), &made));
  disk.AddFile("/tmp.txt", "three");
  EXPECT_EQ(0u, CbFsRenameOrMoveFile(drive.get(), CStr("/tmp.txt"), CStr(nfd.c_str()), CStr("/usr/bin/mv")));
  ASSERT_NE(nullptr, disk.Find(nfd));
  EXPECT_EQ("three", disk.Find(nfd)->content);
  EXPECT_EQ(nullptr, disk.Find(nfc));
  EXPECT_EQ(nullptr, disk.Find("/tmp.txt"));
}

// A storage that cannot be reached is an I/O error, never "no such file"
// (scripts take that for a deletion); only the storage's own answer that a
// path does not exist is.
TEST_F(ZVFSCallbacksTest, AnUnreachableStorageIsAnIOErrorNeverNoSuchFile) {
  disk.AddFolder("/d");
  disk.AddFile("/d/f", "data");
  const ZVException timeout(ZVCode::xSocketTimeout);
  struct Case {
    const char* name;
    const char* operation;
    std::function<uint32_t()> call;
  };
  ZVFSEntryInfo info;
  bool flag = false;
  const std::vector<Case> cases = {
      {"stat", "GetDirectoryEntry", [&] { return CbFsGetFileInfo(drive.get(), CStr("/d/f"), &info); }},
      {"list", "GetDirectoryListing", [&] { return static_cast<uint32_t>(List("/d", "*").empty() ? 1 : 0); }},
      {"open", "GetDirectoryEntry",
       [&] {
         ZVFSFileInfo file;
         return CbFsOpenFile(drive.get(), CStr("/d/f"), 0x1, 0, 3, &file);
       }},
      {"unlink", "GetDirectoryEntry", [&] { return CbFsDeleteFile(drive.get(), CStr("/d/f")); }},
      {"rmdir check", "GetDirectoryListing", [&] { return CbFsIsDirectoryEmpty(drive.get(), CStr("/d"), &flag); }},
      {"rename", "GetDirectoryEntry",
       [&] { return CbFsRenameOrMoveFile(drive.get(), CStr("/d/f"), CStr("/d/g"), CStr("/usr/bin/mv")); }},
      {"utimens", "GetDirectoryEntry",
       [&] {
         ZVFSFileInfo byPath{CStr("/d/f"), nullptr};
         return CbFsSetFileAttributes(drive.get(), &byPath, 0, 0, ZVFSToFileTime(5), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    disk.FailNext(c.operation, timeout);
    if (std::string(c.name) == "list") {
      uint32_t code = 0;
      List("/d", "*", &code);
      EXPECT_EQ(kZVFSErrorMediumNotAccessible, code);
    } else {
      EXPECT_EQ(kZVFSErrorMediumNotAccessible, c.call());
    }
  }
  disk.FailNext("GetDirectoryEntry", ZVException(ZVCode::xOperationAborted));
  EXPECT_EQ(kZVFSErrorLocalFlag | EINTR, CbFsGetFileInfo(drive.get(), CStr("/d/f"), &info));
  ASSERT_EQ(0u, CbFsGetFileInfo(drive.get(), CStr("/d/f"), &info));
  EXPECT_TRUE(info.exists);
  EXPECT_EQ("data", disk.Find("/d/f")->content);
  ASSERT_EQ(0u, CbFsGetFileInfo(drive.get(), CStr("/d/none"), &info));
  EXPECT_FALSE(info.exists);
}

// A folder's time moves on when entries are added, removed or renamed
// through the drive; a time a program sets on it stands until the next one.
TEST_F(ZVFSCallbacksTest, AFoldersTimeMovesOnWhenItsEntriesChange) {
  disk.AddFolder("/d");
  disk.AddFolder("/e");
  CStr old;
  old.SetAttributeInt64("mtime", 100);
  disk.SetFileAttributesW(CStr("/d"), old, 0);
  disk.SetFileAttributesW(CStr("/e"), old, 0);
  auto timeOf = [&](const char* path) {
    ZVFSEntryInfo info;
    EXPECT_EQ(0u, CbFsGetFileInfo(drive.get(), CStr(path), &info));
    return ZVFSFromFileTime(info.lastWriteTime);
  };
  auto touched = [&](const char* path, ZVFSFileInfo* byPath, int64_t seconds) {
    *byPath = ZVFSFileInfo{CStr(path), nullptr};
    return CbFsSetFileAttributes(drive.get(), byPath, 0, 0, ZVFSToFileTime(seconds), 0);
  };
  ZVFSFileInfo folder;
  struct Change {
    const char* name;
    std::function<uint32_t()> apply;
    std::vector<const char*> folders;
  };
  const std::vector<Change> changes = {
      {"create", [&] {
         ZVFSFileInfo file;
         const uint32_t code = CbFsCreateFile(drive.get(), CStr("/d/a"), 0x2, 0x80, 3, &file);
         return code != 0 ? code : CbFsCloseFile(drive.get(), &file);
       }, {"/d"}},
      {"mkdir", [&] { return CbFsCreateFile(drive.get(), CStr("/d/sub"), 0, 0x10, 0, &folder); }, {"/d"}},
      {"rename", [&] { return CbFsRenameOrMoveFile(drive.get(), CStr("/d/a"), CStr("/e/a"), CStr("/usr/bin/mv")); },
       {"/d", "/e"}},
      {"delete", [&] { return CbFsDeleteFile(drive.get(), CStr("/e/a")); }, {"/e"}},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    for (const char* path : change.folders) {
      ASSERT_EQ(0u, touched(path, &folder, 100));
      EXPECT_EQ(100, timeOf(path));
    }
    const int64_t before = time(nullptr);
    ASSERT_EQ(0u, change.apply());
    for (const char* path : change.folders) {
      EXPECT_GE(timeOf(path), before);
      EXPECT_LE(timeOf(path), static_cast<int64_t>(time(nullptr)));
    }
  }
  ASSERT_EQ(0u, touched("/d", &folder, 200));  // cp -a and tar set it last
  EXPECT_EQ(200, timeOf("/d"));
}

TEST_F(ZVFSCallbacksTest, AFailedUploadAtCloseIsReported) {
  disk.AddFile("/f", "a");
  ZVFSFileInfo info;
  ASSERT_EQ(0u, CbFsOpenFile(drive.get(), CStr("/f"), 0x2, 0, 3, &info));
  uint32_t put = 0;
  ASSERT_EQ(0u, CbFsWriteFile(drive.get(), &info, 1, "b", 1, &put));
  disk.FailNext("WriteFile", ZVException(ZVCode::xFileWriteFailed));
  EXPECT_EQ(kZVFSErrorNetWriteFault, CbFsCloseFile(drive.get(), &info));
  EXPECT_EQ("a", disk.Find("/f")->content);
}

TEST_F(ZVFSCallbacksTest, ListingsHideTheArchiveFolderFilterByMaskAndRefuseScannersAtTheRoot) {
  disk.AddFolder("/~VersionArchive");
  disk.AddFile("/abcd", "1");
  disk.AddFile("/ABC", "22");
  disk.AddFile("/abx", "3");
  disk.AddFolder("/sub");
  disk.AddFolder("/sub/~VersionArchive");  // only the root's archive folder is hidden
  const struct {
    const char* folder;
    const char* mask;
    std::vector<std::string> expected;
  } cases[] = {
      {"/", "*", {"ABC", "abcd", "abx", "sub"}},
      {"/", "*.*", {"ABC", "abcd", "abx", "sub"}},
      {"/", "A?C*", {"ABC", "abcd"}},
      {"/", "a?x.", {"abx"}},
      {"/", "zz*", {}},
      {"/SUB", "*", {"~VersionArchive"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names = List(c.folder, c.mask);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(c.expected, names) << c.folder << " " << c.mask;
  }
  uint32_t code = 0;
  EXPECT_TRUE(List("/missing", "*", &code).empty());
  EXPECT_EQ(kZVFSErrorFileNotFound, code);
  EXPECT_TRUE(List("/", "*", &code, "C:/Norton/ccSvcHst.exe").empty());
  EXPECT_EQ(kZVFSErrorAccessDenied, code);
  EXPECT_EQ(4u, List("/", "*", &code, "C:/Norton/Kaspersky/avp.exe").size());  // only the first vendor counts
  EXPECT_EQ(0u, code);
}

TEST_F(ZVFSCallbacksTest, MountRefusesPathsThatCouldShadowOtherFolders) {
  const std::filesystem::path full = folder.Path() / "full";
  std::filesystem::create_directories(full);
  std::ofstream(full / "keep.txt") << "x";
  std::filesystem::create_directories(folder.Path() / "target");
  std::filesystem::create_symlink(folder.Path() / "target", folder.Path() / "link");
  std::filesystem::path file = folder.Path() / "file";
  std::ofstream(file) << "x";
  for (const std::filesystem::path& path : {full, folder.Path() / "link", file, std::filesystem::path("/"),
                                            folder.Path() / "no" / "parent"}) {
    try {
      drive->Mount(CStr(path.c_str()));
      ADD_FAILURE() << "mounted at " << path;
      drive->Unmount();
    } catch (const ZVException& e) {
      EXPECT_EQ(ZVCode::xMountFailed, e.GetCode()) << path;
    }
    EXPECT_FALSE(drive->IsMounted());
  }
  EXPECT_TRUE(std::filesystem::exists(full / "keep.txt"));
  // A missing folder is made, for the owner alone.
  EXPECT_TRUE(ZVFS::CheckMountPath(CStr((folder.Path() / "fresh").c_str())).IsEmpty());
  EXPECT_EQ(std::filesystem::perms::owner_all,
            std::filesystem::status(folder.Path() / "fresh").permissions() & std::filesystem::perms::all);
}

TEST(ZVFSCallbackRulesTest, MasksFileTimesAndProcessRules) {
  const struct {
    const char* name;
    const char* mask;
    bool match;
  } masks[] = {{"abcd", "A?C*", true}, {"ABC", "A?C*", true}, {"AB", "A?C*", false}, {"abcde", "a?c", false},
               {"x.txt", "*.TXT", true}, {"x.txt", "*.*", true}, {"readme", "read?e.", true}, {"a", "", true}};
  for (const auto& m : masks) EXPECT_EQ(m.match, ZVFSMatchesMask(m.name, m.mask)) << m.name << " " << m.mask;

  const struct {
    int64_t unix;
    int64_t fileTime;
  } times[] = {{0, 116444736000000000}, {1, 116444736010000000}, {946684800, 125911584000000000}};
  for (const auto& t : times) {
    EXPECT_EQ(t.fileTime, ZVFSToFileTime(t.unix));
    EXPECT_EQ(t.unix, ZVFSFromFileTime(t.fileTime));
  }
  EXPECT_TRUE(ZVFSIsOfficeProgram(CStr("/opt/office/EXCEL.EXE")));
  EXPECT_FALSE(ZVFSIsOfficeProgram(CStr("/opt/office/excel.exe")));
  EXPECT_FALSE(ZVFSIsBlockedScanner(CStr("/usr/bin/Norton")));
  EXPECT_TRUE(ZVFSIsBlockedScanner(CStr("/opt/ESET/ekrn.exe")));
}

void RecordNotice(void* context, const CStr& path, int32_t action) {
  static_cast<std::vector<std::pair<std::string, int32_t>>*>(context)->emplace_back(path.View(), action);
}

TEST_F(ZVFSCallbacksTest, VolumeAnswersAndChangeNotices) {
  int64_t total = 0;
  int64_t available = 0;
  CbFsGetVolumeSize(drive.get(), 512, &total, &available);
  EXPECT_EQ(kZVFSVolumeSize / 512, total);
  EXPECT_EQ(total, available);
  CStr label;
  CbFsGetVolumeLabel(drive.get(), &label);
  EXPECT_EQ("My_Disk", std::string(label.View()));
  EXPECT_EQ(0u, CbFsSetVolumeLabel(drive.get(), CStr()));
  EXPECT_EQ(kZVFSErrorInvalidName, CbFsSetVolumeLabel(drive.get(), CStr(std::string(33, 'x').c_str())));
  EXPECT_EQ(0u, CbFsSetVolumeLabel(drive.get(), CStr("Other")));
  CbFsGetVolumeLabel(drive.get(), &label);
  EXPECT_EQ("Other", std::string(label.View()));
  EXPECT_THROW(ZVFS(CStr(""), 0, 2, CStr((folder.Path() / "d2").c_str()), CStr(folder.Path().c_str()), &disk),
               ZVException);
  EXPECT_THROW(ZVFS(CStr("x"), 0, 2, CStr((folder.Path() / "d3").c_str()), CStr(folder.Path().c_str()), nullptr),
               ZVException);

  disk.AddFolder("/d");
  disk.AddFile("/d/e", "");
  bool empty = true;
  EXPECT_EQ(0u, CbFsIsDirectoryEmpty(drive.get(), CStr("/D"), &empty));
  EXPECT_FALSE(empty);
  EXPECT_EQ(kZVFSErrorFileNotFound, CbFsIsDirectoryEmpty(drive.get(), CStr("/nope"), &empty));

  std::vector<std::pair<std::string, int32_t>> notices;
  drive->SetNotifySink(RecordNotice, &notices);
  drive->NotifyDirectoryChange(CStr("/~VersionArchive"), ZVFS::kAdded);
  drive->NotifyDirectoryChange(CStr("/~VersionArchive/x"), ZVFS::kAdded);
  drive->NotifyDirectoryChange(CStr("/plain"), ZVFS::kModified);
  drive->NotifyDirectoryChange(CStr("/Cafe\xCC\x81"), ZVFS::kRemoved);  // decomposed: once more composed
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"/plain", 3}, {"/Cafe\xCC\x81", 2}, {"/Caf\xC3\xA9", 2}};
  EXPECT_EQ(expected, notices);
}

}  // namespace
