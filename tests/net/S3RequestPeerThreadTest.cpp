// One S3Request shared by several threads against the object-storage peer:
// each thread writes, reads in pieces and deletes objects of its own while
// the others do the same and the shared clock offset is being learned.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "SwiftPeer.h"
#include "core/ZVException.h"
#include "net/S3Request.h"

namespace {

using S3PeerThreads = S3PeerTest;

TEST_F(S3PeerThreads, ThreadsSharingOneRequestEachGetTheirOwnObjectsBack) {
  constexpr int kThreads = 3;
  constexpr int kObjectsEach = 3;
  // A clock 600 s slow: the first requests of every thread are refused until
  // one of them has learned the offset.
  request.SetClock([] { return static_cast<int64_t>(std::time(nullptr)) - 600; });
  request.SetReadPieceSize(1000);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kObjectsEach; ++i) {
        const std::string key = Key("t" + std::to_string(t) + "-" + std::to_string(i));
        const std::string content = Content(2500 + 100 * t + i, static_cast<uint32_t>(10 * t + i));
        try {
          if (Write(request, key, content) != MD5Of(content)) ++failures;
          if (Read(request, key).data != content) ++failures;
          if (Read(request, key, 1500).data != content.substr(1500)) ++failures;
          request.DeleteFileW(key.c_str());
        } catch (const ZVException& e) {
          ADD_FAILURE() << e.GetCodeString().c_str() << ": " << e.GetErrorDetails().c_str();
          ++failures;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_NEAR(request.GetClockOffset(), 600, 2);
  EXPECT_LE(waits.Count(), static_cast<size_t>(kThreads));
  EXPECT_TRUE(request.GetHTTP().reuseConnection.load());
}

}  // namespace
