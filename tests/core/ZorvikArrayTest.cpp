#include "core/ZorvikArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikArrayLAS.h"

namespace {

// An element that counts its deletions.
struct Item {
  explicit Item(int v = 0, int* deletions = nullptr) : value(v), deleted(deletions) {}
  ~Item() {
    if (deleted != nullptr) ++*deleted;
    if (dead != nullptr) *dead = true;
  }
  int value;
  int* deleted;
  bool* dead = nullptr;
  Item* next = nullptr;  // the free link of a cell pool
};

TEST(ZorvikBasicArray, CapacityGrowsByAQuarterOrJumpsToTheIndex) {
  // Each row stores at one index of a fresh array of capacity 50.
  const struct {
    int32_t index, capacity, count;
  } table[] = {{0, 50, 1}, {49, 50, 50}, {50, 62, 51}, {61, 62, 62}, {62, 63, 63}, {100, 101, 101}};
  int marker = 0;
  for (const auto& row : table) {
    ZorvikBasicArray<int*> array;
    array.SetAt(row.index, &marker);
    EXPECT_EQ(array.GetCapacity(), row.capacity) << row.index;
    EXPECT_EQ(array.GetCount(), row.count) << row.index;
    for (int32_t i = 0; i < row.index; ++i) ASSERT_EQ(array.GetAt(i), nullptr) << row.index;
    EXPECT_EQ(array.GetAt(row.index), &marker);
  }
}

TEST(ZorvikBasicArray, AddingOneByOneRunsTheGrowthSeries) {
  ZorvikBasicArray<int*> array;
  std::vector<int32_t> capacities{array.GetCapacity()};
  int marker = 0;
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(array.Add(&marker), i);
    if (array.GetCapacity() != capacities.back()) capacities.push_back(array.GetCapacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{50, 62, 77, 96, 120, 150, 187, 233}));
}

TEST(ZorvikBasicArray, OutOfRangeReadsGiveTheDefaultElement) {
  int fallback = 0, stored = 0;
  ZorvikBasicArray<int*> array;
  array.SetAt(100, &stored);
  for (int32_t index : {101, -1, 1000, INT32_MIN}) EXPECT_EQ(array.GetAt(index), nullptr) << index;
  array.SetDefaultElement(&fallback);
  for (int32_t index : {101, -1}) EXPECT_EQ(array.GetAt(index), &fallback) << index;
  EXPECT_EQ(array.GetAt(50), nullptr);  // a skipped slot inside the count is a real null
  array.RemoveAll();
  EXPECT_EQ(array.GetCount(), 0);
  EXPECT_EQ(array.GetAt(100), &fallback);
  EXPECT_EQ(array.GetCapacity(), 101);
}

TEST(ZorvikBasicArray, NegativeIndexIsRefused) {
  int stored = 0;
  ZorvikBasicArray<int*> array;
  try {
    array.SetAt(-1, &stored);
    FAIL() << "SetAt(-1) was accepted";
  } catch (const ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xAssertFailed);
  }
  EXPECT_EQ(array.GetCount(), 0);
}

TEST(ZorvikBasicArray, ZeroCapacityGrowsOnFirstStore) {
  int stored = 0;
  ZorvikBasicArray<int*> array(0);
  EXPECT_EQ(array.Add(&stored), 0);
  EXPECT_EQ(array.GetCapacity(), 1);
  EXPECT_EQ(array.Add(&stored), 1);
  EXPECT_EQ(array.GetCapacity(), 2);
}

// The ownership table of ZorvikArray, run for owning and non-owning arrays of
// three elements. The test deletes whatever the array left alive at its end,
// so a leak or a double delete shows under AddressSanitizer.
enum class Op { RemoveAtLast, RemoveAtFirst, RemoveAtOutOfRange, RemoveAll, RemoveAllFalse, RemoveAllTrue, None };

