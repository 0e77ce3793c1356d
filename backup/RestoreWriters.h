// RestoreWriters: the threads that write a vault restore's files.
//
// The restore's worker does what must happen in order (the database, the
// folders, the chunk downloads) and hands each file over as a job; a thread
// of this pool runs it (decrypt, inflate, digest check, write, name), and
// the worker takes the jobs back in the order it handed them over, to log
// and count them. Each thread has a record codec of its own. With no
// threads, Submit runs the job at once on the caller's thread.
//
// Invariants:
//   1. jobs_ holds every job handed over and not yet taken back, oldest
//      first; waiting_ those no thread has started, oldest first.
//   2. A job's done is set (under lock_) only after its Run returned; no
//      thread touches the job after that.
//   3. running_ counts the jobs handed over whose done is not set.
// Threads: Start, Stop, Submit and TakeFinished are the worker's; the pool's
// threads only run jobs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ChunkRecordCodec;

class RestoreWriters {
 public:
  class Job {
   public:
    virtual ~Job() = default;
    virtual void Run(ChunkRecordCodec& codec) = 0;

   private:
    friend class RestoreWriters;
    bool done_ = false;  // guarded by the pool's lock
  };

  RestoreWriters();
  ~RestoreWriters();
  RestoreWriters(const RestoreWriters&) = delete;
  RestoreWriters& operator=(const RestoreWriters&) = delete;

  // threads (0: inline). Jobs not yet taken back are waited for first.
  void Start(int32_t threads);
  // Waits for every job and drops those not taken back, then ends the threads.
  void Stop();
  void Submit(std::unique_ptr<Job> job);
  // The oldest job once it is finished (waiting for it when wait); null when
  // there is none or it is not finished.
  std::unique_ptr<Job> TakeFinished(bool wait);
  size_t Pending() const { return jobs_.size(); }
  // Jobs handed over and not finished.
  size_t Unfinished();
  // Waits until fewer than limit jobs are unfinished.
  void WaitForUnfinishedBelow(size_t limit);
  int32_t Threads() const { return static_cast<int32_t>(threads_.size()); }

  // The threads a restore uses: the processors this process may run on,
  // between 1 and 8.
  static int32_t DefaultThreads();

 private:
  void ThreadMain();

  std::mutex lock_;
  std::condition_variable workReady_;  // threads: a job waits, or stop
  std::condition_variable jobDone_;    // worker: a job finished
  std::deque<std::unique_ptr<Job>> jobs_;
  std::deque<Job*> waiting_;
  size_t running_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
  std::unique_ptr<ChunkRecordCodec> inlineCodec_;
};
