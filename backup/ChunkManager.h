// ChunkManager: packs a vault's new blocks into chunks, uploads and records
// them, and on restore downloads chunks and turns records back into blocks.
//
// Backup side. Each new block becomes a record (ChunkRecord.h) appended to
// the open chunk. A chunk is closed by the fill rules (AddBlock: a block
// whose raw length would take the body past 1,572,864 bytes closes the open
// chunk first; CheckChunkFill: see there), queued, uploaded by the
// "ChunkUploadThreads" pool with at most 6 attempts (pauses of 1 to 5 s, or
// waiting for the online check after a network error), and committed with
// BackupDB::CommitChunk. The first failed upload is kept and rethrown by
// WaitForUploadCompletion; it cancels the rest, so later chunks are given up
// without an attempt. A chunk given up because of a cancel (the owner's, or
// that of a failure kept before) is no failure of its own: it is neither
// kept nor reported, and WaitForUploadCompletion after a cancel throws 37
// "xOperationAborted" unless a failure was kept. Until a chunk is released
// its blocks are found by FindPendingBlock.
//
// Encoding pipeline. AddBlockAsync splits AddBlock: the caller's thread
// copies the block, draws its random bytes and makes it visible to
// FindPendingBlock at once; deflate and encryption run on the encoding
// workers; whichever thread finishes the oldest outstanding job then
// appends the finished records in the order the blocks were handed over
// and applies the fill rule and the CheckChunkFill calls in that same order
// (so chunk ids, bodies and database rows are those of the sequential
// design, given the same random bytes). With 0 workers everything runs
// inline. A failure in the pipeline reaches the caller at its next
// AddBlockAsync, CheckChunkFill, AddBlock or WaitForUploadCompletion.
//
// Restore side. EnsureDownloadedChunk keeps the chunk as a local file
// "<vault GUID>-<chunk id>.chunk" (0600, never through a symlink) in the
// disk's cache folder; ReadBlockData decodes one record from it;
// TrimRestorationChunks keeps at most 50 such files (more only while one
// file needs more, and never one a planned file still needs);
// FinishRestoration deletes them all. The bodies of the
// last 8 chunks read stay loaded (least recently used goes first). A planned
// restore (PlanRestoration) names the chunks it will read in the order it
// first needs them and how many files use each: read-ahead threads download
// them (each once, at most kRestoreReadAhead beyond what the run has taken),
// and a chunk's local file goes when its last file released it. A download
// is tried at most 21 times, except that a "not found" reply is final (19
// "xFileNotFound" naming the chunk); a chunk that failed for good, on the
// worker or ahead of it, fails every later file that needs it at once, until
// ResetState or FinishRestoration. Chunk files are outside input: a record
// that does not lie inside the loaded chunk, or does not decode, gives 161
// "xInvalidBlockData" naming the chunk.
//
// States of a chunk: open (openChunk, in activeChunks) -> queued (upload
// queue) -> uploading (uploading list) -> committed or failed -> released
// (reset, cell back to the pool).
//
// Invariants:
//   1. A block handed to AddBlock / AddBlockAsync is found by
//      FindPendingBlock from the hand-over until its chunk is released
//      (after the commit the database finds it).
//   2. Every chunk in the upload queue or the uploading list is also in
//      activeChunks; a chunk leaves activeChunks before it leaves the
//      uploading list, so "nothing uploading" implies "nothing active" once
//      no chunk is open.
//   3. At most kMaxQueuedChunks chunks wait in the upload queue.
//   4. Records are appended, and chunk ids allocated, in hand-over order.
//   5. uploadError holds the first upload failure only; cancelled stays set
//      from then on until ResetState.
//
// Threads: the vault's worker calls everything public; encoding workers
// encode and may append (holding the assembler role); upload workers upload,
// commit and release. Only the holder of the assembler role touches
// openChunk: the caller's thread while the pipeline is empty, else the
// thread draining it. Lock order: pipelineLock_ is never held while taking
// another lock; activeLock_ and queueLock_ are never held together.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "backup/ActiveChunk.h"
#include "backup/ChunkRecord.h"
#include "backup/IChunkStorage.h"
#include "core/CStr.h"
#include "core/ZVException.h"
#include "core/ZorvikCellPool.h"
#include "core/ZorvikList.h"

