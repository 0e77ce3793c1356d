#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "CacheTestSupport.h"
#include "onlinedisk/DirectoryCache.h"
#include "support/ThreadWaits.h"

namespace {

class DirectoryCacheThreadTest : public CacheFixture {
 protected:
  CountingProvider provider;
  DirectoryCache cache;
};

// The first listing is held at the provider until the other thread asked
// too: the second caller waits on the directory's lock and then reads the
// stored listing.
TEST_F(DirectoryCacheThreadTest, TwoThreadsListingOneDirectoryCauseOneProviderListing) {
  provider.dirs["/d"] = {"d-1", {"a", "b"}};
  Gate gate;
  provider.onListing = [&] { gate.Pass(); };
  DirectoryCacheTiming timing;
  timing.sleepMs = [](uint32_t ms) {
    if (ms == DirectoryCache::kThreadSleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  timing.isOnline = [] { return true; };
  cache.SetTiming(timing);
  cache.Start(&provider, &db, 120, -1);

  std::vector<size_t> counts(2);
  std::thread first([&] { counts[0] = std::unique_ptr<DirectoryList>(cache.GetCachedDirectoryListing(CStr("/d")))->GetCount(); });
  ASSERT_TRUE(WaitFor([&] { return gate.arrived.load() == 1; }));
  std::thread second([&] { counts[1] = std::unique_ptr<DirectoryList>(cache.GetCachedDirectoryListing(CStr("/d")))->GetCount(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the second caller reach the lock
  gate.open = true;
  first.join();
  second.join();
  EXPECT_EQ(provider.listings, 1);
  EXPECT_EQ(counts, (std::vector<size_t>{2, 2}));
}

// Many threads change and read sibling directories while the flush pass
// runs; every change ends up in the listing and no lock cell is left.
TEST_F(DirectoryCacheThreadTest, ConcurrentChangesAndFlushesKeepEveryEntry) {
  for (int d = 0; d < 4; ++d) provider.dirs["/d" + std::to_string(d)] = {"e", {}};
  provider.dirs[""] = {"root", {"d0", "d1", "d2", "d3"}};
  DirectoryCacheTiming timing;
  timing.sleepMs = [](uint32_t ms) {
    if (ms == DirectoryCache::kThreadSleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  timing.isOnline = [] { return true; };
  cache.SetTiming(timing);
  cache.Start(&provider, &db, 120, -1);

  std::vector<std::thread> threads;
  for (int d = 0; d < 4; ++d) {
    threads.emplace_back([&, d] {
      const std::string dir = "/d" + std::to_string(d);
      for (int i = 0; i < 25; ++i) {
        DirectoryEntry entry((dir + "/f" + std::to_string(i)).c_str(), false, i, 1, 0);
        cache.ModifyCachedDirectoryEntry(CStr(dir.c_str()), &entry, nullptr);
        delete cache.GetCachedDirectoryListing(CStr(dir.c_str()));
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 10; ++i) cache.FlushDirtyDirectories();
  });
  for (std::thread& t : threads) t.join();
  for (int d = 0; d < 4; ++d) {
    std::unique_ptr<DirectoryList> list(cache.GetCachedDirectoryListing(CStr(("/d" + std::to_string(d)).c_str())));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 25);
  }
}

}  // namespace