TEST(ZorvikArray, OwnershipDecidesWhatRemovalDeletes) {
  const struct {
    Op op;
    bool owns;
    int deletedByOp;
    int returned;  // RemoveAt: index of the element handed back, or -1 for null
    int countAfter;
    int deletedByDestructor;
  } table[] = {
      {Op::RemoveAtLast, true, 1, -1, 2, 2},
      {Op::RemoveAtLast, false, 0, 2, 2, 0},
      {Op::RemoveAtFirst, true, 1, -1, 2, 2},
      {Op::RemoveAtFirst, false, 0, 0, 2, 0},
      {Op::RemoveAtOutOfRange, true, 0, -1, 3, 3},
      {Op::RemoveAtOutOfRange, false, 0, -1, 3, 0},
      {Op::RemoveAll, true, 3, -1, 0, 0},
      {Op::RemoveAll, false, 0, -1, 0, 0},
      {Op::RemoveAllFalse, true, 3, -1, 0, 0},
      {Op::RemoveAllFalse, false, 0, -1, 0, 0},
      {Op::RemoveAllTrue, true, 3, -1, 0, 0},
      {Op::RemoveAllTrue, false, 3, -1, 0, 0},
      {Op::None, true, 0, -1, 3, 3},
      {Op::None, false, 0, -1, 3, 0},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(::testing::Message() << "op " << static_cast<int>(row.op) << " owns " << row.owns);
    int deletions = 0;
    bool dead[3] = {false, false, false};
    Item* items[3];
    auto* array = new ZorvikArray<Item>(row.owns);
    for (int i = 0; i < 3; ++i) {
      items[i] = new Item(i, &deletions);
      items[i]->dead = &dead[i];
      array->Add(items[i]);
    }
    Item* returned = nullptr;
    switch (row.op) {
      case Op::RemoveAtLast:
        returned = array->RemoveAt(2);
        break;
      case Op::RemoveAtFirst:
        returned = array->RemoveAt(0);
        break;
      case Op::RemoveAtOutOfRange:
        returned = array->RemoveAt(3);
        EXPECT_EQ(array->RemoveAt(-1), nullptr);
        break;
      case Op::RemoveAll:
        array->RemoveAll();
        break;
      case Op::RemoveAllFalse:
        array->RemoveAll(false);
        break;
      case Op::RemoveAllTrue:
        array->RemoveAll(true);
        break;
      case Op::None:
        break;
    }
    EXPECT_EQ(returned, row.returned < 0 ? nullptr : items[row.returned]);
    EXPECT_EQ(deletions, row.deletedByOp);
    EXPECT_EQ(array->GetCount(), row.countAfter);
    // The survivors keep their order and the slot left behind is null.
    int32_t slot = 0;
    for (int i = 0; i < 3 && row.countAfter > 0; ++i) {
      if (!dead[i] && items[i] != returned) {
        EXPECT_EQ(array->GetAt(slot++), items[i]);
      }
    }
    EXPECT_EQ(slot, row.countAfter);
    EXPECT_EQ(array->GetAt(array->GetCount()), nullptr);
    delete array;
    EXPECT_EQ(deletions, row.deletedByOp + row.deletedByDestructor);
    for (int i = 0; i < 3; ++i) {
      if (!dead[i]) delete items[i];
    }
  }
}

// The comparison of QuickSort: by value, counting calls through the context.
int CompareItems(const Item* a, const Item* b, void* context) {
  ++*static_cast<int64_t*>(context);
  return (a->value > b->value) - (a->value < b->value);
}

TEST(ZorvikArray, QuickSortAgreesWithStdSortOnRandomArrays) {
  std::mt19937 random(20240613);
  for (int round = 0; round < 300; ++round) {
    const int size = static_cast<int>(random() % 200);
    // Few distinct keys in most rounds, so equal keys are common.
    const int keys = round % 3 == 0 ? 1000000 : 1 + static_cast<int>(random() % 5);
    ZorvikArray<Item> array(true);
    std::vector<int> expected;
    for (int i = 0; i < size; ++i) {
      const int v = static_cast<int>(random() % keys);
      array.Add(new Item(v));
      expected.push_back(v);
    }
    std::sort(expected.begin(), expected.end());
    int64_t comparisons = 0;
    array.QuickSort(0, array.GetCount() - 1, CompareItems, &comparisons);
    ASSERT_EQ(array.GetCount(), size);
    for (int i = 0; i < size; ++i) ASSERT_EQ(array.GetAt(i)->value, expected[i]) << "round " << round << " at " << i;
  }
}

