#include "manager/UpgradeBucketTask.h"

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZorvikTrace.h"
#include "manager/IZVManager.h"
#include "onlinedisk/ZorvikAdvS3.h"
#include "onlinedisk/ZorvikConverter.h"
#include "onlinedisk/ZorvikLegacy.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "onlinedisk/types/OperationReport.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

// The service's upgrade storage: the two layers and the converter.
class LayerUpgradeStorage final : public UpgradeStorage {
 public:
  LayerUpgradeStorage(BucketConfig* oldConfig, BucketConfig* newConfig)
      : source_(std::make_unique<ZorvikLegacy>()), destination_(std::make_unique<ZorvikAdvS3>()) {
    source_->SetInitialConfiguration(oldConfig, nullptr, nullptr);
    destination_->SetInitialConfiguration(newConfig, nullptr, nullptr);
    converter_ = std::make_unique<ZorvikConverter>(source_.get(), destination_.get());
  }
  ~LayerUpgradeStorage() override { StopLayers(); }

  int32_t CheckOldDisk() override {
    int32_t issues = 0, fixed = 0, files = 0, directories = 0;
    source_->RunConsistencyCheck(issues, fixed, files, directories);
    return files;
  }
  void Convert(int32_t totalFiles) override {
    converter_->Convert(totalFiles);
    destination_->ExpireDirectoryCache();
  }
  bool IsCompleted() override { return converter_->finished.load() && !converter_->cancel.load(); }
  int32_t GetErrorCount() override { return converter_->filesFailed.load(); }
  int32_t GetDoneCount() override { return converter_->filesDone.load(); }
  int32_t GetTotal() override { return converter_->totalFiles.load(); }
  void CheckNewDisk() override {
    int32_t issues = 0, fixed = 0, files = 0, directories = 0;
    destination_->RunConsistencyCheck(issues, fixed, files, directories);
  }
  void Cancel(bool both) override {
    converter_->cancel.store(true);
    if (source_) source_->CancelOperation(-1);
    if (both && destination_) destination_->CancelOperation(-1);
  }
  void AddOperationReports(OperationReport* report) override {
    if (source_) source_->GetOperationReport(report);
    if (destination_) destination_->GetOperationReport(report);
  }
  void StopLayers() override {
    if (source_) {
      source_->Shutdown();
      source_.reset();
    }
    if (destination_) {
      destination_->Shutdown();
      destination_.reset();
    }
  }

 private:
  std::unique_ptr<ZorvikLegacy> source_;
  std::unique_ptr<ZorvikAdvS3> destination_;
  std::unique_ptr<ZorvikConverter> converter_;  // kept after the layers stop: its counts stay readable
};

}  // namespace

std::unique_ptr<UpgradeStorage> MakeLayerUpgradeStorage(BucketConfig* oldConfig, BucketConfig* newConfig) {
  return std::make_unique<LayerUpgradeStorage>(oldConfig, newConfig);
}

UpgradeBucketTask::UpgradeBucketTask(StorageFactory makeStorage, ManagerTaskTiming timing)
    : AsyncThread("UpgradeBucketTask"),
      makeStorage_(makeStorage ? std::move(makeStorage) : StorageFactory(&MakeLayerUpgradeStorage)),
      timing_(std::move(timing)),
      operationID_(ActiveOperation::NextOperationID()) {}

UpgradeBucketTask::~UpgradeBucketTask() { Shutdown(); }

void UpgradeBucketTask::UpgradeBucket(IZVManager* manager, GlobalConfig* workingConfig, BucketConfig* oldConfig,
                                      BucketConfig* newConfig, bool deleteOld) {
  workingConfig_.reset(workingConfig);
  manager_ = manager;
  oldConfig_ = oldConfig;
  newConfig_ = newConfig;
  deleteOld_.store(deleteOld);
  ZV_ASSERT_TEXT(GetBucketTypeFromName(oldConfig->bucketName.GetValue().c_str(), oldConfig->accessKey.GetValue().c_str(),
                                       atAmazonPersonal) == btLegacy,
                 "GetBucketTypeFromName(oldBucketConfig->bucketName.value, oldBucketConfig->accessKey.value, "
                 "atAmazonPersonal) == btLegacy");
  ZV_ASSERT_TEXT(GetBucketTypeFromName(newConfig->bucketName.GetValue().c_str(), newConfig->accessKey.GetValue().c_str(),
                                       atAmazonPersonal) == btAdv,
                 "GetBucketTypeFromName(newBucketConfig->bucketName.value, newBucketConfig->accessKey.value, "
                 "atAmazonPersonal) == btAdv");
  ZFastMutexLock hold(lock_);
  displayName_ = oldConfig->GetDisplayName();
  storage_ = makeStorage_(oldConfig, newConfig);
  startTime_.store(ManagerTaskRetry::Now(timing_));
  Start();
}

