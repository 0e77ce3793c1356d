#include "core/platform/ZorvikSemaphore.h"

#include <gtest/gtest.h>

namespace {

TEST(ZorvikSemaphore, ReleaseRefusesToPassTheMaximumAndChangesNothing) {
  ZorvikSemaphore s(0, 3);
  EXPECT_TRUE(s.Release(2));
  EXPECT_FALSE(s.Release(2));
  EXPECT_EQ(s.GetCount(), 2);
  EXPECT_FALSE(s.Release(0));
  EXPECT_TRUE(s.Release(1));
  EXPECT_EQ(s.GetCount(), 3);

  ZorvikSemaphore big;  // the pools' semaphore: 0 up to 2147483647
  EXPECT_TRUE(big.Release(ZorvikSemaphore::kMaximumCount));
  EXPECT_FALSE(big.Release(1));
}

TEST(ZorvikSemaphore, WaitTakesOneAndTryWaitNeverBlocks) {
  ZorvikSemaphore s(1, 5);
  s.Wait();
  EXPECT_FALSE(s.TryWait());
  s.Release(2);
  EXPECT_TRUE(s.TryWait());
  EXPECT_TRUE(s.TryWait());
  EXPECT_FALSE(s.TryWait());
}

TEST(ZorvikSemaphore, WaitForTakesOneOrGivesUpWhenTheTimeRunsOut) {
  ZorvikSemaphore s(0, 5);
  EXPECT_FALSE(s.WaitFor(1));
  s.Release(1);
  EXPECT_TRUE(s.WaitFor(1));
  EXPECT_EQ(s.GetCount(), 0);
}

}  // namespace

TEST(ZorvikSemaphore, WaitForTakesOneOfSeveralReleased) {
  ZorvikSemaphore semaphore(1);
  EXPECT_TRUE(semaphore.WaitFor(0));
  EXPECT_FALSE(semaphore.WaitFor(5));  // nothing left: the short wait runs out
  EXPECT_EQ(semaphore.GetCount(), 0);
  semaphore.Release(2);
  EXPECT_TRUE(semaphore.WaitFor(1000));
  EXPECT_EQ(semaphore.GetCount(), 1);
}
