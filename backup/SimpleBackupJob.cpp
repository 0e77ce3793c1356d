#include "backup/SimpleBackupJob.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

#include "backup/BackupDirectorySearch.h"
#include "backup/BackupReports.h"
#include "backup/BackupThreadSearchData.h"
#include "backup/DeletedFileList.h"
#include "backup/SimpleBackupSyncUtilities.h"
#include "config/BackupJobConfig.h"
#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/AsyncThread.h"
#include "core/FileSnapshotManager.h"
#include "core/ZVActivityID.h"
#include "core/ZVException.h"
#include "core/ZorvikLogger.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSystemInfo.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUnicode.h"
#include "core/platform/ZorvikPathChars.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/DirectoryEntry.h"
#include "onlinedisk/DirectoryList.h"
#include "onlinedisk/ZorvikAPI.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "onlinedisk/types/OperationReport.h"

namespace {

// The job's own failures, reported like the disk's.
ZVException MakeError(int32_t code, const char* codeString, const char* origin, const CStr& details) {
  return ZVException(code, __FILE__, __LINE__, origin, codeString, nullptr, details);
}

// The folder of a basePath: without its last character, empty for "/".
CStr FolderOfBasePath(const CStr& basePath) {
  if (basePath.Length() < 2) return CStr();
  return CStr(basePath.c_str(), basePath.Length() - 1, 0);
}

// A network share of the other system ("\\server\share"): not reachable here.
bool IsNetworkShare(const CStr& folder) {
  return folder.Length() >= 2 && folder[0] == '\\' && folder[1] == '\\';
}

BackupJobServices ServicesOf(const SimpleBackupJob::Environment& env) {
  BackupJobServices services = BackupJobServices::System();
  if (env.now) services.now = env.now;
  if (env.isOnline) services.isOnline = env.isOnline;
  if (env.setWakeTimer) services.setWakeTimer = env.setWakeTimer;
  return services;
}

}  // namespace

// One worker thread of a run.
class SimpleBackupJob::Worker : public AsyncThread {
 public:
  Worker(const char* name, SimpleBackupJob* job, void (SimpleBackupJob::*body)())
      : AsyncThread(name), job_(job), body_(body) {}
  ~Worker() override { Stop(); }

 protected:
  void ExecuteAsyncThread() override { (job_->*body_)(); }

 private:
  SimpleBackupJob* job_;
  void (SimpleBackupJob::*body_)();
};

// The figures of one run.
struct SimpleBackupJob::Counters {
  int32_t errors = 0;
  int32_t filesInBackup = 0;
  int64_t bytesInBackup = 0;
  int32_t filesUploaded = 0;
  int64_t bytesUploaded = 0;
};

// The data source of one upload: the shared file reader and the job whose
// progress mirror it keeps current.
struct SimpleBackupJob::UploadContext {
  SimpleBackupSyncUtilities::FileDataContext data;
  SimpleBackupJob* job = nullptr;
};

SimpleBackupJob::SimpleBackupJob(ZorvikAPI* onlineDisk, CacheDB* cacheDB, BackupJobConfig* jobConfig,
                                 Environment environment)
    : BackupJobBase(onlineDisk, cacheDB, jobConfig, ServicesOf(environment)), env_(std::move(environment)) {
  if (!env_.configuration) env_.configuration = [this] { return GetJobConfig()->bucketConfig; };
  if (!env_.logger) env_.logger = [] { return static_cast<ZorvikLogger*>(nullptr); };
  if (!env_.supportsAttributes) env_.supportsAttributes = [] { return true; };
  if (!env_.isOnline) env_.isOnline = [] { return ZorvikOnlineCheck::GetShared().IsOnline(true, nullptr); };
  if (!env_.sleepMs) env_.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  if (!env_.now) env_.now = [] { return static_cast<int64_t>(time(nullptr)); };
  if (!env_.events) env_.events = [] { return ZorvikProcessSinks::CurrentEvents(); };
  if (!env_.isFATVolume) env_.isFATVolume = [](const CStr& folder) { return IsFATVolume(folder.c_str()); };
  if (!env_.submitReport) {
    env_.submitReport = [](const BackupUtil::BackupReport& report, ZorvikSemaphore* semaphore,
                           std::atomic<int32_t>* cancelReason) {
      BackupUtil::PrepareAndSubmitReport(report, semaphore, cancelReason);
    };
  }
}

SimpleBackupJob::~SimpleBackupJob() { Shutdown(); }

BucketConfig* SimpleBackupJob::DiskConfig() const { return env_.configuration(); }

GlobalConfig* SimpleBackupJob::Global() const {
  BucketConfig* disk = DiskConfig();
  return disk != nullptr ? disk->globalConfig : nullptr;
}

CStr SimpleBackupJob::GetJobName() const { return GetJobConfig()->jobName.GetValue(); }

// --- starts -----------------------------------------------------------------------------

