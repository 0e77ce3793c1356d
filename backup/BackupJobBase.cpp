#include "backup/BackupJobBase.h"

#include <charconv>
#include <ctime>

#include "config/BackupJobConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/CacheDB.h"

std::atomic<int64_t> BackupJobBase::wakeTime_{0};

namespace {

// A recorded start: a whole decimal number, nothing else.
bool ParseLastStart(const CStr& text, int64_t& value) {
  const char* end = text.c_str() + text.Length();
  const auto result = std::from_chars(text.c_str(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

}  // namespace

BackupJobServices BackupJobServices::System() {
  return {[] { return static_cast<int64_t>(std::time(nullptr)); },
          [] { return ZorvikOnlineCheck::GetShared().IsOnline(true, nullptr); },
          [](int64_t when) { SetWakeTimer(when); }};
}

BackupJobBase::BackupJobBase(ZorvikAPI* onlineDisk, CacheDB* cacheDB, BackupJobConfig* jobConfig,
                             BackupJobServices services)
    : onlineDisk_(onlineDisk), cacheDB_(cacheDB), jobConfig_(jobConfig), services_(std::move(services)) {}

BackupJobBase::~BackupJobBase() { ReleaseWakeTime(); }

int64_t BackupJobBase::GetWakeTime() { return wakeTime_.load(); }

void BackupJobBase::ResetWakeTime() { wakeTime_.store(0); }

void BackupJobBase::ReleaseWakeTime() {
  if (nextRunTime_ == 0) return;
  int64_t held = nextRunTime_;
  wakeTime_.compare_exchange_strong(held, 0);
}

CStr BackupJobBase::GetLastStartKey() const {
  return CStrFormat("backupJob[%!].lastStart", GetJobConfig()->backupJobGUID.GetValue());
}

void BackupJobBase::ScheduleNextRunAt(int64_t now) {
  ReleaseWakeTime();
  retryTime_ = 0;
  nextRunTime_ = GetJobConfig()->enabled.GetValue() ? GetJobConfig()->GetNextRunTime(now) : 0;
}

void BackupJobBase::ScheduleNextRun() { ScheduleNextRunAt(services_.now()); }

void BackupJobBase::SetJobConfig(BackupJobConfig* jobConfig) {
  jobConfig_.store(jobConfig);
  if (jobConfig->schedule.IsModified() || GetJobConfig()->enabled.IsModified()) ScheduleNextRun();
}

void BackupJobBase::Think(int64_t now) {
  if (nextRunTime_ != 0 && now >= nextRunTime_ && now >= retryTime_) {
    if (now - nextRunTime_ >= kLateStartWindow && !GetJobConfig()->runMissedAsap.GetValue()) {
      ZTRACE(4, "Scheduled backup of %! skipped: %lld s late", GetJobConfig()->jobName.GetValue(),
             now - nextRunTime_);
      ScheduleNextRunAt(now);
    } else if (services_.isOnline()) {
      ScheduleNextRunAt(now);
      StartThreadedBackup();
    } else {
      retryTime_ = now + kOfflineRetrySeconds;
    }
  }
  if (nextRunTime_ > 0 && GetJobConfig()->wakeFromSleep.GetValue()) {
    const int64_t wake = wakeTime_.load();
    if (wake == 0 || wake > nextRunTime_) {
      wakeTime_.store(nextRunTime_);
      services_.setWakeTimer(nextRunTime_ - kWakeLeadSeconds);
    }
  }
}

void BackupJobBase::SetEnabled(bool on) {
  if (GetJobConfig()->enabled.GetValue() == on) return;
  GetJobConfig()->enabled.ForceValue(on);
  ReleaseWakeTime();
  retryTime_ = 0;
  if (on) {
    nextRunTime_ = GetJobConfig()->GetNextRunTime(services_.now());
    return;
  }
  nextRunTime_ = 0;
  if (IsActive()) CancelActiveOperation();
}

void BackupJobBase::Reload() {
  ScheduleNextRun();
  LoadLastStart();
}

void BackupJobBase::LoadLastStart() {
  if (!GetJobConfig()->runMissedAsap.GetValue() || !GetJobConfig()->enabled.GetValue() || cacheDB_ == nullptr) return;
  try {
    CStr text;
    if (!cacheDB_->GetKeyValue(GetLastStartKey(), text)) return;
    int64_t lastStart = 0;
    if (!ParseLastStart(text, lastStart)) {
      ZTRACE(3, "Backup job %! has an unreadable last start \"%!\"; not used", GetJobConfig()->jobName.GetValue(), text);
      return;
    }
    const int64_t now = services_.now();
    const int64_t missed = GetJobConfig()->GetNextRunTime(lastStart);
    if (missed != 0 && missed < now) {
      ReleaseWakeTime();
      retryTime_ = 0;
      nextRunTime_ = now + kMissedRunDelay;
    }
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "Failed to load backup job last start.");
  }
}

void BackupJobBase::StoreLastStart(int64_t startTime) {
  if (cacheDB_ == nullptr) return;
  try {
    cacheDB_->AddUpdateKeyValue(GetLastStartKey(), CStrFormat("%lld", startTime));
  } catch (ZVException& e) {
    ZREPORT(3, 2, e, "Failed to store last start time.");
  }
}
