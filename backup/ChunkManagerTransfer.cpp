// ChunkManager: chunk uploads on the "ChunkUploadThreads" pool and the
// restore side (downloads into local chunk files, reading records back).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "backup/BackupDB.h"
#include "backup/ChunkManager.h"
#include "core/ZorvikPaths.h"
#include "core/ZorvikPort.h"
#include "core/ZorvikTrace.h"
#include "core/platform/ZorvikPosixPath.h"

// The state of one transfer attempt, handed to the storage's callbacks.
struct ChunkManager::TransferContext {
  ChunkManager* self = nullptr;
  const CStr* body = nullptr;  // upload: the chunk body
  CStr* received = nullptr;    // download: the body so far
  uint32_t offset = 0;         // upload: bytes handed out
  int64_t counted = 0;         // bytes added to the manager's counter by this attempt
};

// --- uploads -------------------------------------------------------------------------------

void ChunkManager::UploadThreadEntry(void* self) { static_cast<ChunkManager*>(self)->UploadThread(); }

void ChunkManager::UploadThread() {
  ActiveChunk* chunk = nullptr;
  {
    std::lock_guard<std::mutex> hold(queueLock_);
    chunk = uploadQueue_.RemoveHead();
    if (chunk == nullptr) return;
    uploadingList_.Append(chunk);
  }
  queueChanged_.notify_all();
  UploadChunk(chunk);
  ReleaseChunk(chunk, true);
}

void ChunkManager::UploadChunk(ActiveChunk* chunk) {
  for (int32_t i = 0;;) {
    TransferContext context;
    context.self = this;
    context.body = &chunk->data;
    try {
      if (hooks_.beforeUpload) hooks_.beforeUpload(chunk->id, cancelled_);
      if (cancelled_.load()) ZV_THROW_PLAIN(xOperationAborted);
      storage_->WriteChunkFile(vaultGUID_, chunk->id, chunk->data.Length(), OnChunkDataUpload, &context, logID_);
    } catch (ZVException& e) {
      uploadedBytes_.fetch_sub(context.counted);
      // Given up because the run was cancelled (by its owner, or by an
      // earlier failure that is kept already): no failure of its own.
      if (e.GetCode() == ZVCode::xOperationAborted && cancelled_.load()) return;
      if (i >= kUploadRetries || e.IsNonRetryable()) {
        e.AddStackFrame(__FILE__, __LINE__, "ChunkManager::UploadThread");
        KeepUploadError(e);
        return;
      }
      ++i;
      if (!e.IsNetworkError() || hooks_.isOnline(false)) {
        hooks_.sleepMs(static_cast<uint32_t>(i) * 1000);
      } else {
        WaitUntilOnline();
      }
      continue;
    }
    try {
      CommitChunk(chunk);
    } catch (ZVException& e) {
      e.AddStackFrame(__FILE__, __LINE__, "ChunkManager::UploadThread");
      KeepUploadError(e);
    }
    return;
  }
}

