// ChunkManager: set-up, the backup side (records, fill rules, queueing) and
// the encoding pipeline.
#include "backup/ChunkManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "backup/BackupDB.h"
#include "core/WorkerThreadPool.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPathChars.h"
#include "net/ZorvikOnlineCheck.h"

namespace {

// Blocks handed over and not yet appended, at most (per encoding worker and
// in bytes), so that a slow upload bounds the memory of the pipeline.
constexpr size_t kWaitingJobsPerWorker = 32;
constexpr int64_t kMaxWaitingBytes = 32 * 1024 * 1024;

}  // namespace

struct ChunkManager::EncodeJob {
  bool isFillCheck = false;
  int64_t bytesStillToCome = 0;
  int64_t blockID = 0;
  unsigned char md5[16] = {};
  unsigned char random[ChunkRecordCodec::kRandomBytes] = {};
  int64_t rawLength = 0;
  CStr input;   // the block, until encoded
  CStr record;  // the finished record
  std::unique_ptr<ZVException> error;
  bool done = false;  // guarded by pipelineLock_
};

bool ChunkManager::DigestKey::operator==(const DigestKey& other) const {
  return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

size_t ChunkManager::DigestKeyHash::operator()(const DigestKey& key) const {
  size_t value = 0;
  std::memcpy(&value, key.bytes, sizeof value);
  return value;
}

ChunkManager::ChunkManager() {
  hooks_.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  hooks_.isOnline = [](bool forced) { return ZorvikOnlineCheck::GetShared().IsOnline(!forced, nullptr); };
  hooks_.random = [](unsigned char* out, size_t n) { RandomBytes(out, n); };
}

ChunkManager::~ChunkManager() {
  Cancel();
  StopReadAhead();
  StopEncodingWorkers();
  {
    // Queued chunks fail at once now; wait for the workers to let them go.
    std::unique_lock<std::mutex> hold(queueLock_);
    if (pool_ != nullptr) {
      queueChanged_.wait(hold, [this] { return uploadQueue_.IsEmpty() && uploadingList_.IsEmpty(); });
    }
  }
  StopUploadThreads();
  if (openChunk_ != nullptr) ReleaseChunk(openChunk_, false);
  openChunk_ = nullptr;
  while (ActiveChunk* chunk = uploadQueue_.RemoveHead()) ReleaseChunk(chunk, false);
}

void ChunkManager::SetHooks(const Hooks& hooks) {
  if (hooks.sleepMs) hooks_.sleepMs = hooks.sleepMs;
  if (hooks.isOnline) hooks_.isOnline = hooks.isOnline;
  if (hooks.random) hooks_.random = hooks.random;
  if (hooks.chunkFileLoaded) hooks_.chunkFileLoaded = hooks.chunkFileLoaded;
  if (hooks.beforeUpload) hooks_.beforeUpload = hooks.beforeUpload;
}

void ChunkManager::SetVault(BackupDB* db, IChunkStorage* storage, const CStr& vaultGUID, const CStr& cacheFolder) {
  // The GUID becomes part of local file names: a plain name part only.
  if (vaultGUID.IsEmpty() || std::strchr(vaultGUID.c_str(), kPathSeparator) != nullptr ||
      std::strlen(vaultGUID.c_str()) != vaultGUID.Length()) {
    ZV_THROW(xInvalidPath, "Vault GUID cannot name a chunk file: %!", vaultGUID);
  }
  db_ = db;
  storage_ = storage;
  vaultGUID_ = vaultGUID;
  cacheFolder_ = cacheFolder;
  keyText_ = storage != nullptr ? storage->GetEncryptionKey() : CStr();
}

int32_t ChunkManager::GetActiveChunkCount() {
  std::lock_guard<std::mutex> hold(activeLock_);
  return activeChunks_.GetCount();
}

bool ChunkManager::HasUploadError() const {
  std::lock_guard<std::mutex> hold(errorLock_);
  return uploadError_ != nullptr;
}

// --- backup side --------------------------------------------------------------------

void ChunkManager::ResetState() {
  ZV_ASSERT_TEXT(GetActiveChunkCount() == 0, "activeChunks.Count() == 0");
  cancelled_.store(false);
  failedChunks_.clear();
  {
    std::lock_guard<std::mutex> hold(errorLock_);
    uploadError_.reset();
  }
  std::lock_guard<std::mutex> hold(pipelineLock_);
  pipelineError_.reset();
}

void ChunkManager::DrawRandom(unsigned char* random) {
  if (!keyText_.IsEmpty()) hooks_.random(random, ChunkRecordCodec::kRandomBytes);
}

int32_t ChunkManager::AddBlock(int64_t blockID, const char* data, int32_t length, const unsigned char md5[16]) {
  try {
    DrainPipeline();
    ThrowPipelineError();
    ZV_ASSERT(length >= 0);
    unsigned char random[ChunkRecordCodec::kRandomBytes] = {};
    DrawRandom(random);
    codec_.Encode(data, static_cast<uint32_t>(length), keyText_, random, record_);
    AppendRecord(blockID, md5, length, record_);
    return static_cast<int32_t>(record_.Length());
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ChunkManager::AppendRecord(int64_t blockID, const unsigned char md5[16], int64_t rawLength, const CStr& record) {
  if (openChunk_ != nullptr && openChunk_->data.Length() + rawLength > kLargestChunk) {
    ZTRACE(5, "CHUNK MANAGER: Finalizing Chunk ID=%lld", openChunk_->id);
    QueueOpenChunk();
  }
  if (openChunk_ == nullptr) AllocateNewChunk();
  const int32_t offset = static_cast<int32_t>(openChunk_->data.Length());
  const int32_t size = static_cast<int32_t>(record.Length());
  const uint8_t flags = static_cast<uint8_t>(record[0]);
  ZTRACE(5, "Adding Block to Chunk %lld: Block ID = %lld, headLen=%d, dataLen=%d", openChunk_->id, blockID,
         (flags & ChunkRecordCodec::kFlagEncrypted) != 0 ? 17 : 1, size);
  openChunk_->data.Append(record);
  {
    std::lock_guard<std::mutex> hold(activeLock_);
    openChunk_->AddBlock(md5, blockID, size, offset);
    RemovePipelineBlock(md5);
  }
  packedBytes_.fetch_add(size);
}

void ChunkManager::AllocateNewChunk() {
  try {
    const int64_t id = db_->GetNextChunkID();
    ActiveChunk* chunk = chunkPool_.Alloc();
    chunk->Reset();
    chunk->id = id;
    // Room for the largest body, so appending never moves it.
    if (chunk->data.Capacity() < static_cast<uint32_t>(kLargestChunk) + 64) {
      chunk->data.Reserve(kLargestChunk + 64);
      chunk->data.ReleaseBuffer(0);
    }
    {
      std::lock_guard<std::mutex> hold(activeLock_);
      activeChunks_.Append(chunk);
    }
    openChunk_ = chunk;
    ZTRACE(5, "Allocated Chunk:  ID = %lld", id);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int64_t ChunkManager::FindPendingBlock(const unsigned char md5[16]) {
  std::lock_guard<std::mutex> hold(activeLock_);
  for (ActiveChunk* chunk = activeChunks_.GetHead(); chunk != nullptr; chunk = ChunkList::Next(chunk)) {
    const ActiveBlock* block = chunk->FindBlock(md5);
    if (block != nullptr && block->blockid >= 0) {
      ZTRACE(5, "CHUNK MANAGER: Found Block. ChunkID=%lld Block ID=%lld", chunk->id, block->blockid);
      return block->blockid;
    }
  }
  DigestKey key;
  std::memcpy(key.bytes, md5, sizeof key.bytes);
  const auto found = pipelineBlocks_.find(key);
  return found != pipelineBlocks_.end() ? found->second : -1;
}

void ChunkManager::RemovePipelineBlock(const unsigned char md5[16]) {
  DigestKey key;
  std::memcpy(key.bytes, md5, sizeof key.bytes);
  const auto found = pipelineBlocks_.find(key);
  if (found != pipelineBlocks_.end()) pipelineBlocks_.erase(found);
}

void ChunkManager::CheckChunkFill(int64_t bytesStillToCome) {
  ThrowPipelineError();
  bool direct = false;
  {
    std::lock_guard<std::mutex> hold(pipelineLock_);
    direct = encoders_.empty();
  }
  if (direct) {
    CheckChunkFillNow(bytesStillToCome);
    return;
  }
  auto job = std::make_unique<EncodeJob>();
  job->isFillCheck = true;
  job->bytesStillToCome = bytesStillToCome;
  Submit(std::move(job));
}

void ChunkManager::CheckChunkFillNow(int64_t bytesStillToCome) {
  if (openChunk_ == nullptr) return;
  if (bytesStillToCome < 0) bytesStillToCome = kLargestChunk;
  const int64_t n = openChunk_->data.Length();
  bool full = false;
  if (n < kLeastFill) {
    full = false;
  } else if (n >= kLargestChunk) {
    full = true;
  } else if (n > kLeastFill && bytesStillToCome == 0) {
    full = true;
  } else if (n <= kEarlyClose) {
    full = false;
  } else {
    full = n + bytesStillToCome > kLargestChunk;
  }
  if (full) QueueOpenChunk();
}

void ChunkManager::QueueChunkForUpload() {
  DrainPipeline();
  ThrowPipelineError();
  if (openChunk_ != nullptr) QueueOpenChunk();
}

void ChunkManager::QueueOpenChunk() {
  ActiveChunk* chunk = openChunk_;
  {
    std::unique_lock<std::mutex> hold(queueLock_);
    queueChanged_.wait(hold, [this] { return uploadQueue_.GetCount() < kMaxQueuedChunks || cancelled_.load(); });
    uploadQueue_.Append(chunk);
  }
  ZTRACE(5, "Queued Chunk %lld for upload", chunk->id);
  openChunk_ = nullptr;
  std::lock_guard<std::mutex> hold(poolLock_);
  if (pool_ == nullptr) {
    pool_ = std::make_unique<WorkerThreadPool>(UploadThreadEntry, this, 1, "ChunkUploadThreads");
    pool_->AddWorker();
  }
  pool_->HandOverJob();
}

void ChunkManager::StartUploadThreads(int32_t maximum) {
  std::lock_guard<std::mutex> hold(poolLock_);
  if (pool_ != nullptr) return;
  pool_ = std::make_unique<WorkerThreadPool>(UploadThreadEntry, this, std::max(1, maximum), "ChunkUploadThreads");
  pool_->AddWorker();
}

void ChunkManager::StopUploadThreads() {
  std::unique_ptr<WorkerThreadPool> pool;
  {
    std::lock_guard<std::mutex> hold(poolLock_);
    pool = std::move(pool_);
  }
  if (pool != nullptr) pool->StopAll();
}

void ChunkManager::WaitForUploadCompletion() {
  try {
    DrainPipeline();
    bool pipelineFailed = false;
    {
      std::lock_guard<std::mutex> hold(pipelineLock_);
      pipelineFailed = pipelineError_ != nullptr;
    }
    if (!pipelineFailed && openChunk_ != nullptr) {
      ZTRACE(5, "CHUNK MANAGER: Finalizing Final Chunk. ChunkID=%lld", openChunk_->id);
      QueueOpenChunk();
    }
    {
      std::unique_lock<std::mutex> hold(queueLock_);
      queueChanged_.wait(hold, [this] { return uploadQueue_.IsEmpty() && uploadingList_.IsEmpty(); });
    }
    ThrowPipelineError();
    std::unique_ptr<ZVException> error;
    {
      std::lock_guard<std::mutex> hold(errorLock_);
      if (uploadError_ != nullptr) error = std::make_unique<ZVException>(*uploadError_);
    }
    if (error != nullptr) throw *error;
    // Chunks given up after a cancel were never stored: the run cannot end
    // as if they had been.
    if (cancelled_.load()) ZV_THROW(xOperationAborted, "%s", "The upload of the chunks was cancelled");
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ChunkManager::ReleaseOpenChunk() {
  DrainPipeline();
  if (openChunk_ != nullptr) ReleaseChunk(openChunk_, false);
  openChunk_ = nullptr;
}

void ChunkManager::ReleaseChunk(ActiveChunk* chunk, bool uploading) {
  {
    std::lock_guard<std::mutex> hold(activeLock_);
    activeChunks_.Remove(chunk);
  }
  chunk->Reset();
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    if (uploading) uploadingList_.Remove(chunk);
    chunkPool_.Free(chunk);
  }
  queueChanged_.notify_all();
}

// --- encoding pipeline ------------------------------------------------------------------

void ChunkManager::SetEncodingWorkers(int32_t workers) {
  StopEncodingWorkers();
  encodingWorkers_ = std::max(0, workers);
}

void ChunkManager::SetRecordLengthSink(RecordLengthSink sink) {
  DrainPipeline();
  sink_ = std::move(sink);
}

void ChunkManager::StartEncodingWorkers() {
  std::lock_guard<std::mutex> hold(pipelineLock_);
  if (!encoders_.empty() || encodingWorkers_ == 0) return;
  stopEncoders_ = false;
  for (int32_t i = 0; i < encodingWorkers_; ++i) encoders_.emplace_back([this] { EncodingWorker(); });
}

void ChunkManager::StopEncodingWorkers() {
  DrainPipeline();
  std::vector<std::thread> encoders;
  {
    std::lock_guard<std::mutex> hold(pipelineLock_);
    stopEncoders_ = true;
    encoders.swap(encoders_);
  }
  workReady_.notify_all();
  for (std::thread& encoder : encoders) encoder.join();
}

void ChunkManager::AddBlockAsync(int64_t blockID, const char* data, int32_t length, const unsigned char md5[16]) {
  try {
    ThrowPipelineError();
    if (encodingWorkers_ == 0) {
      const int32_t recordLength = AddBlock(blockID, data, length, md5);
      if (sink_) sink_(blockID, recordLength);
      return;
    }
    ZV_ASSERT(length >= 0);
    StartEncodingWorkers();
    auto job = std::make_unique<EncodeJob>();
    job->blockID = blockID;
    std::memcpy(job->md5, md5, sizeof job->md5);
    job->rawLength = length;
    job->input = CStr(data, static_cast<size_t>(length), 0);
    DrawRandom(job->random);
    {
      std::lock_guard<std::mutex> hold(activeLock_);
      DigestKey key;
      std::memcpy(key.bytes, md5, sizeof key.bytes);
      pipelineBlocks_.emplace(key, blockID);
    }
    Submit(std::move(job));
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ChunkManager::Submit(std::unique_ptr<EncodeJob> job) {
  // Once queued, an encoded job may be applied and freed by another thread:
  // only a fill check (never encoded) is touched after the hand-over.
  EncodeJob* submitted = job.get();
  const bool isFillCheck = job->isFillCheck;
  unsigned char md5[16];
  std::memcpy(md5, job->md5, sizeof md5);
  bool failed = false;
  {
    std::unique_lock<std::mutex> hold(pipelineLock_);
    const size_t maxJobs = kWaitingJobsPerWorker * static_cast<size_t>(std::max<int32_t>(1, encodingWorkers_));
    pipelineChanged_.wait(hold, [&] {
      return pipelineError_ != nullptr || (sequence_.size() < maxJobs && sequenceBytes_ < kMaxWaitingBytes);
    });
    failed = pipelineError_ != nullptr;
    if (!failed) {
      sequenceBytes_ += job->rawLength;
      if (!job->isFillCheck) encodeQueue_.push_back(submitted);
      sequence_.push_back(std::move(job));
    }
  }
  if (failed) {
    if (!isFillCheck) {
      std::lock_guard<std::mutex> hold(activeLock_);
      RemovePipelineBlock(md5);
    }
    ThrowPipelineError();
  }
  // One encoder per job: waking them all would only have them fight over
  // the lock and take the producer's processor.
  if (!isFillCheck) workReady_.notify_one();
  // A fill check needs no encoding: it is done as soon as it is queued.
  if (isFillCheck) FinishJob(submitted);
}

void ChunkManager::EncodingWorker() {
  ChunkRecordCodec codec;
  const CStr keyText = keyText_;
  for (;;) {
    EncodeJob* job = nullptr;
    bool failed = false;
    {
      std::unique_lock<std::mutex> hold(pipelineLock_);
      workReady_.wait(hold, [this] { return stopEncoders_ || !encodeQueue_.empty(); });
      if (encodeQueue_.empty()) return;
      job = encodeQueue_.front();
      encodeQueue_.pop_front();
      failed = pipelineError_ != nullptr;
    }
    if (!failed) {
      try {
        codec.Encode(job->input.c_str(), job->input.Length(), keyText, job->random, job->record);
      } catch (ZVException& e) {
        job->error = std::make_unique<ZVException>(e);
      }
    }
    job->input = CStr();
    FinishJob(job);
  }
}

void ChunkManager::FinishJob(EncodeJob* job) {
  {
    std::lock_guard<std::mutex> hold(pipelineLock_);
    job->done = true;
    if (assembling_) return;
    assembling_ = true;
  }
  // This thread holds the assembler role until the head is not done. The
  // producer (waiting for room or for the drain) is woken once per run of
  // applied jobs, not once per job.
  bool applied = false;
  for (;;) {
    std::unique_ptr<EncodeJob> head;
    {
      std::lock_guard<std::mutex> hold(pipelineLock_);
      if (sequence_.empty() || !sequence_.front()->done) {
        assembling_ = false;
        break;
      }
      head = std::move(sequence_.front());
      sequence_.pop_front();
      sequenceBytes_ -= head->rawLength;
    }
    ApplyJob(*head);
    applied = true;
  }
  if (applied) pipelineChanged_.notify_all();
}

void ChunkManager::ApplyJob(EncodeJob& job) {
  bool failed = false;
  {
    std::lock_guard<std::mutex> hold(pipelineLock_);
    failed = pipelineError_ != nullptr;
  }
  std::unique_ptr<ZVException> error = std::move(job.error);
  if (!failed && error == nullptr) {
    try {
      if (job.isFillCheck) {
        CheckChunkFillNow(job.bytesStillToCome);
      } else {
        AppendRecord(job.blockID, job.md5, job.rawLength, job.record);
        if (sink_) sink_(job.blockID, static_cast<int32_t>(job.record.Length()));
      }
      return;
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "ChunkManager::AddBlock");
      error = std::make_unique<ZVException>(e);
    }
  }
  if (!job.isFillCheck) {
    std::lock_guard<std::mutex> hold(activeLock_);
    RemovePipelineBlock(job.md5);
  }
  if (error != nullptr) {
    std::lock_guard<std::mutex> hold(pipelineLock_);
    if (pipelineError_ == nullptr) pipelineError_ = std::move(error);
  }
}

void ChunkManager::DrainPipeline() {
  std::unique_lock<std::mutex> hold(pipelineLock_);
  pipelineChanged_.wait(hold, [this] { return sequence_.empty() && !assembling_; });
}

void ChunkManager::ThrowPipelineError() {
  std::unique_ptr<ZVException> error;
  {
    std::lock_guard<std::mutex> hold(pipelineLock_);
    if (pipelineError_ != nullptr) error = std::make_unique<ZVException>(*pipelineError_);
  }
  if (error != nullptr) ZV_RETHROW(*error);
}
