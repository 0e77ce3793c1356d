#include "core/ZorvikArena.h"
#include "core/ZorvikMemoryBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "support/ThreadWaits.h"

namespace {

TEST(ZorvikArena, BlockSizeFollowsTheRequest) {
  // Each row: a first request in a fresh arena of block size 16340.
  const struct { int32_t request, blockSize; } table[] = {{1, 16340}, {16340, 16340}, {16341, 49023}, {100000, 300000}};
  for (const auto& row : table) {
    ZorvikArena arena(16340);
    ASSERT_NE(arena.Alloc(row.request), nullptr);
    EXPECT_EQ(arena.GetCurrentBlockSize(), row.blockSize) << row.request;
    EXPECT_EQ(arena.GetBytesLeft(), row.blockSize - row.request);
  }
}

TEST(ZorvikArena, PiecesFollowEachOtherWithoutAlignment) {
  ZorvikArena arena(64);
  auto* a = static_cast<char*>(arena.Alloc(3));
  auto* b = static_cast<char*>(arena.Alloc(5));
  EXPECT_EQ(b, a + 3);
  EXPECT_EQ(arena.GetLast(), b);
  EXPECT_EQ(arena.GetBlockCount(), 1);
  // A piece that does not fit starts the next block; the first stays.
  auto* c = static_cast<char*>(arena.Alloc(60));
  EXPECT_NE(c, b + 5);
  EXPECT_EQ(arena.GetBlockCount(), 2);
  EXPECT_EQ(arena.GetBytesLeft(), 4);
  std::memset(a, 'x', 3);  // the earlier pieces stay usable
  EXPECT_EQ(a[2], 'x');
}

TEST(ZorvikArena, AlignedPiecesSkipPaddingAndStartNewBlocksWhenItDoesNotFit) {
  ZorvikArena arena(40);
  ASSERT_NE(arena.Alloc(3), nullptr);
  auto* record = static_cast<char*>(arena.AllocAligned(16, 8));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % 8, 0u);
  EXPECT_EQ(arena.GetBlockCount(), 1);
  EXPECT_EQ(arena.GetBytesLeft(), 40 - 8 - 16);
  // 16 bytes left but 7 of them padding after this string: a new block.
  ASSERT_NE(arena.Alloc(1), nullptr);
  auto* second = static_cast<char*>(arena.AllocAligned(16, 8));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 8, 0u);
  EXPECT_EQ(arena.GetBlockCount(), 2);
  EXPECT_EQ(arena.AllocAligned(8, 3), nullptr);
  EXPECT_EQ(arena.AllocAligned(-1, 8), nullptr);
}

TEST(ZorvikArena, StringsAreCopiedWithTheirNul) {
  ZorvikArena arena(16340);
  const char* empty = arena.AddString(nullptr);
  EXPECT_STREQ(empty, "");
  EXPECT_EQ(arena.GetBlockCount(), 0);  // nothing allocated for a null text
  const char* copy = arena.AddString("hello");
  EXPECT_STREQ(copy, "hello");
  const CStr withNul("a\0b", 3, 0);
  const char* bytes = arena.CopyString(withNul);
  EXPECT_EQ(std::memcmp(bytes, "a\0b\0", 4), 0);
  EXPECT_EQ(bytes, copy + 6);
  EXPECT_EQ(arena.GetBytesLeft(), 16340 - 10);
}

TEST(ZorvikArena, FreeAllKeepsOnlyTheBlockSize) {
  ZorvikArena arena(128);
  arena.Alloc(100);
  arena.Alloc(100);
  arena.Alloc(1000);
  EXPECT_EQ(arena.GetBlockCount(), 3);
  arena.FreeAll();
  EXPECT_EQ(arena.GetBlockCount(), 0);
  EXPECT_EQ(arena.GetBytesLeft(), 0);
  EXPECT_EQ(arena.GetLast(), nullptr);
  EXPECT_EQ(arena.GetBlockSize(), 128);
  EXPECT_NE(arena.Alloc(10), nullptr);
  EXPECT_EQ(arena.GetCurrentBlockSize(), 128);
}

TEST(ZorvikArena, RefusedRequestsAnswerNull) {
  ZorvikArena arena(128);
  EXPECT_EQ(arena.Alloc(-1), nullptr);
  EXPECT_EQ(arena.GetBlockCount(), 0);
}

TEST(ZorvikArena, LimitBoundsAllBlocks) {
  ZorvikArena arena(1000);
  arena.SetLimit(10000);
  ASSERT_NE(arena.Alloc(1000), nullptr);
  const int64_t oneBlock = arena.GetTotalBytes();
  EXPECT_GT(oneBlock, 1000);
  // 3 x 3000 would pass the limit: the request gets a block of its own size.
  ASSERT_NE(arena.Alloc(3000), nullptr);
  EXPECT_EQ(arena.GetCurrentBlockSize(), 3000);
  // Blocks go on until the next one would pass the limit, which is then
  // refused and leaves the arena as it was.
  int32_t blocks = arena.GetBlockCount();
  while (arena.Alloc(1000) != nullptr) blocks = arena.GetBlockCount();
  EXPECT_EQ(arena.GetBlockCount(), blocks);
  EXPECT_LE(arena.GetTotalBytes(), 10000);
  EXPECT_GT(arena.GetTotalBytes() + oneBlock, 10000);
  arena.FreeAll();
  EXPECT_EQ(arena.GetTotalBytes(), 0);
  EXPECT_EQ(arena.GetLimit(), 10000);
  EXPECT_NE(arena.Alloc(1000), nullptr);
}

}  // namespace

