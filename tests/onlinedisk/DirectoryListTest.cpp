#include "onlinedisk/DirectoryList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/BackupDirectoryConfig.h"
#include "onlinedisk/SampleListing.h"
#include "support/CaughtException.h"
#include "support/ZXRTestSupport.h"

namespace {

// The names of a list, in order.
std::vector<std::string> Names(const DirectoryList& list) {
  std::vector<std::string> names;
  for (const DirectoryEntry* e = list.GetHead(); e != nullptr; e = e->next) {
    names.emplace_back(e->fileName != nullptr ? e->fileName : "(none)");
  }
  return names;
}

// Reads the wire form text (the content of a <value>) into list.
void ReadInto(DirectoryList& list, const std::string& wire) {
  ParsedXml xml(("<value>" + wire + "</value>").c_str());
  ASSERT_NE(xml.Root(), nullptr);
  list.DeserializeFrom(xml.Root());
}

std::string Wire(const DirectoryList& list) {
  CStr out;
  list.SerializeTo(out);
  return Str(out);
}

TEST(DirectoryListWire, TenThousandEntriesReadBackWithEveryField) {
  DirectoryList written;
  FillSampleListing(written, 10000);
  DirectoryList read;
  ReadInto(read, Wire(written));
  ASSERT_EQ(read.GetCount(), 10000);
  const DirectoryEntry* b = read.GetHead();
  for (const DirectoryEntry* a = written.GetHead(); a != nullptr; a = a->next, b = b->next) {
    ASSERT_STREQ(a->fileName, b->fileName);
    ASSERT_EQ(a->isDirectory, b->isDirectory);
    ASSERT_EQ(a->fileSize, b->fileSize);
    ASSERT_EQ(a->modifiedTime, b->modifiedTime);
    ASSERT_EQ(a->blockSize, b->blockSize);
    ASSERT_EQ(Str(a->attributes), Str(b->attributes)) << a->fileName;
  }
}

TEST(DirectoryListWire, OneEntryIsWrittenExactlyAndAttributesStopAtAnEmptyValue) {
  DirectoryList list;
  DirectoryEntry* entry = list.AddEntry("/a&b", false, 5000000000, -3, 4096);
  entry->attributes.SetAttribute("a", "1");
  entry->attributes.SetAttribute("b", "22");
  EXPECT_EQ(entry->attributes.Length(), 9u);
  entry->SetMarker("0123456789abcdef0123456789abcdef");  // never on the wire
  EXPECT_EQ(Wire(list),
            "<array><data><value><struct>"
            "<member><name>fileName</name><value><string>/a&amp;b</string></value></member>"
            "<member><name>isDirectory</name><value><boolean>0</boolean></value></member>"
            "<member><name>fileSize</name><value><string>_i8:5000000000</string></value></member>"
            "<member><name>modifiedTime</name><value><string>_i8:-3</string></value></member>"
            "<member><name>blockSize</name><value><int>4096</int></value></member>"
            "<member><name>attributes</name><value><string>a-+-1-+-b-+-22-+-</string></value></member>"
            "</struct></value></data></array>");

  // An empty value ends the joined form after the name before it.
  DirectoryList cut;
  cut.AddEntry("/c", false, 0, 0, 0)->attributes = CStr("a\0\0b\0002\0", 7, 0);
  EXPECT_NE(Wire(cut).find("<string>a-+-</string>"), std::string::npos);
}

TEST(DirectoryListWire, OutsideInputGivesEntriesOrACode) {
  // Each row: the text inside <value>, the entries read (appended to one
  // already there) and the code thrown (0: none).
  const std::string kEntry = "<value><struct><member><name>fileName</name><value><string>/x</string></value></member>"
                             "</struct></value>";
  const struct {
    std::string wire;
    int32_t entries;
    int32_t code;
  } table[] = {
      {"", 0, ZVCode::xXMLParseFailed},
      {"<array/>", 0, ZVCode::xXMLParseFailed},
      {"<array><data/></array>", 0, 0},
      {"<ARRAY><DATA>" + kEntry + "</DATA></ARRAY>", 1, 0},
      {"<array><data>" + kEntry + "<value><int>1</int></value></data></array>", 1, ZVCode::xXMLParseFailed},
      {"<array><data><value><struct><member><name>fileName</name></member></struct></value></data></array>", 0,
       ZVCode::xXMLParseFailed},
      {"<array><data><value><struct><member><name>fileSize</name><value><int>1</int></value></member></struct>"
       "</value></data></array>",
       0, ZVCode::xNotSupported},
      // No reference brings a NUL into a name: this one stays literal text.
      {"<array><data><value><struct><member><name>fileName</name><value><string>/a&amp;#x0;/../x</string></value>"
       "</member></struct></value></data></array>",
       1, 0},
      {"<array><data><value><struct><member><name>FileName</name><value><string>/x</string></value></member>"
       "<member><name>blockSize</name><value><i4>9</i4></value></member></struct></value></data></array>",
       1, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.wire);
    DirectoryList list;
    list.AddEntry("/already", true, 0, 0, 0);
    if (row.code == 0) {
      ReadInto(list, row.wire);
    } else {
      EXPECT_EQ(CaughtFrom([&] { ReadInto(list, row.wire); }).GetCode(), row.code);
    }
    EXPECT_EQ(list.GetCount(), 1 + row.entries);
  }
}

TEST(DirectoryListWire, AbsentMembersTakeTheirDefaults) {
  DirectoryList list;
  ReadInto(list,
           "<array><data><value><struct><member><name>isDirectory</name><value><boolean>1</boolean></value></member>"
           "<member><name>attributes</name><value><string></string></value></member>"
           "<member><name>other</name><value><int>4</int></value></member></struct></value></data></array>");
  ASSERT_EQ(list.GetCount(), 1);
  const DirectoryEntry* e = list.GetHead();
  EXPECT_STREQ(e->fileName, "");
  EXPECT_TRUE(e->isDirectory);
  EXPECT_EQ(e->fileSize, 0);
  EXPECT_EQ(e->modifiedTime, 0);
  EXPECT_EQ(e->blockSize, 0);
  EXPECT_TRUE(e->attributes.IsEmpty());
}

TEST(DirectoryListOperations, RemoveResourceForkEntriesPairsCompanionsWithListedFiles) {
  // Each row: entries ("/" ending marks a folder, name without the '/'),
  // the names left, and the names marked hasResourceFork.
  const struct {
    std::vector<std::string> entries;
    std::vector<std::string> left;
    std::vector<std::string> marked;
  } table[] = {
      {{"/d/x.doc", "/d/._x.doc"}, {"/d/x.doc"}, {"/d/x.doc"}},
      {{"/d/x/", "/d/._x"}, {"/d/x", "/d/._x"}, {}},
      {{"/d/._ARCHIVE0000000005-x"}, {}, {}},
      {{"/d/._orphan"}, {"/d/._orphan"}, {}},
      {{"x", "._x"}, {"x", "._x"}, {}},      // names without '/' never pair
      {{"/d/._x/", "/d/x"}, {"/d/._x", "/d/x"}, {}},  // a folder is never a companion
  };
  for (const auto& row : table) {
    DirectoryList list;
    for (std::string name : row.entries) {
      const bool folder = name.ends_with('/') && name.size() > 1;
      if (folder) name.pop_back();
      list.AddEntry(name.c_str(), folder, 1, 1, 0);
    }
    list.RemoveResourceForkEntries();
    EXPECT_EQ(Names(list), row.left) << row.entries[0];
    std::vector<std::string> marked;
    for (const DirectoryEntry* e = list.GetHead(); e != nullptr; e = e->next) {
      if (e->hasResourceFork) marked.emplace_back(e->fileName);
    }
    EXPECT_EQ(marked, row.marked) << row.entries[0];
  }
}

TEST(DirectoryListOperations, MergeVersionsKeepsTheNewestOfEachName) {
  // Each row: (name, "mtime" or -1 for none, modifiedTime) and the names left.
  struct Item {
    const char* name;
    int64_t mtime;
    int64_t modified;
  };
  const struct {
    std::vector<Item> items;
    std::vector<std::string> left;
  } table[] = {
      {{{"/d/x", 50, 0}, {"/d/ARCHIVE0000000060-x", 40, 0}}, {"/d/x"}},
      {{{"/d/x", 40, 0}, {"/d/ARCHIVE0000000060-x", 50, 0}}, {"/d/ARCHIVE0000000060-x"}},
      {{{"/d/x", -1, 70}, {"/d/ARCHIVE0000000060-x", 50, 0}}, {"/d/x"}},  // modifiedTime without "mtime"
      {{{"/d/y", 1, 0}, {"/d/x", 1, 0}}, {"/d/x", "/d/y"}},
  };
  for (const auto& row : table) {
    DirectoryList list;
    for (const Item& item : row.items) {
      DirectoryEntry* e = list.AddEntry(item.name, false, 1, item.modified, 0);
      if (item.mtime >= 0) e->attributes.SetAttributeInt64("mtime", item.mtime);
    }
    list.MergeVersions();
    EXPECT_EQ(Names(list), row.left) << row.items[0].name;
  }

  // Equal times keep the one sorted last; a folder and a file of one name
  // both stay, files first.
  DirectoryList tie;
  tie.AddEntry("/d/ARCHIVE0000000060-x", false, 1, 5, 0);
  tie.AddEntry("/d/x", false, 1, 5, 0);
  tie.AddEntry("/e/x", true, 0, 5, 0);
  tie.MergeVersions();
  ASSERT_EQ(tie.GetCount(), 2);
  EXPECT_FALSE(tie.GetHead()->isDirectory);
  EXPECT_TRUE(tie.GetTail()->isDirectory);
}

TEST(DirectoryListOperations, FilterAsOfKeepsWhatExistedAtTheTime) {
  // Each row: name, folder, modifiedTime, attribute name and value ("" none), kept at T = 1000.
  const struct {
    const char* name;
    bool folder;
    int64_t modified;
    const char* attribute;
    const char* value;
    bool kept;
  } table[] = {
      {"/d/a", false, 1000, "", "", true},
      {"/d/b", false, 1001, "", "", false},
      {"/d/ARCHIVE0000001200-x", false, 5000, "btime", "900", true},
      {"/d/ARCHIVE0000001200-y", false, 5000, "btime", "1100", false},
      {"/d/ARCHIVE0000000999-z", false, 5000, "btime", "900", false},
      {"/d/._ARCHIVE0000001200-w", false, 5000, "ctime", "1000", true},
      {"/d/ARCHIVE0000001200-v", false, 5000, "", "", true},  // birth time 0
      {"/d/ARCHIVEx-u", false, 1001, "", "", false},          // not an archive name
      {"/d/late", true, 99999, "", "", true},                 // folders stay
  };
  DirectoryList list;
  std::vector<std::string> expected;
  for (const auto& row : table) {
    DirectoryEntry* e = list.AddEntry(row.name, row.folder, 1, row.modified, 0);
    if (*row.attribute != '\0') e->attributes.SetAttribute(row.attribute, row.value);
    if (row.kept) expected.emplace_back(row.name);
  }
  list.FilterAsOf(1000);
  EXPECT_EQ(Names(list), expected);
}

TEST(DirectoryEntryTimes, GettersFallBackToTheirDefaults) {
  DirectoryEntry entry("/d/ARCHIVE0000000005-x-y", false, 1, 1, 0);
  EXPECT_EQ(entry.GetModifiedTime(-5), 1);
  entry.attributes.SetAttribute("mtime", "0");
  EXPECT_EQ(entry.GetModifiedTime(77), 1);
  entry.attributes.SetAttribute("mtime", "5000000000");
  entry.attributes.SetAttribute("wattr", "4294967295");
  EXPECT_EQ(entry.GetModifiedTime(0), 5000000000);
  EXPECT_EQ(entry.GetCreationTime(-2), -2);
  EXPECT_EQ(entry.GetWindowsAttributes(0), 4294967295u);
  EXPECT_EQ(Str(entry.GetNameWithoutArchivePrefix()), "x-y");
  EXPECT_EQ(Str(entry.GetParentPath()), "/d");
  entry.SetName("/d/._ARCHIVE7-z");
  EXPECT_EQ(Str(entry.GetNameWithoutArchivePrefix()), "._z");
  entry.SetName("/much/longer/name/than/before");
  EXPECT_STREQ(entry.GetBaseName(), "before");
}

TEST(DirectoryEntryLocalPath, MapsBelowTheSyncFolderOrRefuses) {
  // Each row: remote name, basePath, directoryName, the local path or the code.
  const struct {
    std::string name;
    const char* basePath;
    const char* directoryName;
    const char* local;
    int32_t code;
  } table[] = {
      {"/Sync/Docs/a/b.txt", "/Sync/Docs", "/home/u/Docs", "/home/u/Docs/a/b.txt", 0},
      {"/Sync/Docs/a/b.txt", "/Sync/Docs/", "/home/u/Docs", "/home/u/Docs/a/b.txt", 0},
      {"/Sync/Docs/a/b.txt", "/Sync/Docs", "/home/u/Docs/", "/home/u/Docs/a/b.txt", 0},
      {"/Sync/Docs/a/b.txt", "/Sync/Docs/", "/home/u/Docs/", "/home/u/Docs/a/b.txt", 0},
      {"", "/Sync/Docs/", "/home/u/Docs", "/home/u/Docs", 0},
      {"/Sync/Docs", "", "/home/u/Docs", "/home/u/Docs", 0},
      {"/Other/a", "/Sync/Docs/", "/home/u/Docs", nullptr, ZVCode::xAssertFailed},
      {"/a", "/", "/home/u", nullptr, ZVCode::xAssertFailed},
      {"/a", "/a", "/", nullptr, ZVCode::xAssertFailed},
      {"/Sync/Docs2/a", "/Sync/Docs", "/home/u/Docs", nullptr, ZVCode::xInvalidPath},
      {"/Sync/Docs/..", "/Sync/Docs/", "/home/u/Docs", nullptr, ZVCode::xInvalidPath},
      {"/Sync/Docs/a/../../x", "/Sync/Docs/", "/home/u/Docs", nullptr, ZVCode::xInvalidPath},
      {"/Sync/Docs/a//b", "/Sync/Docs/", "/home/u/Docs", nullptr, ZVCode::xInvalidPath},
      {"/Sync/Docs/./b", "/Sync/Docs/", "/home/u/Docs", nullptr, ZVCode::xInvalidPath},
      {std::string("/Sync/Docs/a\0b", 14), "/Sync/Docs/", "/home/u/Docs", nullptr, ZVCode::xInvalidPath},
      {"/Sync/Docs/a\nb", "/Sync/Docs/", "/home/u/Docs", nullptr, ZVCode::xInvalidPath},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.name);
    const CStr name(row.name.data(), row.name.size(), 0);
    if (row.code == 0) {
      EXPECT_EQ(Str(DirectoryEntry::MapToLocalPath(name, CStr(row.basePath), CStr(row.directoryName))), row.local);
    } else {
      EXPECT_EQ(CaughtFrom([&] { DirectoryEntry::MapToLocalPath(name, CStr(row.basePath), CStr(row.directoryName)); })
                    .GetCode(),
                row.code);
    }
  }
  // Through the sync folder's settings.
  BackupDirectoryConfig folder;
  folder.basePath.SetValue(CStr("/Sync/"));
  folder.directoryName.SetValue(CStr("/srv/sync"));
  DirectoryEntry entry("/Sync/x.txt", false, 1, 1, 0);
  EXPECT_EQ(Str(entry.GetLocalPath(&folder)), "/srv/sync/x.txt");
}

