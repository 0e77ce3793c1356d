// The write-back layer with its worker thread running: a stop while an
// operation waits keeps it queued for the next start, and callers on several
// threads read their own writes while the worker uploads them.
#include <gtest/gtest.h>

#include <thread>

#include "WriteBackTestSupport.h"

namespace {

class WriteBackThreads : public WriteBackFixture {
 protected:
  void SetUp() override {
    WriteBackFixture::SetUp();
    // Waits pass at once (a short real pause keeps the loops from spinning).
    onSleep = [](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  }
  void SetOnline(bool value) {
    std::lock_guard<std::mutex> hold(lock);
    online = value;
  }
  size_t OfflineWaits() {
    std::lock_guard<std::mutex> hold(lock);
    return static_cast<size_t>(std::count(asyncSleeps.begin(), asyncSleeps.end(), 1000u));
  }
};

TEST_F(WriteBackThreads, AnOperationWaitingAtStopStaysQueuedAndRunsAfterTheNextStart) {
  SetOnline(false);
  async->StartWorker();
  AWrite("/s", "kept");
  ASSERT_TRUE(WaitFor([&] { return OfflineWaits() >= 3; }));
  async->Stop();
  EXPECT_EQ(async->GetQueuedCount(), 1);
  ASSERT_EQ(StoredQueue().size(), 1u);
  EXPECT_EQ(layout->Calls("NetworkWriteFile"), 0);

  async.reset();
  SetOnline(true);
  MakeAsync();
  ASSERT_EQ(async->GetQueuedCount(), 1);
  async->StartWorker();
  ASSERT_TRUE(WaitFor([&] { return async->GetQueuedCount() == 0; }));
  EXPECT_EQ(layout->Find("/s")->content, "kept");
  EXPECT_TRUE(StoredQueue().empty());
}

TEST_F(WriteBackThreads, CallersReadTheirOwnWritesWhileTheWorkerUploads) {
  layout->AddFolder("/w");
  async->StartWorker();
  constexpr int kThreads = 3;
  constexpr int kWrites = 12;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string path = "/w/t" + std::to_string(t) + "-" + std::to_string(i);
        AWrite(path, path + " content");
        if (ARead(path) != path + " content") ++mismatches;
        delete async->GetDirectoryListing(CStr("/w"), nullptr);
      }
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(mismatches.load(), 0);
  ASSERT_TRUE(WaitFor([&] { return async->GetQueuedCount() == 0; }));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string path = "/w/t" + std::to_string(t) + "-" + std::to_string(i);
      const auto node = layout->Find(path);
      ASSERT_TRUE(node.has_value()) << path;
      EXPECT_EQ(node->content, path + " content");
    }
  }
  async->Stop();
}

}  // namespace
