#include "onlinedisk/ZorvikBase.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "config/BucketConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikLogger.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/CacheEntry.h"
#include "onlinedisk/EncryptionHeaders.h"
#include "onlinedisk/types/OperationTypes.h"
#include "onlinedisk/types/ZorvikSupport.h"

namespace {

// Splits a path at its last '/'; false for a path without one.
bool SplitPath(const CStr& path, CStr& parent, CStr& name) {
  const size_t slash = path.View().rfind('/');
  if (slash == std::string_view::npos) return false;
  parent = CStr(path.c_str(), slash, 0);
  name = CStr(path.c_str() + slash + 1);
  return true;
}

CStr ParentOf(const CStr& path) {
  CStr parent;
  CStr name;
  SplitPath(path, parent, name);
  return parent;
}

CStr NameOf(const CStr& path) {
  CStr parent;
  CStr name;
  if (!SplitPath(path, parent, name)) return path;
  return name;
}

}  // namespace

// The cache threads, the failure rule and the requests ask the process's
// online check until the layer is gone. Made first, it is destroyed after
// the layer, also when the layer is a static object destroyed at exit.
ZorvikBase::ZorvikBase() { ZorvikOnlineCheck::GetShared(); }

ZorvikBase::~ZorvikBase() {
  WaitUntilIdle();
  // The layout is gone by now: the threads stop without asking it anything.
  StopCaches(false);
}

int64_t ZorvikBase::Now() const {
  if (timing_.now) return timing_.now();
  return static_cast<int64_t>(std::time(nullptr));
}