class BackupDB;
class WorkerThreadPool;

class ChunkManager {
 public:
  static constexpr int32_t kLeastFill = 768000;
  static constexpr int32_t kEarlyClose = 1048576;
  static constexpr int32_t kLargestChunk = 1572864;
  static constexpr int32_t kMaxQueuedChunks = 5;
  static constexpr int32_t kUploadRetries = 5;     // 6 attempts
  static constexpr int32_t kDownloadRetries = 20;  // 21 attempts; none after "not found"
  static constexpr int32_t kKeptRestoreChunks = 50;
  // Chunk bodies a restore keeps loaded, so that blocks alternating between
  // chunks do not reload a chunk file for each block.
  static constexpr size_t kLoadedRestoreChunks = 8;
  static constexpr int32_t kFirstChunkCells = 5;
  // Planned chunks downloaded ahead and not yet taken by the restore, at
  // most (local files, two for each of the restore's 16 downloads).
  static constexpr size_t kRestoreReadAhead = 32;
  // Chunk bodies the restore's file writers share.
  static constexpr size_t kSharedRestoreChunks = 16;

  // What the manager waits with and asks, injectable for tests.
  struct Hooks {
    std::function<void(uint32_t ms)> sleepMs;            // a pause between attempts
    std::function<bool(bool forced)> isOnline;           // the online check (forced: probe now)
    std::function<void(unsigned char*, size_t)> random;  // the random bytes of records
    std::function<void(int64_t chunkID)> chunkFileLoaded;  // a local chunk file was read (tests count)
    // Called on the upload thread before each attempt to upload a chunk,
    // with the flag a cancel sets (test builds of the program hold a run
    // there until it is cancelled). Empty: nothing is called.
    std::function<void(int64_t chunkID, const std::atomic<bool>& cancelled)> beforeUpload;
  };
  // Receives each block's record length, in hand-over order, on the thread
  // that appends it.
  using RecordLengthSink = std::function<void(int64_t blockID, int32_t recordLength)>;

  ChunkManager();
  // Cancels, stops the encoding workers and the upload pool, releases every
  // chunk and deletes no local chunk file.
  ~ChunkManager();
  ChunkManager(const ChunkManager&) = delete;
  ChunkManager& operator=(const ChunkManager&) = delete;

  void SetHooks(const Hooks& hooks);
  // Set when the vault is opened: its database and storage (not owned),
  // its GUID and the disk's cache folder. The key text is read from the
  // storage here. Throws 86 "xInvalidPath" for a GUID that is not a plain
  // file-name part.
  void SetVault(BackupDB* db, IChunkStorage* storage, const CStr& vaultGUID, const CStr& cacheFolder);
  void SetLogID(int32_t logID) { logID_ = logID; }

