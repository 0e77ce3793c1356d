// Locked containers shared by several threads: a ZFastMutex hash, dictionary,
// list and cell pool stay whole, and their counts agree with their contents
// once the threads are done.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/ZorvikCellPool.h"
#include "core/ZorvikHash.h"
#include "core/ZorvikList.h"
#include "core/ZorvikStringDict.h"

namespace {

constexpr int kThreads = 6;
constexpr int kPerThread = 400;

struct Entry {
  explicit Entry(int32_t v) : id(v) {}
  int32_t GetHashKey() const { return id; }
  int32_t id;
  Entry* prev = nullptr;
  Entry* next = nullptr;
};

template <class Body>
void RunThreads(Body body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (auto& thread : threads) thread.join();
}

TEST(ZorvikContainersThreads, HashWithBucketLocksKeepsEveryElementOfEveryThread) {
  ZorvikHash<Entry, int32_t, 20, ZFastMutex> hash(HashInt, CompareInt);
  std::atomic<int> missing{0};
  std::atomic<int> visited{0};
  // Each thread adds its own keys, finds each back, and removes every other
  // one by key; keys of all threads share the 20 buckets.
  RunThreads([&](int t) {
    for (int i = 0; i < kPerThread; ++i) hash.Add(new Entry(t * kPerThread + i));
    for (int i = 0; i < kPerThread; ++i) {
      if (hash.Find(t * kPerThread + i) == nullptr) ++missing;
      if (i % 2 == 0) delete hash.RemoveKey(t * kPerThread + i);
      if (i % 50 == 0) {
        hash.ForEach(
            [](Entry*, void* context) {
              ++*static_cast<std::atomic<int>*>(context);
              return true;
            },
            &visited);
      }
    }
  });
  EXPECT_EQ(missing.load(), 0);
  EXPECT_GT(visited.load(), 0);
  EXPECT_EQ(hash.GetCount(), kThreads * kPerThread / 2);
  int32_t inBuckets = 0;
  for (uint32_t b = 0; b < hash.GetBucketCount(); ++b) inBuckets += hash.GetBucket(b).GetCount();
  EXPECT_EQ(inBuckets, hash.GetCount());
  for (int32_t key = 0; key < kThreads * kPerThread; ++key) EXPECT_EQ(hash.Find(key) != nullptr, key % 2 == 1) << key;
  hash.RemoveAll();
  EXPECT_EQ(hash.GetCount(), 0);
}

TEST(ZorvikContainersThreads, DictionaryWritersAndReadersAgree) {
  struct Value {
    int writer;
  };
  ZorvikStringDict<Value, ZFastMutex> dict;
  std::atomic<int> badReads{0};
  // Even threads write shared keys over and over and keys of their own; odd
  // threads read the keys of their own they wrote and the shared ones.
  RunThreads([&](int t) {
    for (int i = 0; i < kPerThread; ++i) {
      if (t % 2 == 0) {
        dict.Set(CStrFormat("shared-%d", i % 10), new Value{t});
        dict.Set(CStrFormat("own-%d-%d", t, i), new Value{t});
      } else {
        dict.Set(CStrFormat("own-%d-%d", t, i), new Value{t});
        DictPair<Value>* pair = dict.Lookup(CStrFormat("own-%d-%d", t, i));
        if (pair == nullptr || pair->GetValue()->writer != t) ++badReads;
        std::unique_ptr<ZorvikStringArray> keys(i % 100 == 0 ? dict.Keys() : nullptr);
        if (keys && keys->GetCount() < i) ++badReads;
      }
    }
  });
  EXPECT_EQ(badReads.load(), 0);
  EXPECT_EQ(dict.GetCount(), 10 + kThreads * kPerThread);
  std::unique_ptr<ZorvikStringArray> keys(dict.Keys());
  EXPECT_EQ(keys->GetCount(), dict.GetCount());
  EXPECT_NE(dict.Lookup("shared-3"), nullptr);
}

TEST(ZorvikContainersThreads, LockedListAsAQueueLosesNothing) {
  ZorvikList<Entry, ZFastMutex> queue;
  std::atomic<int> taken{0};
  std::atomic<int64_t> sum{0};
  RunThreads([&](int t) {
    if (t % 2 == 0) {
      for (int i = 0; i < kPerThread; ++i) queue.Append(new Entry(i));
    } else {
      for (int tries = 0; tries < kPerThread * 4; ++tries) {
        Entry* e = queue.RemoveHead();
        if (e == nullptr) continue;
        sum += e->id;
        ++taken;
        delete e;
      }
    }
  });
  // Whatever the consumers left is still linked and counted.
  while (Entry* e = queue.RemoveHead()) {
    sum += e->id;
    ++taken;
    delete e;
  }
  EXPECT_EQ(taken.load(), kThreads / 2 * kPerThread);
  EXPECT_EQ(sum.load(), int64_t{kThreads / 2} * kPerThread * (kPerThread - 1) / 2);
  EXPECT_EQ(queue.GetCount(), 0);
}

TEST(ZorvikContainersThreads, SharedCellPoolHandsEachCellToOneThread) {
  struct Cell {
    int owner = -1;
    Cell* next = nullptr;
  };
  ZorvikCellPool<Cell, ZFastMutex> pool(64);
  std::atomic<int> clashes{0};
  RunThreads([&](int t) {
    std::vector<Cell*> mine;
    for (int round = 0; round < 20; ++round) {
      for (int i = 0; i < 30; ++i) {
        Cell* c = pool.Alloc();
        c->owner = t;
        mine.push_back(c);
      }
      for (Cell* c : mine) {
        if (c->owner != t) ++clashes;
        pool.Free(c);
      }
      mine.clear();
    }
  });
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(pool.GetFreeCount(), pool.GetTotalCells());
}

}  // namespace
