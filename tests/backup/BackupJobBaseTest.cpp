// The schedule of backup jobs: when a due run starts, is retried or is
// skipped, the shared wake time, enabling and disabling, and the last start
// record in a real cache database. Clock, online state and wake timer are
// the test's.
#include "backup/BackupJobBase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/BackupJobConfig.h"
#include "onlinedisk/CacheDB.h"
#include "support/ZorvikTempFolder.h"

namespace {

// 2026-06-14 10:00:00 UTC, a whole hour.
constexpr int64_t kTen = 1781431200;
constexpr int64_t kHour = 3600;

// A job kind that counts what the schedule asks of it.
class FakeJob : public BackupJobBase {
 public:
  using BackupJobBase::BackupJobBase;

  void CancelActiveOperation() override { ++cancels; }
  bool IsActive() override { return active; }
  void AddActiveOperationReport(OperationReport*) override {}
  int32_t GetActiveOperationID() override { return active ? 7 : -1; }
  void Shutdown() override {}

  int starts = 0;
  int cancels = 0;
  bool active = false;

 protected:
  bool StartThreadedBackup() override {
    ++starts;
    return true;
  }
};

class JobSchedule : public ::testing::Test {
 protected:
  JobSchedule() : utc_("TZ", "UTC0") {
    tzset();
    BackupJobBase::ResetWakeTime();
    cache_.SetClock([this] { return now_; });
    cache_.Open(folder_.Join(CacheDB::kFileName));
  }
  ~JobSchedule() override {
    jobs_.clear();
    BackupJobBase::ResetWakeTime();
    tzset();
  }

  // An hourly job at minute minute (interval 0: manual only), without
  // modified flags, as a loaded settings file has it.
  BackupJobConfig* NewConfig(int32_t minute, bool runMissedAsap = false, bool wake = true,
                             int32_t interval = biHourly) {
    BackupJobConfig source;
    source.schedule.interval.SetValue(static_cast<BackupInterval>(interval));
    source.schedule.minOfHour.SetValue(minute);
    source.runMissedAsap.SetValue(runMissedAsap);
    source.wakeFromSleep.SetValue(wake);
    configs_.push_back(std::make_unique<BackupJobConfig>(source, false));
    return configs_.back().get();
  }

  FakeJob* NewJob(BackupJobConfig* config) {
    BackupJobServices services{[this] { return now_; }, [this] { return online_; },
                               [this](int64_t when) { wakeTimers_.push_back(when); }};
    jobs_.push_back(std::make_unique<FakeJob>(nullptr, &cache_, config, services));
    jobs_.back()->Reload();
    return jobs_.back().get();
  }

  void ThinkAll(int64_t now) {
    now_ = now;
    for (auto& job : jobs_) job->Think(now);
  }