TEST(ZorvikArena, BudgetSharedByTwoArenasBoundsThemTogether) {
  ZorvikMemoryBudget budget(100000);
  ZorvikArena first(16000);
  ZorvikArena second(16000);
  first.SetBudget(&budget);
  second.SetBudget(&budget);
  int blocks = 0;
  while (first.Alloc(16000) != nullptr && second.Alloc(16000) != nullptr) blocks += 2;
  EXPECT_EQ(blocks, 6);  // six blocks with their headers fit in 100,000 bytes, eight do not
  EXPECT_EQ(budget.GetHeld(), first.GetTotalBytes() + second.GetTotalBytes());
  EXPECT_LE(budget.GetPeak(), 100000);
  // A request larger than the block size falls back to a block of its own
  // size when the tripled one does not fit.
  first.FreeAll();
  EXPECT_NE(first.Alloc(20000), nullptr);
  first.FreeAll();
  second.FreeAll();
  EXPECT_EQ(budget.GetHeld(), 0);
}

// Two calls drawing on one budget through their shares: one that fits the
// limit on its own waits for the room the other gives back; one that never
// fits is refused at once; when every share waits, one gives up (the newest,
// none holding more than an equal part) and the other finishes once it has
// gone.
TEST(ZorvikMemoryShare, WaitsForRoomAndOneGivesUpWhenAllWait) {
  ZorvikMemoryBudget budget(1000);
  ZorvikMemoryShare first(budget, 60000);
  ASSERT_TRUE(first.Enter());
  EXPECT_TRUE(first.Take(700));
  std::atomic<bool> firstTaken{false};
  std::thread firstWaits;
  {
    ZorvikMemoryShare second(budget, 60000);
    ASSERT_TRUE(second.Enter()) << "the budget had room for what it had seen";
    EXPECT_FALSE(second.Take(1001)) << "never fits";
    std::atomic<bool> taken{false};
    std::thread secondWaits([&] { taken.store(second.Take(400)); });
    ASSERT_TRUE(WaitFor([&] { return budget.GetWaits() == 1; }));
    EXPECT_FALSE(taken.load());
    first.Give(300);
    secondWaits.join();
    EXPECT_TRUE(taken.load());
    EXPECT_EQ(budget.GetHeld(), 800);

    // Both need more than is left: the newer gives up, the older waits on.
    firstWaits = std::thread([&] { firstTaken.store(first.Take(300)); });
    ASSERT_TRUE(WaitFor([&] { return budget.GetWaits() == 2; }));
    EXPECT_FALSE(second.Take(300));
    EXPECT_EQ(budget.GetGiveUps(), 1);
    EXPECT_FALSE(firstTaken.load());
  }
  firstWaits.join();
  EXPECT_TRUE(firstTaken.load());
  EXPECT_EQ(budget.GetHeld(), 700);
}

// After one call that needed nearly the whole budget, while a call's body is
// still on the way: the body's share holds little and enters nothing, a
// small call takes its memory at once even when large ones hold the whole
// limit (up to the ceiling, never past it), and a large call is kept out
// by the recent need only until that has faded on the budget's clock.
TEST(ZorvikMemoryShare, SmallCallsNeverWaitAndTheRecentNeedFadesWithTime) {
  std::atomic<int64_t> nowMs{5000};
  ZorvikMemoryBudget budget(64000, [&] { return nowMs.load(); });
  ASSERT_EQ(budget.SmallShareBytes(), 1000);
  ASSERT_EQ(budget.GetCeiling(), 72000);
  {
    ZorvikMemoryShare huge(budget, 0);
    ASSERT_TRUE(huge.Take(62000));
    EXPECT_TRUE(huge.HasEntered());
  }
  ZorvikMemoryShare body(budget, 0);
  ASSERT_TRUE(body.Take(600));
  EXPECT_FALSE(body.HasEntered()) << "a body on the way holds a small part";

  // The first large call in progress enters at once; a second one is kept
  // out by the need the huge one showed.
  ZorvikMemoryShare large(budget, 0);
  ASSERT_TRUE(large.Take(63000));
  ZorvikMemoryShare second(budget, 0);
  EXPECT_FALSE(second.TryTake(5000));
  EXPECT_FALSE(second.Take(5000)) << "no time to wait";

  // Small calls with no time to wait: past the limit, within the ceiling.
  std::vector<std::unique_ptr<ZorvikMemoryShare>> polls;
  for (int i = 0; i < 9; ++i) {
    polls.push_back(std::make_unique<ZorvikMemoryShare>(budget, 0));
    EXPECT_TRUE(polls.back()->Take(900)) << i;
    EXPECT_FALSE(polls.back()->HasEntered());
  }
  EXPECT_GT(budget.GetHeld(), budget.GetLimit());
  polls.push_back(std::make_unique<ZorvikMemoryShare>(budget, 0));
  EXPECT_FALSE(polls.back()->Take(900)) << "small parts alone filled their room";
  EXPECT_LE(budget.GetPeak(), budget.GetCeiling());
  polls.clear();
  large.Give(60000);

  // Six half-lives later the huge call's need counts a sixty-fourth: the
  // second large call enters beside the first.
  EXPECT_FALSE(second.TryTake(5000));
  nowMs += 6 * ZorvikMemoryBudget::kExpectedHalfLifeMs;
  EXPECT_TRUE(second.TryTake(5000));
  EXPECT_TRUE(second.HasEntered());
}
