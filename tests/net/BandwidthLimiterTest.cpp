// The bandwidth limiter against an injected tick count, sleep and time of day.
#include "net/BandwidthLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

// A clock that moves only when the limiter sleeps or the test says so.
struct FakeClock {
  uint32_t tick = 0;
  int32_t minute = 12 * 60;
  std::vector<uint32_t> sleeps;

  void Install(BandwidthLimiter& limiter) {
    limiter.SetClock({[this] { return tick; },
                      [this](uint32_t ms) {
                        sleeps.push_back(ms);
                        tick += ms;
                      },
                      [this] { return minute; }});
  }
};

struct LimiterFixture : ::testing::Test {
  LimiterFixture() { clock.Install(limiter); }
  BandwidthLimiter limiter;
  FakeClock clock;
};

RateLimitSettings Setting(int32_t kbps, bool enabled = true) {
  RateLimitSettings setting;
  setting.enableLimit = enabled;
  setting.rateLimit = kbps;
  return setting;
}

TEST_F(LimiterFixture, SettingsGiveRateAndBudgets) {
  struct Case {
    int32_t kbps;
    bool enabled;
    int32_t rate, window, slot, cap;
  };
  const Case cases[] = {
      {100, true, 12800, 128000, 6400, 8768},
      {1, true, 128, 1280, 64, 87},
      {100, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    limiter.SetLimits(Setting(c.kbps, c.enabled));
    EXPECT_EQ(limiter.GetRate(), c.rate);
    EXPECT_EQ(limiter.GetWindowBudget(), c.window);
    EXPECT_EQ(limiter.GetSlotBudget(), c.slot);
    EXPECT_EQ(limiter.GetSlotCap(), c.cap);
  }
}

TEST_F(LimiterFixture, NoLimitNeverDelaysNorCounts) {
  for (const RateLimitSettings& setting : {Setting(0), Setting(100, false)}) {
    limiter.SetLimits(setting);
    EXPECT_EQ(limiter.Throttle(1 << 20, false), 1 << 20);
    EXPECT_EQ(limiter.Throttle(1 << 20, true), 1 << 20);
  }
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(limiter.GetWindowTotal(), 0);
}

TEST_F(LimiterFixture, TimeWindowIncludesBothEndsAndMayWrapMidnight) {
  struct Case {
    int32_t start, end, minute;
    bool active;
  };
  const Case cases[] = {
      {1320, 360, 23 * 60 + 30, true}, {1320, 360, 0, true},    {1320, 360, 359, true},   {1320, 360, 360, true},
      {1320, 360, 361, false},         {1320, 360, 720, false}, {1320, 360, 1319, false}, {1320, 360, 1320, true},
      {600, 600, 600, true},           {600, 600, 599, false},  {600, 600, 601, false},   {480, 1020, 720, true},
  };
  for (const Case& c : cases) {
    limiter.SetParameters(12800, true, c.start, c.end);
    clock.minute = c.minute;
    EXPECT_EQ(limiter.IsLimitActive(), c.active) << c.start << "-" << c.end << " at " << c.minute;
  }
  limiter.SetParameters(12800, false, 600, 600);
  clock.minute = 0;
  EXPECT_TRUE(limiter.IsLimitActive());
}

TEST_F(LimiterFixture, ABlockLargerThanASlotIsSpreadOverSlots) {
  limiter.SetLimits(Setting(100));
  clock.tick = 100000;  // on a slot boundary
  EXPECT_EQ(limiter.Throttle(16384, false), 16384);
  EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{500, 500}));
  const int32_t first = (100000 / 500) % 20;
  EXPECT_EQ(limiter.GetSlot(first), 6400);
  EXPECT_EQ(limiter.GetSlot((first + 1) % 20), 6400);
  EXPECT_EQ(limiter.GetSlot((first + 2) % 20), 3584);
  EXPECT_EQ(limiter.GetWindowTotal(), 16384);
}

TEST_F(LimiterFixture, AFullWindowWaitsForTheOldestSlotToLeave) {
  limiter.SetLimits(Setting(100));
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(limiter.Throttle(6400, false), 6400);
    clock.tick += 500;
  }
  clock.tick -= 250;  // halfway through the last filled slot
  ASSERT_EQ(limiter.GetWindowTotal(), 128000);
  clock.sleeps.clear();
  EXPECT_EQ(limiter.Throttle(6400, false), 6400);
  EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{250});
  EXPECT_EQ(limiter.GetWindowTotal(), 128000);
}

TEST_F(LimiterFixture, SilenceOfTenSecondsEmptiesTheRing) {
  limiter.SetLimits(Setting(100));
  limiter.Throttle(8000, false);
  limiter.Throttle(8000, false);
  ASSERT_GT(limiter.GetWindowTotal(), 0);
  clock.tick += 10000;
  clock.sleeps.clear();
  EXPECT_EQ(limiter.Throttle(8768, false), 8768);  // the cap fits into the empty ring at once
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(limiter.GetWindowTotal(), 8768);
}