  ScopedEnvironment utc_;
  ZorvikTempFolder folder_;
  CacheDB cache_;
  int64_t now_ = kTen;
  bool online_ = true;
  std::vector<int64_t> wakeTimers_;
  std::vector<std::unique_ptr<BackupJobConfig>> configs_;
  std::vector<std::unique_ptr<FakeJob>> jobs_;
};

TEST_F(JobSchedule, LateRunsStartWithinTheWindowOrWithRunMissedAsap) {
  struct Case {
    int64_t late;
    bool runMissedAsap;
    bool starts;
  };
  const Case cases[] = {{0, false, true},   {299, false, true}, {300, false, false},
                        {300, true, true},  {5000, true, true}, {5000, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.late << " s late, runMissedAsap " << c.runMissedAsap);
    now_ = kTen - 60;
    FakeJob* job = NewJob(NewConfig(0, c.runMissedAsap));
    ASSERT_EQ(kTen, job->GetScheduledRunTime());
    const int64_t at = kTen + c.late;
    now_ = at;
    job->Think(at);
    EXPECT_EQ(c.starts ? 1 : 0, job->starts);
    // Started or skipped, the job waits for the first run after now.
    EXPECT_EQ(job->GetScheduledRunTime(), ((at / kHour) + 1) * kHour);
    jobs_.clear();
    BackupJobBase::ResetWakeTime();
  }
}

TEST_F(JobSchedule, OfflineRetriesEvery15SecondsUntilTheWindowCloses) {
  now_ = kTen - 60;
  FakeJob* job = NewJob(NewConfig(0));
  online_ = false;
  job->Think(kTen);
  EXPECT_EQ(0, job->starts);
  EXPECT_EQ(kTen + 15, job->GetNextAttemptTime());
  EXPECT_EQ(kTen, job->GetScheduledRunTime());
  job->Think(kTen + 10);  // before the retry: nothing
  EXPECT_EQ(kTen + 15, job->GetNextAttemptTime());
  job->Think(kTen + 15);
  EXPECT_EQ(kTen + 30, job->GetNextAttemptTime());
  online_ = true;
  job->Think(kTen + 30);
  EXPECT_EQ(1, job->starts);
  EXPECT_EQ(kTen + kHour, job->GetNextAttemptTime());

  // Offline from the next run on until 300 s past it: skipped.
  online_ = false;
  for (int64_t t = kTen + kHour; t < kTen + kHour + 300; t += 15) job->Think(t);
  online_ = true;
  job->Think(kTen + kHour + 300);
  EXPECT_EQ(1, job->starts);
  EXPECT_EQ(kTen + 2 * kHour, job->GetScheduledRunTime());
}

TEST_F(JobSchedule, OfflineWithRunMissedAsapStartsHoweverLate) {
  now_ = kTen - 60;
  FakeJob* job = NewJob(NewConfig(0, true));
  online_ = false;
  for (int64_t t = kTen; t < kTen + 1000; t += 15) job->Think(t);
  EXPECT_EQ(0, job->starts);
  online_ = true;
  job->Think(kTen + 1005);
  EXPECT_EQ(1, job->starts);
}

TEST_F(JobSchedule, WakeTimerGoesToTheEarliestRunOfJobsThatWake) {
  now_ = kTen + 60;
  FakeJob* late = NewJob(NewConfig(50));
  FakeJob* early = NewJob(NewConfig(20));
  NewJob(NewConfig(10, false, false));  // earliest, but does not wake the computer
  ThinkAll(kTen + 60);
  EXPECT_EQ(kTen + 20 * 60, BackupJobBase::GetWakeTime());
  EXPECT_EQ((std::vector<int64_t>{kTen + 50 * 60 - 60, kTen + 20 * 60 - 60}), wakeTimers_);

  // The run holding the wake time starts and reschedules, giving the wake
  // time back: the next think step sets the timer for the next earliest run.
  ThinkAll(kTen + 20 * 60);
  EXPECT_EQ(1, early->starts);
  ThinkAll(kTen + 20 * 60 + 1);
  EXPECT_EQ(kTen + 50 * 60, BackupJobBase::GetWakeTime());
  EXPECT_EQ(kTen + 50 * 60 - 60, wakeTimers_.back());

  // Disabling the job that holds it hands it on too.
  late->SetEnabled(false);
  EXPECT_EQ(0, BackupJobBase::GetWakeTime());
  ThinkAll(kTen + 21 * 60);
  EXPECT_EQ(kTen + kHour + 20 * 60, BackupJobBase::GetWakeTime());

  // So does a job that goes away (a reloaded configuration).
  ASSERT_EQ(early, jobs_[1].get());
  jobs_.erase(jobs_.begin() + 1);
  EXPECT_EQ(0, BackupJobBase::GetWakeTime());
}

TEST_F(JobSchedule, JobWithoutRunNeverStartsNorWakes) {
  FakeJob* job = NewJob(NewConfig(0, false, true, 0));
  EXPECT_EQ(0, job->GetScheduledRunTime());
  for (int64_t t = kTen; t < kTen + 3 * kHour; t += 600) job->Think(t);
  EXPECT_EQ(0, job->starts);
  EXPECT_TRUE(wakeTimers_.empty());
}

TEST_F(JobSchedule, NewConfigurationReschedulesOnlyWhenFlaggedModified) {
  FakeJob* job = NewJob(NewConfig(0));
  ASSERT_EQ(kTen + kHour, job->GetScheduledRunTime());
  BackupJobConfig* quiet = NewConfig(30);  // other schedule, no modified flag
  job->SetJobConfig(quiet);
  EXPECT_EQ(kTen + kHour, job->GetScheduledRunTime());
  BackupJobConfig* changed = NewConfig(0);
  changed->schedule.minOfHour.SetValue(30);
  job->SetJobConfig(changed);
  EXPECT_EQ(kTen + 30 * 60, job->GetScheduledRunTime());
  BackupJobConfig* disabled = NewConfig(0);
  disabled->enabled.SetValue(false);
  job->SetJobConfig(disabled);
  EXPECT_EQ(0, job->GetScheduledRunTime());
}

TEST_F(JobSchedule, EnablingAndDisabling) {
  FakeJob* job = NewJob(NewConfig(30));
  job->active = true;
  job->SetEnabled(true);  // already on: nothing
  EXPECT_EQ(0, job->cancels);
  EXPECT_EQ(kTen + 30 * 60, job->GetScheduledRunTime());
  job->SetEnabled(false);
  EXPECT_EQ(1, job->cancels);
  EXPECT_EQ(0, job->GetScheduledRunTime());
  EXPECT_FALSE(job->GetJobConfig()->enabled.GetValue());
  EXPECT_FALSE(job->GetJobConfig()->enabled.IsModified());
  job->SetEnabled(false);
  EXPECT_EQ(1, job->cancels);
  now_ = kTen + 40 * 60;
  job->SetEnabled(true);
  EXPECT_EQ(kTen + kHour + 30 * 60, job->GetScheduledRunTime());
  EXPECT_EQ(kTaskTypeBackup, job->GetTaskType());
}

TEST_F(JobSchedule, MissedRunSinceTheLastStartIsMadeUpOnReload) {
  struct Case {
    const char* what;
    bool runMissedAsap;
    const char* lastStart;  // null: no record
    int64_t expected;
  };
  const Case cases[] = {
      {"missed, made up", true, "1781424000" /* 08:00 */, kTen + 5 + 60},
      {"missed, but runMissedAsap off", false, "1781424000", kTen + kHour},
      {"nothing missed", true, "1781431200" /* 10:00, the next run is 11:00 */, kTen + kHour},
      {"no record", true, nullptr, kTen + kHour},
      {"unreadable record", true, "yesterday", kTen + kHour},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BackupJobConfig* config = NewConfig(0, c.runMissedAsap);
    const CStr key = CStrFormat("backupJob[%!].lastStart", config->backupJobGUID.GetValue());
    if (c.lastStart != nullptr) cache_.AddUpdateKeyValue(key, CStr(c.lastStart));
    now_ = kTen + 5;
    FakeJob* job = NewJob(config);
    EXPECT_EQ(c.expected, job->GetScheduledRunTime());
  }
}

TEST_F(JobSchedule, LastStartIsStoredAsA64BitDecimal) {
  FakeJob* job = NewJob(NewConfig(0, true));
  job->StoreLastStart(4102444800LL);  // 2100-01-01
  CStr value;
  ASSERT_TRUE(cache_.GetKeyValue(job->GetLastStartKey(), value));
  EXPECT_STREQ("4102444800", value.c_str());
  EXPECT_EQ("backupJob[" + std::string(job->GetJobConfig()->backupJobGUID.GetValue().c_str()) + "].lastStart",
            job->GetLastStartKey().c_str());
  // A database that fails is reported, never thrown to the backup.
  cache_.Close();
  EXPECT_NO_THROW(job->StoreLastStart(kTen));
  EXPECT_NO_THROW(job->Reload());
  EXPECT_EQ(kTen + kHour, job->GetScheduledRunTime());
}

}  // namespace
