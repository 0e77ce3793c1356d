#include "manager/DeleteBackupVaultTask.h"

#include "core/ZorvikTrace.h"
#include "onlinedisk/ZorvikBase.h"
#include "onlinedisk/types/ActiveOperation.h"

DeleteBackupVaultTask::DeleteBackupVaultTask(const CStr& vaultGUID, ZorvikBase* disk, ManagerTaskTiming timing)
    : AsyncThread("DeleteBackupVaultTask"),
      vaultGUID_(vaultGUID),
      disk_(disk),
      timing_(std::move(timing)),
      operationID_(ActiveOperation::NextOperationID()) {}

DeleteBackupVaultTask::~DeleteBackupVaultTask() { Stop(); }

void DeleteBackupVaultTask::Start() { AsyncThread::Start(); }

void DeleteBackupVaultTask::ExecuteAsyncThread() {
  try {
    ManagerTaskRetry::Run(timing_, *this, [this] { disk_->DeleteEntireBackup(vaultGUID_, 0); });
  } catch (ZVException& e) {
    if (e.GetCode() == ZVCode::xOperationAborted) return;  // cancelled: nothing to report
    ZREPORT(3, 2, e, "Error occurred while deleting backup vault");
  }
}
