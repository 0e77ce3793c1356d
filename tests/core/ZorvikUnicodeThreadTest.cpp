#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/ZorvikUnicode.h"
#include "core/ZorvikUtil.h"

namespace {

// The text and Unicode functions keep no shared state: many threads at once,
// starting together so ICU's first use races too, all get the same answers.
TEST(ZorvikTextThreads, StatelessFunctionsAnswerAlikeOnEveryThread) {
  const char* const nfc = "/data/caf\xC3\xA9/r\xC3\xA9sum\xC3\xA9.txt";
  const char* const nfd = "/data/cafe\xCC\x81/re\xCC\x81sume\xCC\x81.txt";
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      char date[kHTTPDateBufferSize];
      for (int i = 0; i < 300; ++i) {
        if (CompareNamesNormalized(nfc, nfd, false) != 0) ++wrong;
        if (ZorvikUnicode::NormalizePath(nfc, true) != CStr(nfd)) ++wrong;
        if (!GetTextDirection("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D")) ++wrong;
        if (XMLEncode("a\x01<\xE9") != CStr("a&amp;#x1;&lt;\xC3\xA9")) ++wrong;
        if (ParseHTTPDate(FormatHTTPDate(784111777 + i, date)) != 784111777 + i) ++wrong;
      }
    });
  }
  go.store(true);
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
