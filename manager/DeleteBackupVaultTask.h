// DeleteBackupVaultTask: deletes every object of one backup vault of an
// online disk on a thread of its own ("DeleteBackupVaultTask").
//
// The bucket manager starts one when a vault is deleted and keeps it in its
// list of vault deletions until the thread has ended; while it runs, the
// vault is left out of the disk's vault list. Failures are retried by the
// manager tasks' rule (ManagerTaskRetry.h); a cancelled deletion ends
// quietly, the final failure is reported.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "manager/ManagerTaskRetry.h"
#include "manager/types/ManagerTask.h"

class ZorvikBase;

class DeleteBackupVaultTask : public ManagerTask, public AsyncThread {
 public:
  // disk: the online disk's layer (not owned; outlives the task).
  DeleteBackupVaultTask(const CStr& vaultGUID, ZorvikBase* disk, ManagerTaskTiming timing = {});
  ~DeleteBackupVaultTask() override;

  // Starts the thread.
  void Start();

  void CancelActiveOperation() override { RequestExit(); }
  bool IsActive() override { return IsRunning(); }
  // The layer reports the deletion as an operation of the disk.
  void AddActiveOperationReport(OperationReport* /*report*/) override {}
  int32_t GetActiveOperationID() override { return operationID_; }
  void Shutdown() override { Stop(); }
  int32_t GetTaskType() override { return kTaskTypeDeleteBackupVault; }

  const CStr& GetVaultGUID() const { return vaultGUID_; }

 protected:
  void ExecuteAsyncThread() override;

 private:
  const CStr vaultGUID_;
  ZorvikBase* disk_;
  ManagerTaskTiming timing_;
  const int32_t operationID_;
};