bool SimpleBackupJob::BeginActivity(int32_t activity, const char* threadName, void (SimpleBackupJob::*body)()) {
  if (GetOnlineDisk() == nullptr || DiskConfig() == nullptr) return false;
  std::lock_guard<std::mutex> hold(jobLock_);
  if (activity_ != kIdle) return false;
  JoinEndedWorkers();
  // Cleared here rather than by the run, so a cancel that comes before the
  // thread runs is not lost.
  cancelReason_.store(kNotCancelled);
  activity_ = activity;
  operationID_ = ActiveOperation::NextOperationID();
  auto worker = std::make_unique<Worker>(threadName, this, body);
  if (!worker->Start()) {
    activity_ = kIdle;
    operationID_ = ActiveOperation::NextOperationID();
    return false;
  }
  workers_.push_back(std::move(worker));
  return true;
}

void SimpleBackupJob::JoinEndedWorkers() {
  workers_.erase(std::remove_if(workers_.begin(), workers_.end(),
                                [](const std::unique_ptr<Worker>& worker) { return !worker->IsRunning(); }),
                 workers_.end());
}

bool SimpleBackupJob::StartThreadedSearch(BackupJobEvents* receiver, int32_t notifyParam) {
  {
    std::lock_guard<std::mutex> hold(jobLock_);
    if (activity_ != kIdle) return false;
    searchReceiver_ = receiver;
    notifyParam_ = notifyParam;
  }
  return BeginActivity(kSearch, "SimpleBackupJob: Search", &SimpleBackupJob::RunBackupSearch);
}

bool SimpleBackupJob::StartThreadedBackup() {
  BucketConfig* disk = DiskConfig();
  if (disk != nullptr && (disk->bucketAccess.GetValue() & kAccessWrite) == 0) {
    ZREPORT(3, 2,
            MakeError(ZVCode::xAccessDenied, "xAccessDenied", "SimpleBackupJob::StartThreadedBackup",
                      CStr("Unable to start backup; you do not have write access to this bucket.")),
            "Unable to start backup; you do not have write access to this bucket.");
    return false;
  }
  {
    std::lock_guard<std::mutex> hold(jobLock_);
    if (activity_ != kIdle) return false;
    // Whatever a search left is not this run's.
    delete searchData_;
    searchData_ = nullptr;
    delete deleteList_;
    deleteList_ = nullptr;
  }
  return BeginActivity(kBackup, "SimpleBackupJob: Backup", &SimpleBackupJob::RunBackup);
}

bool SimpleBackupJob::StartThreadedCleanup(DeletedFileList* list) {
  {
    std::lock_guard<std::mutex> hold(jobLock_);
    if (activity_ != kIdle) {
      delete list;
      return false;
    }
    delete deleteList_;
    deleteList_ = list;
  }
  if (BeginActivity(kCleanup, "SimpleBackupJob: Cleanup", &SimpleBackupJob::RunCleanup)) return true;
  std::lock_guard<std::mutex> hold(jobLock_);
  if (activity_ == kIdle && deleteList_ == list) {
    delete deleteList_;
    deleteList_ = nullptr;
  }
  return false;
}

bool SimpleBackupJob::StartThreadedGarbageCollection() {
  ZV_ASSERT_TEXT(false, "false");
  return false;
}

// --- ManagerTask ---------------------------------------------------------------------------

void SimpleBackupJob::CancelActiveOperation() { cancelReason_.store(kCancelled); }

bool SimpleBackupJob::IsActive() {
  std::lock_guard<std::mutex> hold(jobLock_);
  return activity_ != kIdle;
}

int32_t SimpleBackupJob::GetActivity() {
  std::lock_guard<std::mutex> hold(jobLock_);
  return activity_;
}

int32_t SimpleBackupJob::GetActiveOperationID() {
  std::lock_guard<std::mutex> hold(jobLock_);
  return operationID_;
}

int32_t SimpleBackupJob::GetPendingReports() {
  std::lock_guard<std::mutex> hold(reportLock_);
  return pendingReports_;
}

void SimpleBackupJob::AddActiveOperationReport(OperationReport* report) {
  std::lock_guard<std::mutex> hold(jobLock_);
  if (activity_ == kIdle) return;
  int64_t maxProgress = 0;
  int32_t elapsed = 0;
  int64_t done = 0;
  if (activity_ == kCleanup) {
    maxProgress = deleteTotal_.load();
    elapsed = static_cast<int32_t>(env_.now() - deleteStartTime_.load());
    done = deletesDone_.load();
  } else if (searchData_ != nullptr) {
    maxProgress = totalBackupSize_.load();
    elapsed = static_cast<int32_t>(env_.now() - searchStartTime_.load());
    done = progress_.load();
  }
  report->AddEntry(activity_, operationID_, "", maxProgress, elapsed, done);
}

void SimpleBackupJob::Shutdown() {
  CancelActiveOperation();
  semaphore_.Release();
  while (IsActive() || GetPendingReports() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kShutdownPollMs));
  }
  std::vector<std::unique_ptr<Worker>> ended;
  {
    std::lock_guard<std::mutex> hold(jobLock_);
    ended.swap(workers_);
  }
  ended.clear();  // joins (invariant 4)
}

void SimpleBackupJob::IncrementTotalPendingReports(int32_t delta) {
  std::lock_guard<std::mutex> hold(reportLock_);
  pendingReports_ += delta;
  if (pendingReports_ < 0) {
    pendingReports_ = 0;
    ZV_ASSERT_TEXT(false, "totalPendingReports > -1");
  }
}

