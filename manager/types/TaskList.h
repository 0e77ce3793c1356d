// TaskList: the locked list in which the manager and each bucket manager
// keep their long-running tasks.
//
// The list links tasks through the tasks' own links (ManagerTask::prev and
// ::next), so a task sits in one list at a time and needs no separate node.
// Once appended, a task belongs to the list: the list shuts it down and
// deletes it when it is removed, when its think finds it finished (unless
// keepIdleTasks is set) and when the list itself goes.
//
// T is ManagerTask or a type derived from it; the links are ManagerTask
// pointers, so the list casts back to T when it hands a task out.
//
// Invariants:
//   1. Every linked task is a T that was appended here and not yet removed;
//      the links and the count change only under the list's lock.
//   2. A task is unlinked before its Shutdown runs and deleted right after,
//      so no walk ever meets a task that was shut down.
//   3. Walks (Think, ShutdownAll, CancelActiveOperation, IsActive, report
//      collection) hold the lock from the first task to the end, also while a
//      removed task's Shutdown waits for its thread. The lock is recursive,
//      so a task's callbacks may use the list again; task threads never take
//      it.
#pragma once

#include <cstdint>

#include "core/ZFastMutex.h"
#include "core/ZorvikList.h"
#include "manager/types/ManagerTask.h"

template <class T = ManagerTask>
class TaskList {
 public:
  // keepIdleTasks: Think never removes tasks (the vaults and the jobs of an
  // online disk stay while idle).
  explicit TaskList(bool keepIdleTasks = false) : keepIdleTasks(keepIdleTasks) {}
  // Shuts down and deletes every task that is still linked.
  ~TaskList() { ShutdownAll(); }
  TaskList(const TaskList&) = delete;
  TaskList& operator=(const TaskList&) = delete;

  // Links the task at the end; the list owns it from now on.
  void Append(T* task) { tasks_.Append(task); }

  // Thinks every task in list order; then, unless keepIdleTasks is set,
  // removes (shuts down and deletes) every task that is no longer active. A
  // task that became active again between the two walks stays.
  void Think(int64_t now) {
    {
      ZFastMutexLock hold(tasks_.GetLock());
      for (ManagerTask* t = tasks_.GetHead(); t != nullptr; t = t->next) t->Think(now);
    }
    if (keepIdleTasks) return;
    ZFastMutexLock hold(tasks_.GetLock());
    ManagerTask* t = tasks_.GetHead();
    while (t != nullptr) {
      ManagerTask* following = t->next;
      if (!t->IsActive()) RemoveTask(static_cast<T*>(t));
      t = following;
    }
  }

  // Unlinks the task, shuts it down and deletes it. The lock is held during
  // Shutdown only when the caller holds it.
  void RemoveTask(T* task) {
    tasks_.Remove(task);
    task->Shutdown();
    delete task;
  }

  // Unlinks the task without shutting it down: the caller owns it again.
  void Unlink(T* task) { tasks_.Remove(task); }

  // Removes every task, first to last, as RemoveTask does.
  void ShutdownAll() {
    ZFastMutexLock hold(tasks_.GetLock());
    while (ManagerTask* first = tasks_.GetHead()) RemoveTask(static_cast<T*>(first));
  }

  // Cancels the operation of the first task (in list order) whose active
  // operation has this id; false when no task has it.
  bool CancelActiveOperation(int32_t operationID) {
    ZFastMutexLock hold(tasks_.GetLock());
    for (ManagerTask* t = tasks_.GetHead(); t != nullptr; t = t->next) {
      if (t->GetActiveOperationID() == operationID) {
        t->CancelActiveOperation();
        return true;
      }
    }
    return false;
  }

  // True as soon as one task is active.
  bool IsActive() {
    ZFastMutexLock hold(tasks_.GetLock());
    for (ManagerTask* t = tasks_.GetHead(); t != nullptr; t = t->next) {
      if (t->IsActive()) return true;
    }
    return false;
  }

  // Appends every task's running operations and, with pending, its queued
  // ones (each task's running entries before its queued ones).
  void AddOperationReports(OperationReport* report, bool pending) {
    ZFastMutexLock hold(tasks_.GetLock());
    for (ManagerTask* t = tasks_.GetHead(); t != nullptr; t = t->next) {
      t->AddActiveOperationReport(report);
      if (pending) t->AddPendingOperationReports(report);
    }
  }

  // Walking from outside: hold GetLock() for the whole walk.
  ZFastMutex& GetLock() { return tasks_.GetLock(); }
  T* GetHead() const { return static_cast<T*>(tasks_.GetHead()); }
  static T* Next(T* task) { return static_cast<T*>(task->next); }
  int32_t GetCount() const { return tasks_.GetCount(); }

  bool keepIdleTasks;

 private:
  ZorvikList<ManagerTask, ZFastMutex> tasks_;
};
