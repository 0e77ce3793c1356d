// UpgradeBucketTask: converts an online disk of the legacy layout into a new
// disk of the advanced layout, on a thread of its own ("UpgradeBucketTask").
//
// The manager starts one for UpgradeBucket and keeps it in its task list
// until the thread has ended. The thread checks the old disk, copies its
// tree into the new one (ZorvikConverter), checks the new disk, and then
// tells the manager: the new disk is added (and the old one deleted when
// asked and nothing failed), or, when the conversion did not complete, the
// old disk is given back; either way the configuration is saved.
//
// Invariants:
//   1. The old disk is deleted only after a completed conversion without
//      errors whose new disk was added.
//   2. Once the task was asked to exit (Shutdown), its thread makes no call
//      into the manager: the manager may be waiting for the thread while it
//      holds its own lock.
//   3. The layers and the converter change only under the task's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/AsyncThread.h"
#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "manager/ManagerTaskRetry.h"
#include "manager/types/ManagerTask.h"

class BucketConfig;
class GlobalConfig;
class IZVManager;

// The storage side of an upgrade: the old disk's layer, the new disk's layer
// and the converter between them.
class UpgradeStorage {
 public:
  virtual ~UpgradeStorage() = default;
  // The old disk's consistency check; answers the entries to convert.
  virtual int32_t CheckOldDisk() = 0;
  // Copies the tree, then expires the new disk's listings.
  virtual void Convert(int32_t totalFiles) = 0;
  // The converter walked the whole tree without a cancel.
  virtual bool IsCompleted() = 0;
  virtual int32_t GetErrorCount() = 0;
  virtual int32_t GetDoneCount() = 0;
  virtual int32_t GetTotal() = 0;
  virtual void CheckNewDisk() = 0;
  // Sets the converter's cancel flag and cancels the old disk's operations
  // (with both, the new disk's too).
  virtual void Cancel(bool both) = 0;
  // The layers' running operations, the old disk's first.
  virtual void AddOperationReports(OperationReport* report) = 0;
  // Detaches the converter, shuts both layers down and deletes them; once.
  virtual void StopLayers() = 0;
};

// The service's: a ZorvikLegacy source, a ZorvikAdvS3 destination and a
// ZorvikConverter, each layer set up with its disk's configuration.
std::unique_ptr<UpgradeStorage> MakeLayerUpgradeStorage(BucketConfig* oldConfig, BucketConfig* newConfig);

class UpgradeBucketTask : public ManagerTask, public AsyncThread {
 public:
  static constexpr int32_t kOperationType = 22;

  using StorageFactory = std::function<std::unique_ptr<UpgradeStorage>(BucketConfig* oldConfig,
                                                                       BucketConfig* newConfig)>;

  // makeStorage: null gives the service's layers.
  explicit UpgradeBucketTask(StorageFactory makeStorage = nullptr, ManagerTaskTiming timing = {});
  // Stops the thread and deletes the working configuration.
  ~UpgradeBucketTask() override;

  // manager: the caller (not owned); workingConfig (taken over) holds the old
  // and the new disk. Checks that old is a legacy and new an advanced disk
  // (89 otherwise), builds the layers and starts the thread.
  void UpgradeBucket(IZVManager* manager, GlobalConfig* workingConfig, BucketConfig* oldConfig,
                     BucketConfig* newConfig, bool deleteOld);

  void CancelActiveOperation() override;
  bool IsActive() override { return IsRunning(); }
  void AddActiveOperationReport(OperationReport* report) override;
  int32_t GetActiveOperationID() override { return operationID_; }
  // Cancels both layers, joins the thread, stops the layers.
  void Shutdown() override;
  int32_t GetTaskType() override { return kTaskTypeUpgradeBucket; }

 protected:
  void ExecuteAsyncThread() override;

 private:
  void StopLayers();
  // Adds a copy of the configuration to the manager; false after a failure
  // (reported with message) or once asked to exit.
  bool AddToManager(const BucketConfig& config, const char* message);

  StorageFactory makeStorage_;
  ManagerTaskTiming timing_;
  const int32_t operationID_;
  ZFastMutex lock_;  // guards storage_ (invariant 3)
  std::unique_ptr<UpgradeStorage> storage_;
  IZVManager* manager_ = nullptr;
  std::unique_ptr<GlobalConfig> workingConfig_;
  BucketConfig* oldConfig_ = nullptr;  // owned through workingConfig_
  BucketConfig* newConfig_ = nullptr;  // owned through workingConfig_
  CStr displayName_;
  std::atomic<int64_t> startTime_{0};
  std::atomic<bool> deleteOld_{false};
};
