// The bucket manager's threads: a start builds the stack with its worker,
// jobs and folder sync; a shutdown, and a start that fails at any step,
// leave no thread behind; a consistency check pauses folder sync and the
// write-back worker resumes it.
#include <gtest/gtest.h>

#include "BucketManagerTestSupport.h"

namespace {

TEST_F(BucketManagerTest, StartBuildsTheStackAndShutdownLeavesNoThread) {
  const int before = BaselineThreadCount();
  AddJobConfig();
  auto bucket = Start();
  EXPECT_TRUE(bucket->IsStarted());
  ASSERT_NE(bucket->GetDisk(), nullptr);
  EXPECT_EQ(bucket->GetActiveAPI(), bucket->GetDiskAsync());  // asyncOperations is on by default
  ASSERT_NE(bucket->GetSyncManager(), nullptr);
  EXPECT_EQ(bucket->GetSyncManager()->GetDisk(), bucket->GetDisk());  // sync works on the layer itself
  EXPECT_EQ(bucket->GetJobs().GetCount(), 1);
  EXPECT_EQ(bucket->GetNextOnlineCheck(), kStart + 43200);
  EXPECT_EQ(bucket->GetVaultCheckTime(), 0);  // no vault configured: no check
  EXPECT_GT(ThreadCount(), before);

  bucket->Shutdown();
  EXPECT_FALSE(bucket->IsStarted());
  EXPECT_EQ(bucket->GetDisk(), nullptr);
  EXPECT_EQ(bucket->GetSyncManager(), nullptr);
  EXPECT_EQ(bucket->GetJobs().GetCount(), 0);
  EXPECT_TRUE(ThreadCountReturnsTo(before));
  EXPECT_EQ(CaughtFrom([&] { bucket->IsActive(); }).GetCode(), ZVCode::xAssertFailed);
}

class FailedStartTest : public BucketManagerTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(FailedStartTest, RollsBackEverythingBeforeItThrows) {
  const int before = BaselineThreadCount();
  AddJobConfig();
  const int32_t failingStep = GetParam();
  hooks.afterStartStep = [failingStep](int32_t step) {
    if (step == failingStep) ZV_THROW(xFailed, "%s", "injected");
  };
  auto bucket = std::make_unique<BucketManager>(config, &manager, hooks);
  EXPECT_EQ(CaughtFrom([&] { bucket->StartBucket(false, nullptr, nullptr, nullptr, nullptr); }).GetCode(),
            ZVCode::xFailed);
  EXPECT_FALSE(bucket->IsStarted());
  EXPECT_EQ(bucket->GetDisk(), nullptr);
  EXPECT_EQ(bucket->GetDiskAsync(), nullptr);
  EXPECT_EQ(bucket->GetSyncManager(), nullptr);
  EXPECT_EQ(bucket->GetJobs().GetCount(), 0);
  EXPECT_TRUE(ThreadCountReturnsTo(before));
  bucket.reset();
  EXPECT_TRUE(ThreadCountReturnsTo(before));
}

// 4: write-back layer running; 6: jobs made; 11: sync manager running; 12: all.
INSTANTIATE_TEST_SUITE_P(Steps, FailedStartTest, ::testing::Values(4, 6, 11, 12));

TEST_F(BucketManagerTest, ConsistencyCheckPausesSyncOnlyWhenItWasOn) {
  auto bucket = Start();
  SyncManager* sync = bucket->GetSyncManager();
  bucket->RunConsistencyCheck();
  EXPECT_TRUE(WaitFor([&] { return layout->Calls("RunConsistencyCheck") == 1 && sync->IsEnabled(); }));

  sync->SetEnabled(false);
  bucket->RunConsistencyCheck();
  EXPECT_TRUE(WaitFor([&] { return layout->Calls("RunConsistencyCheck") == 2; }));
  bucket->OnAsyncStateChanged();
  EXPECT_FALSE(sync->IsEnabled());
  bucket->Shutdown();
}

}  // namespace
