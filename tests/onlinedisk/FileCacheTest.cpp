#include "onlinedisk/FileCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "CacheTestSupport.h"
#include "onlinedisk/ZorvikLegacy.h"
#include "onlinedisk/LegacyObjectName.h"
#include "support/CaughtException.h"
#include "support/RecordingManagerEvents.h"
#include "support/ThreadWaits.h"

namespace {

namespace fs = std::filesystem;

class FileCacheTest : public CacheFixture {
 protected:
  void StartCache(int32_t checkInterval = 120, int64_t maximum = 0) {
    cache.Start(&provider, &db, CStr(folder.Path().string().c_str()), checkInterval, maximum);
  }
  // Writes data through a write handle and files it under path.
  int64_t Store(const std::string& path, const std::string& data, const char* etag = "e1",
                int32_t type = kCacheEntryFile) {
    int64_t id = 0;
    FILE* file = cache.GetWriteHandle(&id);
    std::fwrite(data.data(), 1, data.size(), file);
    const CStr target(path.c_str());
    const CStr tag(etag);
    cache.CommitWriteHandle(file, id, true, &target, &tag, type);
    return id;
  }
  std::string Read(const std::string& path, bool checkFresh = true) {
    int64_t id = 0;
    FILE* file = cache.OpenCachedFile(CStr(path.c_str()), checkFresh, &id);
    if (file == nullptr) return "<none>";
    std::string data;
    char block[256];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) data.append(block, n);
    cache.CloseCachedFile(file, id);
    return data;
  }
  std::string Local(int64_t id) { return Str(cache.GetCacheFilePath(id)); }

  CountingProvider provider;
  FileCache cache;
};

