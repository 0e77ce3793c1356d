// The manager's operation control: reports of running and queued operations,
// cancels, cache expiry, backups started now and consistency checks. Each
// call is handed to the bucket manager of the online disk that bucketID
// names; bucketID 0 names the manager's own tasks where that makes sense. An
// unknown bucketID does nothing (or answers an empty report).
#include "core/ZorvikTrace.h"
#include "manager/BucketManager.h"
#include "manager/ZorvikManager.h"
#include "onlinedisk/types/OperationReport.h"

OperationReport* ZorvikManager::GetActiveOperationReport(int32_t bucketID) {
  ZFastMutexLock hold(*this);
  if (configuration_ == nullptr) return new OperationReport();
  if (bucketID == 0) {
    auto report = std::make_unique<OperationReport>();
    tasks_.AddOperationReports(report.get(), false);
    return report.release();
  }
  BucketManager* bucket = FindBucketManager(bucketID);
  return bucket != nullptr ? bucket->GetActiveOperationReport() : new OperationReport();
}

OperationReport* ZorvikManager::GetPendingOperationReport(int32_t bucketID) {
  ZFastMutexLock hold(*this);
  BucketManager* bucket = configuration_ != nullptr ? FindBucketManager(bucketID) : nullptr;
  return bucket != nullptr ? bucket->GetPendingOperationReport() : new OperationReport();
}

void ZorvikManager::CancelActiveOperation(int32_t bucketID, int32_t operationID) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  if (bucketID == 0) {
    tasks_.CancelActiveOperation(operationID);
    return;
  }
  if (BucketManager* bucket = FindBucketManager(bucketID)) bucket->CancelActiveOperation(operationID);
}

void ZorvikManager::CancelQueuedOperations(int32_t bucketID) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  if (BucketManager* bucket = FindBucketManager(bucketID)) bucket->CancelQueuedOperations();
}

void ZorvikManager::ExpireClearCache(int32_t bucketID, int32_t cacheType, bool clear) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  if (BucketManager* bucket = FindBucketManager(bucketID)) bucket->ExpireClearCache(cacheType, clear);
}

void ZorvikManager::RunBackup(int32_t bucketID, int32_t backupJobID) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  if (BucketManager* bucket = FindBucketManager(bucketID)) bucket->RunBackup(backupJobID);
}

void ZorvikManager::CancelBackupRestore(int32_t bucketID, int32_t backupJobID) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  if (BucketManager* bucket = FindBucketManager(bucketID)) bucket->CancelBackupRestore(backupJobID);
}

void ZorvikManager::RunConsistencyCheck(int32_t bucketID) {
  ZFastMutexLock hold(*this);
  ZV_ASSERT_TEXT(configuration_ != nullptr, "globalConfig");
  if (BucketManager* bucket = FindBucketManager(bucketID)) bucket->RunConsistencyCheck();
}
