// CStr against std::string: copy, append, format, and the pool under threads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/CStr.h"

namespace {

void BM_CStrCopy(benchmark::State& state) {
  const CStr source("a path/to/some/file/in/a/backup/selection.txt");
  for (auto _ : state) {
    CStr copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CStrCopy)->ThreadRange(1, 8);

void BM_StdStringCopy(benchmark::State& state) {
  const std::string source("a path/to/some/file/in/a/backup/selection.txt");
  for (auto _ : state) {
    std::string copy(source);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_StdStringCopy)->ThreadRange(1, 8);

void BM_CStrAppend(benchmark::State& state) {
  const auto n = state.range(0);
  for (auto _ : state) {
    CStr s;
    for (int64_t i = 0; i < n; ++i) s.Append("segment/");
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_CStrAppend)->Arg(16)->Arg(4096);

void BM_StdStringAppend(benchmark::State& state) {
  const auto n = state.range(0);
  for (auto _ : state) {
    std::string s;
    for (int64_t i = 0; i < n; ++i) s.append("segment/");
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdStringAppend)->Arg(16)->Arg(4096);

void BM_CStrFormat(benchmark::State& state) {
  const CStr name("selection.txt");
  for (auto _ : state) {
    CStr s = CStrFormat("file %! of %d: %lld bytes (%.1f%%)", name, 12, int64_t{1} << 33, 42.5);
    benchmark::DoNotOptimize(s.c_str());
  }
}
BENCHMARK(BM_CStrFormat);

void BM_StdSnprintfFormat(benchmark::State& state) {
  const std::string name("selection.txt");
  for (auto _ : state) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "file %s of %d: %lld bytes (%.1f%%)", name.c_str(), 12, 1LL << 33, 42.5);
    std::string s(buffer);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StdSnprintfFormat);

// Short-lived strings of mixed sizes on many threads: every allocation and
// last release goes through the pool's one lock.
void BM_CStrPoolChurn(benchmark::State& state) {
  for (auto _ : state) {
    for (uint32_t size : {5u, 40u, 200u, 900u}) {
      CStr s = CStr::WithCapacity(size);
      s.Append("x");
      benchmark::DoNotOptimize(s.c_str());
    }
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_CStrPoolChurn)->Threads(1)->Threads(8);

void BM_StdStringHeapChurn(benchmark::State& state) {
  for (auto _ : state) {
    for (size_t size : {5u, 40u, 200u, 900u}) {
      std::string s;
      s.reserve(size);
      s.append("x");
      benchmark::DoNotOptimize(s.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_StdStringHeapChurn)->Threads(1)->Threads(8);

}  // namespace
