// ManagerTask: the interface of everything long-running that the manager or
// a bucket manager owns: a vault's block-backup engine, the scheduled backup
// jobs, restores, an online disk's folder-sync worker and the manager's own
// tasks (delete a vault, delete or upgrade an online disk).
//
// The owner keeps its tasks in a task list that thinks each task once a
// second, cancels operations by id, collects operation reports and removes
// the tasks that are no longer active. The interface sits below the backup
// engine (which implements it) so that the engine never looks up to the
// manager.
//
// Invariants:
//   1. A task is linked into at most one task list at a time, through its own
//      prev/next links (null while it is in none).
//   2. A task whose IsActive answers false is finished: its list may shut it
//      down and delete it on the next think.
#pragma once

#include <cstdint>

class OperationReport;

// What kind of task a ManagerTask is (GetTaskType).
enum ManagerTaskType : int32_t {
  kTaskTypeBackup = 1,            // a vault's block-backup engine and the scheduled backup jobs
  kTaskTypeDeleteBucket = 2,      // deleting an online disk
  kTaskTypeUpgradeBucket = 3,     // upgrading an online disk
  kTaskTypeRestore = 4,           // a restore from an online disk
  kTaskTypeSync = 5,              // an online disk's folder-sync worker
  kTaskTypeDeleteBackupVault = 6, // deleting a backup vault
};

class ManagerTask {
 public:
  ManagerTask() = default;
  ManagerTask(const ManagerTask&) = delete;
  ManagerTask& operator=(const ManagerTask&) = delete;
  // A concrete task stops and joins its thread here.
  virtual ~ManagerTask() = default;

  // Asks the running operation to stop; returns at once.
  virtual void CancelActiveOperation() = 0;
  // True while work runs or is queued.
  virtual bool IsActive() = 0;
  // Appends the running operation(s) to the report; nothing when idle.
  virtual void AddActiveOperationReport(OperationReport* report) = 0;
  // Appends queued operations; none by default.
  virtual void AddPendingOperationReports(OperationReport* /*report*/) {}
  // The id of the running operation (from the process-wide operation
  // counter), -1 when idle.
  virtual int32_t GetActiveOperationID() = 0;
  // Cancels the running operation and waits until the task's thread ended.
  virtual void Shutdown() = 0;
  // The periodic step, once per manager think; now is Unix seconds.
  virtual void Think(int64_t /*now*/) {}
  virtual int32_t GetTaskType() = 0;

  // Links of the owning task list (invariant 1).
  ManagerTask* prev = nullptr;
  ManagerTask* next = nullptr;
};