  // --- backup side ---------------------------------------------------------------
  // Asserts that no chunk is active; clears cancelled and the kept errors.
  void ResetState();
  // Appends one new block and answers its record length.
  int32_t AddBlock(int64_t blockID, const char* data, int32_t length, const unsigned char md5[16]);
  // The pipelined AddBlock: the record length goes to the sink.
  void AddBlockAsync(int64_t blockID, const char* data, int32_t length, const unsigned char md5[16]);
  // Encoding workers for AddBlockAsync (0: inline). Waits for the pipeline
  // to drain before changing.
  void SetEncodingWorkers(int32_t workers);
  void SetRecordLengthSink(RecordLengthSink sink);
  // The id of a block with that digest in an active chunk or the pipeline, or -1.
  int64_t FindPendingBlock(const unsigned char md5[16]);
  // Queues the open chunk when full enough for bytesStillToCome more bytes
  // of the current file (negative: 1,572,864).
  void CheckChunkFill(int64_t bytesStillToCome);
  void StartUploadThreads(int32_t maximum);
  void QueueChunkForUpload();
  // Queues the open chunk, waits for every upload and rethrows the first
  // failure (of the pipeline, else of the uploads).
  void WaitForUploadCompletion();
  void StopUploadThreads();
  // Stops uploads and downloads (a cancelled backup or restore).
  void Cancel() { cancelled_.store(true); queueChanged_.notify_all(); }
  bool IsCancelled() const { return cancelled_.load(); }
  bool HasUploadError() const;
  // For an aborted backup: waits for the pipeline, then drops the open chunk
  // without uploading it.
  void ReleaseOpenChunk();

  int64_t GetPackedBytes() const { return packedBytes_.load(); }
  int64_t GetUploadedBytes() const { return uploadedBytes_.load(); }
  int64_t GetDownloadedBytes() const { return downloadedBytes_.load(); }
  void ResetDownloadedBytes() { downloadedBytes_.store(0); }
  // The bytes downloaded since the last take (read-ahead included).
  int64_t TakeDownloadedBytes() { return downloadedBytes_.exchange(0); }
  // A backup run's figures are its own: zeroes the bytes packed and sent.
  void ResetTransferCounters() {
    packedBytes_.store(0);
    uploadedBytes_.store(0);
  }
  int32_t GetActiveChunkCount();
  int32_t GetTotalChunkCells() const { return chunkPool_.GetTotalCells(); }

  // --- restore side ----------------------------------------------------------------
  void EnsureDownloadedChunk(int64_t chunkID);
  // The chunks of the files the restore will read next, in the order it
  // first needs them, and the number of files using each; threads (0: no
  // read-ahead) download them ahead. Replaces an earlier plan.
  void PlanRestoration(const std::vector<int64_t>& order, std::unordered_map<int64_t, int32_t> uses,
                       int32_t threads);
  // One file is done with these chunks (each named once): a chunk no
  // planned file needs any more loses its local file.
  void ReleaseRestorationUses(const std::vector<int64_t>& chunks);
  CStr ReadBlockData(int64_t chunkID, int64_t offset, int32_t length);
  void TrimRestorationChunks();
  void FinishRestoration();
  void SaveChunkLocally(int64_t chunkID, const CStr& body);
  void DeleteLocalChunk(int64_t chunkID);
  void ActivateRestorationChunk(int64_t chunkID);
  CStr StripDecryptUncompress(const CStr& record);
  // One record of a chunk's bytes decoded with codec (the bytes are valid
  // until codec's next call); a record outside the chunk or one that cannot
  // be decoded is 161 "xInvalidBlockData" naming the chunk (stored data
  // damaged).
  std::string_view DecodeRecordOfChunk(int64_t chunkID, const char* bytes, int64_t available, int64_t offset, int32_t length,
                           ChunkRecordCodec& codec);
  CStr GetLocalChunkPath(int64_t chunkID) const;
  // Any thread (the restore's file writers): one record of a local chunk
  // file decoded with the caller's codec. Chunk bodies are shared between
  // the threads, each read from its file once while it stays among the
  // last kSharedRestoreChunks used (ChunkManagerRestoreShared.cpp). The
  // block's bytes are valid until codec's next call.
  std::string_view ReadBlockShared(int64_t chunkID, int64_t offset, int32_t length, ChunkRecordCodec& codec);
  // The worker's: chunks of files other threads are writing; trimming
  // leaves their local files alone until they are unpinned (each named once
  // per file).
  void PinRestorationChunks(const std::vector<int64_t>& chunks);
  void UnpinRestorationChunks(const std::vector<int64_t>& chunks);
  int32_t GetDownloadedChunkCount() const { return static_cast<int32_t>(downloadedChunks_.size()); }

