// The restore file list: path splitting and sharing, its XML document, the
// checks on reading it, sorting and clearing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backup/RestoreFileList.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZXRValue.h"
#include "support/CaughtException.h"
#include "support/ZXRTestSupport.h"

namespace {

std::string Serialized(const RestoreFileList& list) {
  CStr out;
  list.SerializeTo(out);
  return Str(out);
}

// Reads a document as a ZXR struct member hands it over: inside "value".
void ReadInto(RestoreFileList& list, const std::string& text) {
  ParsedXml xml(("<value>" + text + "</value>").c_str());
  list.DeserializeFrom(xml.Root());
}

struct Entry {
  std::string remoteDir, remoteName, localDir, localName;
  bool isDir, isLocal;
  int64_t lastModified, size;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> EntriesOf(const RestoreFileList& list) {
  std::vector<Entry> entries;
  for (const RestoreFileInfo* e = list.GetHead(); e != nullptr; e = e->next) {
    entries.push_back({e->remotePath, e->remoteFileName, e->localPath, e->localFileName, e->isDir, e->isLocalRestore,
                       e->lastModified, e->fileSize});
  }
  return entries;
}

TEST(RestoreFileList, AddFileSplitsAtTheSeparatorThePathStartsWith) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  };
  const Case cases[] = {
      {"/a/b.txt", "/a/", "b.txt"},
      {"C:\\x\\b.txt", "C:\\x\\", "b.txt"},
      {"b.txt", "", "b.txt"},
      {"/a\\b/c\\d", "/a\\b/", "c\\d"},  // a slash path splits at slashes only
  };
  for (const Case& c : cases) {
    RestoreFileList list;
    list.AddFile(c.path, c.path, false, false, 0, true, 0);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_STREQ(list.GetHead()->remotePath, c.dir) << c.path;
    EXPECT_STREQ(list.GetHead()->remoteFileName, c.name) << c.path;
    EXPECT_STREQ(list.GetHead()->localPath, c.dir) << c.path;
  }
  RestoreFileList dirs;
  dirs.AddFile("/src/docs", "/dst/docs", true, false, 7, true, 0);
  EXPECT_EQ(EntriesOf(dirs), (std::vector<Entry>{{"/src/docs", "", "/dst/docs", "", true, true, 7, 0}}));
}

TEST(RestoreFileList, DirectoriesAreSharedWithinARunAndNotAcrossClear) {
  RestoreFileList list;
  list.AddFile("/r/a", "/l/a", false, false, 0, true, 10);
  list.AddFile("/r/b", "/l/x", false, false, 0, true, 20);
  const RestoreFileInfo* first = list.GetHead();
  const RestoreFileInfo* second = first->next;
  EXPECT_EQ(first->remotePath, second->remotePath);
  EXPECT_EQ(first->localPath, second->localPath);
  EXPECT_EQ(first->remoteFileName, first->localFileName);    // equal names shared
  EXPECT_NE(second->remoteFileName, second->localFileName);  // different names copied
  EXPECT_EQ(list.GetTotalSize(), 30);

  list.SetRestoreOptions(4);
  list.Clear();
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetTotalSize(), 0);
  EXPECT_EQ(list.GetRestoreOptions(), 4);
  // Fill the freed memory with other text first: a stale shared pointer
  // would then read it instead of "/r/".
  list.AddFile("/zz/q", "/yy/q", false, false, 0, true, 0);
  list.AddFile("/r/c", "/l/c", false, false, 0, true, 0);
  EXPECT_EQ(EntriesOf(list)[1], (Entry{"/r/", "c", "/l/", "c", false, true, 0, 0}));
}

TEST(RestoreFileList, EmptyListDocumentAndReadingItBack) {
  RestoreFileList list;
  EXPECT_EQ(Serialized(list),
            "<restoreFileList defaultOwner='' restoreOptions='0'><restoreFiles></restoreFiles>"
            "<strings></strings></restoreFileList>");
  RestoreFileList back;
  ReadInto(back, Serialized(list));
  EXPECT_EQ(back.GetCount(), 0);
}

