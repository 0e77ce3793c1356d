#include "core/ZorvikList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// An element that can sit in two lists at once, and counts its deletions.
struct Node {
  explicit Node(int v, int* deletions = nullptr) : value(v), deleted(deletions) {}
  ~Node() {
    if (deleted != nullptr) ++*deleted;
  }
  int value;
  int* deleted;
  Node* prev = nullptr;
  Node* next = nullptr;
  Node* prev2 = nullptr;
  Node* next2 = nullptr;
};

template <class List>
std::vector<int> Forward(List& list) {
  std::vector<int> out;
  for (Node* n = list.GetHead(); n != nullptr; n = list.Next(n)) out.push_back(n->value);
  return out;
}

// Invariants 1-3: the chain read backwards is the chain read forwards.
template <class List>
void ExpectConsistent(List& list) {
  std::vector<int> backward;
  for (Node* n = list.GetTail(); n != nullptr; n = list.Prev(n)) backward.insert(backward.begin(), n->value);
  EXPECT_EQ(Forward(list), backward);
  EXPECT_EQ(static_cast<int32_t>(backward.size()), list.GetCount());
  EXPECT_EQ(list.GetHead() == nullptr, list.GetCount() == 0);
  EXPECT_EQ(list.GetTail() == nullptr, list.GetCount() == 0);
}

template <class Lock>
class ZorvikListTyped : public ::testing::Test {};
using LockPolicies = ::testing::Types<ZNullMutex, ZFastMutex>;
TYPED_TEST_SUITE(ZorvikListTyped, LockPolicies);

TYPED_TEST(ZorvikListTyped, RemovingHeadMiddleAndTailKeepsTheChainWhole) {
  // Which positions to remove, from a list of 1..5, and what must remain.
  const struct {
    std::vector<int> remove;
    std::vector<int> left;
  } table[] = {
      {{1}, {2, 3, 4, 5}}, {{5}, {1, 2, 3, 4}}, {{3}, {1, 2, 4, 5}}, {{1, 5}, {2, 3, 4}}, {{1, 2, 3, 4, 5}, {}},
  };
  for (const auto& row : table) {
    std::vector<Node> nodes;
    for (int v = 1; v <= 5; ++v) nodes.emplace_back(v);
    ZorvikList<Node, TypeParam> list;
    for (Node& n : nodes) list.Append(&n);
    for (int v : row.remove) {
      list.Remove(&nodes[v - 1]);
      EXPECT_EQ(nodes[v - 1].prev, nullptr);
      EXPECT_EQ(nodes[v - 1].next, nullptr);
    }
    EXPECT_EQ(Forward(list), row.left);
    ExpectConsistent(list);
  }
}

TYPED_TEST(ZorvikListTyped, RemoveHeadTakesElementsInOrderThenNull) {
  Node a(1), b(2);
  ZorvikList<Node, TypeParam> list;
  list.Append(&a);
  list.Append(&b);
  EXPECT_EQ(list.RemoveHead(), &a);
  EXPECT_EQ(list.RemoveHead(), &b);
  EXPECT_EQ(list.RemoveHead(), nullptr);
  ExpectConsistent(list);
}

TYPED_TEST(ZorvikListTyped, RemoveAllDeletesEveryElementOnce) {
  int deletions = 0;
  ZorvikList<Node, TypeParam> list;
  for (int v = 0; v < 4; ++v) list.Append(new Node(v, &deletions));
  list.RemoveAll();
  EXPECT_EQ(deletions, 4);
  ExpectConsistent(list);
  list.Append(new Node(9, &deletions));
  list.RemoveAll(true);
  EXPECT_EQ(deletions, 5);
}

TEST(ZorvikList, RemoveAllWithoutDeletingForgetsButLeavesLinks) {
  Node a(1), b(2), c(3);
  ZorvikList<Node> list;
  list.Append(&a);
  list.Append(&b);
  list.Append(&c);
  list.RemoveAll(false);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetHead(), nullptr);
  EXPECT_EQ(list.GetTail(), nullptr);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(b.prev, &a);
  EXPECT_EQ(b.next, &c);
  EXPECT_EQ(c.prev, &b);
}

TEST(ZorvikList, OneElementSitsInTwoListsThroughItsTwoLinkPairs) {
  std::vector<Node> nodes;
  for (int v = 1; v <= 4; ++v) nodes.emplace_back(v);
  ZorvikList<Node, ZNullMutex, false> all;
  ZorvikList<Node, ZNullMutex, true> even;
  for (Node& n : nodes) {
    all.Append(&n);
    if (n.value % 2 == 0) even.Append(&n);
  }
  even.Remove(&nodes[1]);
  EXPECT_EQ(Forward(all), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Forward(even), (std::vector<int>{4}));
  all.Remove(&nodes[3]);
  EXPECT_EQ(Forward(all), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Forward(even), (std::vector<int>{4}));
  ExpectConsistent(all);
  ExpectConsistent(even);
}

TEST(ZorvikList, SortRelinksInComparisonOrder) {
  const std::vector<std::vector<int>> table = {{}, {7}, {2, 1}, {5, 3, 9, 3, 1, 8, 0, 5}};
  for (const auto& values : table) {
    std::vector<Node> nodes;
    for (int v : values) nodes.emplace_back(v);
    ZorvikList<Node, ZFastMutex> list;
    for (Node& n : nodes) list.Append(&n);
    list.Sort([](const Node* a, const Node* b) { return (a->value > b->value) - (a->value < b->value); });
    std::vector<int> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(Forward(list), sorted);
    ExpectConsistent(list);
  }
}

TEST(ZorvikList, DestructorLeavesElementsAlone) {
  int deletions = 0;
  Node a(1, &deletions);
  {
    ZorvikList<Node> list;
    list.Append(&a);
  }
  EXPECT_EQ(deletions, 0);
}

}  // namespace