 private:
  struct EncodeJob;
  struct TransferContext;
  using ChunkList = ZorvikList<ActiveChunk, ZNullMutex>;
  using QueueList = ZorvikList<ActiveChunk, ZNullMutex, true>;

  // The sequential steps; the caller holds the assembler role.
  void AppendRecord(int64_t blockID, const unsigned char md5[16], int64_t rawLength, const CStr& record);
  void AllocateNewChunk();
  void CheckChunkFillNow(int64_t bytesStillToCome);
  void QueueOpenChunk();
  // Draws the random bytes of one record when the disk has a key.
  void DrawRandom(unsigned char* random);

  // Pipeline.
  void StartEncodingWorkers();
  void StopEncodingWorkers();
  void EncodingWorker();
  void Submit(std::unique_ptr<EncodeJob> job);
  // Marks a job done and drains the finished head of the sequence when no
  // other thread does.
  void FinishJob(EncodeJob* job);
  void ApplyJob(EncodeJob& job);
  // Waits until every submitted job is applied.
  void DrainPipeline();
  // Rethrows a kept pipeline failure (with a frame) when there is one.
  void ThrowPipelineError();
  void RemovePipelineBlock(const unsigned char md5[16]);

  // Uploads.
  static void UploadThreadEntry(void* self);
  void UploadThread();
  void UploadChunk(ActiveChunk* chunk);
  void CommitChunk(ActiveChunk* chunk);
  void ReleaseChunk(ActiveChunk* chunk, bool uploading);
  void KeepUploadError(const ZVException& e);
  void WaitUntilOnline();
  static bool OnChunkDataUpload(char* buffer, uint32_t& length, uint32_t capacity, void* context);
  static void OnChunkDataDownload(const char* data, uint32_t length, const ZorvikReadProgress& progress);

  Hooks hooks_;
  BackupDB* db_ = nullptr;
  IChunkStorage* storage_ = nullptr;
  CStr vaultGUID_;
  CStr cacheFolder_;
  CStr keyText_;
  int32_t logID_ = 0;

  std::atomic<bool> cancelled_{false};
  mutable std::mutex errorLock_;
  std::unique_ptr<ZVException> uploadError_;  // guarded by errorLock_ (invariant 5)

  ActiveChunk* openChunk_ = nullptr;  // the assembler role's
  ZorvikCellPool<ActiveChunk, ZFastMutex> chunkPool_{kFirstChunkCells};
  ChunkRecordCodec codec_;  // the vault worker's: inline encoding and restores
  CStr record_;             // scratch record of inline encoding

  // activeLock_ guards activeChunks_, the chunks' digest hashes and
  // pipelineBlocks_.
  std::mutex activeLock_;
  ChunkList activeChunks_;
  struct DigestKey {
    unsigned char bytes[16];
    bool operator==(const DigestKey& other) const;
  };
  struct DigestKeyHash {
    size_t operator()(const DigestKey& key) const;
  };
  std::unordered_multimap<DigestKey, int64_t, DigestKeyHash> pipelineBlocks_;

  // queueLock_ guards the upload queue and the uploading list; queueChanged_
  // is signalled whenever either shrinks or cancelled is set.
  std::mutex queueLock_;
  std::condition_variable queueChanged_;
  QueueList uploadQueue_;
  QueueList uploadingList_;

  std::mutex poolLock_;  // guards pool_
  std::unique_ptr<WorkerThreadPool> pool_;