// --- helpers of the runs -----------------------------------------------------------------

void SimpleBackupJob::SetActivity(int32_t activity) {
  std::lock_guard<std::mutex> hold(jobLock_);
  activity_ = activity;
  operationID_ = ActiveOperation::NextOperationID();
}

void SimpleBackupJob::EndActivity() { SetActivity(kIdle); }

bool SimpleBackupJob::ShouldStop() {
  while (!env_.isOnline()) {
    if (cancelReason_.load() != kNotCancelled) return true;
    env_.sleepMs(kOfflineWaitMs);
  }
  return cancelReason_.load() != kNotCancelled;
}

void SimpleBackupJob::ClearException(int32_t number) {
  if (ZorvikManagerEvents* events = env_.events()) events->OnClearException(static_cast<uint32_t>(number));
}

void SimpleBackupJob::LogOperation(int32_t type, const CStr& path, int64_t size, const ZVException& e) {
  ZorvikLogger* logger = env_.logger();
  BucketConfig* disk = DiskConfig();
  if (logger == nullptr || disk == nullptr) return;
  logger->LogOperation(static_cast<uint32_t>(logID_), type, disk->bucketName.GetValue().c_str(), path.c_str(), size,
                       0, env_.now(), 0, e.GetCodeString().c_str(), e.GetErrorDetails().c_str());
}

SimpleBackupJob::FolderState SimpleBackupJob::CheckFolder(const CStr& folder) {
  if (IsNetworkShare(folder)) return FolderState::kShare;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) env_.sleepMs(kFolderCheckWaitMs);
    struct stat status {};
    if (StatUTF8(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) continue;
    if (access(folder.c_str(), R_OK | X_OK) != 0 || !IsDirectoryOnlineHelper(folder.c_str(), false)) continue;
    // Readable but with nothing in it: its remote copy is kept.
    if (IsDirectoryEmpty(folder)) return FolderState::kEmpty;
    return FolderState::kAvailable;
  }
  return FolderState::kMissing;
}

// --- runs ----------------------------------------------------------------------------------

void SimpleBackupJob::RunBackup() {
  Counters counters;
  const int64_t startTime = env_.now();
  StoreLastStart(startTime);
  ZorvikLogger* logger = env_.logger();
  logID_ = logger != nullptr ? static_cast<int32_t>(logger->StartBackupLog()) : 0;

  SetActivity(kSearch);
  if (LoadSearchAndDeleteData(counters)) {
    SetActivity(kBackup);
    BackupFiles(counters);
    if (GetJobConfig()->autoCleanup.GetValue() && !ShouldStop()) {
      SetActivity(kCleanup);
      DeleteFiles(counters);
    }
  }

  const int32_t cancelReason = cancelReason_.load();
  const char* status = cancelReason == kCancelled           ? "CANCELED"
                       : cancelReason == kTimeLimitExceeded ? "TIME LIMIT EXCEEDED"
                       : counters.errors > 0                ? "COMPLETE WITH ERRORS"
                                                            : "COMPLETE";
  const int32_t duration = static_cast<int32_t>(env_.now() - startTime);
  BucketConfig* disk = DiskConfig();
  const CStr bucketName = disk != nullptr ? disk->bucketName.GetValue() : CStr();
  const CStr jobName = GetJobName();
  if (logger != nullptr) {
    logger->FinishBackupLog(static_cast<uint32_t>(logID_), static_cast<uint32_t>(startTime), duration,
                            bucketName.c_str(), counters.filesInBackup, counters.bytesInBackup,
                            counters.filesUploaded, counters.bytesUploaded, counters.errors, status, jobName.c_str());
  }
  ZTRACE(3, "Backup %! ended: %s, %d files uploaded, %d errors", jobName, status, counters.filesUploaded,
         counters.errors);

  const int32_t logID = logID_;
  logID_ = 0;
  delete deleteList_;
  deleteList_ = nullptr;
  const bool report = cancelReason != kCancelled && GetJobConfig()->reportSummaries.GetValue();
  // Counted before the job turns idle, so Shutdown waits for the report.
  if (report) IncrementTotalPendingReports(1);
  {
    std::lock_guard<std::mutex> hold(jobLock_);
    delete searchData_;
    searchData_ = nullptr;
    activity_ = kIdle;
    operationID_ = ActiveOperation::NextOperationID();
  }
  if (!report) return;
  try {
    SubmitReport(counters, logID, startTime, duration, status);
  } catch (ZVException& e) {
    ZTRACE(3, "Backup report of %! not sent: %!", jobName, ZVException::GetSummary(e));
  }
  IncrementTotalPendingReports(-1);
}