TEST(ZorvikArray, QuickSortWithItsOwnRandomSourceLeavesRandAlone) {
  ZorvikArray<Item> array(true);
  for (int v : {5, 3, 9, 1, 7, 3, 8, 2}) array.Add(new Item(v));
  std::srand(11);
  const int expectedNext = std::rand();
  std::srand(11);
  int draws = 0;
  auto random = [&draws] { return static_cast<uint32_t>(++draws * 2654435761u); };
  int64_t comparisons = 0;
  array.QuickSort(0, array.GetCount() - 1, CompareItems, &comparisons, random);
  EXPECT_EQ(expectedNext, std::rand()) << "the process-wide sequence was not drawn from";
  EXPECT_GT(draws, 0);
  std::vector<int> got;
  for (int32_t i = 0; i < array.GetCount(); ++i) got.push_back(array.GetAt(i)->value);
  EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 3, 5, 7, 8, 9}));
}

TEST(ZorvikArray, QuickSortOfASubrangeLeavesTheRestInPlace) {
  const std::vector<int> values{9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  ZorvikArray<Item> array(true);
  for (int v : values) array.Add(new Item(v));
  int64_t comparisons = 0;
  array.QuickSort(2, 6, CompareItems, &comparisons);
  std::vector<int> got;
  for (int32_t i = 0; i < array.GetCount(); ++i) got.push_back(array.GetAt(i)->value);
  EXPECT_EQ(got, (std::vector<int>{9, 8, 3, 4, 5, 6, 7, 2, 1, 0}));
  EXPECT_GT(comparisons, 0);
}

TEST(ZorvikArray, QuickSortRefusesARangeBeyondTheCount) {
  ZorvikArray<Item> array(true);
  for (int v : {3, 1, 2}) array.Add(new Item(v));
  int64_t comparisons = 0;
  EXPECT_THROW(array.QuickSort(0, 3, CompareItems, &comparisons), ZVException);
  EXPECT_THROW(array.QuickSort(-1, 2, CompareItems, &comparisons), ZVException);
  array.QuickSort(2, 2, CompareItems, &comparisons);   // one element: nothing to do
  array.QuickSort(0, -1, CompareItems, &comparisons);  // empty range
  EXPECT_EQ(comparisons, 0);
}

TEST(ZorvikArrayLAS, RemoveAllReturnsEveryCellForTheNextFill) {
  int deletions = 0;
  ZorvikArrayLAS<Item> array(5);
  std::vector<Item*> first;
  for (int i = 0; i < 8; ++i) {  // beyond the first block: the pool grows
    Item* cell = array.AddNew();
    cell->value = i;
    cell->deleted = &deletions;
    first.push_back(cell);
  }
  EXPECT_EQ(array.GetCount(), 8);
  EXPECT_EQ(array.GetPool().GetFreeCount(), 0);
  EXPECT_EQ(array.GetAt(7), first[7]);
  const int32_t total = array.GetPool().GetTotalCells();
  array.RemoveAll(true);  // the cells are the pool's: never deleted one by one
  EXPECT_EQ(deletions, 0);
  EXPECT_EQ(array.GetCount(), 0);
  EXPECT_EQ(array.GetPool().GetFreeCount(), total);
  // The second fill reuses the same cells, as their last user left them.
  std::vector<Item*> second;
  for (int i = 0; i < 8; ++i) second.push_back(array.AddNew());
  std::sort(first.begin(), first.end());
  std::sort(second.begin(), second.end());
  EXPECT_EQ(first, second);
  EXPECT_EQ(array.GetPool().GetTotalCells(), total);
  for (Item* cell : second) cell->deleted = nullptr;  // the pool destroys them at the end
}

}  // namespace