TEST_F(LimiterFixture, ALapOfTheRingEmptiesItEvenJustUnderTenSeconds) {
  limiter.SetLimits(Setting(100));
  clock.tick = 499;  // the end of slot 0
  limiter.Throttle(6400, false);
  clock.tick += 9999;  // 10498: slot 0 again, one lap later
  clock.sleeps.clear();
  EXPECT_EQ(limiter.Throttle(8000, false), 8000);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(limiter.GetWindowTotal(), 8000);
}

TEST_F(LimiterFixture, ATickCountThatWrapsRestartsWithoutALongWait) {
  limiter.SetLimits(Setting(100));
  clock.tick = 0xFFFFFFFFu - 700;
  limiter.Throttle(6400, false);
  clock.tick = 300;  // wrapped around
  clock.sleeps.clear();
  EXPECT_EQ(limiter.Throttle(6400, false), 6400);
  for (uint32_t ms : clock.sleeps) EXPECT_LE(ms, 500u);
  EXPECT_LE(clock.sleeps.size(), 1u);
}

TEST_F(LimiterFixture, PartialGrantsReturnAtOnceWithWhatTheSlotAllows) {
  limiter.SetLimits(Setting(100));
  clock.tick = 1000;
  EXPECT_EQ(limiter.Throttle(65536, true), 6400);  // the rest of the slot budget, no sleep
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(limiter.Throttle(65536, true), 6400);  // after one sleep to the next slot
  EXPECT_EQ(clock.sleeps, std::vector<uint32_t>{500});
  EXPECT_EQ(limiter.Throttle(100, true), 100);  // fits whole under the cap
  EXPECT_EQ(limiter.GetWindowTotal(), 12900);
}

// The property the limiter promises: the bytes charged to any 20 consecutive
// slots (one 10 s window) stay within the window budget plus one request,
// and no slot takes more than its cap, whatever mix of requests arrives.
TEST_F(LimiterFixture, ChargesInAnyWindowStayWithinTheBudgetPlusOneRequest) {
  for (const int32_t kbps : {1, 100, 2000}) {
    BandwidthLimiter subject;
    FakeClock fake;
    fake.tick = 123457;
    std::map<uint32_t, int32_t> slotTotals;  // absolute slot number -> bytes charged there
    // Before time moves on, the current slot's count is final for its slot.
    auto record = [&] { slotTotals[fake.tick / 500] = subject.GetSlot(subject.GetCurrentSlot()); };
    subject.SetClock({[&] { return fake.tick; },
                      [&](uint32_t ms) {
                        record();
                        fake.tick += ms;
                      },
                      [] { return 0; }});
    subject.SetLimits(Setting(kbps));
    std::mt19937 random(static_cast<uint32_t>(kbps));
    const int32_t budget = subject.GetWindowBudget();
    std::uniform_int_distribution<int32_t> size(1, std::max(2, budget / 3));
    std::uniform_int_distribution<uint32_t> gap(0, 700);
    int32_t largest = 0;
    for (int i = 0; i < 400; ++i) {
      const int32_t n = size(random);
      largest = std::max(largest, n);
      const int32_t granted = subject.Throttle(n, i % 3 == 0);
      ASSERT_GE(granted, 1);
      ASSERT_LE(granted, n);
      record();
      fake.tick += gap(random);
    }
    const uint32_t first = slotTotals.begin()->first;
    const uint32_t last = slotTotals.rbegin()->first;
    for (uint32_t start = first; start <= last; ++start) {
      int64_t sum = 0;
      for (uint32_t s = start; s < start + 20; ++s) {
        const auto found = slotTotals.find(s);
        if (found == slotTotals.end()) continue;
        ASSERT_LE(found->second, subject.GetSlotCap()) << kbps << " kbit/s, slot " << s;
        sum += found->second;
      }
      ASSERT_LE(sum, int64_t{budget} + largest) << kbps << " kbit/s, window from slot " << start;
      ASSERT_LE(sum, budget) << kbps << " kbit/s, window from slot " << start;  // invariant 2
    }
  }
}

TEST_F(LimiterFixture, LoweringTheRateKeepsChargedBytesAgainstTheNewBudget) {
  limiter.SetLimits(Setting(100));
  limiter.Throttle(8000, false);
  limiter.SetLimits(Setting(1));
  EXPECT_EQ(limiter.GetWindowTotal(), 8000);
  clock.sleeps.clear();
  EXPECT_EQ(limiter.Throttle(10, false), 10);  // waits until the 8000 bytes left the window
  uint32_t waited = 0;
  for (uint32_t ms : clock.sleeps) waited += ms;
  EXPECT_GE(waited, 9500u);
}

TEST_F(LimiterFixture, LeavingTheTimeWindowEndsAWait) {
  limiter.SetParameters(128, true, 600, 600);
  clock.minute = 600;
  limiter.SetClock({nullptr,
                    [this](uint32_t ms) {
                      clock.sleeps.push_back(ms);
                      clock.tick += ms;
                      clock.minute = 601;  // the window closes during the first sleep
                    },
                    nullptr});
  EXPECT_EQ(limiter.Throttle(100000, false), 100000);
  EXPECT_EQ(clock.sleeps.size(), 1u);
}

}  // namespace
