#include "onlinedisk/DirectoryCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "CacheTestSupport.h"
#include "support/CaughtException.h"
#include "support/RecordingEventSink.h"
#include "support/RecordingManagerEvents.h"
#include "support/ThreadWaits.h"

namespace {

// Receives the flushed paths of each pass.
class PathObserver : public IObserver<ZorvikStringArray> {
 public:
  void OnEvent(int32_t id, ZorvikStringArray* event) override {
    std::unique_ptr<ZorvikStringArray> owned(event);
    tags.push_back(id);
    std::vector<std::string> paths;
    for (int32_t i = 0; i < owned->GetCount(); ++i) paths.push_back(Str(*owned->GetAt(i)));
    passes.push_back(paths);
  }
  std::vector<int32_t> tags;
  std::vector<std::vector<std::string>> passes;
};

class DirectoryCacheTest : public CacheFixture {
 protected:
  void SetUp() override {
    CacheFixture::SetUp();
    provider.dirs[""] = {"root-1", {"d"}};
    provider.dirs["/d"] = {"d-1", {"b", "a"}};
    DirectoryCacheTiming timing;
    // The thread's own looks pause briefly; the wait after a pass is recorded.
    timing.sleepMs = [this](uint32_t ms) {
      if (ms != DirectoryCache::kAfterFlushWaitMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
      }
      std::lock_guard<std::mutex> hold(sleepsLock);
      sleeps.push_back(ms);
    };
    timing.isOnline = [this] { return online.load(); };
    cache.SetTiming(timing);
  }
  void StartCache(int32_t checkInterval, int32_t flushInterval = -1) {
    cache.Start(&provider, &db, checkInterval, flushInterval);
  }
  std::unique_ptr<DirectoryList> List(const char* dir) {
    return std::unique_ptr<DirectoryList>(cache.GetCachedDirectoryListing(CStr(dir)));
  }

