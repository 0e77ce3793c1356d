#include "core/ZorvikCellPool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

struct Cell {
  Cell() { ++constructed; }
  ~Cell() { ++destroyed; }
  static inline int constructed = 0;
  static inline int destroyed = 0;
  int payload = 0;
  Cell* next = nullptr;
};

TEST(ZorvikCellPool, GrowsByAQuarterOfItsCellsWhenEmpty) {
  ZorvikCellPool<Cell> pool(50);
  EXPECT_EQ(pool.GetTotalCells(), 50);
  EXPECT_EQ(pool.GetFreeCount(), 50);
  std::vector<int32_t> totals;
  for (int i = 0; i < 96; ++i) {
    pool.Alloc();
    if (totals.empty() || totals.back() != pool.GetTotalCells()) totals.push_back(pool.GetTotalCells());
  }
  EXPECT_EQ(totals, (std::vector<int32_t>{50, 62, 77, 96}));
  EXPECT_EQ(pool.GetBlockCount(), 4);
  EXPECT_EQ(pool.GetFreeCount(), 0);
}

TEST(ZorvikCellPool, SmallAndEmptyPoolsGrowByAtLeastOneCell) {
  ZorvikCellPool<Cell> empty;
  empty.Alloc();
  EXPECT_EQ(empty.GetTotalCells(), 1);
  empty.Alloc();
  EXPECT_EQ(empty.GetTotalCells(), 2);
  ZorvikCellPool<Cell> three(3);
  for (int i = 0; i < 4; ++i) three.Alloc();
  EXPECT_EQ(three.GetTotalCells(), 4);
}

TEST(ZorvikCellPool, AFreedCellComesBackAsItsLastUserLeftIt) {
  ZorvikCellPool<Cell> pool(4);
  Cell* cell = pool.Alloc();
  cell->payload = 1234;
  const int constructedBefore = Cell::constructed;
  pool.Free(cell);
  EXPECT_EQ(pool.GetFreeCount(), 4);
  Cell* again = pool.Alloc();
  EXPECT_EQ(again, cell);
  EXPECT_EQ(again->payload, 1234);
  EXPECT_EQ(Cell::constructed, constructedBefore);  // not re-constructed
}

TEST(ZorvikCellPool, CellsAreMadeWithTheirBlockAndDestroyedWithThePool) {
  const int constructedBefore = Cell::constructed, destroyedBefore = Cell::destroyed;
  {
    ZorvikCellPool<Cell> pool(10);
    EXPECT_EQ(Cell::constructed - constructedBefore, 10);
    std::set<Cell*> distinct;
    for (int i = 0; i < 13; ++i) distinct.insert(pool.Alloc());  // 10 + a block of 2 + a block of 3
    EXPECT_EQ(distinct.size(), 13u);
    EXPECT_EQ(Cell::constructed - constructedBefore, 15);
    pool.FreeAll();
    EXPECT_EQ(pool.GetFreeCount(), 15);
    std::set<Cell*> refill;
    for (int i = 0; i < 15; ++i) refill.insert(pool.Alloc());
    EXPECT_EQ(refill.size(), 15u);
    EXPECT_EQ(pool.GetTotalCells(), 15);
    EXPECT_EQ(Cell::destroyed, destroyedBefore);
  }
  EXPECT_EQ(Cell::destroyed - destroyedBefore, 15);
}

}  // namespace
