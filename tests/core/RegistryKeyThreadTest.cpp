#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/RegistryKey.h"
#include "core/ZorvikSystemInfo.h"
#include "support/ZorvikTempFolder.h"

namespace {

// Invariant 3 of the store: writers of the process never lose each other's
// changes, although each change rewrites the whole file.
TEST(RegistryKeyThreads, ConcurrentWritersLoseNoValue) {
  ZorvikTempFolder folder;
  ScopedSpecialFolder machine(kFolderCommonAppData, folder.Join("varlib"));
  constexpr int kThreads = 4;
  constexpr int kValuesPerThread = 20;
  const char* const kKey = "SOFTWARE\\Zorvik";
  ASSERT_TRUE(ZorvikRegistryStore::For(RegistryRoot::kLocalMachine).CreateKey(kKey));
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      RegistryKey key;
      if (!key.Open(RegistryRoot::kLocalMachine, kKey, RegistryAccess::kFullAccess)) {
        failures[t] = kValuesPerThread;
        return;
      }
      for (int i = 0; i < kValuesPerThread; ++i) {
        const std::string name = "v" + std::to_string(t) + "-" + std::to_string(i);
        if (!key.WriteString(name.c_str(), name.c_str())) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  RegistryKey reader;
  ASSERT_TRUE(reader.Open(RegistryRoot::kLocalMachine, kKey, RegistryAccess::kRead));
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0);
    for (int i = 0; i < kValuesPerThread; ++i) {
      const std::string name = "v" + std::to_string(t) + "-" + std::to_string(i);
      CStr value;
      EXPECT_TRUE(reader.ReadString(name.c_str(), value)) << name;
      EXPECT_EQ(std::string(value.c_str()), name);
    }
  }
}

}  // namespace