TEST(DirectoryListMemory, CopiesOwnTheirTextsAndShareAttributes) {
  auto source = std::make_unique<DirectoryList>();
  FillSampleListing(*source, 300);
  source->GetHead()->SetMarker("0123456789abcdef0123456789abcdef");
  source->GetTail()->hasResourceFork = true;
  DirectoryList copy;
  copy.AppendCopies(*source);
  copy.AppendCopies(copy);  // copying itself doubles it once
  ASSERT_EQ(copy.GetCount(), 600);
  EXPECT_TRUE(copy.GetTail()->attributes.SharesRepWith(source->GetTail()->attributes));
  EXPECT_NE(copy.GetHead()->fileName, source->GetHead()->fileName);
  std::unique_ptr<DirectoryEntry, DirectoryEntryDeleter> clone(source->GetTail()->Clone());
  const std::string firstName = source->GetHead()->fileName;
  source.reset();  // the copies stay valid (AddressSanitizer checks)
  EXPECT_EQ(copy.GetHead()->fileName, firstName);
  EXPECT_STREQ(copy.GetHead()->marker, "0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(copy.GetTail()->hasResourceFork);
  EXPECT_TRUE(clone->hasResourceFork);
  EXPECT_EQ(clone->arena, nullptr);
  copy.GetHead()->SetName("/a-much-longer-name-than-any-of-the-sample-names-of-the-listing/x");
  copy.GetHead()->SetMarker(nullptr);
  EXPECT_EQ(copy.GetHead()->marker, nullptr);
}

TEST(DirectoryListSorting, BubbleSortIsStableAndQuicksortOrdersLongLists) {
  DirectoryList list;
  list.AddEntry("/B", false, 1, 0, 0);
  list.AddEntry("/a", false, 2, 0, 0);
  list.AddEntry("/b", false, 3, 0, 0);
  list.AddEntry("/A", false, 4, 0, 0);
  list.Sort(DirectoryList::CompareNamesNoCase);
  std::vector<int64_t> order;
  for (const DirectoryEntry* e = list.GetHead(); e != nullptr; e = e->next) order.push_back(e->fileSize);
  EXPECT_EQ(order, (std::vector<int64_t>{2, 4, 1, 3}));

  DirectoryList many;
  FillSampleListing(many, 1000);
  many.SortEntries([](const DirectoryEntry* a, const DirectoryEntry* b) {
    return a->fileSize < b->fileSize ? -1 : (a->fileSize > b->fileSize ? 1 : 0);
  });
  int32_t counted = 0;
  for (const DirectoryEntry* e = many.GetHead(); e != nullptr && e->next != nullptr; e = e->next, ++counted) {
    ASSERT_LE(e->fileSize, e->next->fileSize);
  }
  EXPECT_EQ(counted + 1, many.GetCount());
}

}  // namespace
