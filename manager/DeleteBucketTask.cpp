#include "manager/DeleteBucketTask.h"

#include <cstring>

#include "core/ZorvikTrace.h"
#include "net/S3Request.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "onlinedisk/types/OperationReport.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {
CStr CutKey(const char* key) {
  const std::string_view text(key != nullptr ? key : "");
  return CStr(text.substr(0, DeleteBucketTask::kMaxKeyLength));
}
}  // namespace

DeleteBucketTask::DeleteBucketTask(ManagerTaskTiming timing)
    : AsyncThread("DeleteBucketTask"),
      timing_(std::move(timing)),
      operationID_(ActiveOperation::NextOperationID()),
      request_(std::make_unique<S3Request>()) {}

DeleteBucketTask::~DeleteBucketTask() { Stop(); }

void DeleteBucketTask::DeleteBucket(const char* accessKey, const char* secretKey, const char* storageName,
                                    const char* proxyURL, const std::function<void(S3Request&)>& configure) {
  try {
    startTime_.store(ManagerTaskRetry::Now(timing_));
    storageName_ = storageName != nullptr ? storageName : "";
    displayName_ = GetDisplayNameFromBucketName(storageName_.c_str(), accessKey, 0);
    sharedBucket_ = strchr(storageName_.c_str(), '/') != nullptr;
    if (proxyURL != nullptr && *proxyURL != '\0') request_->SetProxyServer(proxyURL);
    request_->SetUseSSL(true);
    request_->SetCredentials(CutKey(accessKey).c_str(), CutKey(secretKey).c_str());
    request_->SetBucket(storageName_.c_str(), request_->IsBucketUS(storageName_.c_str()));
    if (configure) configure(*request_);
    Start();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void DeleteBucketTask::AddActiveOperationReport(OperationReport* report) {
  if (!IsActive()) return;
  const int64_t elapsed = ManagerTaskRetry::Now(timing_) - startTime_.load();
  report->AddEntry(kOperationType, operationID_, displayName_.c_str(), objectCount_.load(),
                   static_cast<int32_t>(elapsed), deletedCount_.load());
}

bool DeleteBucketTask::OnObject(int32_t isPrefix, const char* name, int64_t, int64_t, const char*, void* self) {
  if (isPrefix != 0) return true;
  auto* task = static_cast<DeleteBucketTask*>(self);
  return task->counting_.load() ? task->CountObject() : task->DeleteObject(name);
}

bool DeleteBucketTask::CountObject() {
  if (!ManagerTaskRetry::WaitForOnline(timing_, *this, false) || IsExitRequested()) return false;
  objectCount_.fetch_add(1);
  return true;
}

bool DeleteBucketTask::DeleteObject(const char* name) {
  if (!ManagerTaskRetry::WaitForOnline(timing_, *this, false) || IsExitRequested()) return false;
  bool keepGoing = true;
  try {
    ManagerTaskRetry::Run(
        timing_, *this, [&] { request_->DeleteFileW(name); },
        [&] {
          keepGoing = ManagerTaskRetry::WaitForOnline(timing_, *this, true);
          return keepGoing;
        });
    deletedCount_.fetch_add(1);
  } catch (ZVException& e) {
    if (!keepGoing || IsExitRequested()) return false;
    ZREPORT(3, 2, e, "Error while deleting online disk object: %s", name);
  }
  return true;
}

void DeleteBucketTask::ExecuteAsyncThread() {
  try {
    counting_.store(true);
    request_->GetObjectListCB("", &DeleteBucketTask::OnObject, this, nullptr, 0, nullptr);
    if (IsExitRequested()) return;
    counting_.store(false);
    startTime_.store(ManagerTaskRetry::Now(timing_));
    request_->GetObjectListCB("", &DeleteBucketTask::OnObject, this, nullptr, 0, nullptr);
    if (IsExitRequested()) return;
    // A disk inside a shared bucket leaves the bucket to the other disks.
    if (!sharedBucket_) ManagerTaskRetry::Run(timing_, *this, [this] { request_->DeleteEmptyBucket(); });
  } catch (ZVException& e) {
    if (IsExitRequested()) return;
    ZREPORT(3, 2, e, "Error occurred while deleting online disk");
  }
}