void SimpleBackupJob::SubmitReport(const Counters& counters, int32_t logID, int64_t startTime, int32_t duration,
                                   const char* status) {
  BucketConfig* disk = DiskConfig();
  GlobalConfig* global = Global();
  BackupJobConfig* job = GetJobConfig();
  BackupUtil::BackupReport report;
  report.bucketName = disk != nullptr ? disk->bucketName.GetValue() : CStr();
  report.jobName = job->jobName.GetValue();
  if (global != nullptr) {
    report.cacheDirectory = global->cacheDirectory.GetValue();
    report.loginTicket = global->loginTicket.GetValue();
    report.proxyURL = global->proxyServer.GetProxyURL();
    report.computerName = global->computerName.GetValue();
  }
  report.attachLog = job->reportLogs.GetValue() && global != nullptr && global->logDuration.GetValue() > 0;
  report.logID = logID;
  report.startTime = startTime;
  report.duration = duration;
  report.totalFiles = counters.filesInBackup;
  report.totalBytes = counters.bytesInBackup;
  report.newFiles = counters.filesUploaded;
  report.newBytes = counters.bytesUploaded < 0 ? -3 : counters.bytesUploaded;
  report.errors = counters.errors;
  report.result = status;
  env_.submitReport(report, &semaphore_, &cancelReason_);
}

void SimpleBackupJob::RunBackupSearch() {
  Counters counters;
  if (GetActivity() == kSearch) {
    if (LoadSearchAndDeleteData(counters)) {
      BackupThreadSearchData* data = nullptr;
      {
        std::lock_guard<std::mutex> hold(jobLock_);
        data = searchData_;
        searchData_ = nullptr;
      }
      DeletedFileList* list = deleteList_;
      deleteList_ = nullptr;
      BucketConfig* disk = DiskConfig();
      if (searchReceiver_ != nullptr) {
        searchReceiver_->OnBackupFileList(data, list, disk != nullptr ? disk->bucketID.GetValue() : 0,
                                          GetJobConfig()->backupJobID.GetValue(), notifyParam_);
      }
      // The receiver copies what it keeps (BackupJobEvents).
      delete data;
      delete list;
    }
  } else {
    ZREPORT(3, 2, MakeError(ZVCode::xAssertFailed, "xAssertFailed", "SimpleBackupJob::RunBackupSearch",
                            CStr("activity == caBackupSearch")),
            "Error");
  }
  EndActivity();
}

void SimpleBackupJob::RunCleanup() {
  if (deleteList_ != nullptr) {
    Counters counters;
    ZorvikLogger* logger = env_.logger();
    logID_ = logger != nullptr ? static_cast<int32_t>(logger->StartBackupLog()) : 0;
    DeleteFiles(counters);
    if (logger != nullptr) {
      BucketConfig* disk = DiskConfig();
      const int64_t start = deleteStartTime_.load();
      logger->FinishBackupLog(static_cast<uint32_t>(logID_), static_cast<uint32_t>(start),
                              static_cast<int32_t>(env_.now() - start),
                              disk != nullptr ? disk->bucketName.GetValue().c_str() : "", deletesDone_.load(), 0, 0,
                              0, counters.errors,
                              cancelReason_.load() == kCancelled ? "CLEANUP CANCELED" : "CLEANUP COMPLETE",
                              GetJobName().c_str());
    }
    logID_ = 0;
    delete deleteList_;
    deleteList_ = nullptr;
  }
  EndActivity();
}

// --- search and comparison -------------------------------------------------------------------

