// ZorvikBase: the part of every online-disk layer that depends neither on the
// object layout nor on the storage service.
//
// It carries out the file operations of ZorvikAPI on top of six layout
// operations the concrete layers supply (NetworkReadFile, NetworkWriteFile,
// NetworkDeleteFile, NetworkDeleteEmptyDirectory, NetworkCopyMoveDirectory,
// NetworkCopyMoveFile) and adds around them: access checks, the directory and
// file caches over the disk's cache database, the disk's keys, the list of
// running operations (reports and cancel), the operation log, the change
// events of the disk, and the version archive (ZorvikBaseArchive.cpp).
//
// Lifecycle: constructed (caches idle, no configuration) -> configured
// (StartLocalState, called by the layer's SetInitialConfiguration: cache
// database open, caches started, configuration published) -> running ->
// Shutdown (operations cancelled, cache threads stopped) -> destroyed.
// The process's online check, which the layer's threads ask, is made with
// the layer (before it), so it outlives the layer even when both are static
// objects destroyed at exit.
//
// Invariants:
//   1. Every operation's ActiveOperation is taken out of the active list on
//      every way out (it ends with its scope).
//   2. A failed read or write discards its cache file: no partial content is
//      ever cached.
//   3. The configuration pointer is published atomically; Reconfigure swaps
//      it while operations run. The configuration objects stay the caller's
//      and must outlive the layer's use of them.
//   4. The layer is never freed while an operation runs inside it: every
//      operation is counted in inFlight_ for its whole run, and WaitUntilIdle
//      (run by the destructors) waits for the count to reach 0.
//   5. The cache threads are stopped once (Shutdown, StopLocalState or the
//      destructor, whichever comes first); no cache thread outlives the
//      layout it asks.
//
// Locks: the active list's, the recent-archive list's and the observer
// list's, each taken alone and never across a storage request. The caches
// have their own locks and threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>

#include "core/CStr.h"
#include "core/ZObservable.h"
#include "net/ZorvikHTTP.h"
#include "onlinedisk/BackupUtil.h"
#include "onlinedisk/CacheDB.h"
#include "onlinedisk/DirectoryCache.h"
#include "onlinedisk/FileCache.h"
#include "onlinedisk/IDirectoryProvider.h"
#include "onlinedisk/KeyManager.h"
#include "onlinedisk/ZorvikAPI.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "onlinedisk/types/FileChangeEvent.h"

class BandwidthReporter;
class BucketConfig;
class ConfigArchiveSettings;
class RemoteRequestSigner;
class ZorvikLogger;
struct BandwidthLimiterPair;

// Clocks, waits and the online probe of a layer; tests replace them.
struct ZorvikBaseTiming {
  std::function<int64_t()> now;              // Unix seconds; null: the system clock
  std::function<uint64_t()> nowMs;           // monotonic ms; null: steady_clock
  std::function<void(uint32_t ms)> sleepMs;  // null: a real sleep
  std::function<void()> probeOnline;         // after a network error; null: a fresh online check
  uint32_t shutdownLimitMs = 29999;
  uint32_t shutdownPollMs = 10;
};

// A block of a download as a layout hands it up: writable, since it is
// deciphered in place.
using NetworkDataCallback = void (*)(char* data, uint32_t length, const ZorvikReadProgress& progress);

// Operation-log kinds.
enum ZorvikLogKind : int32_t {
  kLogNone = -1,
  kLogCopy = 0,
  kLogWrite = 1,
  kLogDeleteFile = 2,
  kLogDeleteFolder = 3,
  kLogCreateFolder = 4,
  kLogRead = 5,
  kLogSetAttributes = 8,
  kLogMoveFile = 14,
};

class ZorvikBase : public ZorvikAPI, public IDirectoryProvider, public ZObservable<FileChangeEvent> {
 public:
  static constexpr uint32_t kCacheReadBlock = 1048576;
  static constexpr int32_t kRecentArchiveLimit = 11;

  ZorvikBase();
  // Waits until no operation runs (invariant 4), then stops the caches.
  ~ZorvikBase() override;
  ZorvikBase(const ZorvikBase&) = delete;
  ZorvikBase& operator=(const ZorvikBase&) = delete;

