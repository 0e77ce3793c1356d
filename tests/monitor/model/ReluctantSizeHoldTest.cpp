#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "monitor/model/ReluctantSizeHold.h"
#include "tests/support/monitor/ManualTimerSource.h"

TEST(ReluctantSizeHold, HoldsThenShrinksBySevenTenthsEveryThirtyMilliseconds) {
  ManualTimerSource timers;
  std::vector<std::pair<int32_t, int32_t>> minimums;
  ReluctantSizeHold hold(timers, [&](int32_t w, int32_t h) { minimums.emplace_back(w, h); });

  hold.OnRemove(200, 100);
  ASSERT_EQ(1u, minimums.size());
  EXPECT_EQ(std::make_pair(200, 100), minimums.back());
  EXPECT_EQ(0, timers.Advance(1499));

  // A second removal restarts the delay, holding the larger size.
  hold.OnRemove(150, 300);
  EXPECT_EQ(std::make_pair(200, 300), minimums.back());
  EXPECT_EQ(0, timers.Advance(1499));
  EXPECT_EQ(1, timers.Advance(1));
  EXPECT_EQ(std::make_pair(140, 210), minimums.back());
  EXPECT_EQ(1, timers.Advance(30));
  EXPECT_EQ(std::make_pair(98, 147), minimums.back());

  // A removal while shrinking waits the whole delay again.
  hold.OnRemove(10, 10);
  EXPECT_EQ(std::make_pair(98, 147), minimums.back());
  EXPECT_EQ(0, timers.Advance(1499));
  EXPECT_EQ(1, timers.Advance(1));

  timers.Advance(30 * 40);
  EXPECT_FALSE(hold.IsTimerRunning());
  EXPECT_LE(hold.HeldWidth(), 1);
  EXPECT_LE(hold.HeldHeight(), 1);
  // Shrunk to nothing, a removal holds the current size again.
  hold.OnRemove(50, 40);
  EXPECT_EQ(std::make_pair(50, 40), minimums.back());
}