TEST_F(FileCacheTest, ACommittedCopyIsReadBackWithoutTheProviderUntilItIsStale) {
  StartCache(120);
  provider.fileEtags["/a.txt"] = "e1";
  const int64_t id = Store("/a.txt", "hello");
  EXPECT_TRUE(fs::exists(Local(id)));
  EXPECT_EQ(fs::status(Local(id)).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(cache.GetTotalSize(), 5);

  now += 120;
  EXPECT_EQ(Read("/a.txt"), "hello");
  EXPECT_EQ(provider.checks, 0);
  now += 1;
  EXPECT_EQ(Read("/a.txt"), "hello");
  EXPECT_EQ(provider.checks, 1);
  EXPECT_EQ(db.GetCacheEntry(CStr("/a.txt"))->lastcheck, now.load());

  provider.fileEtags["/a.txt"] = "e2";  // changed remotely
  now += 121;
  EXPECT_EQ(Read("/a.txt", false), "hello");  // no check asked for
  EXPECT_EQ(Read("/a.txt"), "<none>");
  EXPECT_FALSE(fs::exists(Local(id)));
  EXPECT_FALSE(db.GetCacheEntry(CStr("/a.txt")));
  EXPECT_EQ(cache.GetTotalSize(), 0);
}

TEST_F(FileCacheTest, CommitOverAnExistingPathDeletesTheOlderCopyAndAdjustsTheTotal) {
  StartCache();
  const int64_t first = Store("/f", "12345678");
  const int64_t second = Store("/f", "123");
  EXPECT_FALSE(fs::exists(Local(first)));
  EXPECT_TRUE(fs::exists(Local(second)));
  EXPECT_EQ(cache.GetTotalSize(), 3);
  EXPECT_EQ(db.GetTotalSizeByType(kCacheEntryFile), 3);

  // Thrown away: row and file go, the total stays.
  int64_t id = 0;
  FILE* file = cache.GetWriteHandle(&id);
  std::fputs("discard", file);
  cache.CommitWriteHandle(file, id, false, nullptr, nullptr, kCacheEntryFile);
  EXPECT_FALSE(fs::exists(Local(id)));
  EXPECT_FALSE(db.GetCacheEntryByID(id));
  EXPECT_EQ(cache.GetTotalSize(), 3);
  EXPECT_EQ(cache.GetOpenCount(id), 0);
}

TEST_F(FileCacheTest, AQueuedUploadIsKeptUnderItsPlaceholderAsType3) {
  StartCache();
  const int64_t id = Store("0123456789abcdef0123456789abcdef", "upload", "", kCacheEntryQueuedUpload);
  CacheEntryPtr row = db.GetCacheEntryByID(id);
  EXPECT_EQ(row->type, kCacheEntryQueuedUpload);
  EXPECT_EQ(Read("0123456789abcdef0123456789abcdef", false), "upload");
}

TEST_F(FileCacheTest, StartRemovesIncomingLeftoversButNoUnknownFile) {
  // A "crash" left a write handle behind; the folder also holds files the
  // cache knows nothing about (data of a database that was moved aside).
  {
    FileCache before;
    before.Start(&provider, &db, CStr(folder.Path().string().c_str()), 120, 0);
    int64_t id = 0;
    FILE* file = before.GetWriteHandle(&id);
    std::fputs("half", file);
    std::fclose(file);
    before.ReleaseOpenFile(id);
    EXPECT_EQ(db.GetCacheEntryByID(id)->type, kCacheEntryIncoming);
  }
  folder.WriteFile("cf-500.tmp", "salvage me");
  folder.WriteFile("notes.txt", "mine");
  StartCache();
  EXPECT_FALSE(db.GetCacheEntriesByType(kCacheEntryIncoming));
  EXPECT_FALSE(fs::exists(folder / "cf-1.tmp"));
  EXPECT_EQ(ReadFileText(folder / "cf-500.tmp"), "salvage me");
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  // New ids stay clear of the unknown data file.
  EXPECT_GT(Store("/new", "x"), 500);
}

TEST_F(FileCacheTest, ReleaseOfAnUnknownIdIs89AndChangesNothing) {
  StartCache();
  int64_t id = 0;
  FILE* file = cache.OpenCachedFile(CStr("/none"), true, &id);
  EXPECT_EQ(file, nullptr);
  const int64_t stored = Store("/f", "abc");
  FILE* open = cache.OpenCachedFile(CStr("/f"), true, &id);
  ASSERT_NE(open, nullptr);
  const ZVException e = CaughtFrom([&] { cache.ReleaseOpenFile(stored + 1000); });
  EXPECT_EQ(e.GetCode(), 89);
  EXPECT_NE(Str(e.GetErrorDetails()).find("NULL != ofp"), std::string::npos) << Str(e.GetErrorDetails());
  EXPECT_EQ(cache.GetOpenCount(stored), 1);
  cache.CloseCachedFile(open, id);
  EXPECT_EQ(cache.GetOpenCount(stored), 0);
}

TEST_F(FileCacheTest, CopyCachedFileFilesTheDataUnderTheDestination) {
  StartCache();
  cache.CopyCachedFile(CStr("/nothing"), CStr("/copy"), nullptr);
  EXPECT_FALSE(db.GetCacheEntry(CStr("/copy")));

  const std::string data(10000, 'q');
  Store("/src", data, "src-etag");
  cache.CopyCachedFile(CStr("/src"), CStr("/copy"), nullptr);
  EXPECT_EQ(Read("/copy"), data);
  EXPECT_EQ(Str(db.GetCacheEntry(CStr("/copy"))->etag), "src-etag");
  const CStr other("given");
  cache.CopyCachedFile(CStr("/src"), CStr("/copy2"), &other);
  EXPECT_EQ(Str(db.GetCacheEntry(CStr("/copy2"))->etag), "given");
  EXPECT_EQ(cache.GetTotalSize(), 30000);
}

TEST_F(FileCacheTest, RemovalsClearAndExpiry) {
  StartCache();
  const int64_t a = Store("/d[1]/a", "aa");
  const int64_t b = Store("/d[1]/sub/b", "bbb");
  const int64_t c = Store("/d1/c", "c");
  cache.RemoveCachedFilesUnderPath(CStr("/d[1]"));
  EXPECT_FALSE(fs::exists(Local(a)));
  EXPECT_FALSE(fs::exists(Local(b)));
  EXPECT_TRUE(fs::exists(Local(c)));
  EXPECT_EQ(cache.GetTotalSize(), 1);

  const CStr renamed((folder / "kept").c_str());
  EXPECT_TRUE(cache.RemoveCachedFile(CStr("/d1/c"), &renamed));
  EXPECT_EQ(ReadFileText(folder / "kept"), "c");
  EXPECT_FALSE(cache.RemoveCachedFile(CStr("/d1/c"), nullptr));

  Store("/x", "x");
  Store("/y", "y");
  cache.ExpireFileCache(CStr("/x"));
  EXPECT_EQ(db.GetCacheEntry(CStr("/x"))->lastcheck, 0);
  EXPECT_NE(db.GetCacheEntry(CStr("/y"))->lastcheck, 0);
  cache.ClearFileCache();
  EXPECT_FALSE(db.GetCacheEntriesByType(kCacheEntryFile));
  EXPECT_EQ(cache.GetTotalSize(), 0);
}

// --- eviction --------------------------------------------------------------------

struct EvictionCase {
  const char* name;
  struct Copy {
    const char* path;
    int64_t size;
    int64_t lastcheck;
    bool open;
  };
  std::vector<Copy> copies;
  int64_t maximum;
  int64_t bytesToAdd;
  std::set<std::string> evicted;
};

class FileCacheEvictionTest : public FileCacheTest, public ::testing::WithParamInterface<EvictionCase> {};

TEST_P(FileCacheEvictionTest, EvictsTheExpectedCopies) {
  const EvictionCase& c = GetParam();
  StartCache(120, c.maximum);
  std::vector<FILE*> open;
  for (const auto& copy : c.copies) {
    now = copy.lastcheck;
    Store(copy.path, std::string(static_cast<size_t>(copy.size), 'x'));
    if (copy.open) {
      int64_t id = 0;
      open.push_back(cache.OpenCachedFile(CStr(copy.path), false, &id));
    }
  }
  const int64_t before = cache.GetTotalSize();
  cache.CheckCacheSize(c.bytesToAdd);

  std::set<std::string> gone;
  int64_t goneBytes = 0;
  for (const auto& copy : c.copies) {
    if (!db.GetCacheEntry(CStr(copy.path))) {
      gone.insert(copy.path);
      goneBytes += copy.size;
    }
  }
  EXPECT_EQ(gone, c.evicted);
  EXPECT_EQ(cache.GetTotalSize(), before - goneBytes);
  for (FILE* f : open) std::fclose(f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileCacheEvictionTest,
    ::testing::Values(
        EvictionCase{"NoMaximumNeverEvicts", {{"/a", 100, 10, false}}, 0, 1000, {}},
        EvictionCase{"ExactFitEvictsNothing", {{"/a", 60, 10, false}, {"/b", 40, 20, false}}, 110, 10, {}},
        EvictionCase{"OldestCheckGoesFirst",
                     {{"/new", 50, 30, false}, {"/old", 50, 10, false}, {"/mid", 50, 20, false}},
                     150,
                     1,
                     {"/old"}},
        EvictionCase{"SameCheckTimeLargerFirst",
                     {{"/small", 10, 10, false}, {"/large", 30, 10, false}, {"/medium", 20, 10, false}},
                     60,
                     5,
                     {"/large"}},
        EvictionCase{"EnoughCopiesGoForTheNeed",
                     {{"/a", 40, 10, false}, {"/b", 40, 20, false}, {"/c", 40, 30, false}},
                     120,
                     70,
                     {"/a", "/b"}},
        EvictionCase{"EmptyAndOpenCopiesNeverGo",
                     {{"/empty", 0, 1, false}, {"/open", 50, 2, true}, {"/other", 50, 3, false}},
                     100,
                     80,
                     {"/other"}},
        EvictionCase{"OnlyUnevictableCopiesLeft", {{"/empty", 0, 1, false}, {"/open", 50, 2, true}}, 40, 80, {}}),
    [](const ::testing::TestParamInfo<EvictionCase>& info) { return std::string(info.param.name); });

// With more than 20 copies the batches still pick the oldest ones.
TEST_F(FileCacheTest, EvictionBatchesPickTheOldestOfManyCopies) {
  StartCache(120, 0);
  for (int i = 0; i < 45; ++i) {
    now = 1000 - i;  // later paths are older
    Store("/f" + std::to_string(i), std::string(10, 'x'));
  }
  cache.SetMaximumSize(450);
  cache.CheckCacheSize(250);  // 25 copies must go: the 25 oldest
  for (int i = 0; i < 45; ++i) {
    EXPECT_EQ(static_cast<bool>(db.GetCacheEntry(CStr(("/f" + std::to_string(i)).c_str()))), i < 20) << i;
  }
  EXPECT_EQ(cache.GetTotalSize(), 200);
}

// --- the older cache format ---------------------------------------------------------

TEST(LegacyObjectName, DecodesPathsKindsAndAttributes) {
  struct Case {
    const char* name;
    const char* path;
    int32_t kind;
    std::string attributes;
  };
  const Case cases[] = {
      {"0.dir", "", kLegacyDirectory, ""},
      {"1.a.dir", "/a", kLegacyDirectory, ""},
      {"2.a.b_-txt.file", "/a/b.txt", kLegacyFile, ""},
      {"2.x__y._2A_3a.file", "/x_y/*:", kLegacyFile, ""},
      {"2.a.b.file.wattr_0032.attr", "/a/b", kLegacyFileAttributes, std::string("wattr\0" "32\0", 9)},
      {"1.d.dir.k_00v_2fw.attr", "/d", kLegacyDirectoryAttributes, std::string("k\0v/w\0", 6)},
  };
  for (const Case& c : cases) {
    int32_t kind = -1;
    CStr attributes;
    EXPECT_EQ(Str(ZorvikLegacy::GetPathFromObjectNameStatic(0, c.name, &kind, &attributes)), c.path) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
    if (!c.attributes.empty()) {
      EXPECT_EQ(Str(attributes), c.attributes) << c.name;
    }
  }
  for (const char* bad : {"nodot", ".file", "1.a.txt", "1.a.other.attr", "1.a.file.k.attr"}) {
    EXPECT_EQ(CaughtFrom([&] {
                CStr attributes;
                ZorvikLegacy::GetPathFromObjectNameStatic(0, bad, nullptr, &attributes);
              }).GetCode(),
              13)
        << bad;
  }
  EXPECT_EQ(CaughtFrom([] { ZorvikLegacy::GetPathFromObjectNameStatic(1, "1.a.dir", nullptr, nullptr); }).GetCode(), 13);
}

void SetModifiedTime(const std::string& path, int64_t seconds) {
  struct utimbuf times {};
  times.actime = static_cast<time_t>(seconds);
  times.modtime = static_cast<time_t>(seconds);
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST_F(FileCacheTest, OlderFormatCopiesAreTakenOverWhenTheStorageTimeMatches) {
  folder.WriteFile("0.dir", "");
  folder.WriteFile("1.a.dir", "");
  SetModifiedTime(folder.WriteFile("2.a.same_-txt.file", "same"), 1'600'000'000);
  SetModifiedTime(folder.WriteFile("2.a.changed.file", "changed"), 1'600'000'000);
  SetModifiedTime(folder.WriteFile("7.longfile", "long"), 1'600'000'100);
  folder.WriteFile("7.namefile", "/a/a very long name\n");
  folder.WriteFile("8.longfile", "orphan");
  folder.WriteFile("2._-tmp.archivecleanup_-log.file", "log");
  folder.WriteFile("other.bin", "not ours");
  provider.fileEtags = {{"/a/same.txt", "s"}, {"/a/changed", "c"}, {"/a/a very long name", "l"}};
  provider.modifiedTimes = {
      {"/a/same.txt", 1'600'000'000}, {"/a/changed", 1'600'000'500}, {"/a/a very long name", 1'600'000'100}};

  StartCache();
  ASSERT_TRUE(WaitFor([&] { return !cache.IsRunning(); }));

  CacheEntryPtr same = db.GetCacheEntry(CStr("/a/same.txt"));
  ASSERT_TRUE(same);
  EXPECT_EQ(Str(same->etag), "s");
  EXPECT_EQ(ReadFileText(Local(same->cacheid)), "same");
  CacheEntryPtr longName = db.GetCacheEntry(CStr("/a/a very long name"));
  ASSERT_TRUE(longName);
  EXPECT_EQ(longName->size, 4);
  EXPECT_FALSE(db.GetCacheEntry(CStr("/a/changed")));

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.Path())) left.insert(entry.path().filename().string());
  const std::set<std::string> expected = {"cache.db", "other.bin", "cf-" + std::to_string(same->cacheid) + ".tmp",
                                          "cf-" + std::to_string(longName->cacheid) + ".tmp"};
  std::set<std::string> withoutLogs;
  for (const std::string& name : left) {
    if (name.rfind("cache.db-", 0) != 0) withoutLogs.insert(name);
  }
  EXPECT_EQ(withoutLogs, expected);
}

}  // namespace
