// ZorvikAsync: the calls, the queue primitives and the reports. The merged
// view is in ZorvikAsyncView.cpp, the worker in ZorvikAsyncWorker.cpp.
#include "onlinedisk/ZorvikAsync.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/CacheDB.h"
#include "onlinedisk/CacheEntry.h"
#include "onlinedisk/FileCache.h"
#include "onlinedisk/ZorvikAsyncSupport.h"
#include "onlinedisk/ZorvikBase.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

constexpr int32_t kFirstStackCells = 10;
constexpr int32_t kFirstOperationCells = 50;
constexpr uint32_t kCacheRoomWaitMs = 1000;

}  // namespace

ZorvikAsync::ZorvikAsync(ZorvikBase* lower)
    : AsyncThread("ZVAsync"),
      lower_(lower),
      fileCache_(&lower->GetFileCache()),
      cacheDB_(&lower->GetCacheDB()),
      stackPool_(kFirstStackCells),
      operationPool_(kFirstOperationCells) {}

ZorvikAsync::~ZorvikAsync() {
  Stop();
  AsyncThread::Stop();
  // The rows stay for the next start; only the cells go back.
  ZFastMutexLock hold(queue_.GetLock());
  while (QueuedOperation* operation = queue_.RemoveHead()) operationPool_.Free(operation);
}

// --- time and waits ---------------------------------------------------------------------------

int64_t ZorvikAsync::Now() const {
  if (timing_.now) return timing_.now();
  return lower_->Now();
}

void ZorvikAsync::SleepMs(uint32_t ms) {
  if (timing_.sleepMs) {
    timing_.sleepMs(ms);
    return;
  }
  std::unique_lock<std::mutex> hold(sleepLock_);
  sleepWake_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return IsExitRequested(); });
}

bool ZorvikAsync::IsOnline(bool useCache) {
  if (timing_.isOnline) return timing_.isOnline(useCache);
  return ZorvikOnlineCheck::GetShared().IsOnline(useCache, nullptr);
}

// --- lifecycle ----------------------------------------------------------------------------------