bool SimpleBackupJob::LoadSearchAndDeleteData(Counters& counters) {
  BackupJobConfig* job = GetJobConfig();
  BucketConfig* disk = DiskConfig();
  if (disk == nullptr) return false;
  ignoreTZChanges_ = job->ignoreTZChanges.GetValue();

  BackupThreadSearchData* data = nullptr;
  std::vector<const BackupDirectoryConfig*> unavailable;
  {
    std::lock_guard<std::mutex> hold(jobLock_);
    data = searchData_;
  }
  if (data == nullptr) {
    data = new BackupThreadSearchData(0, &cancelReason_);
    data->startTime = env_.now();
    totalBackupSize_.store(0);
    progress_.store(0);
    searchStartTime_.store(data->startTime);
    {
      std::lock_guard<std::mutex> hold(jobLock_);
      searchData_ = data;
    }
    bool searched = true;
    for (BackupDirectoryConfig* folder = job->backupDirectories.GetHead(); folder != nullptr && searched;
         folder = folder->next) {
      const CStr name = folder->directoryName.GetValue();
      const FolderState state = CheckFolder(name);
      if (state != FolderState::kAvailable) {
        unavailable.push_back(folder);
        if (state == FolderState::kMissing) {
          ++counters.errors;
          ZREPORT(2, 2,
                  MakeError(ZVCode::xMissingDirectory, "xMissingDirectory", "SimpleBackupJob::LoadSearchAndDeleteData",
                            CStrFormat("Directory is missing or cannot be read: %!", name)),
                  "Backup Search: Skipping missing backup directory: %s", name.c_str());
        }
        continue;
      }
      try {
        BackupDirectorySearch search(*folder);
        search.LoadFileTypes();
        data->SetSearch(&search);
        searched = search.RunSearch(data, false, nullptr, false);
        data->SetSearch(nullptr);
      } catch (ZVException& e) {
        ZREPORT(3, 2, e, "Backup Search: Failed to search %s", name.c_str());
        searched = false;
      }
    }
    if (!searched) {
      std::lock_guard<std::mutex> hold(jobLock_);
      delete searchData_;
      searchData_ = nullptr;
      return false;
    }
  }

  // The remote folders to compare: those of the folders still available.
  std::vector<CStr> remoteFolders;
  for (BackupDirectoryConfig* folder = job->backupDirectories.GetHead(); folder != nullptr; folder = folder->next) {
    const CStr name = folder->directoryName.GetValue();
    const bool skipped = std::find(unavailable.begin(), unavailable.end(), folder) != unavailable.end() ||
                         CheckFolder(name) != FolderState::kAvailable;
    if (skipped) {
      if (IsNetworkShare(name)) {
        ZREPORT(1, 0,
                MakeError(ZVCode::xMissingDirectory, "xMissingDirectory", "SimpleBackupJob::LoadSearchAndDeleteData",
                          CStrFormat("Directory is missing or empty: %!", name)),
                "Backup Search: Skipping empty or missing backup directory");
      }
      continue;
    }
    remoteFolders.push_back(folder->basePath.GetValue());
    if (env_.isFATVolume(name)) ignoreTZChanges_ = true;
  }
  std::sort(remoteFolders.begin(), remoteFolders.end(), [](const CStr& a, const CStr& b) {
    return SimpleBackupSyncUtilities::dircmpn(a.c_str(), b.c_str(), -1) < 0;
  });
  // Only top folders stay: a base path inside another one's is compared
  // with it (base paths end with "/", so "/a/" does not hold "/ab/").
  std::vector<CStr> topFolders;
  for (const CStr& folder : remoteFolders) {
    if (!topFolders.empty() && strncmp(folder.c_str(), topFolders.back().c_str(), topFolders.back().Length()) == 0) {
      continue;
    }
    topFolders.push_back(folder);
  }

  auto& files = data->GetFiles();
  files.Sort(SimpleBackupSyncUtilities::CompareBackupRecords);
  BackupFile* previous = nullptr;
  for (BackupFile* record = files.GetHead(); record != nullptr;) {
    BackupFile* next = record->next;
    if (previous != nullptr && strcmp(previous->remotePath, record->remotePath) == 0 &&
        strcmp(previous->filename, record->filename) == 0) {
      ZTRACE(4, "Local DUPE: %s/%s", record->remotePath, record->filename);
      files.Remove(record);
    } else {
      ZTRACE(4, "Local: %s/%s", record->remotePath, record->filename);
      previous = record;
    }
    record = next;
  }

  delete deleteList_;
  deleteList_ = new DeletedFileList();
  deleteList_->bucketID = disk->bucketID.GetValue();
  deleteList_->backupJobID = job->backupJobID.GetValue();

  data->progress = 0;
  BackupFile* cursor = files.GetHead();
  for (const CStr& folder : topFolders) CompareDirectory(FolderOfBasePath(folder), cursor, counters);
  for (; cursor != nullptr; cursor = cursor->next) {
    ZTRACE(4, "Extra local file (2) - %s/%s", cursor->remotePath, cursor->filename);
    if (GlobalConfig* global = Global();
        global == nullptr || SimpleBackupSyncUtilities::CheckHardExclusions(*cursor, *global)) {
      cursor->fileStatus = 2;
      cursor->previousSize = 0;
    }
  }
  RemoveOverlappingPathsFromDeleteList();

  if (ShouldStop()) {
    delete deleteList_;
    deleteList_ = nullptr;
    std::lock_guard<std::mutex> hold(jobLock_);
    delete searchData_;
    searchData_ = nullptr;
    return false;
  }
  return true;
}

void SimpleBackupJob::MarkNew(BackupFile* record, const char* tag) {
  ZTRACE(4, "Extra local file (%s) - %s/%s (%d)", tag, record->remotePath, record->filename, record->fileStatus);
  GlobalConfig* global = Global();
  if (global == nullptr || SimpleBackupSyncUtilities::CheckHardExclusions(*record, *global)) {
    record->fileStatus = 2;
    record->previousSize = 0;
  }
  BackupThreadSearchData* data = searchData_;  // the run's own (invariant 3)
  data->progress += record->fileSize;
}

