#include "onlinedisk/ZorvikBulk.h"

#include <strings.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "config/BucketConfig.h"
#include "config/GlobalConfig.h"
#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/BaseStorageRequest.h"
#include "net/ZorvikServerRequest.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

constexpr int32_t kPlaceholderSize = 16;
constexpr int32_t kLargeWindowSize = 524288;

// The source of a placeholder object: random bytes until 16 were given.
struct PlaceholderSource {
  int32_t given = 0;
};

bool OnPlaceholderData(char* buffer, uint32_t& count, uint32_t maximum, void* data) {
  auto& source = *static_cast<PlaceholderSource*>(data);
  const uint32_t left = static_cast<uint32_t>(kPlaceholderSize - source.given);
  count = left < maximum ? left : maximum;
  if (count > 0) RandomBytes(buffer, count);
  source.given += static_cast<int32_t>(count);
  return true;
}

// The state of one resumable object read.
struct ResumingRead {
  NetworkDataCallback onData = nullptr;
  HeaderCallback onHeaders = nullptr;
  void* context = nullptr;
  int64_t delivered = 0;
  int64_t mark = 0;
  std::vector<char> block;  // the storage's blocks are read-only; layouts decipher in place
};

void OnResumingData(const char* data, uint32_t count, const TransferInfo& info) {
  auto& read = *static_cast<ResumingRead*>(info.userData);
  if (read.block.size() < count) read.block.resize(count);
  std::memcpy(read.block.data(), data, count);
  ZorvikReadProgress progress;
  progress.transferSize = info.contentLength;
  progress.totalSize = info.totalLength;
  progress.context = read.context;
  read.onData(read.block.data(), count, progress);
  read.delivered += count;
}

void OnResumingHeaders(int32_t status, int64_t totalLength, const CStr& headers, void* userData) {
  auto& read = *static_cast<ResumingRead*>(userData);
  if (read.delivered == 0 && read.onHeaders != nullptr) read.onHeaders(status, totalLength, headers, read.context);
  read.mark = read.delivered;
}

bool IsSlowCopyRetryable(const ZVException& e) {
  if (e.IsNetworkError()) return true;
  if (e.FindCode(ZVCode::xRemoteFileCopyFailed) != nullptr) return true;
  const ZVException* bad = e.FindCode(ZVCode::xHTTPBadResult);
  return bad != nullptr && bad->GetResultCode() == 500;
}

}  // namespace

ZorvikBulk::ZorvikBulk() : copyPool_(CopyFileReader, this, kMaxCopyReaders, CStr("BulkCopy")) {}

ZorvikBulk::~ZorvikBulk() {
  copyPool_.StopAll();
  WaitUntilIdle();
}

void ZorvikBulk::SetStorageRequests(BaseStorageRequest* storage, ZorvikServerRequest* server) {
  std::unique_lock<std::shared_mutex> hold(requestLock_);
  storage_ = storage;
  server_ = server;
}

// --- settings ------------------------------------------------------------------------------

void ZorvikBulk::SetTransferOption(BandwidthLimiterPair* limiters) {
  std::unique_lock<std::shared_mutex> hold(requestLock_);
  if (storage_ != nullptr) storage_->SetBandwidthLimiter(limiters);
  if (server_ != nullptr) server_->SetBandwidthLimiter(limiters);
}

