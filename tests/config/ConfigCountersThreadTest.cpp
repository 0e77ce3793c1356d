// The process-wide numbers of online disks, jobs and folders stay distinct
// when trees on several threads draw them at once.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "config/GlobalConfig.h"

namespace {

constexpr int kThreads = 4;
constexpr int kPerThread = 50;

TEST(ConfigCountersThread, NumbersDrawnOnSeveralThreadsAreDistinct) {
  std::vector<std::vector<int32_t>> buckets(kThreads), jobs(kThreads), folders(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &buckets, &jobs, &folders] {
      GlobalConfig config;
      for (int i = 0; i < kPerThread; ++i) {
        auto* bucket = new BucketConfig();
        config.AddBucket(bucket);
        auto* job = new BackupJobConfig();
        bucket->AddBackupJob(job);
        auto* folder = new BackupDirectoryConfig();
        job->AddBackupDirectory(folder);
        buckets[t].push_back(bucket->bucketID.GetValue());
        jobs[t].push_back(job->backupJobID.GetValue());
        folders[t].push_back(folder->backupDirectoryID.GetValue());
      }
      // Renumbering on a copy draws further numbers.
      GlobalConfig copy(config, false);
      copy.AttachBuckets(true);
      for (BucketConfig* b = copy.buckets.GetHead(); b != nullptr; b = b->next) {
        buckets[t].push_back(b->bucketID.GetValue());
        b->AttachJobs(true);
        jobs[t].push_back(b->backupJobs.GetHead()->backupJobID.GetValue());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (auto* numbers : {&buckets, &jobs, &folders}) {
    std::set<int32_t> distinct;
    size_t total = 0;
    for (const auto& list : *numbers) {
      distinct.insert(list.begin(), list.end());
      total += list.size();
      for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]);  // each thread sees them rise
    }
    EXPECT_EQ(total, distinct.size());
  }
}

}  // namespace