void SimpleBackupJob::CompareDirectory(const CStr& remoteFolder, BackupFile*& cursor, Counters& counters) {
  if (ShouldStop()) return;
  const int n = static_cast<int>(remoteFolder.Length());
  const char* folder = remoteFolder.c_str();
  while (cursor != nullptr && SimpleBackupSyncUtilities::dircmpn(folder, cursor->remotePath, n) > 0) {
    MarkNew(cursor, "0");
    cursor = cursor->next;
  }
  const bool hasLocal = cursor != nullptr && SimpleBackupSyncUtilities::dircmpn(folder, cursor->remotePath, n) == 0 &&
                        (strlen(cursor->remotePath) <= static_cast<size_t>(n) || cursor->remotePath[n] == '/');
  if (!hasLocal) {
    ZTRACE(4, "Extra remote directory - %s (%d)", folder, 0);
    BucketConfig* disk = DiskConfig();
    // The root is never a delete-list entry: it is the whole disk.
    if (!remoteFolder.IsEmpty() && (disk == nullptr || remoteFolder.Compare(disk->archivePath.GetValue().c_str()) != 0)) {
      deleteList_->AddFile(folder, true);
    }
    return;
  }

  const int32_t attempts = DiskConfig()->retryCount.GetValue() + 2;
  std::unique_ptr<DirectoryList> listing;
  for (int32_t attempt = 1; !listing; ++attempt) {
    try {
      listing.reset(GetOnlineDisk()->GetDirectoryListing(remoteFolder, nullptr));
    } catch (ZVException& e) {
      if (attempt < attempts) {
        env_.sleepMs(kListingRetryWaitMs);
        continue;
      }
      while (cursor != nullptr && SimpleBackupSyncUtilities::dircmpn(folder, cursor->remotePath, n) == 0 &&
             (strlen(cursor->remotePath) <= static_cast<size_t>(n) || cursor->remotePath[n] == '/')) {
        ZTRACE(4, "Skipping file for failed directory: %s/%s", cursor->remotePath, cursor->filename);
        cursor->fileStatus = 4;
        cursor = cursor->next;
      }
      ZREPORT(3, 2, e, "Remote directory search failed. Files for this directory will be skipped: %s", folder);
      ++counters.errors;
      LogOperation(kLogListingFailed, remoteFolder, 0, e);
      return;
    }
  }
  SimpleBackupSyncUtilities::SortListing(*listing);

  for (DirectoryEntry* entry = listing->GetHead(); entry != nullptr; entry = entry->next) {
    if (ShouldStop()) return;
    if (entry->isDirectory) {
      CompareDirectory(CStr(entry->fileName), cursor, counters);
      continue;
    }
    const char* name = entry->GetBaseName();
    bool matched = false;
    while (cursor != nullptr && CompareNamesNormalized(cursor->remotePath, folder, true) == 0) {
      const int order = CompareNamesNormalized(cursor->filename, name, true);
      if (order == 0) {
        ZTRACE(4, "Matched file - %s", entry->fileName);
        CompareLocalRemote(cursor, *entry);
        searchData_->progress += cursor->fileSize;
        cursor = cursor->next;
        matched = true;
        break;
      }
      if (order > 0) break;
      MarkNew(cursor, "1");
      cursor = cursor->next;
    }
    if (!matched) {
      ZTRACE(4, "Extra remote file - %s", entry->fileName);
      deleteList_->AddFile(entry->fileName, false);
    }
  }
}

void SimpleBackupJob::CompareLocalRemote(BackupFile* record, const DirectoryEntry& entry) {
  GlobalConfig* global = Global();
  if (global != nullptr && !SimpleBackupSyncUtilities::CheckHardExclusions(*record, *global)) return;
  const int64_t remoteTime = GetRemoteModifiedTime(record, entry);
  record->previousSize = entry.fileSize;
  const int64_t shift = record->modifiedTime - remoteTime;
  const bool sameTime = shift <= 0 || (ignoreTZChanges_ && shift % 3600 == 0 && shift <= kMaxTimeZoneShift);
  if (record->fileSize == entry.fileSize && sameTime) {
    ZTRACE(4, "Existing file: %s (%d/%d)", record->filename, static_cast<int32_t>(record->modifiedTime),
           static_cast<int32_t>(remoteTime));
    record->fileStatus = 4;
  } else {
    ZTRACE(4, "Modified file: %s (%d/%d)", record->filename, static_cast<int32_t>(record->modifiedTime),
           static_cast<int32_t>(remoteTime));
    record->fileStatus = 3;
  }
}

int64_t SimpleBackupJob::GetRemoteModifiedTime(BackupFile* record, const DirectoryEntry& entry) {
  const int64_t stored = entry.GetWriteTime(0);
  if (stored != 0) return stored;
  if (entry.modifiedTime < record->modifiedTime) return entry.modifiedTime;
  if (env_.supportsAttributes()) {
    const CStr path = CStr(record->remotePath) + "/" + record->filename;
    ZTRACE(4, "Backup: Update attributes for: %s", path.c_str());
    try {
      CStr attributes;
      attributes.SetAttributeInt64("mtime", record->modifiedTime);
      GetOnlineDisk()->SetFileAttributesW(path, attributes, logID_);
    } catch (ZVException& e) {
      ZTRACE(4, "Backup: attributes of %! not updated: %!", path, ZVException::GetSummary(e));
    }
  }
  return record->modifiedTime;
}

