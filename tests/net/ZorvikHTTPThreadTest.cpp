// One client and one limiter pair shared by several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "NetTestServers.h"
#include "net/ZorvikHTTP.h"

namespace {

constexpr int kThreads = 4;

TEST(ZorvikHTTPThreads, RequestsOfOneClientRunAtOnceAndShareTheCachedHandle) {
  REQUIRE_NET_SERVERS();
  ZorvikHTTP http;
  http.reuseConnection = true;
  const CStr host = NetTestServers::Get().Host("TLS");
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        ZorvikHTTPResult result;
        http.MakeRequest(result, true, ZorvikHTTP::kGet, host.c_str(), "/bytes?n=20000", nullptr, 20);
        if (result.status == 200 && result.body.Length() == 20000) good.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(good.load(), kThreads * 10);
}

// Transfers of one direction take turns through the limiter's lock; the
// budget holds for all of them together.
TEST(ZorvikHTTPThreads, TheLimiterBudgetHoldsForAllThreadsTogether) {
  BandwidthLimiter limiter;
  std::atomic<uint32_t> tick{5000};
  // Time moves only in the limiter's sleep, which runs under its lock: the
  // current slot's count just before is final for that slot.
  std::map<uint32_t, int32_t> slotTotals;
  auto record = [&] { slotTotals[tick.load() / 500] = limiter.GetSlot(limiter.GetCurrentSlot()); };
  limiter.SetClock({[&] { return tick.load(); },
                    [&](uint32_t ms) {
                      record();
                      tick.fetch_add(ms);
                    },
                    [] { return 0; }});
  limiter.SetLimits({true, 100, false, 0, 0});
  std::atomic<int64_t> total{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) total.fetch_add(limiter.Throttle(1000 + 997 * ((t + i) % 7), i % 2 == 0));
    });
  }
  for (std::thread& thread : threads) thread.join();
  record();
  int64_t charged = 0;
  for (const auto& [slot, bytes] : slotTotals) charged += bytes;
  EXPECT_EQ(charged, total.load());
  for (const auto& [first, unused] : slotTotals) {
    int64_t sum = 0;
    for (uint32_t s = first; s < first + 20; ++s) {
      const auto found = slotTotals.find(s);
      if (found != slotTotals.end()) sum += found->second;
    }
    ASSERT_LE(sum, limiter.GetWindowBudget()) << "window from slot " << first;
  }
}

}  // namespace
