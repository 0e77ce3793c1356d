#include "backup/BlockBackupManager.h"
#include "backup/DiskChunkStorage.h"

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <exception>
#include <thread>

#include "core/ZorvikTrace.h"
#include "onlinedisk/types/OperationReport.h"

BlockBackupManager::BlockBackupManager(BlockBackupSteps steps)
    : AsyncThread("BlockBackupManager"),
      scriptUser(geteuid()),
      steps_(std::move(steps)),
      lastActivity_(time(nullptr)) {
  SetDatabaseEnvironment({});
  // Deflate and encryption of new blocks run beside the cutting: up to three
  // encoding workers, one processor left to the cutter (they start with the
  // first new block of a run).
  const auto processors = static_cast<int32_t>(std::thread::hardware_concurrency());
  chunkManager_.SetEncodingWorkers(std::clamp(processors - 1, 1, 3));
  Start();
}

BlockBackupManager::~BlockBackupManager() { Shutdown(); }

// --- queueing ----------------------------------------------------------------

int32_t BlockBackupManager::QueueOperation(BackupOperation* operation, bool atFront) {
  const int32_t id = operation->id.load();
  {
    ZFastMutexLock hold(queue_.GetLock());
    BackupOperation* head = queue_.GetHead();
    if (atFront && head != nullptr) {
      // Link before the head: take the waiting ones off and put them back
      // behind the new one, keeping their order.
      ZorvikList<BackupOperation, ZNullMutex> waiting;
      while (BackupOperation* o = queue_.RemoveHead()) waiting.Append(o);
      queue_.Append(operation);
      while (BackupOperation* o = waiting.RemoveHead()) queue_.Append(o);
    } else {
      queue_.Append(operation);
    }
  }
  semaphore_.Release();
  return id;
}

int32_t BlockBackupManager::QueueBackup(std::unique_ptr<BackupJobConfig> jobConfig) {
  return QueueOperation(new BackupOperationRunBackup(std::move(jobConfig)), false);
}

int32_t BlockBackupManager::QueueBackupSearch(std::unique_ptr<BackupJobConfig> jobConfig, BackupJobEvents* receiver,
                                              int32_t notifyParam) {
  return QueueOperation(new BackupOperationRunBackupSearch(std::move(jobConfig), receiver, notifyParam), false);
}

int32_t BlockBackupManager::QueueGarbageCollection(std::vector<std::unique_ptr<BackupJobConfig>> jobConfigs) {
  gcDue.store(false);
  return QueueOperation(new BackupOperationGarbageCollection(std::move(jobConfigs), false), false);
}

int32_t BlockBackupManager::QueueOptimization(std::vector<std::unique_ptr<BackupJobConfig>> jobConfigs) {
  gcDue.store(false);
  return QueueOperation(new BackupOperationGarbageCollection(std::move(jobConfigs), true), false);
}

int32_t BlockBackupManager::QueueCleanupChunkValidation(const CStr& backupJobGUID) {
  validationPending.store(false);
  return QueueOperation(new BackupOperationCleanupChunkValidation(backupJobGUID), false);
}

int32_t BlockBackupManager::QueueRestore(std::unique_ptr<BackupOperationRestore> restore) {
  return QueueOperation(restore.release(), false);
}

// --- task interface ------------------------------------------------------------

void BlockBackupManager::CancelActiveOperation() {
  ZFastMutexLock hold(lock_);
  if (activeOperation_ != nullptr) activeOperation_->Cancel();
}

bool BlockBackupManager::IsActive() {
  ZFastMutexLock hold(lock_);
  return activeOperation_ != nullptr;
}

void BlockBackupManager::AddActiveOperationReport(OperationReport* report) {
  ZFastMutexLock hold(lock_);
  if (activeOperation_ != nullptr) activeOperation_->AddToOperationReport(report);
}

void BlockBackupManager::AddPendingOperationReports(OperationReport* report) {
  ZFastMutexLock hold(queue_.GetLock());
  for (BackupOperation* o = queue_.GetHead(); o != nullptr; o = o->next) o->AddToOperationReport(report);
}

bool BlockBackupManager::DatabaseOpenUnderWay() {
  auto opensDatabase = [](const BackupOperation& o) {
    const int32_t type = o.type.load();
    return type == otOpenBackupDB || type == otVerifyDB;
  };
  {
    ZFastMutexLock hold(lock_);
    if (activeOperation_ != nullptr && opensDatabase(*activeOperation_)) return true;
  }
  ZFastMutexLock hold(queue_.GetLock());
  for (const BackupOperation* o = queue_.GetHead(); o != nullptr; o = o->next) {
    if (opensDatabase(*o)) return true;
  }
  return false;
}

int32_t BlockBackupManager::GetActiveOperationID() {
  ZFastMutexLock hold(lock_);
  return activeOperation_ != nullptr ? activeOperation_->id.load() : -1;
}