void SimpleBackupJob::RemoveOverlappingPathsFromDeleteList() {
  BackupJobConfig* current = GetJobConfig();
  ZV_ASSERT_TEXT(current != nullptr, "NULL != currentConfig");
  BucketConfig* disk = DiskConfig();
  if (deleteList_ == nullptr || deleteList_->GetCount() == 0 || disk == nullptr ||
      disk->backupJobs.GetCount() < 2) {
    return;
  }
  std::vector<CStr> protectedFolders;
  for (BackupJobConfig* other = disk->backupJobs.GetHead(); other != nullptr; other = other->next) {
    if (other == current || other->backupJobType.GetValue() != current->backupJobType.GetValue() ||
        other->backupJobID.GetValue() == current->backupJobID.GetValue()) {
      continue;
    }
    for (BackupDirectoryConfig* folder = other->backupDirectories.GetHead(); folder != nullptr;
         folder = folder->next) {
      const CStr base = folder->basePath.GetValue();
      protectedFolders.push_back(base.Length() > 0 ? CStr(base.c_str(), base.Length() - 1, 0) : base);
    }
  }
  if (protectedFolders.empty()) return;
  auto kept = std::make_unique<DeletedFileList>();
  kept->bucketID = deleteList_->bucketID;
  kept->backupJobID = deleteList_->backupJobID;
  for (const DeletedFileEntry* entry = deleteList_->GetHead(); entry != nullptr; entry = entry->next) {
    const CStr path(entry->path);
    bool overlaps = false;
    for (const CStr& folder : protectedFolders) {
      // The root ("" as a folder) holds everything.
      if (folder.IsEmpty() || IsPathUnder(folder, path, '/') || IsPathUnder(path, folder, '/')) {
        overlaps = true;
        break;
      }
    }
    if (overlaps) {
      ZTRACE(4, "Backup: %s is kept for another backup job", entry->path);
    } else {
      kept->AddFile(entry->path, entry->isDir);
    }
  }
  delete deleteList_;
  deleteList_ = kept.release();
}

// --- upload and delete -----------------------------------------------------------------------

bool SimpleBackupJob::OnUploadData(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
  auto* upload = static_cast<UploadContext*>(context);
  const bool more = SimpleBackupSyncUtilities::GetBackupFileData(buffer, length, capacity, &upload->data);
  upload->job->progress_.store(*upload->data.progress);
  return more;
}

void SimpleBackupJob::BackupFiles(Counters& counters) {
  BackupThreadSearchData* data = searchData_;
  BackupJobConfig* job = GetJobConfig();
  FileSnapshotManager snapshots;
  snapshots.SetUpSnapshots(job->useSnapshots.GetValue());

  data->startTime = env_.now();
  data->progress = 0;
  data->totalBackupSize = 0;
  for (BackupFile* record = data->GetFiles().GetHead(); record != nullptr; record = record->next) {
    if (record->fileStatus == 2 || record->fileStatus == 3) data->totalBackupSize += record->fileSize;
  }
  totalBackupSize_.store(data->totalBackupSize);
  progress_.store(0);
  searchStartTime_.store(data->startTime);

  const int32_t maxMinutes = job->maxBackupMin.GetValue();
  CStr lastRemoteFolder;
  bool haveRemoteFolder = false;
  for (BackupFile* record = data->GetFiles().GetHead(); record != nullptr; record = record->next) {
    if (record->fileStatus == 0) continue;
    if (record->fileStatus == 3 || record->fileStatus == 4) {
      ++counters.filesInBackup;
      counters.bytesInBackup += record->previousSize;
    }
    if (record->fileStatus != 2 && record->fileStatus != 3) continue;
    if (maxMinutes > 0 && (env_.now() - data->startTime) / 60 >= maxMinutes) {
      int32_t none = kNotCancelled;
      cancelReason_.compare_exchange_strong(none, kTimeLimitExceeded);
    }
    if (ShouldStop()) continue;
    record->workState = NextActivityID();
    if (!haveRemoteFolder || lastRemoteFolder.Compare(record->remotePath) != 0) {
      if (!EnsureRemoteFolder(record, lastRemoteFolder, counters)) continue;
      haveRemoteFolder = true;
    }
    UploadRecord(record, counters, snapshots);
  }
  snapshots.Release();
}

bool SimpleBackupJob::EnsureRemoteFolder(const BackupFile* record, CStr& lastRemoteFolder, Counters& counters) {
  const CStr folder(record->remotePath);
  const int32_t retries = DiskConfig()->retryCount.GetValue();
  bool exists = false;
  for (int32_t attempt = 0;; ++attempt) {
    try {
      exists = GetOnlineDisk()->PathExists(folder);
      break;
    } catch (ZVException& e) {
      if (attempt < retries) continue;
      ++counters.errors;
      ZREPORT(3, 2, e, "Backup: Failed to get remote directory listing for %s", folder.c_str());
      LogOperation(kLogListingFailed, folder, 0, e);
      return false;
    }
  }
  if (!exists) {
    ZTRACE(4, "Backup: Create Directory: %s", folder.c_str());
    for (int32_t attempt = 0;; ++attempt) {
      try {
        SimpleBackupSyncUtilities::CreateDirectoryRecursive(*GetOnlineDisk(), CStr(record->localPath), folder,
                                                            logID_);
        break;
      } catch (ZVException& e) {
        if (attempt < retries) continue;
        ++counters.errors;
        ZREPORT(3, 2, e, "Backup: Failed to create remote directory: %s", folder.c_str());
        LogOperation(kLogCreateFolderFailed, folder, 0, e);
        return false;
      }
    }
  }
  lastRemoteFolder = folder;
  return true;
}