TEST(RestoreFileList, StringTableHoldsLocalThenRemoteDirectoryOnce) {
  RestoreFileList list;
  list.AddFile("/r/a", "/l/a", false, false, 5, true, 1);
  list.AddFile("/r/b", "/l/b", false, false, 6, false, 2);
  EXPECT_EQ(Serialized(list),
            "<restoreFileList defaultOwner='' restoreOptions='0'><restoreFiles>"
            "<file remotePath='1' remoteFileName='a' localPath='0' localFileName='a' lastModified='5' "
            "hasResourceFork='0' isLocalRestore='1' isDir='0' fileSize='1' />"
            "<file remotePath='1' remoteFileName='b' localPath='0' localFileName='b' lastModified='6' "
            "hasResourceFork='0' isLocalRestore='0' isDir='0' fileSize='2' />"
            "</restoreFiles><strings><s>/l/</s><s>/r/</s></strings></restoreFileList>");

  RestoreFileList same;
  same.AddFile("/d/a", "/d/a", false, false, 0, true, 0);
  EXPECT_NE(Serialized(same).find("<strings><s>/d/</s></strings>"), std::string::npos);
}

TEST(RestoreFileList, RoundTripThroughAZXRValueKeepsEveryField) {
  RestoreFileList list;
  list.SetDefaultOwner("o'wn&er");
  list.SetRestoreOptions(4);
  list.AddFile("/r/it's & <me>.txt", "/l/other <name>", false, true, -1, true, 5368709120LL);
  list.AddFile("/r/sub dir", "/l/sub dir", true, false, 1700000000, false, 0);
  ZXRStruct s;
  s.AddObjectMember("rfList", list);
  CStr wire;
  s.SerializeTo(wire);

  ParsedXml xml(wire.c_str());
  ZXRStruct received;
  received.DeserializeFrom(xml.Root());
  RestoreFileList back;
  received.LookupObjectValue("rfList", back);
  EXPECT_EQ(Str(back.GetDefaultOwner()), "o'wn&er");
  EXPECT_EQ(back.GetRestoreOptions(), 4);
  EXPECT_EQ(EntriesOf(back), EntriesOf(list));
  EXPECT_TRUE(back.GetHead()->hasResourceFork);
  EXPECT_EQ(back.GetTotalSize(), 5368709120LL);
}

TEST(RestoreFileList, ReadingDefaultsAndAppending) {
  RestoreFileList list;
  list.AddFile("/x/old", "/y/old", false, false, 0, true, 3);
  // No isLocalRestore: local. Equal names share one text.
  ReadInto(list,
           "<restoreFileList><restoreFiles><file remotePath='1' remoteFileName='n' localFileName='n' />"
           "<whatever isDir='2' fileSize='12abc' /></restoreFiles>"
           "<strings><s>/l/</s><x>/r/</x></strings></restoreFileList>");
  const std::vector<Entry> entries = EntriesOf(list);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1], (Entry{"/r/", "n", "/l/", "n", false, true, 0, 0}));
  EXPECT_EQ(entries[2], (Entry{"/l/", "", "/l/", "", true, true, 0, 12}));
  EXPECT_EQ(list.GetHead()->next->remoteFileName, list.GetHead()->next->localFileName);
  EXPECT_EQ(list.GetTotalSize(), 15);

  // Without any string, nothing is read whatever the files say.
  RestoreFileList none;
  ReadInto(none, "<restoreFileList><restoreFiles><file remotePath='9' /></restoreFiles><strings/></restoreFileList>");
  EXPECT_EQ(none.GetCount(), 0);
}