  CountingProvider provider;
  std::mutex sleepsLock;
  std::vector<uint32_t> sleeps;
  std::atomic<bool> online{true};
  DirectoryCache cache;  // last: its thread stops before the rest goes
};

TEST_F(DirectoryCacheTest, IntervalsBelowFiveActAsFiveAndMinusOneMeansNever) {
  struct Case {
    int32_t given, effective;
  };
  for (const Case c : {Case{-1, -1}, Case{0, 5}, Case{4, 5}, Case{5, 5}, Case{6, 6}, Case{-7, 5}}) {
    cache.SetIntervals(c.given, c.given);
    EXPECT_EQ(cache.GetCheckInterval(), c.effective) << c.given;
    EXPECT_EQ(cache.GetFlushInterval(), c.effective) << c.given;
  }
}

TEST_F(DirectoryCacheTest, AListingIsCheckedOnlyOnceOlderThanTheInterval) {
  StartCache(120);
  EXPECT_EQ(Names(List("/d").get()), (std::vector<std::string>{"/d/b", "/d/a"}));  // provider's order
  EXPECT_EQ(provider.listings, 1);

  now += 120;  // exactly the interval: fresh, from the database, by name
  EXPECT_EQ(Names(List("/d").get()), (std::vector<std::string>{"/d/a", "/d/b"}));
  EXPECT_EQ(provider.checks, 0);

  now += 1;  // one second older: one ETag check, unchanged, no new listing
  EXPECT_EQ(List("/d")->GetCount(), 2);
  EXPECT_EQ(provider.checks, 1);
  EXPECT_EQ(provider.listings, 1);
  EXPECT_EQ(db.GetCacheEntry(CStr("/d"))->lastcheck, now.load());

  // Changed meanwhile: checked, dropped and fetched again with the new ETag.
  provider.dirs["/d"] = {"d-2", {"c"}};
  now += 121;
  EXPECT_EQ(Names(List("/d").get()), std::vector<std::string>{"/d/c"});
  EXPECT_EQ(provider.checks, 2);
  EXPECT_EQ(provider.listings, 2);
  EXPECT_EQ(Str(db.GetCacheEntry(CStr("/d"))->etag), "d-2");
}

TEST_F(DirectoryCacheTest, MinusOneNeverChecksAndExpiryForcesACheck) {
  StartCache(-1);
  List("/d");
  now += 1'000'000;
  List("/d");
  EXPECT_EQ(provider.checks, 0);
  cache.SetIntervals(120, -1);
  cache.ExpireDirectoryCache();
  List("/d");
  EXPECT_EQ(provider.checks, 1);
  EXPECT_EQ(provider.listings, 1);
}

TEST_F(DirectoryCacheTest, AMissingDirectoryYieldsNullAndLeavesNoRow) {
  StartCache(120);
  EXPECT_EQ(cache.GetCachedDirectoryListing(CStr("/missing")), nullptr);
  EXPECT_EQ(cache.GetCachedDirectoryEntry(CStr("/missing"), CStr("x")), nullptr);
  EXPECT_FALSE(db.GetCacheEntry(CStr("/missing")));
  EXPECT_EQ(provider.listings, 2);
}

TEST_F(DirectoryCacheTest, AFailedCheckFailsTheReadAndKeepsTheOldCheckTime) {
  StartCache(120);
  List("/d");
  const int64_t fetched = now;
  provider.dirs.erase("/d");  // the check reports it gone
  now += 121;
  EXPECT_EQ(List("/d"), nullptr);
  EXPECT_FALSE(db.GetCacheEntry(CStr("/d")));

  // A check that throws keeps the row as it was.
  provider.dirs["/d"] = {"d-1", {"a"}};
  List("/d");
  struct ThrowingProvider : CountingProvider {
    bool CheckPathModified(const CStr&, bool, CStr&, int64_t*) override { throw ZVException(ZVCode::xConnectFailed); }
  } throwing;
  DirectoryCache other;
  other.Start(&throwing, &db, 120, -1);
  now += 121;
  EXPECT_EQ(CaughtFrom([&] { delete other.GetCachedDirectoryListing(CStr("/d")); }).GetCode(), ZVCode::xConnectFailed);
  EXPECT_EQ(db.GetCacheEntry(CStr("/d"))->lastcheck, now - 121);
  (void)fetched;
}

TEST_F(DirectoryCacheTest, ModifyChangesTheEntryMarksDirtyAndTouchesTheParent) {
  StartCache(120);
  List("");
  List("/d");
  now += 10;
  DirectoryEntry added("/d/new", false, 3, 50, 0);
  const CStr removed("a");
  cache.ModifyCachedDirectoryEntry(CStr("/d"), &added, &removed);

  EXPECT_EQ(Names(List("/d").get()), (std::vector<std::string>{"/d/b", "/d/new"}));
  EXPECT_TRUE(db.GetCacheEntry(CStr("/d"))->dirty);
  EXPECT_TRUE(db.GetCacheEntry(CStr(""))->dirty);
  DirectoryEntryPtr d(cache.GetCachedDirectoryEntry(CStr(""), CStr("d")));
  EXPECT_EQ(d->modifiedTime, now.load());
  // An uncached directory that does not exist: nothing happens.
  cache.ModifyCachedDirectoryEntry(CStr("/nowhere"), &added, nullptr);
  EXPECT_FALSE(db.GetCacheEntry(CStr("/nowhere")));
}

TEST_F(DirectoryCacheTest, RenameCarriesSubdirectoryListingsAndReplacesTheTarget) {
  StartCache(120);
  provider.dirs["/d/sub"] = {"s-1", {"x"}};
  provider.dirs["/e"] = {"e-1", {"old"}};
  List("/d");
  List("/d/sub");
  List("/e");
  now += 5;
  cache.RenamePath(CStr("/d"), CStr("/e"), CStr("moved"));

  EXPECT_FALSE(db.GetCacheEntry(CStr("/d")));
  CacheEntryPtr e = db.GetCacheEntry(CStr("/e"));
  EXPECT_EQ(Str(e->etag), "moved");
  EXPECT_EQ(e->lastcheck, now.load());
  EXPECT_EQ(Names(List("/e").get()), (std::vector<std::string>{"/e/a", "/e/b"}));
  EXPECT_EQ(Names(List("/e/sub").get()), std::vector<std::string>{"/e/sub/x"});
  EXPECT_EQ(provider.listings, 3);
}

TEST_F(DirectoryCacheTest, DeleteDropsTheDirectoryAndEverythingBelowButNotItsSiblings) {
  StartCache(120);
  provider.dirs["/d/sub"] = {"s", {}};
  provider.dirs["/d/sub/deeper"] = {"s", {}};
  provider.dirs["/dd"] = {"s", {}};
  for (const char* d : {"/d", "/d/sub", "/d/sub/deeper", "/dd"}) List(d);
  cache.DeleteCachedDirectoryAndSubdirectories(CStr("/d"));
  for (const char* d : {"/d", "/d/sub", "/d/sub/deeper"}) EXPECT_FALSE(db.GetCacheEntry(CStr(d))) << d;
  EXPECT_TRUE(db.GetCacheEntry(CStr("/dd")));
}

TEST_F(DirectoryCacheTest, FlushPassRewritesDirtyDirectoriesAndTellsObservers) {
  ScopedRecordingEvents events(3);
  StartCache(120);
  PathObserver observer;
  cache.AddObserver(&observer, 17);
  provider.dirs["/e"] = {"e-1", {}};
  List("/d");
  List("/e");
  List("");
  cache.ModifyCachedDirectoryEntry(CStr("/e"), nullptr, nullptr);  // /e and the root dirty
  db.MarkCacheEntryDirty(db.GetCacheEntry(CStr("/d"))->cacheid);
  provider.dirs["/d"].etag = "changed-elsewhere";
  now += 3;

  cache.FlushDirtyDirectories();

  EXPECT_EQ(sleeps, std::vector<uint32_t>{5000});
  ASSERT_EQ(observer.passes.size(), 1u);
  EXPECT_EQ(observer.tags, std::vector<int32_t>{17});
  std::set<std::string> flushed(observer.passes[0].begin(), observer.passes[0].end());
  EXPECT_EQ(flushed, (std::set<std::string>{"", "/d", "/e"}));
  // The concurrently changed directory is dropped; the others are clean with
  // their new ETag.
  EXPECT_FALSE(db.GetCacheEntry(CStr("/d")));
  CacheEntryPtr e = db.GetCacheEntry(CStr("/e"));
  EXPECT_FALSE(e->dirty);
  EXPECT_EQ(Str(e->etag), provider.dirs["/e"].etag);
  EXPECT_EQ(e->lastcheck, now.load());
  EXPECT_FALSE(db.GetDirtyCacheEntries());
  EXPECT_EQ(events.events().Clears(), std::vector<uint32_t>{static_cast<uint32_t>(cache.GetActivityID())});

  // Nothing dirty: no wait, no notification.
  cache.FlushDirtyDirectories();
  EXPECT_EQ(sleeps.size(), 1u);
  EXPECT_EQ(observer.passes.size(), 1u);
  cache.RemoveObserver(&observer);
}

TEST_F(DirectoryCacheTest, ANetworkFailureWhileOfflineStopsThePassAndTheRestStaysDirty) {
  ScopedRecordingEvents events(3);
  StartCache(120);
  PathObserver observer;
  cache.AddObserver(&observer, 1);
  provider.dirs["/e"] = {"e-1", {}};
  List("/d");
  List("/e");
  const int64_t first = db.GetCacheEntry(CStr("/d"))->cacheid;
  db.MarkCacheEntryDirty(first);
  db.MarkCacheEntryDirty(db.GetCacheEntry(CStr("/e"))->cacheid);

  struct Case {
    int32_t code;
    bool online;
    int flushesAfter;  // provider calls of the pass
  };
  // /d fails first in every pass (rows come in id order).
  for (const Case c : {Case{ZVCode::xConnectFailed, false, 1}, Case{ZVCode::xConnectFailed, true, 2},
                       Case{ZVCode::xFileWriteFailed, false, 2}}) {
    provider.failFlush["/d"] = c.code;
    provider.flushes = 0;
    online = c.online;
    db.MarkCacheEntryDirty(db.GetCacheEntry(CStr("/e"))->cacheid);
    cache.FlushDirtyDirectories();
    EXPECT_EQ(provider.flushes, c.flushesAfter) << c.code << " " << c.online;
    EXPECT_TRUE(db.GetCacheEntry(CStr("/d"))->dirty);
    EXPECT_EQ(db.GetCacheEntry(CStr("/e"))->dirty, c.flushesAfter == 1);
  }
  const auto reports = events.events().Reports();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().message, "Failed to touch directory file /d (will retry)");
  EXPECT_TRUE(events.events().Clears().empty());
  cache.RemoveObserver(&observer);
}