void ZorvikAsync::LoadQueuedOperations() {
  try {
    // Read into a list of its own first: the database hands rows over under
    // its lock, and the queue's lock is only ever taken before that one.
    QueuedOperationList stored;
    cacheDB_->GetQueuedOperations(stored, operationPool_);
    int32_t loaded = 0;
    {
      ZFastMutexLock hold(queue_.GetLock());
      while (QueuedOperation* operation = stored.RemoveHead()) {
        queue_.Append(operation);
        ++loaded;
      }
    }
    if (loaded > 0) semaphore_.Release(loaded);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  SalvageCorruptDatabase();
}

void ZorvikAsync::StartWorker() {
  AsyncThread::Start(false);
  started_.store(true);
}

void ZorvikAsync::RequestExit() {
  AsyncThread::RequestExit();
  {
    std::lock_guard<std::mutex> hold(sleepLock_);
  }
  sleepWake_.notify_all();
}

void ZorvikAsync::Stop() {
  if (!started_.load()) return;
  RequestExit();
  lower_->CancelOperation(-1);
  if (IsRunning()) semaphore_.Release(1);
  AsyncThread::Stop();
  started_.store(false);
}

void ZorvikAsync::RequestClear() {
  if (queue_.GetCount() > 0) clearRequested_.store(true);
}

// --- queue primitives ----------------------------------------------------------------------------

QueuedOperation* ZorvikAsync::NewOperation(int32_t type, const CStr& path, const CStr& source, int64_t size,
                                           const CStr* attributes) {
  QueuedOperation* operation = operationPool_.Alloc();
  operation->Set(type, path, source, size, attributes);
  operation->next = nullptr;
  operation->prev = nullptr;
  return operation;
}

void ZorvikAsync::AddQueuedOperation(QueuedOperation* operation) {
  try {
    cacheDB_->AddQueuedOperation(*operation);
  } catch (ZVException& e) {
    operationPool_.Free(operation);
    ZV_RETHROW(e);
  }
  queue_.Append(operation);
  semaphore_.Release(1);
}

void ZorvikAsync::RemoveQueuedOperation(QueuedOperation* operation) {
  queue_.Remove(operation);
  const int64_t id = operation->operationid;
  operationPool_.Free(operation);
  try {
    cacheDB_->DeleteQueuedOperation(id);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikAsync::UpdateQueuedOperationAttributes(QueuedOperation* operation, const CStr& attributes) {
  operation->attributes = attributes;
  operation->attrset = true;
  try {
    cacheDB_->UpdateQueuedOperationAttributes(operation->operationid, attributes);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- changing calls ---------------------------------------------------------------------------------

void ZorvikAsync::CreateDirectoryW(const CStr& path, int32_t /*logID*/) {
  if (!CheckCreateDirectoryRequest(path)) return;
  lower_->CheckBucketAccess(kAccessWrite);
  try {
    AddQueuedOperation(NewOperation(otCreateDir, path, CStr(), 0, nullptr));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikAsync::SetFileAttributesW(const CStr& path, const CStr& attributes, int32_t /*logID*/) {
  if (path.IsEmpty()) return;
  lower_->CheckBucketAccess(kAccessWrite);
  if (!PathExists(path)) ZV_THROW(xFileNotFound, "Path: %!", path);
  try {
    if (MergePendingAttributes(path, attributes)) return;
    AddQueuedOperation(NewOperation(otSetAttr, path, CStr(), 0, &attributes));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikAsync::CopyMovePath(const CStr& source, const CStr& destination, bool overwrite, bool move,
                               bool /*copyOption*/, int32_t /*logID*/) {
  lower_->CheckBucketAccess(kAccessWrite);
  const DirectoryEntryPtr entry(GetDirectoryEntry(source));
  if (entry == nullptr) ZV_THROW(xFileNotFound, "CopyMovePath: %!", source);
  if (!overwrite && PathExists(destination)) {
    ZV_THROW(xFileExists, "CopyMovePath file destination exists: %!", destination);
  }
  int32_t type;
  if (entry->isDirectory) {
    type = move ? otMoveDir : otCopyDir;
  } else {
    type = move ? otMoveFile : otCopyFile;
  }
  try {
    AddQueuedOperation(NewOperation(type, destination, source, 0, nullptr));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikAsync::Delete(const CStr& path, int32_t /*logID*/, BackupJobConfig* /*jobConfig*/) {
  lower_->CheckBucketAccess(kAccessWrite);
  const DirectoryEntryPtr entry(GetDirectoryEntry(path));
  if (entry == nullptr) ZV_THROW(xFileNotFound, "Path: %!", path);
  try {
    AddQueuedOperation(NewOperation(entry->isDirectory ? otDeleteDir : otDeleteFile, path, CStr(), 0, nullptr));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikAsync::StartArchiveCleanup(int32_t daysToKeep) {
  CStr argument;
  argument.Format("%d", daysToKeep);
  try {
    AddQueuedOperation(NewOperation(otArchiveCleanup, argument, CStr(), 0, nullptr));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikAsync::StartConsistencyCheck() {
  try {
    AddQueuedOperation(NewOperation(otChkDsk, CStr(), CStr(), 0, nullptr));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool ZorvikAsync::HasAccess(int32_t access) { return lower_->HasAccess(access); }

// --- writing ------------------------------------------------------------------------------------------

void ZorvikAsync::WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context,
                            bool /*noCache*/, bool untracked, const CStr* attributes, int64_t* /*bytesSent*/,
                            CStr* /*etag*/, int32_t /*logID*/, BackupJobConfig* /*jobConfig*/) {
  lower_->CheckBucketAccess(kAccessWrite);
  ZV_ASSERT(size >= 0);
  // A path the worker could never upload is refused now rather than parked
  // in FailedUploads later.
  if (path.Length() < 2 || path[0] != '/' || path.EndsWith('/') || !IsValidUTF8(path.c_str()) ||
      path.View().find('\0') != std::string_view::npos) {
    ZV_THROW(xInvalidFilename, "Path: %!", path);
  }
  char name[33];
  RandomHexString(name, 32);
  const CStr cacheName(name);

  ActiveOperation operation;
  operation.Start(otWriteCache, path.c_str(), untracked ? nullptr : &lower_->GetActiveOperations(), Now());
  operation.maxProgress = size;

  fileCache_->CheckCacheSize(size);
  int64_t cacheID = 0;
  FILE* file = fileCache_->GetWriteHandle(&cacheID);
  try {
    std::vector<char> buffer(kCopyBlock);
    int64_t copied = 0;
    while (copied < size) {
      const auto want = static_cast<uint32_t>(std::min<int64_t>(size - copied, kCopyBlock));
      uint32_t got = 0;
      if (callback == nullptr || !callback(buffer.data(), got, want, context)) break;
      if (got > want) got = want;
      if (got > 0 && std::fwrite(buffer.data(), 1, got, file) != got) {
        const int error = errno;
        ZV_THROW(xFileWriteFailed, "Queued file write failed (%d): %!", error, FormatSystemError(error));
      }
      if (operation.cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
      copied += got;
      operation.progress = copied;
      const int64_t limit = fileCache_->GetMaximumSize();
      if (size < limit && limit < size + fileCache_->GetTotalSize()) {
        SleepMs(kCacheRoomWaitMs);
        fileCache_->CheckCacheSize(size);
      }
    }
    if (copied != size) ZV_THROW(xClientDisconnected, "%s", "Incomplete file upload");
  } catch (ZVException& e) {
    try {
      fileCache_->CommitWriteHandle(file, cacheID, false, nullptr, nullptr, kCacheEntryIncoming);
    } catch (ZVException& cleanup) {
      ZREPORT(3, 1, cleanup, "%s", "Could not discard a partial queued write");
    }
    ZV_RETHROW(e);
  }
  try {
    // Data file and folder synced, row committed durably (invariant 1).
    fileCache_->CommitWriteHandle(file, cacheID, true, &cacheName, nullptr, kCacheEntryQueuedUpload);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }

  try {
    CStr taken;
    const bool tookOver = TakeOverPendingAttributes(path, taken);
    const CStr* uploadAttributes = attributes != nullptr ? attributes : (tookOver ? &taken : nullptr);
    AddQueuedOperation(NewOperation(otWrite, path, cacheName, size, uploadAttributes));
  } catch (ZVException& e) {
    try {
      fileCache_->RemoveCachedFile(cacheName, nullptr);
    } catch (ZVException& cleanup) {
      ZREPORT(3, 1, cleanup, "%s", "Could not remove the data of an upload that was not queued");
    }
    ZV_RETHROW(e);
  }
}

// --- lookups and reading -------------------------------------------------------------------------------

DirectoryEntry* ZorvikAsync::GetDirectoryEntry(const CStr& path) {
  if (queue_.GetCount() == 0) return lower_->GetDirectoryEntry(path);
  ZFastMutexLock hold(queue_.GetLock());
  CStr source;
  try {
    return ResolveDirectoryEntry(path, queue_.GetTail(), source);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

DirectoryList* ZorvikAsync::GetDirectoryListing(const CStr& path, bool* exists) {
  if (queue_.GetCount() == 0) return lower_->GetDirectoryListing(path, exists);
  DirectoryList* listing;
  {
    ZFastMutexLock hold(queue_.GetLock());
    try {
      listing = GetDirectoryListingInternal(path, queue_.GetTail());
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  }
  if (exists != nullptr) *exists = listing != nullptr;
  return listing != nullptr ? listing : new DirectoryList;
}

void ZorvikAsync::ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked,
                           bool noCache, int32_t logID) {
  lower_->CheckBucketAccess(kAccessRead);
  // A queued upload can finish between the resolution and the opening of its
  // data (the data then became the cached copy of the remote file): the
  // path is resolved again, and only data that stays missing fails.
  for (int32_t attempt = 0;; ++attempt) {
    CStr source;
    DirectoryEntryPtr entry;
    {
      ZFastMutexLock hold(queue_.GetLock());
      try {
        entry.reset(ResolveDirectoryEntry(path, queue_.GetTail(), source));
      } catch (ZVException& e) {
        ZV_RETHROW(e);
      }
    }
    if (entry == nullptr || entry->isDirectory || source.IsEmpty()) {
      ZV_THROW(xFileNotFound, "%s", "Wrong file name or directory.");
    }
    if (source[0] == '/') {
      try {
        lower_->ReadFile(source, callback, context, untracked, noCache, logID);
      } catch (ZVException& e) {
        ZV_RETHROW(e);
      }
      return;
    }
    ActiveOperation operation;
    operation.Start(otRead, path.c_str(), untracked ? nullptr : &lower_->GetActiveOperations(), Now());
    int64_t cacheID = 0;
    FILE* file = fileCache_->OpenCachedFile(source, false, &cacheID);
    if (file == nullptr) {
      CStr uploadedPath;
      bool queued = false;
      bool running = false;
      {
        ZFastMutexLock hold(queue_.GetLock());
        for (QueuedOperation* op = queue_.GetHead(); op != nullptr && !queued; op = queue_.Next(op)) {
          if (op->optype != otWrite || op->srcpath != source) continue;
          queued = true;
          running = op->inProgress;
          uploadedPath = op->path;
        }
      }
      // Finished and gone from the queue: the path now resolves elsewhere.
      if (!queued && attempt < kReadResolveAttempts) continue;
      // Being finished right now: the data is the remote file's copy.
      if (running) {
        try {
          lower_->ReadFile(uploadedPath, callback, context, untracked, noCache, logID);
        } catch (ZVException& e) {
          ZV_RETHROW(e);
        }
        return;
      }
      ZV_THROW(xFileNotFound, "%s", "Missing queued upload file");
    }
    try {
      lower_->ReadCacheFile(file, callback, context, operation);
    } catch (ZVException& e) {
      fileCache_->CloseCachedFile(file, cacheID);
      ZV_RETHROW(e);
    }
    fileCache_->CloseCachedFile(file, cacheID);
    return;
  }
}

// --- reports -----------------------------------------------------------------------------------------------

CStr ZorvikAsync::GetOperationReportXML() {
  // The lower layer's report holds its running operations; the queue goes
  // between its two closing tags.
  const CStr lower = lower_->GetOperationReportXML();
  static constexpr const char* kTail = "</activeOperations></operationReport>";
  std::string_view active = lower.View();
  static constexpr std::string_view kHead =
      "<?xml version=\"1.0\" encoding=\"utf-8\" ?><operationReport><activeOperations>";
  if (active.substr(0, kHead.size()) == kHead) active.remove_prefix(kHead.size());
  const size_t tail = active.rfind(kTail);
  if (tail != std::string_view::npos) active = active.substr(0, tail);

  CStr xml;
  xml += "<?xml version=\"1.0\" encoding=\"utf-8\" ?><operationReport><activeOperations>";
  xml += CStr(active.data(), active.size(), 0);
  xml += "</activeOperations><queuedOperations>";
  int32_t listed = 0;
  int32_t extra = 0;
  int64_t extraSize = 0;
  {
    ZFastMutexLock hold(queue_.GetLock());
    for (QueuedOperation* op = queue_.GetHead(); op != nullptr; op = queue_.Next(op)) {
      if (op->inProgress) continue;
      if (listed < kReportedOperations) {
        const char* tag = zorvik_async::TagName(op->optype);
        xml.AppendFormat("<%s><path>%!</path><size>%lld</size></%s>", tag, XMLEncode(op->path.c_str()),
                         op->filesize, tag);
        ++listed;
      } else {
        ++extra;
        extraSize += op->filesize;
      }
    }
  }
  if (extra > 0) xml.AppendFormat("<Extra><path>%d</path><size>%lld</size></Extra>", extra, extraSize);
  xml += "</queuedOperations></operationReport>";
  return xml;
}

OperationReport* ZorvikAsync::GetOperationReport(OperationReport* report) {
  if (report == nullptr) report = new OperationReport;
  ZFastMutexLock hold(queue_.GetLock());
  for (QueuedOperation* op = queue_.GetHead(); op != nullptr; op = queue_.Next(op)) {
    if (op->inProgress) continue;
    if (report->GetCount() < kReportedOperations) {
      report->AddEntry(op->optype, 0, op->path.c_str(), op->filesize, 0, 0);
    } else {
      ++report->extraOperations;
      report->extraSize += op->filesize;
    }
  }
  return report;
}
