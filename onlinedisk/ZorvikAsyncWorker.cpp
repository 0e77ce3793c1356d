// ZorvikAsync: the worker "ZVAsync". It carries the queue out oldest first on
// the lower layer, waits while the service is offline (an offline period
// costs no attempt), retries failures retryCount times, lets later uploads
// and attribute changes supersede earlier ones, keeps the data of an upload
// it had to give up under "FailedUploads", and honours clear requests.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVActivityID.h"
#include "core/ZVException.h"
#include "core/ZorvikManagerEvents.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "onlinedisk/CacheDB.h"
#include "onlinedisk/FailedUploads.h"
#include "onlinedisk/FileCache.h"
#include "onlinedisk/ZorvikAsync.h"
#include "onlinedisk/ZorvikAsyncSupport.h"
#include "onlinedisk/ZorvikBase.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

using zorvik_async::DisplayText;
using zorvik_async::LocalPathExists;
using zorvik_async::TagName;

constexpr uint32_t kEmptyQueueSleepMs = 1000;
constexpr uint32_t kOfflineSleepMs = 1000;
constexpr uint32_t kRetryPauseMs = 2000;
constexpr uint32_t kEmptyUploadWaitMs = 5000;
constexpr int32_t kEmptyUploadQueueLimit = 3;

// The data function of an upload from a cached file: false at its end or on
// an error.
bool ReadFromCachedFile(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
  auto* file = static_cast<FILE*>(context);
  const size_t n = std::fread(buffer, 1, capacity, file);
  length = static_cast<uint32_t>(n);
  return n > 0;
}

}  // namespace

// --- the loop --------------------------------------------------------------------------------------

void ZorvikAsync::ExecuteAsyncThread() {
  LoadQueuedOperationsLog();
  for (;;) {
    while (!semaphore_.WaitFor(timing_.idleWakeMs)) {
      if (IsExitRequested()) return;
      fileCache_->CheckCacheSize(0);
    }
    if (IsExitRequested()) return;
    if (!RunNextQueuedOperation()) SleepMs(kEmptyQueueSleepMs);
  }
}

bool ZorvikAsync::RunNextQueuedOperation() {
  QueuedOperation* operation;
  {
    ZFastMutexLock hold(queue_.GetLock());
    operation = queue_.GetHead();
    if (operation == nullptr) {
      clearRequested_.store(false);
      return false;
    }
    operation->inProgress = true;
  }
  ZTRACE(5, "EQO: %s:%d - %! (%d total)", TagName(operation->optype), operation->optype, operation->path,
         queue_.GetCount());
  if (ExecuteQueuedOperation(operation)) {
    try {
      RemoveQueuedOperation(operation);
    } catch (ZVException& e) {
      // The operation left the memory queue; its row runs again after the
      // next start.
      ZREPORT(3, 2, e, "%s", "Failed to remove queued operation");
    }
  } else {
    ZFastMutexLock hold(queue_.GetLock());
    operation->inProgress = false;
  }
  if (clearRequested_.load() && queue_.GetCount() == 0) clearRequested_.store(false);
  return true;
}

// --- one operation -----------------------------------------------------------------------------------

bool ZorvikAsync::ExecuteQueuedOperation(QueuedOperation* operation) {
  const int32_t attemptID = NextActivityID();
  int32_t attempts = 0;
  bool aborted = false;
  const BucketConfig* config = lower_->GetConfiguration();
  const int32_t retryCount = config != nullptr ? config->retryCount.GetValue() : 6;
  for (;;) {
    aborted = false;
    try {
      if (!IsOnline(true)) {
        do {
          SleepMs(kOfflineSleepMs);
          if (IsExitRequested() || clearRequested_.load()) {
            ZV_THROW(xOperationAborted, "%s", "Shutdown or clear while offline..");
          }
        } while (!IsOnline(true));
      }
      if (clearRequested_.load()) ZV_THROW(xOperationAborted, "%s", "Queued operations cleared...");

      switch (operation->optype) {
        case otCopyFile:
        case otCopyDir:
        case otMoveFile:
        case otMoveDir:
          lower_->CopyMovePath(operation->srcpath, operation->path, true,
                               operation->optype == otMoveFile || operation->optype == otMoveDir, false, 0);
          break;
        case otWrite: {
          QueuedOperation* later = nullptr;
          bool superseded = FindSupersedingOperation(operation, &later);
          if (!superseded && operation->filesize == 0 && queue_.GetCount() < kEmptyUploadQueueLimit) {
            // A following write of the same file often comes right behind an
            // empty one.
            SleepMs(kEmptyUploadWaitMs);
            superseded = FindSupersedingOperation(operation, &later);
          }
          if (superseded) {
            {
              ZFastMutexLock hold(queue_.GetLock());
              if (!later->attrset && operation->attrset) UpdateQueuedOperationAttributes(later, operation->attributes);
            }
            fileCache_->RemoveCachedFile(operation->srcpath, nullptr);
          } else {
            UploadQueuedFile(operation->srcpath, operation->path, operation->attrset ? &operation->attributes : nullptr,
                             nullptr);
          }
          break;
        }
        case otDeleteFile:
        case otDeleteDir:
          lower_->Delete(operation->path, 0, nullptr);
          break;
        case otCreateDir:
          lower_->CreateDirectoryW(operation->path, 0);
          break;
        case otSetAttr: {
          QueuedOperation* later = nullptr;
          if (!FindSupersedingOperation(operation, &later)) {
            lower_->SetFileAttributesW(operation->path, operation->attributes, 0);
          }
          break;
        }
        case otChkDsk:
          lower_->StartConsistencyCheck();
          if (ZorvikAsyncWatcher* watcher = watcher_.load()) watcher->OnAsyncStateChanged();
          break;
        case otArchiveCleanup:
          lower_->StartArchiveCleanup(static_cast<int32_t>(std::strtol(operation->path.c_str(), nullptr, 10)));
          break;
        default:
          break;
      }
      if (ZorvikManagerEvents* sink = ZorvikProcessSinks::CurrentEvents()) {
        sink->OnClearException(static_cast<uint32_t>(attemptID));
      }
      return true;
    } catch (ZVException& e) {
      e.SetActivityID(attemptID);
      if (e.FindCode(ZVCode::xOperationAborted) != nullptr) {
        aborted = true;
        ZTRACE(4, "Queued Operation Aborted %s - %!", DisplayText(operation->optype), operation->path);
        attempts = -1;
      } else if (!IsOnline(true) || (e.IsNetworkError() && !IsOnline(false))) {
        attempts = 0;
        SleepMs(kRetryPauseMs);
      } else if (attempts < retryCount && !e.IsNonRetryable()) {
        ++attempts;
        ZREPORT(3, 1, e, "Background Operation Retry: %s %!", DisplayText(operation->optype), operation->path);
        SleepMs(kRetryPauseMs);
      } else {
        attempts = -1;
        ZREPORT(3, 2, e, "Background Operation Failed: %s %!", DisplayText(operation->optype), operation->path);
        SleepMs(kRetryPauseMs);
      }
    }
    // An operation running at a stop stays queued and runs after the next
    // start.
    if (IsExitRequested()) return false;
    if (attempts < 0) break;
  }
  if (operation->optype == otWrite) HandleFailedUpload(operation, aborted);
  return true;
}

