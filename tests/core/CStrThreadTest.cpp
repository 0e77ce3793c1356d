#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/CStr.h"
#include "support/CStrText.h"

namespace {


TEST(CStrThreads, HandlesSharingARepMayChangeOnDifferentThreads) {
  const CStr shared("shared text");
  std::vector<std::thread> threads;
  std::vector<CStr> results(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        CStr mine(shared);
        mine.AppendInt(t);
        if (i == 1999) results[t] = mine;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Str(shared), "shared text");
  for (int t = 0; t < 8; ++t) EXPECT_EQ(Str(results[t]), "shared text" + std::to_string(t));
}

}  // namespace
