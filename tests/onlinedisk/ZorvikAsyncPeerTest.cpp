// The write-back layer over an advanced disk on the object-storage peer: 50
// writes answered while the online check says offline reach the bucket once
// it says online, and boto3 finds their bytes there. It takes about 3 s:
// 50 uploads at the single-node peer's pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AdvDiskPeerSupport.h"
#include "LayerTestSupport.h"
#include "SwiftPeer.h"
#include "core/MD5Digest.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "onlinedisk/ZorvikAsync.h"
#include "support/TestTimeScale.h"

namespace {

class WriteBackPeerTest : public SignedAdvDiskTest {
 protected:
  void SetUp() override {
    S3PeerTest::SetUp();
    if (IsSkipped()) return;
    SetUpDisk("writeback");
    async = std::make_unique<ZorvikAsync>(disk.get());
    ZorvikAsyncTiming timing;
    timing.isOnline = [this](bool) { return online.load(); };
    timing.sleepMs = [this](uint32_t) {
      ++waits_;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    async->SetTiming(timing);
    async->LoadQueuedOperations();
    async->StartWorker();
  }
  void TearDown() override {
    async.reset();
    SignedAdvDiskTest::TearDown();
  }

  // Bounded: a minute times the test time scale (the peer stores about 100
  // objects a second).
  template <class F>
  static bool WaitLong(F condition) {
    const auto end = std::chrono::steady_clock::now() + ScaledLimit(std::chrono::seconds(60));
    while (!condition() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  }

  std::atomic<bool> online{false};
  std::atomic<int> waits_{0};
  std::unique_ptr<ZorvikAsync> async;
};

TEST_F(WriteBackPeerTest, WritesQueuedWhileOfflineArriveOnceOnline) {
  constexpr int kFiles = 50;
  async->CreateDirectoryW(CStr("/q"), 0);
  std::vector<std::string> contents;
  for (int i = 0; i < kFiles; ++i) {
    const std::string text = "queued file " + std::to_string(i) + " " + std::string(static_cast<size_t>(i * 37), 'z');
    contents.push_back(text);
    TextWriteSource source{text};
    async->WriteFile(CStr(("/q/f" + std::to_string(i)).c_str()), static_cast<int64_t>(text.size()),
                     TextWriteSource::Get, &source, false, false, nullptr, nullptr, nullptr, 0, nullptr);
  }
  ASSERT_TRUE(WaitLong([&] { return waits_.load() >= 3; }));
  EXPECT_EQ(async->GetQueuedCount(), kFiles + 1);
  EXPECT_TRUE(objects->List("FILES/").empty());

  online = true;
  ASSERT_TRUE(WaitLong([&] { return async->GetQueuedCount() == 0; }));

  // What arrived, seen by boto3: one data object per file, with its bytes.
  const std::vector<std::string> names = objects->List("FILES/");
  ASSERT_EQ(names.size(), static_cast<size_t>(kFiles));
  std::vector<std::string> ops;
  for (const std::string& name : names) ops.push_back("get:" + std::string(kBucket) + ":" + HexText(prefix + "/" + name));
  std::vector<std::string> stored = peer.RunOps("S3_CLIENT", ops);
  std::vector<std::string> expected;
  for (const std::string& text : contents) expected.push_back(MD5Of(text) + " " + std::to_string(text.size()));
  std::sort(stored.begin(), stored.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored, expected);

  QueuedOperationList rows;
  QueuedOperationPool pool(4);
  disk->GetCacheDB().GetQueuedOperations(rows, pool);
  EXPECT_EQ(rows.GetCount(), 0);
  std::string content;
  async->ReadFile(CStr("/q/f7"), CollectRead, &content, false, false, 0);
  EXPECT_EQ(content, contents[7]);
}

}  // namespace