TEST_F(DirectoryCacheTest, AListingThatNeededItsObjectRewrittenComesBackDirty) {
  provider.markDirtyOnListing = true;
  StartCache(120);
  List("/d");
  EXPECT_TRUE(db.GetCacheEntry(CStr("/d"))->dirty);
}

// Each look of the thread is one second later; with a flush interval of 10
// the 35 looks see three intervals pass (at looks 12, 23 and 34).
// While the online check fails, changed folders wait unmarked: the log says
// so once, naming the first of them.
TEST_F(DirectoryCacheTest, TheThreadFlushesEachTimeTheIntervalPassedWhileOnline) {
  const int64_t id = db.AddDirectoryList(CStr("/d"), CStr("d-1"), nullptr);
  for (const bool isOnline : {true, false}) {
    RecordingEventSink sink;
    const TraceLevelScope level(2);
    provider.flushes = 0;
    std::atomic<int> looks{0};
    DirectoryCache threaded;
    DirectoryCacheTiming timing;
    timing.isOnline = [isOnline] { return isOnline; };
    timing.sleepMs = [&](uint32_t ms) {
      if (ms != DirectoryCache::kThreadSleepMs) return;
      db.MarkCacheEntryDirty(id);
      now += 1;
      if (++looks == 35) threaded.RequestExit();
    };
    threaded.SetTiming(timing);
    threaded.Start(&provider, &db, 120, 10);
    ASSERT_TRUE(WaitFor([&] { return !threaded.IsRunning(); }));
    EXPECT_EQ(provider.flushes, isOnline ? 3 : 0);
    const std::vector<std::string> lines = sink.lines();
    const auto noted = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("changed folders (/d first) are not marked for other computers") != std::string::npos;
    });
    EXPECT_EQ(isOnline ? 0 : 1, noted);
  }
}

}  // namespace