TEST(RestoreFileList, MalformedDocumentsAreRefused) {
  struct Case {
    const char* text;
    int32_t code;
    const char* details;
    int32_t entriesKept;
  };
  const Case cases[] = {
      {"<other/>", ZVCode::xXMLParseFailed, "Expected restoreFileList", 0},
      {"<restoreFileList><strings><s/></strings></restoreFileList>", ZVCode::xXMLParseFailed, "Unable to find files",
       0},
      {"<RESTOREFILELIST><RestoreFiles/></RESTOREFILELIST>", ZVCode::xXMLParseFailed, "Unable to find strings", 0},
      {"<restoreFileList><restoreFiles><file remoteFileName='ok'/><file localPath='1'/><file/></restoreFiles>"
       "<strings><s>/</s></strings></restoreFileList>",
       ZVCode::xAssertFailed, "idx < stringsArraySize", 1},
      {"<restoreFileList><restoreFiles><file remotePath='-1'/></restoreFiles>"
       "<strings><s>/</s></strings></restoreFileList>",
       ZVCode::xAssertFailed, "idx < stringsArraySize", 0},
      {"<restoreFileList><restoreFiles><file remotePath='4294967296'/></restoreFiles>"
       "<strings><s>/</s></strings></restoreFileList>",
       ZVCode::xAssertFailed, "idx < stringsArraySize", 0},
  };
  for (const Case& c : cases) {
    RestoreFileList list;
    const ZVException e = CaughtFrom([&] { ReadInto(list, c.text); });
    EXPECT_EQ(e.GetCode(), c.code) << c.text;
    EXPECT_EQ(Str(e.GetErrorDetails()), c.details) << c.text;
    EXPECT_EQ(Str(e.GetOrigin().function), "RestoreFileList::DeserializeFrom") << c.text;
    EXPECT_EQ(list.GetCount(), c.entriesKept) << c.text;
  }
}

TEST(RestoreFileList, ArenaExhaustionFailsCleanly) {
  RestoreFileList list;
  list.GetArena().SetLimit(20000);
  const std::string longName(30000, 'n');
  const ZVException e = CaughtFrom([&] { list.AddFile(("/r/" + longName).c_str(), "/l/x", false, false, 0, true, 1); });
  EXPECT_EQ(e.GetCode(), ZVCode::xFailed);
  EXPECT_EQ(list.GetCount(), 0);
  list.AddFile("/r/a", "/l/a", false, false, 0, true, 1);  // still usable
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(RestoreFileList, SortForRestoreOrdersAndDropsAdjacentDuplicateTargets) {
  RestoreFileList list;
  list.AddFile("/r2/b", "/l/b", false, false, 0, true, 1);
  list.AddFile("/r1/b", "/l/b", false, false, 0, true, 2);
  list.AddFile("/r1/a", "/l/a", false, false, 0, true, 4);
  list.AddFile("/r1/\xc3\xa9", "/l/e", false, false, 0, true, 8);  // high bytes sort last
  list.SortForRestore();
  std::vector<std::string> order;
  for (const RestoreFileInfo* e = list.GetHead(); e != nullptr; e = e->next) {
    order.push_back(std::string(e->remotePath) + e->remoteFileName);
  }
  // /r1/b and /r2/b both restore to /l/b, but the sort puts /r1/é between
  // them: only adjacent duplicates are dropped.
  EXPECT_EQ(order, (std::vector<std::string>{"/r1/a", "/r1/b", "/r1/\xc3\xa9", "/r2/b"}));
  EXPECT_EQ(list.GetCount(), 4);

  RestoreFileList dup;
  dup.AddFile("/r/b", "/l/b", false, false, 0, true, 1);
  dup.AddFile("/r/a", "/l/a", false, false, 0, true, 2);
  dup.AddFile("/r/b", "/l/b", false, false, 0, true, 4);
  dup.AddFile("/r/b", "/m/b", false, false, 0, true, 8);  // another local folder: kept
  dup.SortForRestore();
  EXPECT_EQ(dup.GetCount(), 3);
  EXPECT_EQ(dup.GetTotalSize(), 15);  // unchanged by the removal
  std::vector<std::string> targets;
  for (const RestoreFileInfo* e = dup.GetHead(); e != nullptr; e = e->next) {
    targets.push_back(std::string(e->localPath) + e->localFileName);
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"/l/a", "/l/b", "/m/b"}));
}

}  // namespace