void ZorvikBulk::Reconfigure(BucketConfig* config) {
  try {
    ZV_ASSERT(config != nullptr);
    const GlobalConfig* global = config->globalConfig;
    {
      std::unique_lock<std::shared_mutex> hold(requestLock_);
      PublishConfiguration(config);
      if (global != nullptr) {
        if (global->proxyServer.IsModified()) {
          const CStr url = global->proxyServer.GetProxyURL();
          if (storage_ != nullptr) storage_->SetProxyServer(url.c_str());
          if (server_ != nullptr) server_->SetProxyServer(url.c_str());
        }
        if (global->useSSL.IsModified() && storage_ != nullptr) storage_->SetUseSSL(global->useSSL.GetValue());
        if (global->largeWindows.IsModified()) {
          const int32_t size = global->largeWindows.GetValue() ? kLargeWindowSize : 0;
          if (storage_ != nullptr) storage_->SetSocketBufferSizes(size, size);
          if (server_ != nullptr) server_->SetSocketBufferSizes(size, size);
        }
        if (global->loginTicket.IsModified() && server_ != nullptr) {
          server_->SetLoginTicket(global->loginTicket.GetValue());
        }
      }
    }
    if (config->cacheCheckInterval.IsModified()) {
      const int32_t check = config->cacheCheckInterval.GetValue();
      directoryCache.SetIntervals(check, check == -1 ? -1 : 10);
      fileCache.SetCheckInterval(check);
    }
    if (config->maxCacheSize.IsModified()) {
      fileCache.SetMaximumSize(static_cast<int64_t>(config->maxCacheSize.GetValue()) * 1048576);
      fileCache.CheckCacheSize(0);
    }
    if (config->encryptionKey.IsModified() || config->decryptionKeys.IsModified()) SetupKeyManager();
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikBulk::UpdateLoginTicket() {
  const BucketConfig* config = GetConfiguration();
  if (config == nullptr || config->globalConfig == nullptr) return;
  std::unique_lock<std::shared_mutex> hold(requestLock_);
  if (server_ != nullptr) server_->SetLoginTicket(config->globalConfig->loginTicket.GetValue());
}

void ZorvikBulk::UpdateZorvikServer() {
  const BucketConfig* config = GetConfiguration();
  if (config == nullptr) return;
  std::unique_lock<std::shared_mutex> hold(requestLock_);
  if (server_ != nullptr) server_->SetPlusServer(config->plusServer.GetValue());
}

bool ZorvikBulk::Shutdown() {
  const bool finished = ZorvikBase::Shutdown();
  WorkerThreadPool::StopTiming stopTiming;
  stopTiming.limitMs = Timing().shutdownLimitMs;
  stopTiming.pollMs = Timing().shutdownPollMs;
  stopTiming.nowMs = [this] { return NowMs(); };
  stopTiming.sleepMs = [this](uint32_t ms) { SleepMs(ms); };
  copyPool_.SetStopTiming(stopTiming);
  copyPool_.StopAll();
  // Jobs no reader took any more end as cancelled, so no writer waits for ever.
  while (CopyFileInfo* job = TakeCopyJob()) {
    job->failure = std::make_unique<ZVException>(ZVCode::xOperationAborted, __FILE__, __LINE__, ZV_FUNCTION_NAME,
                                                 "xOperationAborted");
    job->failed.store(true);
    job->done.store(true);
    job->dataReady.Release();
    job->readerFinished.Release();
  }
  return finished;
}

// --- objects -----------------------------------------------------------------------------------

void ZorvikBulk::WritePlaceholderFile(const CStr& objectName, CStr* etag) {
  try {
    RequestUse use(*this);
    ZV_ASSERT(storage_ != nullptr);
    PlaceholderSource source;
    storage_->WriteFile(objectName.c_str(), kPlaceholderSize, OnPlaceholderData, &source, false, nullptr, etag);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikBulk::AddNewDirectoryToCache(const DirectoryEntry& entry, const CStr& etag) {
  try {
    const CStr path(entry.fileName);
    directoryCache.ModifyCachedDirectoryEntry(entry.GetParentPath(), &entry, nullptr);
    directoryCache.AddEmptyCachedDirectory(path, etag);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikBulk::NetworkReadFile(const CStr& path, NetworkDataCallback onData, HeaderCallback onHeaders, void* context,
                                 CStr* versionStamp) {
  try {
    const CStr objectName = GetObjectNameForReadFile(path, versionStamp);
    NetworkReadObject(objectName, onData, onHeaders, context);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZorvikBulk::NetworkReadObject(const CStr& objectName, NetworkDataCallback onData, HeaderCallback onHeaders,
                                   void* context) {
  InFlight inside(*this);
  ResumingRead read;
  read.onData = onData;
  read.onHeaders = onHeaders;
  read.context = context;
  int32_t failures = 0;
  for (;;) {
    try {
      RequestUse use(*this);
      ZV_ASSERT(storage_ != nullptr);
      storage_->ReadFile(objectName.c_str(), OnResumingData, OnResumingHeaders, &read, read.delivered);
      return;
    } catch (ZVException& e) {
      const BucketConfig* config = GetConfiguration();
      const int32_t retryCount = config != nullptr ? config->retryCount.GetValue() : 6;
      if (failures >= retryCount) ZV_RETHROW(e);
      ++failures;
      const int32_t code = e.GetCode();
      if (code != ZVCode::xRecvDisconnected && code != ZVCode::xSocketTimeout) ZV_RETHROW(e);
      if (read.delivered > read.mark) --failures;
      ZTRACE(3, "Resuming the read of %! at byte %lld", objectName, read.delivered);
    }
    SleepMs(kResumePauseMs);
  }
}

// --- server-side copy ----------------------------------------------------------------------------

CStr ZorvikBulk::BuildCopyHeaders(const CStr& sourceHeaders, const CStr& metadataPrefix, const CStr& salt,
                                  const char* fileName) {
  const std::string_view prefix = metadataPrefix.View();
  struct Line {
    std::string_view name;
    std::string_view value;
  };
  std::vector<Line> metadata;
  std::string_view contentType;
  bool hasContentType = false;
  bool hasSalt = false;
  bool isRC4 = false;
  std::string_view rest = sourceHeaders.View();
  while (!rest.empty()) {
    size_t end = rest.find("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (name.size() == 12 && strncasecmp(name.data(), "Content-Type", 12) == 0) {
      contentType = value;
      hasContentType = true;
    } else if (name.size() >= prefix.size() && name.substr(0, prefix.size()) == prefix) {
      const std::string_view key = name.substr(prefix.size());
      if (key == "crypt-salt") hasSalt = true;
      if (key == "crypt" && value.substr(0, 3) == "rc4") isRC4 = true;
      metadata.push_back({name, value});
    }
  }
  // An RC4 object's key depends on its salt; one stored without a salt used
  // its name, which the copy does not keep. The salt line is added only when
  // the object has none at all, wherever its metadata lists it.
  CStr headers;
  for (const Line& line : metadata) {
    headers += CStr(line.name.data(), line.name.size(), 0);
    headers += ": ";
    headers += CStr(line.value.data(), line.value.size(), 0);
    headers += "\r\n";
  }
  if (isRC4 && !hasSalt) {
    headers.AppendFormat("%!crypt-salt: %!\r\n", metadataPrefix, URLEncode(salt.c_str(), false, true));
  }
  if (fileName != nullptr) {
    headers.AppendFormat("Content-Disposition: file; filename=%!\r\n", URLEncode(fileName, true, true));
  }
  if (hasContentType) {
    headers += "Content-Type: ";
    headers += CStr(contentType.data(), contentType.size(), 0);
    headers += "\r\n";
  }
  return headers;
}

void ZorvikBulk::FastObjectCopy(const CStr& salt, const CStr& sourceName, const CStr& destinationName,
                                const char* fileName, ActiveOperation& operation, int64_t* sizeOut,
                                BaseStorageRequest* request) {
  InFlight inside(*this);
  try {
    RequestUse use(*this);
    BaseStorageRequest* source = request != nullptr ? request : storage_;
    ZV_ASSERT(source != nullptr && server_ != nullptr);
    const CStr sourceHeaders = source->GetFileHeaders(sourceName.c_str());
    if (sizeOut != nullptr) *sizeOut = BaseStorageRequest::GetContentLength(sourceHeaders.c_str());
    const CStr headers = BuildCopyHeaders(sourceHeaders, GetMetadataPrefix(), salt, fileName);
    operation.maxProgress = 0;
    const CopyProgressCallback progress = [](int32_t percent, void* context) {
      CopyProgress(percent, static_cast<ActiveOperation*>(context));
    };
    server_->CopyFileW(sourceName.c_str(), destinationName.c_str(), headers.c_str(), progress, &operation, request);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

// --- file and folder copies ------------------------------------------------------------------------

void ZorvikBulk::NetworkCopyMoveFile(const DirectoryEntry& entry, const CStr& destination, bool move, bool noCache,
                                     int32_t logID) {
  InFlight inside(*this);
  const CStr source(entry.fileName != nullptr ? entry.fileName : "");
  if (source == destination) return;
  ActiveOperation operation;
  operation.Start(move ? otMoveFile : otCopyFile, destination.c_str(), &ActiveOperations(), Now());
  const int64_t startTime = operation.startTime.load();
  try {
    bool slow = !fastCopy_.load();
    if (!slow) {
      try {
        FastFileCopy(entry, destination, operation, noCache, move, logID);
      } catch (ZVException& e) {
        if (entry.fileSize >= 0) ZV_RETHROW(e);
        ZREPORT(3, 1, e, "%s", "Fast File Copy failed (reverting to slower method)");
        fastCopy_.store(false);
        slow = true;
      }
    }
    if (slow) SlowFileCopy(entry, destination, operation, noCache, logID);
    LogOperation(kLogCopy, logID, destination, entry.fileSize, entry.fileSize, startTime, "OK", "");
    if (move) DeleteFileEntry(entry, logID, nullptr);
  } catch (ZVException& e) {
    HandleFailure(e, kLogCopy, logID, destination, entry.fileSize, 0, startTime);
    ZV_RETHROW(e);
  }
}

void ZorvikBulk::NetworkCopyMoveDirectory(const DirectoryEntry& entry, const CStr& destination, bool move, bool noCache,
                                          ActiveOperation& operation, int32_t logID) {
  InFlight inside(*this);
  const CStr source(entry.fileName != nullptr ? entry.fileName : "");
  std::unique_ptr<DirectoryList> listing;
  try {
    CreateDirectoryW(destination, logID);
    if (!entry.attributes.IsEmpty()) SetFileAttributesW(destination, entry.attributes, logID);
    listing.reset(GetDirectoryListing(source, nullptr));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  operation.maxProgress += listing->GetCount();
  try {
    for (DirectoryEntry* child = listing->GetHead(); child != nullptr; child = listing->Next(child)) {
      if (operation.cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
      const char* name = child->fileName != nullptr ? child->fileName : "";
      const size_t sourceLength = source.Length();
      const char* tail = std::strlen(name) >= sourceLength ? name + sourceLength : "";
      CStr childDestination = destination;
      childDestination += tail;
      // A cut name could name (and, with overwrite, replace) another file.
      if (childDestination.Length() > kMaxPathLength) {
        ZV_THROW(xInvalidFilename, "path too long: %!", childDestination);
      }
      if (child->isDirectory) {
        NetworkCopyMoveDirectory(*child, childDestination, move, noCache, operation, logID);
      } else {
        NetworkCopyMoveFile(*child, childDestination, move, noCache, logID);
      }
      ++operation.progress;
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
  if (move) {
    try {
      ZorvikBase::DeleteDirectory(entry, &operation.cancelled, logID, nullptr);
    } catch (ZVException& e) {
      ZV_RETHROW(e);
    }
  }
}

// --- slow copy -------------------------------------------------------------------------------------

void ZorvikBulk::SlowFileCopy(const DirectoryEntry& entry, const CStr& destination, ActiveOperation& operation,
                              bool noCache, int32_t logID) {
  InFlight inside(*this);
  for (int32_t attempt = 1;; ++attempt) {
    try {
      SlowFileCopyAttempt(entry, destination, operation, noCache, logID);
      return;
    } catch (ZVException& e) {
      if (attempt >= kSlowCopyAttempts || !IsSlowCopyRetryable(e)) ZV_RETHROW(e);
      ZTRACE(3, "Slow copy of %s failed, attempt %d", entry.fileName, attempt);
    }
  }
}

void ZorvikBulk::SlowFileCopyAttempt(const DirectoryEntry& entry, const CStr& destination, ActiveOperation& operation,
                                     bool noCache, int32_t logID) {
  if (entry.fileSize != -1) operation.maxProgress = entry.fileSize;
  CopyFileInfo job;
  job.source = this;
  job.sourcePath = entry.fileName;
  job.operation = &operation;
  job.noCache = noCache;
  job.logID = logID;
  job.bufferFree.Release();
  copyQueue_.Append(&job);
  copyPool_.HandOverJob();

  job.dataReady.Wait();
  job.dataReady.Release();
  if (job.failed.load()) {
    job.readerFinished.Wait();
    ZV_ASSERT(job.failure != nullptr);
    ZVException failure(*job.failure);
    ZV_RETHROW(failure);
  }
  try {
    int64_t size = job.size.load();
    if (size < 0 && job.done.load()) size = 0;  // the source ended without data
    WriteFile(destination, size, CopyFileGetData, &job, noCache, true, &entry.attributes, nullptr, nullptr, logID,
              nullptr);
    job.done.store(true);
  } catch (ZVException& e) {
    job.failed.store(true);
    job.bufferFree.Release();
    job.readerFinished.Wait();
    ZV_RETHROW(e);
  }
  job.bufferFree.Release();
  job.readerFinished.Wait();
}

CopyFileInfo* ZorvikBulk::TakeCopyJob() {
  ZFastMutexLock hold(copyQueue_.GetLock());
  CopyFileInfo* job = copyQueue_.GetHead();
  if (job != nullptr) copyQueue_.Remove(job);
  return job;
}

void ZorvikBulk::CopyFileReader(void* layer) {
  auto& bulk = *static_cast<ZorvikBulk*>(layer);
  InFlight inside(bulk);
  CopyFileInfo* job = bulk.TakeCopyJob();
  if (job == nullptr) return;
  try {
    job->source->ReadFile(CStr(job->sourcePath), CopyFileOnData, job, true, job->noCache, job->logID);
    job->bufferFree.Wait();
    job->done.store(true);
  } catch (ZVException& e) {
    if (!job->failed.load()) {
      e.AddStackFrame(__FILE__, __LINE__, ZV_FUNCTION_NAME);
      job->failure = std::make_unique<ZVException>(e);
      job->failed.store(true);
    }
    job->done.store(true);
  }
  job->dataReady.Release();
  job->readerFinished.Release();
}

void ZorvikBulk::CopyFileOnData(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  auto& job = *static_cast<CopyFileInfo*>(progress.context);
  while (length > 0) {
    job.bufferFree.Wait();
    if (job.operation->cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
    if (job.failed.load()) ZV_THROW_PLAIN(xCopyWriteFailed);
    if (job.done.load()) return;
    job.size.store(progress.totalSize);
    const uint32_t count = length < CopyFileInfo::kBufferSize ? length : CopyFileInfo::kBufferSize;
    job.operation->progress += count;
    if (progress.totalSize != -1) job.operation->maxProgress = progress.totalSize;
    std::memcpy(job.buffer.data(), data, count);
    job.filled = static_cast<int32_t>(count);
    job.taken = 0;
    data += count;
    length -= count;
    job.dataReady.Release();
  }
}

bool ZorvikBulk::CopyFileGetData(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
  auto& job = *static_cast<CopyFileInfo*>(context);
  job.dataReady.Wait();
  if (job.operation->cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
  if (job.failed.load() && job.failure != nullptr) {
    ZVException failure(*job.failure);
    ZV_RETHROW(failure);
  }
  if (job.done.load()) {
    length = 0;
    return false;
  }
  const uint32_t available = static_cast<uint32_t>(job.filled - job.taken);
  const uint32_t count = capacity < available ? capacity : available;
  std::memcpy(buffer, job.buffer.data() + job.taken, count);
  job.taken += static_cast<int32_t>(count);
  length = count;
  if (job.taken == job.filled) {
    job.bufferFree.Release();
  } else {
    job.dataReady.Release();
  }
  return true;
}