BackupOperationRunBackup* BlockBackupManager::CurrentBackupOperation() {
  ZFastMutexLock hold(lock_);
  ZV_ASSERT_TEXT(activeOperation_ != nullptr, "activeOperation != NULL");
  return dynamic_cast<BackupOperationRunBackup*>(activeOperation_);
}

BackupOperationRestore* BlockBackupManager::CurrentRestoreOperation() {
  ZFastMutexLock hold(lock_);
  ZV_ASSERT_TEXT(activeOperation_ != nullptr, "activeOperation != NULL");
  return dynamic_cast<BackupOperationRestore*>(activeOperation_);
}

void BlockBackupManager::RequestExit() {
  ZFastMutexLock hold(lock_);
  if (activeOperation_ != nullptr) activeOperation_->Cancel();
  AsyncThread::RequestExit();
  semaphore_.Release();
}

void BlockBackupManager::Shutdown() {
  if (queryRunning_.load()) backupDB_.Interrupt();
  JoinStatusQuery();
  RequestExit();
  CancelActiveOperation();
  Stop();
  queue_.RemoveAll(true);
  backupDB_.Close();
}

// --- the worker ----------------------------------------------------------------

void BlockBackupManager::ExecuteAsyncThread() {
  while (!IsExitRequested()) {
    semaphore_.Wait();
    if (IsExitRequested()) break;
    BackupOperation* operation = queue_.RemoveHead();
    if (operation == nullptr) continue;
    lastActivity_.store(time(nullptr));
    {
      ZFastMutexLock hold(lock_);
      activeOperation_ = operation;
      // An exit requested between the take and now has not seen it.
      if (IsExitRequested()) operation->Cancel();
    }
    RunOperation(*operation);
    {
      ZFastMutexLock hold(lock_);
      activeOperation_ = nullptr;
    }
    delete operation;
    lastActivity_.store(time(nullptr));
  }
}

void BlockBackupManager::RunOperation(BackupOperation& operation) {
  const int32_t type = operation.type.load();
  try {
    auto replaced = steps_.replaced.find(type);
    if (replaced != steps_.replaced.end()) {
      replaced->second(operation);
      return;
    }
    switch (type) {
      case otBackupSearch:
        ExecuteBackupSearch(static_cast<BackupOperationRunBackupSearch&>(operation));
        break;
      case otBackupCleanup:
        ExecuteGarbageCollection(static_cast<BackupOperationGarbageCollection&>(operation));
        break;
      case otRestore:
        ExecuteRestore(static_cast<BackupOperationRestore&>(operation));
        break;
      case otOpenBackupDB:
        ExecuteDownloadAndOpenDatabase(static_cast<BackupOperationDownloadBackupDB&>(operation));
        break;
      case otBlockBackup:
        ExecuteBackup(static_cast<BackupOperationRunBackup&>(operation));
        break;
      case otVerifyDB:
        ExecuteVerifyDatabase(static_cast<BackupOperationVerifiyBackupDB&>(operation));
        break;
      case otCleanupChunkValidate:
        FinalizeCleanupChunkValidations(static_cast<BackupOperationCleanupChunkValidation&>(operation));
        break;
      default:
        ZTRACE(3, "Backup vault %! dropped operation %d of unknown type %d", vaultGUID, operation.id.load(), type);
        break;
    }
  } catch (...) {
    const CStr message = CStrFormat("Backup vault operation %d (type %d) failed", operation.id.load(), type);
    ReportEscapedException(std::current_exception(), message.c_str(), "BlockBackupManager::RunOperation", true);
  }
}

// --- statistics ----------------------------------------------------------------

uint32_t BlockBackupManager::StatusQueryThread(void* self) {
  auto* manager = static_cast<BlockBackupManager*>(self);
  try {
    manager->backupDB_.GetBackupStats(manager->stats_);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "AsyncBackupQueryThread");
    ZREPORT(3, 2, e, "An error occurred while querying Backup Vault stats");
  } catch (...) {
    ReportEscapedException(std::current_exception(), "An error occurred while querying Backup Vault stats",
                           "AsyncBackupQueryThread", false);
  }
  manager->queryRunning_.store(false);
  return 0;
}

void BlockBackupManager::JoinStatusQuery() {
  if (!queryJoinable_) return;
  pthread_join(queryThread_, nullptr);
  queryJoinable_ = false;
}

bool BlockBackupManager::StartStatusQueryThread(bool startNewQuery, BackupStats& stats) {
  if (queryRunning_.load()) return false;
  JoinStatusQuery();
  if (!startNewQuery) {
    stats = stats_;
    return true;
  }
  queryRunning_.store(true);
  if (StartNamedThread(CStr("backupStatusQueryThread"), &queryThread_, nullptr, &StatusQueryThread, this) != 0) {
    queryRunning_.store(false);
    ZTRACE(2, "Could not start the backup vault statistics query");
    return false;
  }
  queryJoinable_ = true;
  return false;
}
