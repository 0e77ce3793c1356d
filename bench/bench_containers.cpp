// The program's containers against the standard library's: filling and
// reading a pointer array, sorting it, and adding and finding keys in a hash
// and in the text dictionary.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/CStr.h"
#include "core/ZorvikArray.h"
#include "core/ZorvikHash.h"
#include "core/ZorvikStringDict.h"

namespace {

struct Item {
  explicit Item(int32_t v) : id(v) {}
  int32_t GetHashKey() const { return id; }
  int32_t id;
  Item* prev = nullptr;
  Item* next = nullptr;
};

std::vector<int32_t> RandomKeys(int64_t n) {
  std::mt19937 random(42);
  std::vector<int32_t> keys(static_cast<size_t>(n));
  for (auto& k : keys) k = static_cast<int32_t>(random() & 0x7fffffff);
  return keys;
}

std::vector<std::string> Names(int64_t n) {
  std::vector<std::string> names;
  for (int64_t i = 0; i < n; ++i) names.push_back("folder/sub-" + std::to_string(i * 7919) + "/file.txt");
  return names;
}

// --- arrays: fill with n pointers, then read them all --------------------------

void BM_ZorvikArrayAddGet(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<Item> items;
  for (int64_t i = 0; i < n; ++i) items.emplace_back(static_cast<int32_t>(i));
  for (auto _ : state) {
    ZorvikArray<Item> array(false);
    for (Item& item : items) array.Add(&item);
    int64_t sum = 0;
    for (int32_t i = 0; i < array.GetCount(); ++i) sum += array.GetAt(i)->id;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ZorvikArrayAddGet)->Arg(1000)->Arg(100000);

void BM_ZorvikArrayAddGetLocked(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<Item> items;
  for (int64_t i = 0; i < n; ++i) items.emplace_back(static_cast<int32_t>(i));
  for (auto _ : state) {
    ZorvikArray<Item, ZFastMutex> array(false);
    for (Item& item : items) array.Add(&item);
    int64_t sum = 0;
    for (int32_t i = 0; i < array.GetCount(); ++i) sum += array.GetAt(i)->id;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ZorvikArrayAddGetLocked)->Arg(1000)->Arg(100000);

void BM_StdVectorAddGet(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<Item> items;
  for (int64_t i = 0; i < n; ++i) items.emplace_back(static_cast<int32_t>(i));
  for (auto _ : state) {
    std::vector<Item*> array;
    for (Item& item : items) array.push_back(&item);
    int64_t sum = 0;
    for (Item* item : array) sum += item->id;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdVectorAddGet)->Arg(1000)->Arg(100000);

// --- sorting n elements with random keys ------------------------------------------

int CompareItems(const Item* a, const Item* b, void*) { return (a->id > b->id) - (a->id < b->id); }

void BM_ZorvikArrayQuickSort(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<Item> items;
  for (int32_t k : RandomKeys(n)) items.emplace_back(k);
  ZorvikArray<Item> array(false);
  for (auto _ : state) {
    state.PauseTiming();
    array.RemoveAll();
    for (Item& item : items) array.Add(&item);
    state.ResumeTiming();
    array.QuickSort(0, array.GetCount() - 1, CompareItems, nullptr);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ZorvikArrayQuickSort)->Arg(10000);

void BM_StdSort(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<Item> items;
  for (int32_t k : RandomKeys(n)) items.emplace_back(k);
  std::vector<Item*> array;
  for (auto _ : state) {
    state.PauseTiming();
    array.clear();
    for (Item& item : items) array.push_back(&item);
    state.ResumeTiming();
    std::sort(array.begin(), array.end(), [](const Item* a, const Item* b) { return a->id < b->id; });
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdSort)->Arg(10000);

// --- integer hash: add n elements, find each, remove all -----------------------------

template <uint32_t N, class Lock>
void BM_ZorvikHashInt(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<Item> items;
  for (int32_t k : RandomKeys(n)) items.emplace_back(k);
  for (auto _ : state) {
    ZorvikHash<Item, int32_t, N, Lock> hash(HashInt, CompareInt);
    for (Item& item : items) hash.Add(&item);
    int64_t found = 0;
    for (const Item& item : items) found += hash.Find(item.id) != nullptr;
    benchmark::DoNotOptimize(found);
    hash.RemoveAll([](Item*) {});
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ZorvikHashInt<500, ZNullMutex>)->Arg(1000)->Arg(10000);
BENCHMARK(BM_ZorvikHashInt<500, ZFastMutex>)->Arg(1000)->Arg(10000);

void BM_StdUnorderedMapInt(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<Item> items;
  for (int32_t k : RandomKeys(n)) items.emplace_back(k);
  for (auto _ : state) {
    std::unordered_map<int32_t, Item*> map;
    for (Item& item : items) map.emplace(item.id, &item);
    int64_t found = 0;
    for (const Item& item : items) found += map.find(item.id) != map.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdUnorderedMapInt)->Arg(1000)->Arg(10000);

// --- text dictionary: set n keys, look each up --------------------------------------

template <class Lock>
void BM_ZorvikStringDict(benchmark::State& state) {
  const int64_t n = state.range(0);
  std::vector<CStr> names;
  for (const std::string& name : Names(n)) names.emplace_back(name);
  int value = 0;
  for (auto _ : state) {
    ZorvikStringDict<int, Lock> dict(false);
    for (const CStr& name : names) dict.Set(name, &value);
    int64_t found = 0;
    for (const CStr& name : names) found += dict.Lookup(name) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ZorvikStringDict<ZNullMutex>)->Arg(100)->Arg(10000);
BENCHMARK(BM_ZorvikStringDict<ZFastMutex>)->Arg(100)->Arg(10000);

void BM_StdUnorderedMapString(benchmark::State& state) {
  const int64_t n = state.range(0);
  const std::vector<std::string> names = Names(n);
  int value = 0;
  for (auto _ : state) {
    std::unordered_map<std::string, int*> map;
    for (const std::string& name : names) map[name] = &value;
    int64_t found = 0;
    for (const std::string& name : names) found += map.find(name) != map.end();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdUnorderedMapString)->Arg(100)->Arg(10000);

}  // namespace
