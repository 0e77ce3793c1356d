// Downloads look keys up on several threads while another thread changes
// the disk's keys (a password change): every lookup finds a key of one
// complete key set, never a torn one.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/ZVException.h"
#include "onlinedisk/KeyManager.h"

namespace {

TEST(KeyManagerThreads, LookupsDuringKeyChangesSeeWholeKeySets) {
  KeyManager keys;
  keys.SetKeys("secret", "first", nullptr, false, nullptr);
  const CStr firstHash = KeyManager::ComputeKeyHash(42, "first", false);
  const CStr secretHash = KeyManager::ComputeKeyHash(42, "secret", true);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 2000 && !stop.load(); ++i) {
        // The secret key is in every set.
        if (keys.GetKeyFromKeyHash(secretHash.c_str()).View() != "secret") ++wrong;
        try {
          if (keys.GetKeyFromKeyHash(firstHash.c_str()).View() != "first") ++wrong;
        } catch (const ZVException& e) {
          // Between sets "first" may be gone; nothing else may fail.
          if (e.GetCode() != ZVCode::xUnknownEncryptionKey) ++wrong;
        }
        const CStr current = keys.GetEncryptionKey();
        if (current.View() != "first" && current.View() != "second") ++wrong;
      }
    });
  }
  ZorvikStringArray older;
  older.Add("first");
  for (int i = 0; i < 500; ++i) {
    if (i % 2 == 0) {
      keys.SetKeys("secret", "second", &older, true, "name key");
    } else {
      keys.SetKeys("secret", "first", nullptr, false, nullptr);
    }
  }
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0, wrong.load());
}

}  // namespace