uint64_t ZorvikBase::NowMs() const {
  if (timing_.nowMs) return timing_.nowMs();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

void ZorvikBase::SleepMs(uint32_t ms) {
  if (timing_.sleepMs) {
    timing_.sleepMs(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

void ZorvikBase::ProbeOnline() {
  if (timing_.probeOnline) {
    timing_.probeOnline();
  } else {
    ZorvikOnlineCheck::GetShared().IsOnline(false, nullptr);
  }
}

void ZorvikBase::WaitUntilIdle() {
  // Operations that ignore their cancel flag keep the layer alive; say so
  // once in a while rather than free memory they still use.
  uint64_t waited = 0;
  while (inFlight_.load() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    waited += 5;
    if (waited % 30000 == 0) ZTRACE(2, "Online disk %s", "waiting for running operations before it is freed");
  }
}

void ZorvikBase::StartLocalState(BucketConfig* config, const CStr& cacheFolder) {
  try {
    ZV_ASSERT(config != nullptr);
    CStr folder = cacheFolder;
    if (!folder.EndsWith('/')) folder += "/";
    CreateDirectoryPathForDir(folder, kSecretFolderMode);
    cacheDB.Open(folder + "cache.db");
    const int32_t check = config->cacheCheckInterval.GetValue();
    directoryCache.Start(this, &cacheDB, check, check == -1 ? -1 : 10);
    fileCache.Start(this, &cacheDB, folder, check, static_cast<int64_t>(config->maxCacheSize.GetValue()) * 1048576);
    cachesStarted_ = true;
    config_.store(config);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikBase::StopCaches(bool flush) {
  if (!cachesStarted_.exchange(false)) return;
  fileCache.Stop();
  if (directoryCache.IsStarted()) {
    directoryCache.Stop();
    if (flush && directoryCache.GetFlushInterval() != -1) {
      try {
        directoryCache.FlushDirtyDirectories();
      } catch (ZVException& e) {
        ZREPORT(3, 1, e, "%s", "Failed to flush directory cache");
      }
    }
  }
}

// --- failure rule and log ----------------------------------------------------------------

void ZorvikBase::LogOperation(int32_t kind, int32_t logID, const CStr& path, int64_t size, int64_t bytes,
                              int64_t startTime, const char* result, const char* details) {
  ZorvikLogger* logger = logger_.load();
  if (logger == nullptr) return;
  BucketConfig* config = config_.load();
  const CStr bucket = config != nullptr ? config->bucketName.GetValue() : CStr();
  logger->LogOperation(static_cast<uint32_t>(logID), kind, bucket.c_str(), path.c_str(), size, bytes, startTime,
                       static_cast<int32_t>(Now() - startTime), result, details);
}

void ZorvikBase::HandleFailure(const ZVException& e, int32_t kind, int32_t logID, const CStr& path, int64_t size,
                               int64_t bytes, int64_t startTime) {
  if (e.IsNetworkError()) ProbeOnline();
  if (kind != kLogNone)
    LogOperation(kind, logID, path, size, bytes, startTime, e.GetCodeString().c_str(), e.GetErrorDetails().c_str());
}

// --- access ------------------------------------------------------------------------------------

bool ZorvikBase::HasAccess(int32_t access) {
  BucketConfig* config = config_.load();
  const int32_t granted = config != nullptr ? config->bucketAccess.GetValue() : 3;
  return (access & granted) != 0;
}

void ZorvikBase::CheckBucketAccess(int32_t bit) {
  if (!HasAccess(bit)) {
    ZV_THROW(xAccessDenied, "You do not have %s access to this online disk", bit == kAccessRead ? "read" : "write");
  }
}

// --- lookups -----------------------------------------------------------------------------------

DirectoryEntry* ZorvikBase::GetDirectoryEntry(const CStr& path) {
  InFlight inside(*this);
  if (path.IsEmpty()) {
    auto* root = new DirectoryEntry("", true, 0, Now(), 0);
    return root;
  }
  CStr parent;
  CStr name;
  if (!SplitPath(path, parent, name)) return nullptr;
  try {
    return directoryCache.GetCachedDirectoryEntry(parent, name);
  } catch (ZVException& e) {
    if (e.IsNetworkError()) ProbeOnline();
    ZV_RETHROW(e);
  }
}

DirectoryList* ZorvikBase::GetDirectoryListing(const CStr& path, bool* exists) {
  InFlight inside(*this);
  try {
    DirectoryList* listing = directoryCache.GetCachedDirectoryListing(path);
    if (exists != nullptr) *exists = listing != nullptr;
    return listing != nullptr ? listing : new DirectoryList;
  } catch (ZVException& e) {
    if (e.IsNetworkError()) ProbeOnline();
    ZV_RETHROW(e);
  }
}

// --- reading ------------------------------------------------------------------------------------

void ZorvikBase::ReadCacheFile(FILE* file, ZorvikReadDataCallback callback, void* context, ActiveOperation& operation) {
  std::fseek(file, 0, SEEK_END);
  const int64_t size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  std::vector<char> block(kCacheReadBlock);
  ZorvikReadProgress progress;
  progress.transferSize = size;
  progress.totalSize = size;
  progress.context = context;
  for (;;) {
    const size_t count = std::fread(block.data(), 1, block.size(), file);
    if (count == 0) break;
    operation.progress += static_cast<int64_t>(count);
    operation.maxProgress = size;
    if (operation.cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
    try {
      if (callback != nullptr) callback(block.data(), static_cast<uint32_t>(count), progress);
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  }
}

void ZorvikBase::ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked,
                          bool noCache, int32_t logID) {
  InFlight inside(*this);
  ActiveOperation operation;
  operation.Start(otRead, path.c_str(), untracked ? nullptr : &activeOperations_, Now());
  CheckBucketAccess(kAccessRead);

  int64_t cacheID = 0;
  FILE* cached = fileCache.OpenCachedFile(path, true, &cacheID);
  if (cached != nullptr) {
    try {
      ReadCacheFile(cached, callback, context, operation);
    } catch (ZVException& e) {
      fileCache.CloseCachedFile(cached, cacheID);
      ZV_RETHROW(e);
    }
    fileCache.CloseCachedFile(cached, cacheID);
    return;
  }

  int64_t writeID = 0;
  FILE* cacheFile = noCache ? nullptr : fileCache.GetWriteHandle(&writeID);
  NetworkReadContext read;
  read.consumer = callback;
  read.consumerData = context;
  read.cacheFile = cacheFile;
  read.operation = &operation;
  read.keyManager = &keys;
  read.metadataPrefix = GetMetadataPrefix();
  const int64_t startTime = operation.startTime.load();
  CStr versionStamp;
  try {
    NetworkReadFile(path, OnNetworkReadData, ReadEncryptionHeaders, &read, &versionStamp);
  } catch (ZVException& e) {
    if (cacheFile != nullptr) fileCache.CommitWriteHandle(cacheFile, writeID, false, nullptr, nullptr, 0);
    HandleFailure(e, kLogRead, logID, path, read.length, read.bytesReceived, startTime);
    ZV_RETHROW(e);
  }
  if (cacheFile != nullptr) {
    const CStr etag = versionStamp.IsEmpty() ? read.etag : versionStamp;
    fileCache.CommitWriteHandle(cacheFile, writeID, true, &path, &etag, kCacheEntryFile);
  }
  LogOperation(kLogRead, logID, path, read.length, read.bytesReceived, startTime, "OK", "");
}

// --- writing ------------------------------------------------------------------------------------

void ZorvikBase::WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context, bool noCache,
                           bool untracked, const CStr* attributes, int64_t* bytesSent, CStr* etag, int32_t logID,
                           BackupJobConfig* jobConfig) {
  InFlight inside(*this);
  CheckBucketAccess(kAccessWrite);
  if (!IsValidUTF8(path.c_str()) || path.View().find('\0') != std::string_view::npos) {
    ZV_THROW(xInvalidFilename, "Path contains invalid UTF8 characters: %!", path);
  }
  int64_t writeID = 0;
  FILE* cacheFile = noCache ? nullptr : fileCache.GetWriteHandle(&writeID);
  bool existed = false;
  try {
    existed = PathExists(path);
  } catch (ZVException& e) {
    if (cacheFile != nullptr) fileCache.CommitWriteHandle(cacheFile, writeID, false, nullptr, nullptr, 0);
    ZV_RETHROW(e);
  }

  ActiveOperation operation;
  operation.Start(otWrite, path.c_str(), untracked ? nullptr : &activeOperations_, Now());
  operation.maxProgress = size;
  NetworkWriteContext write;
  write.source = callback;
  write.sourceData = context;
  write.cacheFile = cacheFile;
  write.operation = &operation;
  const int64_t startTime = operation.startTime.load();
  int64_t sent = 0;
  CStr newEtag;
  try {
    NetworkWriteFile(path, size, attributes, OnNetworkWriteFileGetData, &write, operation, &sent, &newEtag, logID,
                     jobConfig);
  } catch (ZVException& e) {
    if (cacheFile != nullptr) fileCache.CommitWriteHandle(cacheFile, writeID, false, nullptr, nullptr, 0);
    HandleFailure(e, kLogWrite, logID, path, size, write.bytesSent, startTime);
    ZV_RETHROW(e);
  }
  if (cacheFile != nullptr) {
    fileCache.CommitWriteHandle(cacheFile, writeID, true, &path, &newEtag, kCacheEntryFile);
  } else {
    fileCache.RemoveCachedFile(path, nullptr);
  }
  if (bytesSent != nullptr) *bytesSent = sent;
  if (etag != nullptr) *etag = newEtag;
  LogOperation(kLogWrite, logID, path, size, sent, startTime, "OK", "");
  NotifyFileChange(path, fseFile, existed ? fctModified : fctCreated);
}

// --- deleting -----------------------------------------------------------------------------------

void ZorvikBase::Delete(const CStr& path, int32_t logID, BackupJobConfig* jobConfig) {
  InFlight inside(*this);
  CheckBucketAccess(kAccessWrite);
  const DirectoryEntryPtr entry(GetDirectoryEntry(path));
  if (entry == nullptr) ZV_THROW(xFileNotFound, "Path: %!", path);
  try {
    if (entry->isDirectory) {
      const std::atomic<bool> never{false};
      DeleteDirectory(*entry, &never, logID, jobConfig);
    } else {
      DeleteFileEntry(*entry, logID, jobConfig);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  NotifyFileChange(path, entry->isDirectory ? fseFolder : fseFile, fctDeleted);
}

void ZorvikBase::DeleteDirectory(const CStr& path, const std::atomic<bool>* abort, int32_t logID,
                                 BackupJobConfig* jobConfig) {
  InFlight inside(*this);
  CheckBucketAccess(kAccessWrite);
  const DirectoryEntryPtr entry(GetDirectoryEntry(path));
  if (entry == nullptr || !entry->isDirectory) ZV_THROW(xInvalidDirectory, "Path: %!", path);
  try {
    DeleteDirectory(*entry, abort, logID, jobConfig);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  NotifyFileChange(path, fseFolder, fctDeleted);
}

void ZorvikBase::DeleteDirectory(const DirectoryEntry& entry, const std::atomic<bool>* abort, int32_t logID,
                                 BackupJobConfig* jobConfig) {
  InFlight inside(*this);
  const CStr path(entry.fileName != nullptr ? entry.fileName : "");
  if (path.IsEmpty()) ZV_THROW_PLAIN(xInvalidDirectory);
  const int64_t startTime = Now();
  try {
    std::unique_ptr<DirectoryList> listing(GetDirectoryListing(path, nullptr));
    for (DirectoryEntry* child = listing->GetHead(); child != nullptr; child = listing->Next(child)) {
      if (abort != nullptr && abort->load()) ZV_THROW_PLAIN(xOperationAborted);
      if (child->isDirectory) {
        DeleteDirectory(*child, abort, logID, jobConfig);
      } else {
        DeleteFileEntry(*child, logID, jobConfig);
      }
    }
    directoryCache.RemoveCachedDirectory(path);
    NetworkDeleteEmptyDirectory(entry, logID);
    const CStr name = NameOf(path);
    directoryCache.ModifyCachedDirectoryEntry(ParentOf(path), nullptr, &name);
  } catch (ZVException& e) {
    HandleFailure(e, kLogDeleteFolder, logID, path, 0, 0, startTime);
    ZV_RETHROW(e);
  }
  LogOperation(kLogDeleteFolder, logID, path, 0, 0, startTime, "OK", "");
}

void ZorvikBase::DeleteFileEntry(const DirectoryEntry& entry, int32_t logID, BackupJobConfig* jobConfig) {
  InFlight inside(*this);
  const CStr path(entry.fileName != nullptr ? entry.fileName : "");
  ActiveOperation operation;
  operation.Start(otDeleteFile, path.c_str(), &activeOperations_, Now());
  const int64_t startTime = operation.startTime.load();
  try {
    NetworkDeleteFile(entry, logID, jobConfig);
    fileCache.RemoveCachedFile(path, nullptr);
    const CStr name = NameOf(path);
    directoryCache.ModifyCachedDirectoryEntry(ParentOf(path), nullptr, &name);
  } catch (ZVException& e) {
    HandleFailure(e, kLogDeleteFile, logID, path, 0, 0, startTime);
    ZV_RETHROW(e);
  }
  LogOperation(kLogDeleteFile, logID, path, 0, 0, startTime, "OK", "");
}

// --- copy and move -----------------------------------------------------------------------------

void ZorvikBase::CopyMovePath(const CStr& source, const CStr& destination, bool overwrite, bool move, bool copyOption,
                              int32_t logID) {
  if (source == destination) return;
  InFlight inside(*this);
  CheckBucketAccess(kAccessWrite);
  const DirectoryEntryPtr entry(GetDirectoryEntry(source));
  if (entry == nullptr) ZV_THROW(xFileNotFound, "CopyMovePath: %!", source);
  if (!overwrite && PathExists(destination)) {
    ZV_THROW(xFileExists, "CopyMovePath file destination exists: %!", destination);
  }
  try {
    if (entry->isDirectory) {
      ActiveOperation operation;
      operation.Start(move ? otMoveDir : otCopyDir, destination.c_str(), &activeOperations_, Now());
      NetworkCopyMoveDirectory(*entry, destination, move, copyOption, operation, logID);
    } else {
      NetworkCopyMoveFile(*entry, destination, move, copyOption, logID);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  NotifyFileChange(destination, source, entry->isDirectory ? fseFolder : fseFile, move ? fctMoved : fctModified);
}

// --- operations list ------------------------------------------------------------------------------

void ZorvikBase::CancelOperation(int32_t operationID) {
  ZFastMutexLock hold(activeOperations_.GetLock());
  for (ActiveOperation* op = activeOperations_.GetHead(); op != nullptr; op = activeOperations_.Next(op)) {
    if (operationID == -1 || op->operationID.load() == operationID) {
      op->cancelled = true;
      if (operationID != -1) return;
    }
  }
}

bool ZorvikBase::HasActiveOperations() { return activeOperations_.GetCount() > 0; }

CStr ZorvikBase::GetOperationReportXML() {
  CStr xml;
  xml += "<?xml version=\"1.0\" encoding=\"utf-8\" ?><operationReport><activeOperations>";
  const int64_t now = Now();
  {
    ZFastMutexLock hold(activeOperations_.GetLock());
    for (ActiveOperation* op = activeOperations_.GetHead(); op != nullptr; op = activeOperations_.Next(op)) {
      const OperationTypeInfo* info = GetOperationTypeInfo(op->type.load());
      const char* tag = info != nullptr ? info->tagName : "Unknown";
      xml.AppendFormat(
          "<%s id=\"%d\"><path>%!</path><elapsedTime>%d</elapsedTime><progress>%lld</progress>"
          "<maxprogress>%lld</maxprogress></%s>",
          tag, op->operationID.load(), XMLEncode(op->path != nullptr ? op->path : ""),
          static_cast<int32_t>(now - op->startTime.load()), op->progress.load(), op->maxProgress.load(), tag);
    }
  }
  xml += "</activeOperations></operationReport>";
  return xml;
}

OperationReport* ZorvikBase::GetOperationReport(OperationReport* report) {
  if (report == nullptr) report = new OperationReport;
  const int64_t now = Now();
  ZFastMutexLock hold(activeOperations_.GetLock());
  for (ActiveOperation* op = activeOperations_.GetHead(); op != nullptr; op = activeOperations_.Next(op)) {
    report->AddEntry(op->type.load(), op->operationID.load(), op->path, op->maxProgress.load(),
                     static_cast<int32_t>(now - op->startTime.load()), op->progress.load());
  }
  return report;
}

void ZorvikBase::StartConsistencyCheck() {
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
  int32_t d = 0;
  InFlight inside(*this);
  RunConsistencyCheck(a, b, c, d);
}

bool ZorvikBase::Shutdown() {
  CancelOperation(-1);
  const uint64_t start = NowMs();
  bool finished = true;
  while (HasActiveOperations()) {
    if (NowMs() - start > timing_.shutdownLimitMs) {
      finished = false;
      ZTRACE(2, "Online disk shut down with %d operations still running", activeOperations_.GetCount());
      break;
    }
    CancelOperation(-1);
    SleepMs(timing_.shutdownPollMs);
  }
  StopCaches(true);
  return finished;
}

// --- caches -----------------------------------------------------------------------------------------

void ZorvikBase::ClearFileCache() {
  try {
    fileCache.ClearFileCache();
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "%s", "Failed to clear file cache");
  }
}

void ZorvikBase::ClearDirectoryCache() {
  try {
    directoryCache.ClearDirectoryCache();
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "%s", "Failed to clear directory cache");
  }
}

void ZorvikBase::ExpireFileCache() {
  try {
    fileCache.ExpireFileCache();
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "%s", "Failed to expire file cache");
  }
}

void ZorvikBase::ExpireDirectoryCache() {
  try {
    directoryCache.FlushDirtyDirectories();
    directoryCache.ExpireDirectoryCache();
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "%s", "Failed to expire directory cache");
  }
}

void ZorvikBase::ExpireClearCacheForFileChange(const FileChangeEvent& event) {
  InFlight inside(*this);
  try {
    if (event.entryType == fseFolder) {
      std::unique_ptr<DirectoryList> listing(GetDirectoryListing(event.path, nullptr));
      for (DirectoryEntry* e = listing->GetHead(); e != nullptr; e = listing->Next(e)) {
        if (!e->isDirectory && e->fileName != nullptr) fileCache.ExpireFileCache(CStr(e->fileName));
      }
      directoryCache.RemoveCachedDirectory(event.path);
    } else if (event.entryType == fseFile) {
      directoryCache.RemoveCachedDirectory(ParentOf(event.path));
      fileCache.ExpireFileCache(event.path);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- events ---------------------------------------------------------------------------------------------

void ZorvikBase::NotifyFileChange(const CStr& path, int32_t entryType, int32_t changeType) {
  NotifyFileChange(path, CStr(), entryType, changeType);
}

void ZorvikBase::NotifyFileChange(const CStr& path, const CStr& otherPath, int32_t entryType, int32_t changeType) {
  FileChangeEvent event;
  event.path = path;
  event.otherPath = otherPath;
  event.entryType = entryType;
  event.changeType = changeType;
  event.origin = fcoLocal;
  NotifyObservers(event);
}