  // --- ZorvikAPI --------------------------------------------------------------------
  void ReadFile(const CStr& path, ZorvikReadDataCallback callback, void* context, bool untracked, bool noCache,
                int32_t logID) override;
  void WriteFile(const CStr& path, int64_t size, ZorvikGetDataCallback callback, void* context, bool noCache,
                 bool untracked, const CStr* attributes, int64_t* bytesSent, CStr* etag, int32_t logID,
                 BackupJobConfig* jobConfig) override;
  DirectoryEntry* GetDirectoryEntry(const CStr& path) override;
  DirectoryList* GetDirectoryListing(const CStr& path, bool* exists) override;
  void CopyMovePath(const CStr& source, const CStr& destination, bool overwrite, bool move, bool copyOption,
                    int32_t logID) override;
  void Delete(const CStr& path, int32_t logID, BackupJobConfig* jobConfig) override;
  void StartArchiveCleanup(int32_t daysToKeep) override;
  void StartConsistencyCheck() override;
  CStr GetOperationReportXML() override;
  OperationReport* GetOperationReport(OperationReport* report) override;
  bool HasAccess(int32_t access) override;

  // --- the base's own operations, in order ----------------------------------------------
  // The folder delete; abort (may be null) stops it before the next entry.
  virtual void DeleteDirectory(const CStr& path, const std::atomic<bool>* abort, int32_t logID,
                               BackupJobConfig* jobConfig);
  virtual void RunConsistencyCheck(int32_t& checked, int32_t& fixed, int32_t& failed, int32_t& other) = 0;
  virtual void ClearFileCache();
  virtual void ClearDirectoryCache();
  virtual bool SupportsAttributes() { return true; }
  virtual void ExpireFileCache();
  virtual void ExpireDirectoryCache();
  virtual void SetTransferOption(BandwidthLimiterPair* limiters) = 0;
  // Cancels every operation and waits up to the shutdown limit for them to
  // end, then stops the cache threads. False (and a level-2 trace) when
  // operations were still running at the limit: the owner must then not
  // delete the layer before they are gone.
  virtual bool Shutdown();
  // id -1: every operation.
  virtual void CancelOperation(int32_t operationID);
  virtual void SetInitialConfiguration(BucketConfig* config, RemoteRequestSigner* signer,
                                       BandwidthReporter* reporter) = 0;
  virtual void Reconfigure(BucketConfig* config) = 0;
  virtual void UpdateLoginTicket() = 0;
  virtual void UpdateZorvikServer() = 0;
  virtual bool HasActiveOperations();

  // The six layout operations.
  virtual void NetworkWriteFile(const CStr& path, int64_t size, const CStr* attributes, ZorvikGetDataCallback source,
                                void* sourceContext, ActiveOperation& operation, int64_t* bytesSent, CStr* etag,
                                int32_t logID, BackupJobConfig* jobConfig) = 0;
  // Streams the object of path to onData, the answers' headers to onHeaders;
  // versionStamp (may be null) receives the layout's version of the object.
  virtual void NetworkReadFile(const CStr& path, NetworkDataCallback onData, HeaderCallback onHeaders, void* context,
                               CStr* versionStamp) = 0;
  virtual void NetworkDeleteFile(const DirectoryEntry& entry, int32_t logID, BackupJobConfig* jobConfig) = 0;
  virtual void NetworkDeleteEmptyDirectory(const DirectoryEntry& entry, int32_t logID) = 0;
  virtual void NetworkCopyMoveDirectory(const DirectoryEntry& entry, const CStr& destination, bool move,
                                        bool copyOption, ActiveOperation& operation, int32_t logID) = 0;
  virtual void NetworkCopyMoveFile(const DirectoryEntry& entry, const CStr& destination, bool move, bool copyOption,
                                   int32_t logID) = 0;
  // "x-amz-meta-" on S3, "X-Object-Meta-" on Cloud Files.
  virtual CStr GetMetadataPrefix() = 0;