  // Pipeline state, guarded by pipelineLock_.
  std::mutex pipelineLock_;
  std::condition_variable workReady_;        // encoders: a job to encode, or stop
  std::condition_variable pipelineChanged_;  // producer: room, drained, or a failure
  std::deque<EncodeJob*> encodeQueue_;             // waiting for a worker
  std::deque<std::unique_ptr<EncodeJob>> sequence_;  // every job not yet applied, in hand-over order
  int64_t sequenceBytes_ = 0;
  bool assembling_ = false;
  bool stopEncoders_ = false;
  std::unique_ptr<ZVException> pipelineError_;
  std::vector<std::thread> encoders_;
  int32_t encodingWorkers_ = 0;
  RecordLengthSink sink_;

  std::atomic<int64_t> packedBytes_{0};
  std::atomic<int64_t> uploadedBytes_{0};
  std::atomic<int64_t> downloadedBytes_{0};

  // Read-ahead of a planned restore. Threads take chunk ids from queue
  // while fewer than kRestoreReadAhead are started and not yet taken by the
  // worker (started), download them into local files and mark them ready or
  // failed; the worker takes a ready one as downloaded, downloads a failed
  // or unplanned one itself. Guarded by lock.
  struct ReadAhead {
    enum class State { fetching, ready, failed };
    std::mutex lock;
    std::condition_variable changed;
    std::deque<int64_t> queue;
    std::unordered_map<int64_t, State> started;
    std::unordered_map<int64_t, ZVException> errors;  // of the failed ones
    std::unordered_map<int64_t, size_t> position;  // in the plan's order
    bool stop = false;
    std::vector<std::thread> threads;
  };
  // Downloads one chunk into its local file with the retry rules; any thread.
  void DownloadChunkFile(int64_t chunkID);
  void ReadAheadThread();
  // Joins the read-ahead threads; chunks they finished become downloaded.
  void StopReadAhead();
  // Takes a started chunk over (waiting while it downloads): true when it
  // is now local; its failure is thrown. The worker's.
  bool TakeReadAhead(int64_t chunkID);
  // Moves the failure of a read-ahead (but a cancelled one) to failures;
  // the caller holds readAhead_.lock.
  void TakeReadAheadError(int64_t chunkID, std::vector<std::pair<int64_t, ZVException>>& failures);
  void ForgetLocalChunk(int64_t chunkID);
  // The whole local file of a chunk; any thread.
  CStr ReadLocalChunkFile(int64_t chunkID) const;
  // A local chunk file read whole into a buffer of pool (a buffer that is
  // let go returns to the pool): a restore reads hundreds of chunk files,
  // and mapping each (or allocating for each) cost a page-table change and
  // its flush on every processor per file. The bytes stay readable when the
  // file is deleted.
  struct ChunkBody;
  struct BodyPool;
  static std::shared_ptr<const ChunkBody> ReadChunkBody(const CStr& path, const std::shared_ptr<BodyPool>& pool);
  std::shared_ptr<const ChunkBody> LoadSharedChunk(int64_t chunkID);
  void ClearSharedChunks();

  // Bodies shared by the file writers (most recently used first) and the
  // chunks being read; guarded by lock.
  struct SharedChunks {
    std::mutex lock;
    std::condition_variable changed;
    std::list<std::pair<int64_t, std::shared_ptr<const ChunkBody>>> bodies;
    std::vector<int64_t> loading;
  };
  SharedChunks shared_;
  std::shared_ptr<BodyPool> bodyPool_;  // made on first use, under shared_.lock; bodies hold it too
  std::unordered_map<int64_t, int32_t> pinned_;  // the worker's: files being written per chunk

  // Restore state: the vault worker's.
  ReadAhead readAhead_;
  std::unordered_map<int64_t, int32_t> restoreUses_;  // planned files still to read each chunk
  std::unordered_map<int64_t, ZVException> failedChunks_;  // downloads failed for good this run
  int64_t restoreChunkID_ = -1;
  CStr restoreChunkData_;
  std::list<std::pair<int64_t, CStr>> loadedChunks_;  // most recently used first
  std::vector<int64_t> downloadedChunks_;  // oldest first
  std::vector<int64_t> recentlyDownloaded_;
};