bool ZorvikAsync::FindSupersedingOperation(QueuedOperation* operation, QueuedOperation** later) {
  *later = nullptr;
  if (operation->optype != otWrite && operation->optype != otSetAttr) return false;
  ZFastMutexLock hold(queue_.GetLock());
  for (QueuedOperation* op = queue_.GetHead(); op != nullptr; op = queue_.Next(op)) {
    if (op == operation) continue;
    if (op->optype != otWrite && op->optype != otSetAttr) return false;
    if (op->path != operation->path) continue;
    if (op->optype == operation->optype || (operation->optype == otSetAttr && op->attrset)) {
      *later = op;
      return true;
    }
  }
  return false;
}

void ZorvikAsync::UploadQueuedFile(const CStr& cacheName, const CStr& path, const CStr* attributes,
                                   int64_t* bytesSent) {
  int64_t cacheID = 0;
  FILE* file = fileCache_->OpenCachedFile(cacheName, false, &cacheID);
  if (file == nullptr) ZV_THROW(xFileNotFound, "UploadFileFromCache missing temp file: %!", path);
  CStr etag;
  try {
    std::fseek(file, 0, SEEK_END);
    const int64_t size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    lower_->WriteFile(path, size, ReadFromCachedFile, file, true, false, attributes, bytesSent, &etag, 0, nullptr);
  } catch (ZVException& e) {
    fileCache_->CloseCachedFile(file, cacheID);
    ZV_RETHROW(e);
  }
  // The data stays in the cache as the current copy of the remote file.
  fileCache_->CommitWriteHandle(file, cacheID, true, &path, &etag, kCacheEntryFile);
}

// --- given-up uploads ----------------------------------------------------------------------------------

CStr ZorvikAsync::ServiceCacheFolder() const {
  const BucketConfig* config = lower_->GetConfiguration();
  CStr folder;
  if (config != nullptr && config->globalConfig != nullptr) folder = config->globalConfig->cacheDirectory.GetValue();
  if (folder.IsEmpty()) folder = fileCache_->GetCacheFolder();
  if (!folder.EndsWith('/')) folder += "/";
  return folder;
}

CStr ZorvikAsync::UniqueFailedUploadPath(const CStr& name) {
  return ::MakeFailedUploadPath(ServiceCacheFolder(), name, name, Now());
}

// The remote name is outside input: only a plain, short name is used, else
// the data's own cache name.
CStr ZorvikAsync::MakeFailedUploadPath(const QueuedOperation& operation) {
  return ::MakeFailedUploadPath(ServiceCacheFolder(), operation.path, operation.srcpath, Now());
}

void ZorvikAsync::HandleFailedUpload(QueuedOperation* operation, bool aborted) {
  try {
    if (aborted) {
      fileCache_->RemoveCachedFile(operation->srcpath, nullptr);
      return;
    }
    const CStr destination = MakeFailedUploadPath(*operation);
    if (!fileCache_->RemoveCachedFile(operation->srcpath, &destination)) return;
    if (!LocalPathExists(destination)) ZV_THROW(xFileWriteFailed, "Could not move the data to %!", destination);
    ZVException info(ZVCode::xFileWriteFailed, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xFileWriteFailed");
    info.SetActivityID(NextActivityID());
    std::lock_guard<std::recursive_mutex> hold(ZorvikTraceLock());
    ReportException(0, info, "A copy of the file was archived to \"%!\"", destination);
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "Failed to remove cached file for failed upload (%lld)",
            static_cast<long long>(operation->operationid));
  }
}