  // --- backup-vault storage (names in BackupUtil.h) ------------------------------------------
  // The layouts that can hold a backup vault implement these; here each
  // throws 114 "xNotImplemented". Lists are new and owned by the caller.
  virtual BackupVaultInfoList* GetBackupVaultList();
  virtual BackupDatabaseInfoList* GetBackupDatabases(const CStr& vaultGUID);
  virtual BackupGCJournalInfoList* GetBackupGCJournals(const CStr& vaultGUID);
  // Streams every part of one database archive (or journal) in order.
  virtual void ReadBackupDatabase(const CStr& vaultGUID, int32_t index, bool journal, ZorvikReadDataCallback consumer,
                                  void* consumerContext, int32_t logID);
  // Answers the bytes written.
  virtual int64_t WriteBackupDatabase(const CStr& vaultGUID, int32_t index, int32_t previousIndex, bool journal,
                                      int64_t size, ZorvikGetDataCallback source, void* sourceContext, int32_t logID);
  virtual void ReadChunkFile(const CStr& vaultGUID, int64_t chunkID, ZorvikReadDataCallback consumer,
                             void* consumerContext, int32_t logID);
  virtual void WriteChunkFile(const CStr& vaultGUID, int64_t chunkID, int64_t size, ZorvikGetDataCallback source,
                              void* sourceContext, int32_t logID);
  virtual void DeleteChunkFile(const CStr& vaultGUID, int64_t chunkID, int32_t logID);
  // The old values (all three or none; may be null) name a record this one
  // replaces.
  virtual void WriteBackupInfo(const CStr& backupGUID, const CStr& configGUID, const CStr& machineID,
                               const CStr& computerName, int64_t timeStamp, const CStr* oldConfigGUID,
                               const CStr* oldMachineID, const CStr* oldComputerName);
  virtual void DeleteEntireBackup(const CStr& vaultGUID, int32_t logID);
  virtual void DeleteBackupDatabase(const CStr& vaultGUID, int32_t index, int32_t logID);
  virtual ChunkFileInfoList* GetChunkFileList(const CStr& vaultGUID, int32_t maximumCount);
  // Takes chunks over (it is emptied) and answers those whose object is
  // missing.
  virtual std::set<int64_t> CheckStorageForChunks(const CStr& vaultGUID, std::set<int64_t>& chunks);
  virtual CStr GCStart(const CStr& vaultGUID, int32_t logID);
  virtual void GCCreateChunk(const CStr& sessionID, int64_t chunkID, int32_t logID);
  virtual bool GCDownloadAndRepackChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID,
                                        const CStr& sortMap, int32_t logID);
  virtual bool GCUploadChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID, int32_t logID);
  virtual void GCComplete(const CStr& sessionID, int32_t logID);
  virtual bool CanRunValidation();

  // --- non-virtual ---------------------------------------------------------------------
  // Throws 97 "xAccessDenied" unless the bit is granted.
  void CheckBucketAccess(int32_t bit);
  void NotifyFileChange(const CStr& path, int32_t entryType, int32_t changeType);
  void NotifyFileChange(const CStr& path, const CStr& otherPath, int32_t entryType, int32_t changeType);
  void DeleteFileEntry(const DirectoryEntry& entry, int32_t logID, BackupJobConfig* jobConfig);
  void DeleteDirectory(const DirectoryEntry& entry, const std::atomic<bool>* abort, int32_t logID,
                       BackupJobConfig* jobConfig);
  // What a change reported by another computer (or a sync pass) makes the
  // caches forget.
  void ExpireClearCacheForFileChange(const FileChangeEvent& event);
  CStr GetEncryptionKey() { return keys.GetEncryptionKey(); }
  // Streams a cached file in 1 MiB blocks, checking the cancel flag.
  void ReadCacheFile(FILE* file, ZorvikReadDataCallback callback, void* context, ActiveOperation& operation);

  // --- version archive (ZorvikBaseArchive.cpp) --------------------------------------------
  bool ShouldArchive(const CStr& path, int32_t logID, bool isDelete, int64_t size, const BackupJobConfig* jobConfig);
  bool BuildArchivePath(const CStr& path, int64_t sourceModifiedTime, bool& timeShared, CStr& archivePath,
                        int64_t& archiveTime);
  void RecordRecentArchive(const CStr& path, int64_t sourceModifiedTime, int64_t archiveTime, bool timeShared);
  void TrimArchiveOfFile(const CStr& copyPath, int32_t logID, const BackupJobConfig* jobConfig);
  int32_t CleanupArchiveDirectory(const CStr& folder, int64_t cutoff, ActiveOperation& operation, int32_t logID);
  int32_t LoadLastArchiveTime();
  void SaveLastArchiveTime(int64_t time);
  bool IsExcludedArchiveType(const CStr& path);
  bool IsExcludedArchiveFolder(const CStr& path);
  static void FilterArchiveListing(DirectoryList& listing, const CStr& folder);
  static int SortForArchiveCleanupSmall(const DirectoryEntry* a, const DirectoryEntry* b);

  // --- set-up ----------------------------------------------------------------------------
  // Set by the manager right after construction; null logs nothing.
  void SetLogger(ZorvikLogger* logger) { logger_.store(logger); }
  void SetTiming(const ZorvikBaseTiming& timing) { timing_ = timing; }
  BucketConfig* GetConfiguration() const { return config_.load(); }
  DirectoryCache& GetDirectoryCache() { return directoryCache; }
  FileCache& GetFileCache() { return fileCache; }
  CacheDB& GetCacheDB() { return cacheDB; }
  KeyManager& GetKeyManager() { return keys; }
  // The running operations; the write-back layer registers its own here.
  ActiveOperationList& GetActiveOperations() { return activeOperations_; }
  int64_t Now() const;

 protected:
  // Opens "cache.db" in cacheFolder, starts both caches with the disk's
  // intervals and limit, and publishes the configuration. The layers'
  // SetInitialConfiguration calls it.
  void StartLocalState(BucketConfig* config, const CStr& cacheFolder);
  // Publishes a changed configuration (invariant 3).
  void PublishConfiguration(BucketConfig* config) { config_.store(config); }
  // Waits (without limit) until no operation runs inside the layer.
  void WaitUntilIdle();
  // Stops the cache threads once, writing dirty folders back first. The
  // destructor of a final class calls WaitUntilIdle and then this, while the
  // layout can still answer the caches; the base's destructor only stops the
  // threads.
  void StopLocalState() { StopCaches(true); }

  // The failure rule of every storage operation: probe when the failure is a
  // network error, log it unless the kind is kLogNone.
  void HandleFailure(const ZVException& e, int32_t kind, int32_t logID, const CStr& path, int64_t size, int64_t bytes,
                     int64_t startTime);
  void LogOperation(int32_t kind, int32_t logID, const CStr& path, int64_t size, int64_t bytes, int64_t startTime,
                    const char* result, const char* details);
  void ProbeOnline();
  void SleepMs(uint32_t ms);
  uint64_t NowMs() const;
  const ZorvikBaseTiming& Timing() const { return timing_; }
  ActiveOperationList& ActiveOperations() { return activeOperations_; }

  // Counts an operation inside the layer for its scope (invariant 4).
  class InFlight {
   public:
    explicit InFlight(ZorvikBase& base) : base_(base) { base_.inFlight_.fetch_add(1); }
    ~InFlight() { base_.inFlight_.fetch_sub(1); }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

   private:
    ZorvikBase& base_;
  };

  DirectoryCache directoryCache;
  FileCache fileCache;
  CacheDB cacheDB;
  KeyManager keys;

 private:
  struct RecentArchive {
    CStr name;  // path without the "._" of its last component
    bool appleDouble = false;
    int64_t archiveTime = 0;
    int64_t sourceModifiedTime = 0;
    bool timeShared = false;
  };

  void StopCaches(bool flush);
  // The effective archive settings of a change.
  const ConfigArchiveSettings& ArchiveSettings(const BackupJobConfig* jobConfig) const;

  std::atomic<BucketConfig*> config_{nullptr};
  std::atomic<ZorvikLogger*> logger_{nullptr};
  ActiveOperationList activeOperations_;
  std::mutex recentLock_;
  std::deque<RecentArchive> recentArchives_;  // newest first, at most kRecentArchiveLimit
  std::atomic<int32_t> inFlight_{0};
  std::atomic<bool> cachesStarted_{false};
  ZorvikBaseTiming timing_;
};

// The path without the "._" of its last component; flag tells whether there
// was one.
CStr StripAppleDoublePrefix(const CStr& path, bool& appleDouble);
