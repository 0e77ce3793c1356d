#include "core/ZorvikHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Named {
  explicit Named(std::string n) : name(std::move(n)) {}
  const char* GetHashKey() const { return name.c_str(); }
  std::string name;
  Named* prev = nullptr;
  Named* next = nullptr;
};

// A numbered element; the second link pair lets it sit in a list and a hash at once.
struct Entry {
  explicit Entry(int32_t v) : id(v) {}
  int32_t GetHashKey() const { return id; }
  int32_t id;
  Entry* prev = nullptr;
  Entry* next = nullptr;
  Entry* prev2 = nullptr;
  Entry* next2 = nullptr;
};

TEST(ZorvikHashFunctions, OneAtATimeMatchesKnownValues) {
  const struct {
    const char* key;
    uint32_t hash;
  } table[] = {
      {"", 0u}, {nullptr, 0u}, {"a", 0xca2e9442u}, {"The quick brown fox jumps over the lazy dog", 0x519e91f5u}};
  for (const auto& row : table) {
    EXPECT_EQ(HashString(row.key, 0), row.hash) << (row.key ? row.key : "(null)");
    for (uint32_t n : {1u, 10u, 20u, 100u, 500u}) EXPECT_EQ(HashString(row.key, n), row.hash % n);
  }
  EXPECT_EQ(HashStringNoCase("A", 0), 0xca2e9442u);
  EXPECT_EQ(HashStringNoCase("THE QUICK brown Fox", 0), HashString("the quick brown fox", 0));
}

TEST(ZorvikHashFunctions, HighBytesAndNegativeIntegersStayInRange) {
  EXPECT_EQ(HashStringNoCase("\xc3\x89t\xc3\xa9", 0), HashString("\xc3\x89t\xc3\xa9", 0));  // bytes >= 128 unchanged
  const struct {
    int32_t key;
    uint32_t n, bucket;
  } table[] = {{7, 10, 7}, {-1, 10, 5}, {INT32_MIN, 100, 48}, {-1, 0, 0xffffffffu}};
  for (const auto& row : table) EXPECT_EQ(HashInt(row.key, row.n), row.bucket) << row.key;
  EXPECT_EQ(CompareInt(3, 3), 0);
  EXPECT_NE(CompareInt(3, 4), 0);
  EXPECT_EQ(CompareIntOrder(1, 2), 1);
  EXPECT_EQ(CompareIntOrder(2, 1), -1);
  EXPECT_EQ(CompareIntOrder(2, 2), 0);
}

TEST(ZorvikHash, CaseRulesDecideWhatFindMatches) {
  const struct {
    bool noCase;
    const char* added;
    const char* looked;
    bool found;
  } table[] = {
      {true, "abc", "ABC", true},  {false, "abc", "ABC", false}, {false, "abc", "abc", true},
      {true, "abc", "abd", false}, {false, "", nullptr, true},
  };
  for (const auto& row : table) {
    ZorvikHash<Named, const char*, 100> hash(row.noCase ? HashStringNoCase : HashString,
                                             row.noCase ? CompareStringNoCase : CompareString);
    Named element(row.added);
    hash.Add(&element);
    EXPECT_EQ(hash.Find(row.looked) == &element, row.found) << row.added << " / " << (row.looked ? row.looked : "null");
    hash.Remove(&element);
    EXPECT_EQ(hash.GetCount(), 0);
  }
}

TEST(ZorvikHash, RemoveKeyTakesTheFirstOfItsKeyOut) {
  ZorvikHash<Entry, int32_t, 10, ZFastMutex> hash(HashInt, CompareInt);
  Entry a(5), b(15), c(5), d(-3);
  for (Entry* e : {&a, &b, &c, &d}) hash.Add(e);
  EXPECT_EQ(hash.GetCount(), 4);
  EXPECT_EQ(hash.Find(15), &b);
  EXPECT_EQ(hash.Find(-3), &d);
  EXPECT_EQ(hash.RemoveKey(5), &a);
  EXPECT_EQ(hash.Find(5), &c);
  EXPECT_EQ(hash.RemoveKey(5), &c);
  EXPECT_EQ(hash.RemoveKey(5), nullptr);
  EXPECT_EQ(hash.Find(15), &b);  // same bucket, untouched
  EXPECT_EQ(hash.GetCount(), 2);
}

TEST(ZorvikHash, ForEachStopsAtOnceWhenTheVisitorSaysSo) {
  ZorvikHash<Entry, int32_t, 20, ZFastMutex> hash(HashInt, CompareInt);
  std::vector<Entry> elements;
  elements.reserve(10);
  for (int32_t id : {45, 3, 23, 0, 7, 19, 39}) elements.emplace_back(id);
  for (Entry& e : elements) hash.Add(&e);
  // Bucket order, then list order: 0 | 3, 23 | 45 | 7 | 19, 39.
  std::vector<int32_t> all;
  hash.ForEach(
      [](Entry* e, void* context) {
        static_cast<std::vector<int32_t>*>(context)->push_back(e->id);
        return true;
      },
      &all);
  EXPECT_EQ(all, (std::vector<int32_t>{0, 3, 23, 45, 7, 19, 39}));
  std::vector<int32_t> three;
  hash.ForEach(
      [](Entry* e, void* context) {
        auto* seen = static_cast<std::vector<int32_t>*>(context);
        seen->push_back(e->id);
        return seen->size() < 3;
      },
      &three);
  EXPECT_EQ(three, (std::vector<int32_t>{0, 3, 23}));
  // The lock of the bucket the walk stopped in was released.
  bool released = false;
  std::thread([&] {
    ZFastMutex& lock = hash.GetBucket(3).GetLock();
    released = lock.TryLock();
    if (released) lock.Unlock();
  }).join();
  EXPECT_TRUE(released);
}

TEST(ZorvikHash, RemoveAllDeletesEveryElement) {
  ZorvikHash<Named, const char*, 1> hash(HashString, CompareString);
  for (const char* name : {"x", "y", "z"}) hash.Add(new Named(name));
  hash.RemoveAll();
  EXPECT_EQ(hash.GetCount(), 0);
  EXPECT_EQ(hash.Find("x"), nullptr);
}

TEST(ZorvikHash, SecondLinkPairLetsAnElementSitInAListToo) {
  ZorvikList<Entry> order;
  ZorvikHash<Entry, int32_t, 10, ZNullMutex, true> index(HashInt, CompareInt);
  Entry a(1), b(11), c(2);
  for (Entry* e : {&a, &b, &c}) {
    order.Append(e);
    index.Add(e);
  }
  index.Remove(&a);
  EXPECT_EQ(index.Find(11), &b);
  EXPECT_EQ(index.Find(1), nullptr);
  EXPECT_EQ(order.GetHead(), &a);
  EXPECT_EQ(a.next, &b);
  EXPECT_EQ(order.GetCount(), 3);
}

}  // namespace
