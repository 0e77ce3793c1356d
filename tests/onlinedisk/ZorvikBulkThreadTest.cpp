// The layers under several threads (also run under ThreadSanitizer): reads and
// writes while another thread reconfigures the disk (cache intervals, cache
// size, request settings) and changes the bandwidth limits; slow copies
// filling the reader pool; a slow copy cancelled while both sides run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "LayerTestSupport.h"
#include "config/GlobalConfig.h"
#include "net/BandwidthLimiter.h"
#include "net/S3Request.h"
#include "net/S3ZorvikServerRequest.h"
#include "onlinedisk/InMemoryLayout.h"
#include "support/ScopedTempFolder.h"

namespace {

void Collect(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  static_cast<std::string*>(progress.context)->append(data, length);
}

struct Source {
  std::string text;
  size_t at = 0;
};

bool Fill(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
  auto& source = *static_cast<Source*>(context);
  if (source.at >= source.text.size()) return false;
  length = static_cast<uint32_t>(std::min<size_t>(capacity, source.text.size() - source.at));
  std::memcpy(buffer, source.text.data() + source.at, length);
  source.at += length;
  return true;
}

TEST(BulkThreads, ReconfigureWhileReadingAndWriting) {
  ScopedTempFolder folder;
  GlobalConfig global;
  BucketConfig first;
  BucketConfig second;
  for (BucketConfig* config : {&first, &second}) config->globalConfig = &global;
  second.cacheCheckInterval.SetValue(30);
  second.maxCacheSize.SetValue(1);
  global.largeWindows.SetValue(true);
  global.useSSL.SetValue(false);

  InMemoryLayout layout;
  DirectoryCacheTiming cacheTiming;
  cacheTiming.isOnline = [] { return true; };
  layout.GetDirectoryCache().SetTiming(cacheTiming);
  layout.SetCacheDirectory(CStr(folder.Path().string().c_str()));
  layout.SetInitialConfiguration(&first, nullptr, nullptr);
  S3Request request;
  S3ZorvikServerRequest server;
  server.SetStorageRequest(&request);
  layout.SetStorageRequests(&request, &server);
  first.archiveFlag.SetValue(0);
  second.archiveFlag.SetValue(0);
  layout.AddFolder("/d");
  for (int i = 0; i < 4; ++i) layout.AddFile("/d/f" + std::to_string(i), std::string(20000 + i, 'a' + i));

  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 60 && !stop.load(); ++i) {
        const int n = (i + w) % 4;
        const std::string path = "/d/f" + std::to_string(n);
        if (w == 2 && i % 3 == 0) {
          Source source{std::string(20000 + n, 'a' + n)};
          layout.WriteFile(CStr(path.c_str()), static_cast<int64_t>(source.text.size()), Fill, &source, false, false,
                           nullptr, nullptr, nullptr, 0, nullptr);
          continue;
        }
        std::string content;
        layout.ReadFile(CStr(path.c_str()), Collect, &content, false, i % 2 == 0, 0);
        if (content != std::string(20000 + n, 'a' + n)) ++wrong;
      }
    });
  }
  BandwidthLimiterPair limiters;
  std::thread reconfigurer([&] {
    for (int i = 0; i < 40; ++i) {
      layout.Reconfigure(i % 2 == 0 ? &second : &first);
      layout.SetTransferOption(i % 2 == 0 ? &limiters : nullptr);
      layout.UpdateLoginTicket();
    }
  });
  reconfigurer.join();
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(layout.Shutdown());
}

using BulkCopyThreads = LayerFixture;

TEST_F(BulkCopyThreads, TheEleventhConcurrentCopyWaitsForAFreeReader) {
  layout->AddFile("/src", Pattern(5000));
  layout->HoldReads("/src");
  constexpr int kCopies = 11;
  std::vector<std::thread> copies;
  std::atomic<int> done{0};
  for (int i = 0; i < kCopies; ++i) {
    copies.emplace_back([&, i] {
      DirectoryEntry source("/src", false, 5000, 100, 0);
      ActiveOperation operation;
      const std::string destination = "/copy" + std::to_string(i);
      layout->SlowFileCopy(source, CStr(destination.c_str()), operation, true, 0);
      ++done;
    });
  }
  ASSERT_TRUE(WaitFor([&] { return layout->HeldReaders() == 10; }));
  ASSERT_TRUE(WaitFor([&] { return layout->GetCopyPool().GetPendingWakeUps() == 1; }));
  EXPECT_EQ(layout->GetCopyPool().GetRunningWorkers(), ZorvikBulk::kMaxCopyReaders);
  EXPECT_EQ(layout->HeldReaders(), 10);
  EXPECT_EQ(done.load(), 0);

  layout->ReleaseReads();
  for (std::thread& t : copies) t.join();
  EXPECT_EQ(done.load(), kCopies);
  for (int i = 0; i < kCopies; ++i) EXPECT_EQ(layout->Find("/copy" + std::to_string(i))->content, Pattern(5000));
  EXPECT_EQ(layout->GetCopyPool().GetRunningWorkers(), ZorvikBulk::kMaxCopyReaders);
  EXPECT_TRUE(layout->Shutdown());
  EXPECT_EQ(layout->GetCopyPool().GetRunningWorkers(), 0);
}

TEST_F(BulkCopyThreads, CancellingASlowCopyStopsBothSides) {
  layout->AddFile("/src", Pattern(100000));
  layout->blockSize = 1000;
  DirectoryEntry source("/src", false, 100000, 100, 0);
  ActiveOperation operation;
  // The cancel comes from the reading side once a fifth of the file is
  // through, so the copy is always caught in the middle, however the
  // threads are scheduled.
  layout->beforeReadBlock = [&](int64_t offset) {
    if (offset == 20000) operation.cancelled = true;
  };
  const ZVException e = CaughtFrom([&] { layout->SlowFileCopy(source, CStr("/dst"), operation, true, 0); });
  layout->beforeReadBlock = nullptr;
  EXPECT_EQ(e.GetCode(), ZVCode::xOperationAborted);
  EXPECT_FALSE(layout->Find("/dst").has_value());
}

}  // namespace
