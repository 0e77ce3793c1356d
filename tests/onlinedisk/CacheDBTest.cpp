#include "onlinedisk/CacheDB.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CacheTestSupport.h"
#include "support/CaughtException.h"

namespace {

namespace fs = std::filesystem;


using CacheDBTest = CacheFixture;

// --- renames below a folder --------------------------------------------------

struct RenameCase {
  std::string from, to;
};

class CacheDBRenameTest : public CacheFixture, public ::testing::WithParamInterface<RenameCase> {};

// The name a folder's wildcards would also match: "[1]" as "1", "*" and "%"
// as "zz", "?" and "_" as "Q".
std::string WildcardTwin(const std::string& folder) {
  std::string twin;
  for (size_t i = 0; i < folder.size(); ++i) {
    const char c = folder[i];
    if (folder.compare(i, 3, "[1]") == 0) {
      twin += "1";
      i += 2;
    } else if (c == '*' || c == '%') {
      twin += "zz";
    } else if (c == '?' || c == '_') {
      twin += "Q";
    } else {
      twin += c;
    }
  }
  return twin;
}

// Rows /A/x and /A/x/y move to /B; /A itself, the sibling /Ab and a folder
// the name of /A matches as a pattern stay; an existing /B/x is replaced.
TEST_P(CacheDBRenameTest, MovesExactlyTheRowsBelowTheFolder) {
  const std::string a = GetParam().from;
  const std::string b = GetParam().to;
  const std::string twin = WildcardTwin(a);
  std::set<std::string> rows = {a, a + "/x", a + "/x/y", a + "b", a + "b/x", b + "/x"};
  if (twin != a) rows.insert({twin + "/x", twin + "/x/y"});
  for (const std::string& path : rows) db.AddFile(CStr(path.c_str()), kCacheEntryFile, 1, nullptr, 7);
  const int64_t oldX = db.GetCacheEntry(CStr((a + "/x").c_str()))->cacheid;

  db.RenamePath(CStr(a.c_str()), CStr(b.c_str()));

  std::set<std::string> expected = {a, a + "b", a + "b/x", b + "/x", b + "/x/y"};
  if (twin != a) expected.insert({twin + "/x", twin + "/x/y"});
  EXPECT_EQ(Sqlite3("select path from cacheentries order by path;"),
            std::vector<std::string>(expected.begin(), expected.end()));
  EXPECT_EQ(Sqlite3("select cacheid from cacheentries where path = '" + b + "/x';"),
            std::vector<std::string>{std::to_string(oldX)});
}

INSTANTIATE_TEST_SUITE_P(FolderNames, CacheDBRenameTest,
                         ::testing::Values(RenameCase{"/a", "/b"}, RenameCase{"/a[1]", "/b*"},
                                           RenameCase{"/b*", "/c?"}, RenameCase{"/c?", "/d%"},
                                           RenameCase{"/d%", "/e_"}, RenameCase{"/e_", "/a[1]"},
                                           RenameCase{"/é", "/ü"}));

TEST_F(CacheDBTest, RowsUnderAFolderAreMatchedByPrefixNotPattern) {
  for (const char* path : {"/a[1]/x", "/a1/x", "/a[1]", "/a*/y", "/ab/y", "/a[1]/d/z"}) {
    db.AddFile(CStr(path), kCacheEntryFile, 1, nullptr, 1);
  }
  db.AddFile(CStr("/a[1]/dir"), kCacheEntryDirectory, 1, nullptr, 0);
  CacheEntryListPtr under = db.GetCacheEntriesUnderPath(CStr("/a[1]"), kCacheEntryFile);
  std::set<std::string> paths;
  for (CacheEntry* e = under->GetHead(); e != nullptr; e = CacheEntryList::Next(e)) paths.insert(Str(e->path));
  EXPECT_EQ(paths, (std::set<std::string>{"/a[1]/x", "/a[1]/d/z"}));
  EXPECT_FALSE(db.GetCacheEntriesUnderPath(CStr("/a*"), kCacheEntryDirectory));
}

// --- corruption -----------------------------------------------------------------

TEST_F(CacheDBTest, GarbageDatabaseIsMovedAsideWithCode103AndTheNextOpenStartsFresh) {
  db.Close();
  const std::string garbage(8192, '\x5a');
  folder.WriteFile("cache.db", garbage);
  folder.WriteFile("cf-3.tmp", "queued upload data");
  folder.WriteFile("cache.db.corrupt", "an older corrupt database");

  const ZVException e = CaughtFrom([&] { db.Open(CStr(DbPath().c_str())); });
  EXPECT_EQ(e.GetCode(), 103);
  EXPECT_NE(Str(e.GetErrorDetails()).find("The cache database has been detected as corrupt.  Please restart"),
            std::string::npos);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(ReadFileText(folder / "cache.db.corrupt"), garbage);
  EXPECT_EQ(ReadFileText(folder / "cache.db.corrupt.1"), "an older corrupt database");
  EXPECT_EQ(ReadFileText(folder / "cf-3.tmp"), "queued upload data");

  db.Open(CStr(DbPath().c_str()));
  EXPECT_FALSE(db.GetCacheEntriesByType(kCacheEntryFile));
  db.AddFile(CStr("/x"), kCacheEntryFile, 1, nullptr, 1);
  EXPECT_TRUE(db.GetCacheEntry(CStr("/x")));
}

TEST_F(CacheDBTest, CorruptionFoundByAQueryMovesTheFileAsideAndFailsLaterCallsWith103) {
  QueuedOperation op;
  op.Set(1, CStr("/upload"), CStr("0123456789abcdef0123456789abcdef"), 5, nullptr);
  db.AddQueuedOperation(op);
  for (int i = 0; i < 400; ++i) db.AddFile(CStr(("/f" + std::to_string(i)).c_str()), kCacheEntryFile, 1, nullptr, i);
  db.Close();
  // Overwrite every page after the schema page: the header stays valid, the
  // tables do not.
  {
    std::fstream file(DbPath(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    const std::string junk(4096 * 8, '\xff');
    file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  db.Open(CStr(DbPath().c_str()));

  const ZVException e = CaughtFrom([&] { db.GetTotalSizeByType(kCacheEntryFile); });
  EXPECT_EQ(e.GetCode(), 103);
  EXPECT_NE(Str(e.GetErrorDetails()).find("(GetTotalSizeByType, 11)"), std::string::npos) << Str(e.GetErrorDetails());
  EXPECT_TRUE(fs::exists(folder / "cache.db.corrupt"));
  EXPECT_FALSE(fs::exists(folder / "cache.db"));
  EXPECT_EQ(CaughtFrom([&] { db.GetCacheEntry(CStr("/f1")); }).GetCode(), 103);
}

// --- rows and listings ------------------------------------------------------------

TEST_F(CacheDBTest, ASecondListingOfAPathReplacesTheRowAndAllItsEntries) {
  DirectoryList first;
  first.AddEntry("/d/old1", false, 1, 10, 0);
  first.AddEntry("/d/old2", true, 0, 10, 0);
  const int64_t id1 = db.AddDirectoryList(CStr("/d"), CStr("e1"), &first);
  DirectoryList second;
  second.AddEntry("/d/new", false, 2, 20, 0);
  const int64_t id2 = db.AddDirectoryList(CStr("/d"), CStr("e2"), &second);

  EXPECT_NE(id1, id2);
  EXPECT_FALSE(db.GetCacheEntryByID(id1));
  std::unique_ptr<DirectoryList> listing(db.GetDatabaseDirectoryListing(id2, CStr("/d")));
  EXPECT_EQ(Names(listing.get()), std::vector<std::string>{"/d/new"});
  EXPECT_EQ(Sqlite3("select count(*) from direntries;"), std::vector<std::string>{"1"});
}

TEST_F(CacheDBTest, EmptyReadsAnswerAnEmptyListingButNullRowLists) {
  std::unique_ptr<DirectoryList> listing(db.GetDatabaseDirectoryListing(42, CStr("/none")));
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(listing->GetCount(), 0);
  EXPECT_FALSE(db.GetCacheEntriesByType(kCacheEntryIncoming));
  EXPECT_FALSE(db.GetDirtyCacheEntries());
  EXPECT_EQ(db.GetTotalSizeByType(kCacheEntryFile), 0);
}

TEST_F(CacheDBTest, ListingIsOrderedByNameBytesAndKeepsEveryField) {
  DirectoryList list;
  DirectoryEntry* b = list.AddEntry("/d/b", false, 5'000'000'000LL, 3'000'000'000LL, 65536);
  b->SetMarker("0123456789abcdef0123456789abcdef");
  list.AddEntry("/d/B", true, 0, 1, 0);
  list.AddEntry("/d/a", false, 1, 2, 0);
  const int64_t id = db.AddDirectoryList(CStr(""), CStr(""), &list);
  std::unique_ptr<DirectoryList> back(db.GetDatabaseDirectoryListing(id, CStr("/d")));
  EXPECT_EQ(Names(back.get()), (std::vector<std::string>{"/d/B", "/d/a", "/d/b"}));
  const DirectoryEntry* last = back->GetTail();
  EXPECT_EQ(last->fileSize, 5'000'000'000LL);
  EXPECT_EQ(last->modifiedTime, 3'000'000'000LL);
  EXPECT_EQ(last->blockSize, 65536);
  EXPECT_STREQ(last->marker, "0123456789abcdef0123456789abcdef");
  EXPECT_TRUE(back->GetHead()->isDirectory);
  EXPECT_EQ(back->GetHead()->marker, nullptr);
}

TEST_F(CacheDBTest, AttributeListsWithNulBytesRoundTripThroughEntriesAndTheQueue) {
  const std::string bytes("wattr\0" "32\0" "md5\0" "00ff\0", 15);
  const CStr attributes(bytes.data(), bytes.size(), 0);
  const CStr etag("e\0tag", 5, 0);
  DirectoryList list;
  list.AddEntry("/d/f", false, 1, 1, 0)->attributes = attributes;
  const int64_t id = db.AddDirectoryList(CStr("/d"), etag, &list);
  DirectoryEntryPtr entry(db.GetDatabaseDirectoryEntry(id, CStr("f"), CStr("/d")));
  ASSERT_TRUE(entry);
  EXPECT_EQ(Str(entry->attributes), bytes);
  EXPECT_EQ(Str(db.GetCacheEntryByID(id)->etag), std::string("e\0tag", 5));

  QueuedOperation op;
  op.Set(8, CStr("/d/f"), CStr(), 0, &attributes);
  db.AddQueuedOperation(op);
  QueuedOperation plain;
  plain.Set(2, CStr("/d/g"), CStr(), 0, nullptr);
  db.AddQueuedOperation(plain);
  const std::string changed("a\0" "1\0", 4);
  db.UpdateQueuedOperationAttributes(plain.operationid, CStr(changed.data(), changed.size(), 0));

  QueuedOperationList queue;
  QueuedOperationPool pool(1);
  db.GetQueuedOperations(queue, pool);
  ASSERT_EQ(queue.GetCount(), 2);
  EXPECT_LT(queue.GetHead()->operationid, queue.GetTail()->operationid);
  EXPECT_EQ(Str(queue.GetHead()->attributes), bytes);
  EXPECT_TRUE(queue.GetHead()->attrset);
  EXPECT_EQ(Str(queue.GetTail()->attributes), changed);
  EXPECT_TRUE(queue.GetTail()->attrset);
  EXPECT_EQ(queue.GetTail()->optype, 2);
  while (QueuedOperation* o = queue.RemoveHead()) pool.Free(o);
}

TEST_F(CacheDBTest, QueueRowsAreDeletedAndTheSyncModeReturnsToNormal) {
  QueuedOperation op;
  op.Set(1, CStr("/x"), CStr("0123456789abcdef0123456789abcdef"), 9, nullptr);
  const int64_t id = db.AddQueuedOperation(op);
  EXPECT_EQ(op.operationid, id);
  db.DeleteQueuedOperation(id);
  char** table = nullptr;
  int rows = 0;
  int columns = 0;
  db.GetTable("PRAGMA synchronous;", &table, &rows, &columns);
  EXPECT_STREQ(table[1], "1");  // NORMAL
  sqlite3_free_table(table);
  QueuedOperationList queue;
  QueuedOperationPool pool(1);
  db.GetQueuedOperations(queue, pool);
  EXPECT_EQ(queue.GetCount(), 0);
}

TEST_F(CacheDBTest, AnEntryNameOver1023BytesFailsTheReadWith13) {
  const std::string dir = "/" + std::string(900, 'd');
  DirectoryList list;
  list.AddEntry((dir + "/" + std::string(121, 'f')).c_str(), false, 1, 1, 0);  // 1023 bytes: fits
  const int64_t id = db.AddDirectoryList(CStr(dir.c_str()), CStr(""), &list);
  std::unique_ptr<DirectoryList> fits(db.GetDatabaseDirectoryListing(id, CStr(dir.c_str())));
  EXPECT_EQ(fits->GetCount(), 1);

  DirectoryEntry longer((dir + "/" + std::string(122, 'g')).c_str(), false, 1, 1, 0);
  db.AddUpdateDirectoryEntry(id, longer);
  const ZVException e = CaughtFrom([&] { delete db.GetDatabaseDirectoryListing(id, CStr(dir.c_str())); });
  EXPECT_EQ(e.GetCode(), 13);
  EXPECT_EQ(CaughtFrom([&] { DirectoryEntry::Free(db.GetDatabaseDirectoryEntry(id, CStr(std::string(122, 'g').c_str()),
                                                                               CStr(dir.c_str()))); })
                .GetCode(),
            13);
}

TEST_F(CacheDBTest, ReplaceFileEntryHandsBackTheRowItDisplacedAndTheOldSize) {
  const int64_t older = db.AddFile(CStr("/f"), kCacheEntryFile, 1, nullptr, 50);
  const int64_t incoming = db.AddFile(CStr("0123456789abcdef0123456789abcdef"), kCacheEntryIncoming, 1, nullptr, 3);
  now = 2'000'000;
  int64_t oldSize = -1;
  const CStr etag("new");
  CacheEntryPtr displaced = db.ReplaceFileEntry(CStr("/f"), incoming, &etag, 80, kCacheEntryFile, &oldSize);
  ASSERT_TRUE(displaced);
  EXPECT_EQ(displaced->cacheid, older);
  EXPECT_EQ(oldSize, 3);
  EXPECT_FALSE(db.GetCacheEntryByID(older));
  CacheEntryPtr row = db.GetCacheEntry(CStr("/f"));
  EXPECT_EQ(row->cacheid, incoming);
  EXPECT_EQ(row->size, 80);
  EXPECT_EQ(row->lastcheck, 2'000'000);
  EXPECT_EQ(Str(row->etag), "new");
  // Again under the same path: only an update.
  EXPECT_FALSE(db.ReplaceFileEntry(CStr("/f"), incoming, nullptr, 81, kCacheEntryQueuedUpload, &oldSize));
  EXPECT_EQ(oldSize, 80);
  EXPECT_EQ(db.GetCacheEntry(CStr("/f"))->type, kCacheEntryQueuedUpload);
}

TEST_F(CacheDBTest, KeyValuesTellMissingFromNull) {
  CStr value("untouched");
  EXPECT_FALSE(db.GetKeyValue(CStr("lastarchivetime"), value));
  EXPECT_EQ(Str(value), "untouched");
  db.AddUpdateKeyValue(CStr("lastarchivetime"), CStr("1700000000"));
  db.AddUpdateKeyValue(CStr("lastarchivetime"), CStr("1700000001"));
  EXPECT_TRUE(db.GetKeyValue(CStr("lastarchivetime"), value));
  EXPECT_EQ(Str(value), "1700000001");
  db.Exec("insert into keyvalues (key, value) values ('nothing', NULL);");
  EXPECT_TRUE(db.GetKeyValue(CStr("nothing"), value));
  EXPECT_EQ(Str(value), "");
}

TEST_F(CacheDBTest, DatabaseFileIsPrivate) {
  struct stat info {};
  ASSERT_EQ(::stat(DbPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

}  // namespace
