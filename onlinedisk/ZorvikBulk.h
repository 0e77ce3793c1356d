// ZorvikBulk: the common base of the layers that talk to a bucket (the
// advanced layout and the two older layouts). Between ZorvikBase and the
// layouts it adds:
//   - the bucket's storage request and the managed-storage server request,
//     and the forwarding of settings and credentials to them;
//   - the entry-object write every layout uses (16 random bytes, so each
//     write gives the object a new ETag);
//   - reading an object with resumption after broken connections;
//   - copying: the server-side copy of one object with its content headers,
//     the slow copy through the reader pool "BulkCopy", the choice between
//     them, and the entry-by-entry copy or move of folders.
//
// Slow copy: the copying thread is the writer (this layer's WriteFile), a
// pool worker the reader (this layer's ReadFile). One CopyFileInfo on the
// writer's stack is the hand-off between them; its two semaphores bufferFree
// and dataReady alternate, so the buffer is only filled by the reader after
// bufferFree and only emptied by the writer after dataReady; readerFinished
// tells the writer that the reader has let go of the job, after which the job
// may die. Every failure path releases what the other side waits on.
//
// Invariants:
//   1. Request settings change only under requestLock_ held exclusively;
//      every transfer on the requests holds it shared (RequestUse), so a
//      reconfiguration never races a request in flight.
//   2. fastCopy_ starts true and only ever goes false.
//   3. No pool worker touches the layer after the layer's destructor has
//      started: the destructor stops the pool and waits for every worker
//      that is inside a job (WaitUntilIdle counts them).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <vector>

#include "core/WorkerThreadPool.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikList.h"
#include "core/platform/ZorvikSemaphore.h"
#include "onlinedisk/ZorvikBase.h"

class BaseStorageRequest;
class ZorvikServerRequest;

// One slow-copy job; lives on the writer's stack.
struct CopyFileInfo {
  // The hand-off buffer takes a whole block of the download: a 2048-byte
  // buffer costs two thread switches per 2 KiB and held the copy to a third
  // of a plain read and write (bench_bulk).
  static constexpr int32_t kBufferSize = 256 * 1024;

  ZorvikAPI* source = nullptr;           // the layer whose ReadFile reads the source
  std::unique_ptr<ZVException> failure;  // the reader's failure; written before readerFinished
  const char* sourcePath = nullptr;      // borrowed
  std::vector<char> buffer = std::vector<char>(kBufferSize);
  int32_t filled = 0;
  int32_t taken = 0;
  ZorvikSemaphore bufferFree;
  ZorvikSemaphore dataReady;
  std::atomic<bool> done{false};
  std::atomic<bool> failed{false};
  bool noCache = false;
  std::atomic<int64_t> size{-1};
  ZorvikSemaphore readerFinished;
  ActiveOperation* operation = nullptr;
  int32_t logID = 0;

  CopyFileInfo* next = nullptr;
  CopyFileInfo* prev = nullptr;
};

class ZorvikBulk : public ZorvikBase {
 public:
  static constexpr int32_t kMaxCopyReaders = 10;
  static constexpr int32_t kSlowCopyAttempts = 5;
  static constexpr uint32_t kResumePauseMs = 3000;
  static constexpr size_t kMaxPathLength = 1024;

  ZorvikBulk();
  // Stops the pool and waits until no operation or reader is inside.
  ~ZorvikBulk() override;

  // --- ZorvikBase ----------------------------------------------------------------------
  void SetTransferOption(BandwidthLimiterPair* limiters) override;
  bool Shutdown() override;
  void Reconfigure(BucketConfig* config) override;
  void UpdateLoginTicket() override;
  void UpdateZorvikServer() override;
  void NetworkReadFile(const CStr& path, NetworkDataCallback onData, HeaderCallback onHeaders, void* context,
                       CStr* versionStamp) override;
  void NetworkCopyMoveDirectory(const DirectoryEntry& entry, const CStr& destination, bool move, bool noCache,
                                ActiveOperation& operation, int32_t logID) override;
  void NetworkCopyMoveFile(const DirectoryEntry& entry, const CStr& destination, bool move, bool noCache,
                           int32_t logID) override;

  // --- the layouts' part -----------------------------------------------------------------
  virtual void SetupKeyManager() = 0;
  // The object that holds path's data; versionStamp receives its version.
  virtual CStr GetObjectNameForReadFile(const CStr& path, CStr* versionStamp) = 0;
  virtual void FastFileCopy(const DirectoryEntry& entry, const CStr& destination, ActiveOperation& operation,
                            bool noCache, bool move, int32_t logID) = 0;
  // Both are not owned and live as long as the layer.
  virtual void SetStorageRequests(BaseStorageRequest* storage, ZorvikServerRequest* server);

  // --- bulk operations -----------------------------------------------------------------------
  void WritePlaceholderFile(const CStr& objectName, CStr* etag);
  void AddNewDirectoryToCache(const DirectoryEntry& entry, const CStr& etag);
  void NetworkReadObject(const CStr& objectName, NetworkDataCallback onData, HeaderCallback onHeaders, void* context);
  void SlowFileCopy(const DirectoryEntry& entry, const CStr& destination, ActiveOperation& operation, bool noCache,
                    int32_t logID);
  // The server-side copy of one object with its content headers. fileName
  // (may be null) names the copy for downloads; request (may be null) is the
  // source's storage request.
  void FastObjectCopy(const CStr& salt, const CStr& sourceName, const CStr& destinationName, const char* fileName,
                      ActiveOperation& operation, int64_t* sizeOut, BaseStorageRequest* request);
  // The header block FastObjectCopy sends with the copy, from the source's
  // HEAD answer.
  static CStr BuildCopyHeaders(const CStr& sourceHeaders, const CStr& metadataPrefix, const CStr& salt,
                               const char* fileName);

  bool IsFastCopyEnabled() const { return fastCopy_.load(); }
  BaseStorageRequest* GetStorageRequest() const { return storage_; }
  ZorvikServerRequest* GetServerRequest() const { return server_; }
  WorkerThreadPool& GetCopyPool() { return copyPool_; }
  void SetCacheDirectory(const CStr& folder) { cacheDirectory_ = folder; }
  const CStr& GetCacheDirectory() const { return cacheDirectory_; }

 protected:
  // Holds the request settings steady for one transfer (invariant 1).
  class RequestUse {
   public:
    explicit RequestUse(ZorvikBulk& bulk) : hold_(bulk.requestLock_) {}

   private:
    std::shared_lock<std::shared_mutex> hold_;
  };

  // The three callbacks of the slow copy.
  static void CopyFileReader(void* layer);
  static void CopyFileOnData(const char* data, uint32_t length, const ZorvikReadProgress& progress);
  static bool CopyFileGetData(char* buffer, uint32_t& length, uint32_t capacity, void* job);

 private:
  void SlowFileCopyAttempt(const DirectoryEntry& entry, const CStr& destination, ActiveOperation& operation,
                           bool noCache, int32_t logID);
  CopyFileInfo* TakeCopyJob();

  WorkerThreadPool copyPool_;
  ZorvikList<CopyFileInfo, ZFastMutex> copyQueue_;
  BaseStorageRequest* storage_ = nullptr;
  ZorvikServerRequest* server_ = nullptr;
  CStr cacheDirectory_;
  std::atomic<bool> fastCopy_{true};
  std::shared_mutex requestLock_;
};