void SimpleBackupJob::UploadRecord(BackupFile* record, Counters& counters, FileSnapshotManager& snapshots) {
  BackupThreadSearchData* data = searchData_;
  const CStr localPath = CStr(record->localPath) + kPathSeparatorText + record->filename;
  const CStr remotePath = CStr(record->remotePath) + "/" + record->filename;
  const int32_t number = record->workState;
  const int32_t retries = DiskConfig()->retryCount.GetValue();
  int32_t attempt = 0;
  int64_t previousAttemptBytes = 0;
  bool sizeAdjusted = false;
  for (;;) {
    ZTRACE(4, "Backup: Start backup of: %s", localPath.c_str());
    ZorvikFileHandle handle = kInvalidFileHandle;
    int64_t size = 0;
    struct stat status {};
    try {
      handle = snapshots.OpenUTF8(localPath.c_str(), true);
      if (fstat(handle, &status) != 0) ZV_THROW(xFileReadFailed, "%! (%d)", localPath, errno);
      size = S_ISREG(status.st_mode) ? static_cast<int64_t>(status.st_size) : 0;
      if (size > 0) FileSnapshotManager::TestFileReadable(handle);
    } catch (ZVException& e) {
      ++counters.errors;
      ZREPORT(3, 2, e, "Backup: Failed to open local file (in use?): %s", localPath.c_str());
      LogOperation(kLogUploadFailed, remotePath, handle == kInvalidFileHandle ? 0 : size, e);
      CloseHandleRef(&handle);
      data->progress += record->fileSize;
      progress_.store(data->progress);
      return;
    }
    if (!sizeAdjusted && size != record->fileSize) {
      data->totalBackupSize += size - record->fileSize;
      totalBackupSize_.store(data->totalBackupSize);
    }
    sizeAdjusted = true;

    CStr attributes;
    const uint32_t bits = FileAttributesFromStatus(status, localPath.c_str()) & 0xB7u;
    attributes.SetWattr(bits != 0 ? bits : kFileAttributeNormal);
    if (status.st_mtim.tv_sec != 0) attributes.SetAttributeInt64("mtime", status.st_mtim.tv_sec);
    struct stat created {};
    const int64_t creationTime =
        StatUTF8(localPath.c_str(), &created) == 0 ? created.st_ctim.tv_sec : status.st_ctim.tv_sec;
    if (creationTime != 0) attributes.SetAttributeInt64("ctime", creationTime);

    UploadContext upload;
    upload.data.fileHandle = handle;
    upload.data.path = &localPath;
    upload.data.progress = &data->progress;
    upload.data.cancelFlag = &cancelReason_;
    upload.job = this;
    try {
      int64_t sent = 0;
      GetOnlineDisk()->WriteFile(remotePath, size, &SimpleBackupJob::OnUploadData, &upload, false, false,
                                 &attributes, &sent, nullptr, logID_, GetJobConfig());
      ClearException(number);
      CloseHandleRef(&handle);
      ++counters.filesUploaded;
      counters.bytesUploaded += sent;
      if (record->fileStatus == 2) {
        ++counters.filesInBackup;
        counters.bytesInBackup += size;
      } else {
        counters.bytesInBackup += size - record->previousSize;
      }
      return;
    } catch (ZVException& e) {
      data->progress -= upload.data.attemptBytes;
      progress_.store(data->progress);
      e.SetActivityID(number);
      if (upload.data.attemptBytes > previousAttemptBytes) --attempt;
      previousAttemptBytes = upload.data.attemptBytes;
      bool again = false;
      if (e.FindCode(ZVCode::xOperationAborted) == nullptr) {
        if (attempt >= retries) {
          ZREPORT(3, 2, e, "Backup: Failed to upload file: %s", localPath.c_str());
          ++counters.errors;
          LogOperation(kLogUploadFailed, CStr(record->remotePath), size, e);
        } else {
          ZREPORT(3, 1, e, "Backup Upload Retry: %s", localPath.c_str());
          again = true;
        }
      }
      CloseHandleRef(&handle);
      if (again && !ShouldStop()) {
        ++attempt;
        continue;
      }
      data->progress += record->fileSize;
      progress_.store(data->progress);
      return;
    }
  }
}

void SimpleBackupJob::DeleteFiles(Counters& counters) {
  if (deleteList_ == nullptr) return;
  deleteTotal_.store(deleteList_->GetCount());
  deleteStartTime_.store(env_.now());
  deletesDone_.store(0);
  const int32_t attempts = DiskConfig()->retryCount.GetValue() + 2;
  for (const DeletedFileEntry* entry = deleteList_->GetHead(); entry != nullptr && !ShouldStop();
       entry = entry->next) {
    ZTRACE(4, "Backup: Start Delete of: %s", entry->path);
    const CStr path(entry->path);
    for (int32_t attempt = 1;; ++attempt) {
      try {
        GetOnlineDisk()->Delete(path, logID_, GetJobConfig());
        break;
      } catch (ZVException& e) {
        if (e.FindCode(ZVCode::xFileNotFound) != nullptr) break;
        if (attempt < attempts) continue;
        ++counters.errors;
        ZREPORT(3, 2, e, "Backup Cleanup: Failed to delete file: %s", entry->path);
        break;
      }
    }
    deletesDone_.fetch_add(1);
  }
}