void ChunkManager::CommitChunk(ActiveChunk* chunk) {
  try {
    db_->CommitChunk(*chunk);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ChunkManager::KeepUploadError(const ZVException& e) {
  {
    std::lock_guard<std::mutex> hold(errorLock_);
    if (uploadError_ != nullptr) return;  // invariant 5: the first failure only
    uploadError_ = std::make_unique<ZVException>(e);
    cancelled_.store(true);
  }
  ZREPORT(3, 2, e, "Chunk upload failed");
  queueChanged_.notify_all();
}

void ChunkManager::WaitUntilOnline() {
  while (!cancelled_.load() && !hooks_.isOnline(true)) hooks_.sleepMs(1000);
}

bool ChunkManager::OnChunkDataUpload(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
  auto& transfer = *static_cast<TransferContext*>(context);
  if (transfer.self->cancelled_.load()) ZV_THROW_PLAIN(xOperationAborted);
  const uint32_t left = transfer.body->Length() - transfer.offset;
  const uint32_t n = std::min(left, capacity);
  length = n;
  if (n == 0) return false;
  std::memcpy(buffer, transfer.body->c_str() + transfer.offset, n);
  transfer.offset += n;
  transfer.counted += n;
  transfer.self->uploadedBytes_.fetch_add(n);
  return true;
}

// --- restore side ------------------------------------------------------------------------

CStr ChunkManager::GetLocalChunkPath(int64_t chunkID) const {
  return JoinPathChecked(cacheFolder_, CStrFormat("%!-%lld.chunk", vaultGUID_, chunkID));
}

void ChunkManager::OnChunkDataDownload(const char* data, uint32_t length, const ZorvikReadProgress& progress) {
  auto& transfer = *static_cast<TransferContext*>(progress.context);
  if (transfer.self->cancelled_.load()) ZV_THROW_PLAIN(xOperationAborted);
  if (transfer.received->IsEmpty()) {
    // Room for the whole chunk at once (growing by pieces copied it several
    // times over); the announced size is the storage's word, so bounded.
    const int64_t announced = progress.totalSize > 0 ? progress.totalSize : kLargestChunk;
    transfer.received->Reserve(static_cast<uint32_t>(std::min<int64_t>(announced, 2 * kLargestChunk)));
  }
  transfer.received->Append(data, length);
  transfer.counted += length;
  transfer.self->downloadedBytes_.fetch_add(length);
}

void ChunkManager::DownloadChunkFile(int64_t chunkID) {
  try {
    ZTRACE(4, "Downloading Chunk -- ID = %lld", chunkID);
    CStr body;
    for (int32_t i = 0;;) {
      TransferContext context;
      context.self = this;
      context.received = &body;
      try {
        if (cancelled_.load()) ZV_THROW_PLAIN(xOperationAborted);
        body.Empty();
        storage_->ReadChunkFile(vaultGUID_, chunkID, OnChunkDataDownload, &context, logID_);
        SaveChunkLocally(chunkID, body);
        return;
      } catch (ZVException& e) {
        downloadedBytes_.fetch_sub(context.counted);
        if (e.FindCode(ZVCode::xOperationAborted) != nullptr) throw;
        // Storage has no such object (its 404): asking again will not help.
        if (e.FindCode(ZVCode::xFileNotFound) != nullptr) {
          ZV_THROW_NESTED(xFileNotFound, e,
                          CStrFormat("Chunk %lld of the vault is missing from its storage", chunkID));
        }
        if (i >= kDownloadRetries || e.IsNonRetryable()) {
          throw ZVException(e.GetCode(), __FILE__, __LINE__, ZV_FUNCTION_NAME, e.GetCodeString().c_str(), &e,
                            CStrFormat("Chunk %lld of the vault could not be downloaded", chunkID));
        }
        ++i;
        if (!e.IsNetworkError() || hooks_.isOnline(false)) {
          hooks_.sleepMs(1000);
        } else {
          WaitUntilOnline();
        }
      }
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ChunkManager::EnsureDownloadedChunk(int64_t chunkID) {
  try {
    if (std::find(downloadedChunks_.begin(), downloadedChunks_.end(), chunkID) != downloadedChunks_.end()) return;
    const auto failed = failedChunks_.find(chunkID);
    if (failed != failedChunks_.end()) throw ZVException(failed->second);
    try {
      if (!TakeReadAhead(chunkID)) DownloadChunkFile(chunkID);
    } catch (ZVException& e) {
      // Failed for good (the retries are behind it): every later file that
      // needs the chunk fails at once with the same error.
      if (e.FindCode(ZVCode::xOperationAborted) == nullptr) failedChunks_.emplace(chunkID, e);
      throw;
    }
    downloadedChunks_.push_back(chunkID);
    recentlyDownloaded_.push_back(chunkID);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

bool ChunkManager::TakeReadAhead(int64_t chunkID) {
  std::vector<int64_t> passed;  // finished chunks planned before this one
  std::vector<std::pair<int64_t, ZVException>> failures;  // of this one and those
  bool local = false;
  {
    std::unique_lock<std::mutex> hold(readAhead_.lock);
    const auto found = readAhead_.started.find(chunkID);
    if (found == readAhead_.started.end()) {
      // Not started: no thread is to fetch it any more.
      const auto queued = std::find(readAhead_.queue.begin(), readAhead_.queue.end(), chunkID);
      if (queued != readAhead_.queue.end()) readAhead_.queue.erase(queued);
      return false;
    }
    readAhead_.changed.wait(hold, [&] { return readAhead_.started.at(chunkID) != ReadAhead::State::fetching; });
    local = readAhead_.started.at(chunkID) == ReadAhead::State::ready;
    readAhead_.started.erase(chunkID);
    TakeReadAheadError(chunkID, failures);
    // Chunks planned earlier that the run went past (a file skipped) would
    // hold read-ahead places for ever: they become ordinary local files.
    const auto at = readAhead_.position.find(chunkID);
    if (at != readAhead_.position.end()) {
      for (auto it = readAhead_.started.begin(); it != readAhead_.started.end();) {
        const auto other = readAhead_.position.find(it->first);
        if (it->second != ReadAhead::State::fetching && other != readAhead_.position.end() &&
            other->second < at->second) {
          if (it->second == ReadAhead::State::ready) passed.push_back(it->first);
          TakeReadAheadError(it->first, failures);
          it = readAhead_.started.erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  readAhead_.changed.notify_all();
  for (int64_t id : passed) downloadedChunks_.push_back(id);
  for (auto& [id, error] : failures) {
    if (id == chunkID) throw ZVException(error);
    failedChunks_.emplace(id, error);
  }
  return local;
}

void ChunkManager::TakeReadAheadError(int64_t chunkID, std::vector<std::pair<int64_t, ZVException>>& failures) {
  const auto error = readAhead_.errors.find(chunkID);
  if (error == readAhead_.errors.end()) return;
  // A read-ahead stopped by a cancel is no verdict on the chunk: the worker
  // downloads it itself (and stops too when the run is cancelled).
  if (error->second.FindCode(ZVCode::xOperationAborted) == nullptr) failures.emplace_back(chunkID, error->second);
  readAhead_.errors.erase(error);
}

void ChunkManager::ReadAheadThread() {
  for (;;) {
    int64_t chunkID = 0;
    {
      std::unique_lock<std::mutex> hold(readAhead_.lock);
      readAhead_.changed.wait(hold, [this] {
        return readAhead_.stop ||
               (!readAhead_.queue.empty() && readAhead_.started.size() < kRestoreReadAhead);
      });
      if (readAhead_.stop) return;
      chunkID = readAhead_.queue.front();
      readAhead_.queue.pop_front();
      readAhead_.started[chunkID] = ReadAhead::State::fetching;
    }
    bool ready = true;
    ZVException failure;
    try {
      DownloadChunkFile(chunkID);
    } catch (ZVException& e) {
      // The retries are behind it: the worker takes this failure over.
      ZTRACE(4, "Read-ahead of chunk %lld failed: %s", static_cast<long long>(chunkID), e.GetCodeString().c_str());
      failure = e;
      ready = false;
    }
    {
      std::lock_guard<std::mutex> hold(readAhead_.lock);
      readAhead_.started[chunkID] = ready ? ReadAhead::State::ready : ReadAhead::State::failed;
      if (!ready) readAhead_.errors[chunkID] = failure;
    }
    readAhead_.changed.notify_all();
  }
}

void ChunkManager::StopReadAhead() {
  {
    std::lock_guard<std::mutex> hold(readAhead_.lock);
    readAhead_.stop = true;
  }
  readAhead_.changed.notify_all();
  for (std::thread& thread : readAhead_.threads) thread.join();
  readAhead_.threads.clear();
  std::lock_guard<std::mutex> hold(readAhead_.lock);
  for (const auto& [id, state] : readAhead_.started) {
    if (state == ReadAhead::State::ready) downloadedChunks_.push_back(id);
  }
  for (const auto& [id, error] : readAhead_.errors) {
    if (error.FindCode(ZVCode::xOperationAborted) == nullptr) failedChunks_.emplace(id, error);
  }
  readAhead_.errors.clear();
  readAhead_.started.clear();
  readAhead_.queue.clear();
  readAhead_.position.clear();
  readAhead_.stop = false;
}

void ChunkManager::PlanRestoration(const std::vector<int64_t>& order, std::unordered_map<int64_t, int32_t> uses,
                                   int32_t threads) {
  StopReadAhead();
  restoreUses_ = std::move(uses);
  {
    std::lock_guard<std::mutex> hold(readAhead_.lock);
    for (size_t i = 0; i < order.size(); ++i) {
      const int64_t id = order[i];
      if (std::find(downloadedChunks_.begin(), downloadedChunks_.end(), id) != downloadedChunks_.end()) continue;
      if (failedChunks_.count(id) != 0) continue;  // failed for good earlier in the run
      readAhead_.queue.push_back(id);
      readAhead_.position[id] = i;
    }
  }
  const int32_t count = std::min<int32_t>(threads, static_cast<int32_t>(readAhead_.queue.size()));
  for (int32_t i = 0; i < count; ++i) readAhead_.threads.emplace_back([this] { ReadAheadThread(); });
}

void ChunkManager::ReleaseRestorationUses(const std::vector<int64_t>& chunks) {
  for (int64_t id : chunks) {
    const auto found = restoreUses_.find(id);
    if (found == restoreUses_.end()) continue;
    if (--found->second > 0) continue;
    restoreUses_.erase(found);
    if (pinned_.count(id) == 0) ForgetLocalChunk(id);
  }
}

void ChunkManager::ForgetLocalChunk(int64_t chunkID) {
  const auto found = std::find(downloadedChunks_.begin(), downloadedChunks_.end(), chunkID);
  if (found == downloadedChunks_.end()) return;
  downloadedChunks_.erase(found);
  DeleteLocalChunk(chunkID);
  if (chunkID == restoreChunkID_) {
    // The body stays usable among the loaded ones; only the file goes.
    restoreChunkID_ = -1;
  }
}

void ChunkManager::SaveChunkLocally(int64_t chunkID, const CStr& body) {
  try {
    const CStr path = GetLocalChunkPath(chunkID);
    ZTRACE(4, "Saving Chunk File: %!", path);
    // Private to this user, and never written through a link planted there.
    // Always a new file: the restore's writers may still have the last file
    // of this chunk mapped, and cutting that one short would fault them.
    // (Anything but a regular file stays, and fails the open below.)
    struct stat present {};
    if (lstat(path.c_str(), &present) == 0 && S_ISREG(present.st_mode)) unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      const int error = errno;
      ZV_THROW(xFileOpenFailed, "Failed to write Chunk file during restoration: %!.  Error = %! (%d)", path,
               FormatSystemError(error), error);
    }
    fchmod(fd, 0600);
    int error = WriteAll(fd, body.c_str(), body.Length()) ? 0 : errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
      ZV_THROW(xFileWriteFailed, "Error writing chunk file during restoration.  Error = %! (%d)",
               FormatSystemError(error), error);
    }
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ChunkManager::ActivateRestorationChunk(int64_t chunkID) {
  try {
    restoreChunkID_ = -1;
    restoreChunkData_.Empty();
    restoreChunkData_ = ReadLocalChunkFile(chunkID);
    restoreChunkID_ = chunkID;
    if (hooks_.chunkFileLoaded) hooks_.chunkFileLoaded(chunkID);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

CStr ChunkManager::ReadBlockData(int64_t chunkID, int64_t offset, int32_t length) {
  try {
    if (restoreChunkID_ != chunkID) {
      auto loaded = std::find_if(loadedChunks_.begin(), loadedChunks_.end(),
                                 [chunkID](const auto& entry) { return entry.first == chunkID; });
      if (loaded != loadedChunks_.end()) {
        loadedChunks_.splice(loadedChunks_.begin(), loadedChunks_, loaded);
        restoreChunkData_ = loaded->second;
        restoreChunkID_ = chunkID;
      } else {
        ActivateRestorationChunk(chunkID);
        loadedChunks_.emplace_front(chunkID, restoreChunkData_);
        if (loadedChunks_.size() > kLoadedRestoreChunks) loadedChunks_.pop_back();
      }
    }
    const std::string_view block =
        DecodeRecordOfChunk(chunkID, restoreChunkData_.c_str(), restoreChunkData_.Length(), offset, length, codec_);
    return CStr(block.data(), block.size(), 0);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

std::string_view ChunkManager::DecodeRecordOfChunk(int64_t chunkID, const char* bytes, int64_t available,
                                                   int64_t offset, int32_t length, ChunkRecordCodec& codec) {
  // The record must lie inside the chunk: the offset and length come from
  // the database, the bytes from a file.
  if (offset < 0 || length <= 0 || offset > available || length > available - offset) {
    ZV_THROW(xInvalidBlockData,
             "Stored data is damaged: chunk %lld holds %lld bytes, a block of %d bytes at offset %lld lies "
             "outside it",
             chunkID, available, length, offset);
  }
  try {
    return codec.DecodeView(bytes + offset, static_cast<uint32_t>(length), keyText_);
  } catch (ZVException& e) {
    if (e.GetCode() != ZVCode::xInvalidBlockData) throw;
    ZV_THROW_NESTED(xInvalidBlockData, e,
                    CStrFormat("Stored data is damaged: the block at offset %lld of chunk %lld cannot be read", offset,
                               chunkID));
  }
}

CStr ChunkManager::StripDecryptUncompress(const CStr& record) { return codec_.Decode(record, keyText_); }

void ChunkManager::TrimRestorationChunks() {
  const int32_t downloaded = static_cast<int32_t>(downloadedChunks_.size());
  if (downloaded <= kKeptRestoreChunks) {
    // Each trim counts the files of one restored file only.
    recentlyDownloaded_.clear();
    return;
  }
  const int32_t recent = static_cast<int32_t>(recentlyDownloaded_.size());
  if (recent > 0 && recent < downloaded) {
    for (int64_t id : recentlyDownloaded_) {
      downloadedChunks_.erase(std::find(downloadedChunks_.begin(), downloadedChunks_.end(), id));
      downloadedChunks_.push_back(id);
    }
  }
  const int32_t keep = std::max(kKeptRestoreChunks, recent);
  int32_t remove = downloaded - keep;
  if (remove < 0) {
    ZTRACE(3, "Unexpected error cleaning chunk files during restore.  Downloaded=%d, Used Last=%d, To Keep = %d",
           downloaded, recent, keep);
  } else {
    // Oldest first; a chunk a planned file still needs stays (it would only
    // be downloaded again).
    std::vector<int64_t> kept;
    size_t i = 0;
    for (; i < downloadedChunks_.size() && remove > 0; ++i) {
      const int64_t id = downloadedChunks_[i];
      if (restoreUses_.count(id) != 0 || pinned_.count(id) != 0) {
        kept.push_back(id);
        continue;
      }
      DeleteLocalChunk(id);
      if (id == restoreChunkID_) restoreChunkID_ = -1;
      --remove;
    }
    downloadedChunks_.erase(downloadedChunks_.begin(), downloadedChunks_.begin() + static_cast<std::ptrdiff_t>(i));
    downloadedChunks_.insert(downloadedChunks_.begin(), kept.begin(), kept.end());
  }
  recentlyDownloaded_.clear();
}

void ChunkManager::DeleteLocalChunk(int64_t chunkID) {
  try {
    const CStr path = GetLocalChunkPath(chunkID);
    if (UnlinkUTF8(path.c_str()) != 0) {
      const int error = errno;
      // Already gone (a run killed before it cleaned up, another cleanup):
      // what the deletion was for holds.
      if (error == ENOENT) {
        ZTRACE(4, "Local chunk file %s was already gone", path.c_str());
        return;
      }
      ZV_THROW(xFileDeleteFailed, "Unable to delete Chunk File (%d): %! File=%!", error, FormatSystemError(error),
               path);
    }
  } catch (ZVException& e) {
    ZREPORT(3, 1, e, "Failed to delete local chunk file");
  }
}

void ChunkManager::FinishRestoration() {
  StopReadAhead();
  failedChunks_.clear();
  restoreUses_.clear();
  pinned_.clear();
  ClearSharedChunks();
  for (int64_t id : downloadedChunks_) DeleteLocalChunk(id);
  downloadedChunks_.clear();
  recentlyDownloaded_.clear();
  restoreChunkData_.Empty();
  restoreChunkID_ = -1;
  loadedChunks_.clear();
}