void UpgradeBucketTask::CancelActiveOperation() {
  ZFastMutexLock hold(lock_);
  if (storage_) storage_->Cancel(false);
}

void UpgradeBucketTask::AddActiveOperationReport(OperationReport* report) {
  if (!IsActive()) return;
  ZFastMutexLock hold(lock_);
  const int64_t elapsed = ManagerTaskRetry::Now(timing_) - startTime_.load();
  const int32_t total = storage_ ? storage_->GetTotal() : 0;
  const int32_t done = storage_ ? storage_->GetDoneCount() : 0;
  report->AddEntry(kOperationType, operationID_, displayName_.c_str(), total, static_cast<int32_t>(elapsed), done);
  if (storage_) storage_->AddOperationReports(report);
}

void UpgradeBucketTask::Shutdown() {
  // Asked to exit before the layers are cancelled: a step the cancel ends
  // early must already see the request, or the thread would go on into the
  // manager (invariant 2).
  RequestExit();
  {
    ZFastMutexLock hold(lock_);
    if (storage_) storage_->Cancel(true);
  }
  Stop();
  StopLayers();
  ZFastMutexLock hold(lock_);
  storage_.reset();
}

void UpgradeBucketTask::StopLayers() {
  ZFastMutexLock hold(lock_);
  if (storage_) storage_->StopLayers();
}

bool UpgradeBucketTask::AddToManager(const BucketConfig& config, const char* message) {
  if (IsExitRequested()) return false;  // invariant 2
  try {
    manager_->AddBucket(new BucketConfig(config, false));
    return true;
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "UpgradeBucketTask::ExecuteAsyncThread");
    ZREPORT(3, 2, e, "%s", message);
    return false;
  }
}

void UpgradeBucketTask::ExecuteAsyncThread() {
  UpgradeStorage* storage = nullptr;
  {
    ZFastMutexLock hold(lock_);
    storage = storage_.get();
  }
  if (storage == nullptr) return;

  int32_t totalFiles = 0;
  try {
    totalFiles = storage->CheckOldDisk();
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "UpgradeBucketTask::ExecuteAsyncThread");
    ZREPORT(3, 2, e, "Consistency check on old online disk failed");
  }

  bool added = false;
  if (!IsExitRequested()) {
    startTime_.store(ManagerTaskRetry::Now(timing_));
    bool converted = false;
    try {
      storage->Convert(totalFiles);
      converted = storage->IsCompleted();
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "UpgradeBucketTask::ExecuteAsyncThread");
      ZREPORT(3, 2, e, "Online disk conversion failed");
    }
    if (converted) {
      try {
        storage->CheckNewDisk();
      } catch (ZVException& e) {
        e.AddStackFrame(__FILE__, __LINE__, "UpgradeBucketTask::ExecuteAsyncThread");
        ZREPORT(3, 2, e, "The consistency check on the new online disk failed");
      }
      StopLayers();
      added = AddToManager(*newConfig_,
                           "An error occurred while adding tje converted online disk to the configuration");
      if (!added) deleteOld_.store(false);
    }
    // The old disk goes only after a complete conversion whose disk was added
    // (invariant 1).
    if (deleteOld_.load() && added) {
      if (storage->GetErrorCount() < 1) {
        if (IsExitRequested()) return;
        try {
          manager_->DeleteBucket(0, oldConfig_->bucketName.GetValue().c_str(), oldConfig_->accessKey.GetValue().c_str());
        } catch (ZVException& e) {
          ZREPORT(3, 2, e, "An error occurred while deleting the old online disk after conversion");
        }
      } else {
        ZVException kept(ZVCode::xUpgradeErrorsOccurred, __FILE__, __LINE__, "UpgradeBucketTask::ExecuteAsyncThread",
                         "xUpgradeErrorsOccurred", nullptr, CStr("Old online disk not deleted"));
        ZREPORT(3, 2, kept, "One or more errors occurred during the upgrade process");
      }
    }
  }
  if (!added) {
    StopLayers();
    if (IsExitRequested()) return;
    AddToManager(*oldConfig_, "Failed to re-add the old online disk configuration after conversion failure");
  }
  if (IsExitRequested()) return;
  manager_->SaveConfig(2);
}
