#include "backup/RestoreWriters.h"

#include <sched.h>

#include <algorithm>

#include "backup/ChunkRecord.h"

RestoreWriters::RestoreWriters() = default;

RestoreWriters::~RestoreWriters() { Stop(); }

int32_t RestoreWriters::DefaultThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int32_t count = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  if (count <= 0) count = static_cast<int32_t>(std::thread::hardware_concurrency());
  return std::clamp(count, 1, 8);
}

void RestoreWriters::Start(int32_t threads) {
  Stop();
  if (threads <= 0) {
    if (inlineCodec_ == nullptr) inlineCodec_ = std::make_unique<ChunkRecordCodec>();
    return;
  }
  for (int32_t i = 0; i < threads; ++i) threads_.emplace_back([this] { ThreadMain(); });
}

void RestoreWriters::Stop() {
  while (!jobs_.empty()) TakeFinished(true);
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  workReady_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard<std::mutex> hold(lock_);
  stop_ = false;
}

void RestoreWriters::Submit(std::unique_ptr<Job> job) {
  Job* raw = job.get();
  if (threads_.empty()) {
    if (inlineCodec_ == nullptr) inlineCodec_ = std::make_unique<ChunkRecordCodec>();
    raw->Run(*inlineCodec_);
    std::lock_guard<std::mutex> hold(lock_);
    raw->done_ = true;
    jobs_.push_back(std::move(job));
    return;
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    jobs_.push_back(std::move(job));
    waiting_.push_back(raw);
    ++running_;
  }
  workReady_.notify_one();
}

std::unique_ptr<RestoreWriters::Job> RestoreWriters::TakeFinished(bool wait) {
  std::unique_lock<std::mutex> hold(lock_);
  if (jobs_.empty()) return nullptr;
  if (wait) {
    jobDone_.wait(hold, [this] { return jobs_.front()->done_; });
  } else if (!jobs_.front()->done_) {
    return nullptr;
  }
  std::unique_ptr<Job> job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

size_t RestoreWriters::Unfinished() {
  std::lock_guard<std::mutex> hold(lock_);
  return running_;
}

void RestoreWriters::WaitForUnfinishedBelow(size_t limit) {
  std::unique_lock<std::mutex> hold(lock_);
  jobDone_.wait(hold, [&] { return running_ < limit; });
}

void RestoreWriters::ThreadMain() {
  ChunkRecordCodec codec;
  for (;;) {
    Job* job = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      workReady_.wait(hold, [this] { return stop_ || !waiting_.empty(); });
      if (waiting_.empty()) return;
      job = waiting_.front();
      waiting_.pop_front();
    }
    job->Run(codec);
    {
      std::lock_guard<std::mutex> hold(lock_);
      job->done_ = true;
      --running_;
    }
    jobDone_.notify_all();
  }
}
