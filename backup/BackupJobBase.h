// BackupJobBase: the schedule of a backup job. Both job kinds (block backup
// into a vault, file-by-file backup) derive from it; it keeps the job's next
// run, starts the job on the manager's think step when the run is due, sets
// the computer's wake timer before the earliest run of all jobs, and
// remembers each job's last start in the online disk's cache database so
// that a run missed while the service was down can be made up.
//
// Think (now), when the scheduled run is due (and no offline retry is
// pending for a later time):
//   - kLateStartWindow s or more after the scheduled time, without
//     runMissedAsap: the run is skipped, the next one scheduled;
//   - online: the next run is scheduled, then StartThreadedBackup;
//   - offline: tried again kOfflineRetrySeconds later. The scheduled time
//     stays, so the late window counts from it: a run still offline
//     kLateStartWindow s after it was due is skipped.
// Then, for a job with wakeFromSleep whose run is earlier than the process's
// wake time (or there is none), the wake time becomes that run and the wake
// timer is set kWakeLeadSeconds before it.
//
// Invariants:
//   1. nextRunTime is 0 exactly when the job is disabled or its schedule has
//      no runs; otherwise the scheduled start the job waits for.
//   2. retryTime is 0, or later than nextRunTime (an offline retry pending).
//   3. The process's wake time is 0 or the run of a job that had
//      wakeFromSleep when it was set; a job that moves, drops or deletes the
//      run holding it sets it back to 0, so the next think of the remaining
//      jobs sets the timer for the next earliest run.
//
// Threads: the manager's think thread calls everything but StoreLastStart
// (under the manager's lock); StoreLastStart may come from the job's worker.
// The wake time is an atomic shared by all jobs of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/CStr.h"
#include "manager/types/ManagerTask.h"

class BackupJobConfig;
class CacheDB;
class ZorvikAPI;

// What the schedule needs of the world; tests replace each part.
struct BackupJobServices {
  std::function<int64_t()> now;                // Unix seconds
  std::function<bool()> isOnline;              // the online check's answer
  std::function<void(int64_t)> setWakeTimer;   // arms the wake timer for that Unix time

  // The system clock, the process's online check (cached answer allowed)
  // and SetWakeTimer.
  static BackupJobServices System();
};

class BackupJobBase : public ManagerTask {
 public:
  static constexpr int64_t kLateStartWindow = 300;
  static constexpr int64_t kOfflineRetrySeconds = 15;
  static constexpr int64_t kWakeLeadSeconds = 60;
  static constexpr int64_t kMissedRunDelay = 60;

  // onlineDisk and cacheDB (the disk's cache database, which holds the last
  // start record; may be null for none) and jobConfig are not owned. The
  // job starts with no next run; the owner calls Reload.
  BackupJobBase(ZorvikAPI* onlineDisk, CacheDB* cacheDB, BackupJobConfig* jobConfig,
                BackupJobServices services = BackupJobServices::System());
  // Gives back the wake time when this job's run holds it (invariant 3).
  ~BackupJobBase() override;

  // Attaches the configuration; reschedules when its schedule or enabled
  // switch carries a modified flag, else keeps the next run.
  virtual void SetJobConfig(BackupJobConfig* jobConfig);
  // Starts a due run (see above).
  void Think(int64_t now) override;
  // Nothing when enabled already has that value. Otherwise stores it
  // without marking it modified; on: the next run from now; off: no run,
  // and a running backup is cancelled.
  virtual void SetEnabled(bool on);
  // ScheduleNextRun, then LoadLastStart.
  virtual void Reload();
  // The next run after now (0 when disabled).
  void ScheduleNextRun();
  // With runMissedAsap and enabled: when a scheduled run fell between the
  // recorded last start and now, the next run is kMissedRunDelay s from now.
  // A failing cache database is reported ("Failed to load backup job last
  // start.") and leaves the schedule as it was.
  void LoadLastStart();
  // Records a start; a failure is reported ("Failed to store last start
  // time.") and dropped.
  void StoreLastStart(int64_t startTime);

  int32_t GetTaskType() override { return kTaskTypeBackup; }

  // The scheduled run (invariant 1).
  int64_t GetScheduledRunTime() const { return nextRunTime_; }
  // When the job next tries to start: a pending offline retry, else the
  // scheduled run; 0 for none.
  int64_t GetNextAttemptTime() const { return retryTime_ != 0 ? retryTime_ : nextRunTime_; }
  BackupJobConfig* GetJobConfig() const { return jobConfig_.load(); }
  ZorvikAPI* GetOnlineDisk() const { return onlineDisk_; }
  // The cache-database key of the job's last start.
  CStr GetLastStartKey() const;

  // The run the wake timer is set for, 0 when none (process-wide).
  static int64_t GetWakeTime();
  // Forgets the wake time (a new service start inside one process, tests).
  static void ResetWakeTime();

 protected:
  // Starts a backup on the job's worker; false when the job kind refuses.
  virtual bool StartThreadedBackup() = 0;

 private:
  void ScheduleNextRunAt(int64_t now);
  void ReleaseWakeTime();

  ZorvikAPI* onlineDisk_;
  CacheDB* cacheDB_;
  // Replaced by SetJobConfig under the owner's lock while a run may read it.
  std::atomic<BackupJobConfig*> jobConfig_;
  BackupJobServices services_;
  int64_t nextRunTime_ = 0;
  int64_t retryTime_ = 0;

  static std::atomic<int64_t> wakeTime_;
};
