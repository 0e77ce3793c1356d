#include "backup/GarbageCollectionHelper.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"
#include "net/ZorvikOnlineCheck.h"
#include "onlinedisk/ZorvikBase.h"

// One transfer attempt's state, handed to the disk's callbacks.
struct GarbageCollectionHelper::Transfer {
  GarbageCollectionHelper* self = nullptr;
  ActiveChunk* chunk = nullptr;
  uint32_t offset = 0;  // upload: bytes handed out
};

GarbageCollectionHelper::GarbageCollectionHelper() {
  hooks_.sleepMs = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  hooks_.isOnline = [] { return ZorvikOnlineCheck::GetShared().IsOnline(false, nullptr); };
}

GarbageCollectionHelper::~GarbageCollectionHelper() { DropOpenChunks(); }

void GarbageCollectionHelper::SetHooks(const Hooks& hooks) {
  if (hooks.sleepMs) hooks_.sleepMs = hooks.sleepMs;
  if (hooks.isOnline) hooks_.isOnline = hooks.isOnline;
}

void GarbageCollectionHelper::SetSessionTarget(ZorvikBase* disk, const CStr& vaultGUID) {
  std::lock_guard<std::mutex> hold(lock_);
  disk_ = disk;
  vaultGUID_ = vaultGUID;
}

CStr GarbageCollectionHelper::GetSessionID() {
  std::lock_guard<std::mutex> hold(lock_);
  return sessionID_;
}

int32_t GarbageCollectionHelper::OpenChunkCount() { return static_cast<int32_t>(newChunks_.size()); }

CStr GarbageCollectionHelper::GCStart(CStr& sessionID) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ZV_ASSERT_TEXT(disk_ != nullptr, "zorvikDisk != NULL");
    ZV_ASSERT_TEXT(sessionID_.IsEmpty(), "gcSessionID.IsEmpty()");
    sessionID_ = kSessionID;
    sessionID = sessionID_;
  }
  // What an earlier session left unuploaded belongs to no plan any more.
  DropOpenChunks();
  ZTRACE(4, "%s: Started", "GarbageCollectionHelper::GCStart");
  return sessionID;
}

void GarbageCollectionHelper::CheckSession(const CStr& sessionID) {
  std::lock_guard<std::mutex> hold(lock_);
  ZV_ASSERT_TEXT(sessionID == sessionID_, "session_check == gcSessionID");
}

ActiveChunk* GarbageCollectionHelper::TakeCell() {
  ActiveChunk* cell = pool_.Alloc();
  cell->Reset();
  cell->prev = cell->next = cell->prev2 = cell->next2 = nullptr;
  return cell;
}

void GarbageCollectionHelper::FreeCell(ActiveChunk* cell) {
  cell->Reset();
  pool_.Free(cell);
}

void GarbageCollectionHelper::DropOpenChunks() {
  for (auto& [id, cell] : newChunks_) FreeCell(cell);
  newChunks_.clear();
}

void GarbageCollectionHelper::GCCreateChunk(const CStr& sessionID, int64_t chunkID, int32_t) {
  CheckSession(sessionID);
  ZTRACE(4, "%s: CreateChunk -- ID = %lld", "GarbageCollectionHelper::GCCreateChunk", chunkID);
  ZV_ASSERT_TEXT(newChunks_.count(chunkID) == 0, "newChunks.Find(chunkID) == NULL");
  ActiveChunk* cell = TakeCell();
  cell->id = chunkID;
  newChunks_.emplace(chunkID, cell);
  peakOpen_.store(std::max(peakOpen_.load(), static_cast<int32_t>(newChunks_.size())));
}

bool GarbageCollectionHelper::GCDownloadAndRepackChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID,
                                                       const CStr& sortMap, int32_t logID) {
  CheckSession(sessionID);
  ActiveChunk* cell = TakeCell();
  try {
    DownloadIntoAllocatedChunk(vaultGUID, chunkID, cell, logID);
    EmptyChunkIntoOtherChunks(cell, sortMap);
  } catch (ZVException& e) {
    ZTRACE(4, "Exception Detected during Chunk Download and Repacking");
    FreeCell(cell);
    ZV_RETHROW(e);
  }
  FreeCell(cell);
  return true;
}

void GarbageCollectionHelper::RunWithRetries(const std::function<void()>& attempt) {
  for (int32_t tried = 1;; ++tried) {
    try {
      if (cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
      attempt();
      return;
    } catch (ZVException& e) {
      if (tried >= kTransferAttempts || e.IsNonRetryable()) throw;
      ZTRACE(4, "Chunk transfer attempt %d failed: %! (%!)", tried, e.GetCodeString(), e.GetErrorDetails());
      if (e.IsNetworkError() && !hooks_.isOnline()) {
        while (!cancelled.load() && !hooks_.isOnline()) hooks_.sleepMs(kRetryPauseMs);
      } else {
        hooks_.sleepMs(kRetryPauseMs);
      }
    }
  }
}

void GarbageCollectionHelper::DownloadIntoAllocatedChunk(const CStr& vaultGUID, int64_t chunkID, ActiveChunk* cell,
                                                         int32_t logID) {
  ZTRACE(4, "Downloading Chunk -- ID = %lld", chunkID);
  ZorvikBase* disk = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    disk = disk_;
  }
  ZV_ASSERT_TEXT(disk != nullptr, "zorvikDisk != NULL");
  RunWithRetries([&] {
    cell->data.Empty();
    Transfer transfer{this, cell, 0};
    disk->ReadChunkFile(vaultGUID, chunkID, OnChunkDataDownload, &transfer, logID);
  });
  cell->id = chunkID;
}

void GarbageCollectionHelper::OnChunkDataDownload(const char* data, uint32_t length,
                                                  const ZorvikReadProgress& progress) {
  auto& transfer = *static_cast<Transfer*>(progress.context);
  if (transfer.self->cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
  transfer.chunk->data.Append(data, length);
}

namespace {

// One line of a sort map: "offset\tlength\tnew chunk id". False for a line
// without exactly three fields or with a field that is not a number.
bool ParseSortMapLine(const char* line, size_t length, int64_t& offset, int64_t& size, int64_t& newChunkID) {
  int64_t fields[3] = {0, 0, 0};
  int count = 0;
  const char* p = line;
  const char* end = line + length;
  while (p <= end) {
    const char* tab = static_cast<const char*>(memchr(p, '\t', static_cast<size_t>(end - p)));
    const char* stop = tab != nullptr ? tab : end;
    if (count == 3) return false;
    if (stop == p) return false;
    const std::string text(p, static_cast<size_t>(stop - p));
    char* parsed = nullptr;
    fields[count++] = std::strtoll(text.c_str(), &parsed, 10);
    if (parsed == nullptr || *parsed != 0) return false;
    if (tab == nullptr) break;
    p = tab + 1;
  }
  if (count != 3) return false;
  offset = fields[0];
  size = fields[1];
  newChunkID = fields[2];
  return true;
}

struct SortMapRange {
  int64_t offset;
  int64_t length;
  int64_t newChunkID;
};

}  // namespace

void GarbageCollectionHelper::EmptyChunkIntoOtherChunks(ActiveChunk* cell, const CStr& sortMap) {
  ZTRACE(4, "Repacking Chunk -- ID = %lld", cell->id);
  // Every range is checked before the first byte moves, so a bad map leaves
  // the new chunks as they were (invariant 3).
  std::vector<SortMapRange> ranges;
  const char* p = sortMap.c_str();
  const char* end = p + sortMap.Length();
  while (p < end) {
    const char* newline = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = newline != nullptr ? newline : end;
    SortMapRange range{};
    if (ParseSortMapLine(p, static_cast<size_t>(stop - p), range.offset, range.length, range.newChunkID)) {
      const int64_t available = static_cast<int64_t>(cell->data.Length());
      ZV_ASSERT_TEXT(range.offset >= 0 && range.length >= 0 && range.offset <= available &&
                         range.length <= available - range.offset,
                     "range inside the downloaded chunk");
      ZV_ASSERT_TEXT(newChunks_.count(range.newChunkID) != 0, "destinationChunk != NULL");
      ranges.push_back(range);
    }
    p = newline != nullptr ? newline + 1 : end;
  }
  for (const SortMapRange& range : ranges) {
    ZTRACE(4, "Copying %d bytes from chunk %lld to chunk %lld beginning at offset %d",
           static_cast<int32_t>(range.length), cell->id, range.newChunkID, static_cast<int32_t>(range.offset));
    newChunks_[range.newChunkID]->data.Append(cell->data.c_str() + range.offset, static_cast<size_t>(range.length));
  }
}

bool GarbageCollectionHelper::GCUploadChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID,
                                            int32_t logID) {
  CheckSession(sessionID);
  ZTRACE(4, "%s: Uploading Chunk -- ID = %lld", "GarbageCollectionHelper::GCUploadChunk", chunkID);
  const auto found = newChunks_.find(chunkID);
  ZV_ASSERT_TEXT(found != newChunks_.end(), "chunkToUpload != NULL");
  ActiveChunk* chunk = found->second;
  ZorvikBase* disk = nullptr;
  {
    std::lock_guard<std::mutex> hold(lock_);
    disk = disk_;
  }
  try {
    ZV_ASSERT_TEXT(disk != nullptr, "zorvikDisk != NULL");
    RunWithRetries([&] {
      Transfer transfer{this, chunk, 0};
      disk->WriteChunkFile(vaultGUID, chunkID, static_cast<int64_t>(chunk->data.Length()), OnChunkDataUpload,
                           &transfer, logID);
    });
  } catch (ZVException& e) {
    ZTRACE(4, "Exception Detected during Chunk Upload");
    newChunks_.erase(found);
    FreeCell(chunk);
    ZV_RETHROW(e);
  }
  newChunks_.erase(found);
  FreeCell(chunk);
  return true;
}

bool GarbageCollectionHelper::OnChunkDataUpload(char* buffer, uint32_t& length, uint32_t capacity, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  if (transfer.self->cancelled.load()) ZV_THROW_PLAIN(xOperationAborted);
  const CStr& data = transfer.chunk->data;
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(data.Length()) - transfer.offset, capacity);
  length = n;
  if (n == 0) return false;
  std::memcpy(buffer, data.c_str() + transfer.offset, n);
  transfer.offset += n;
  return true;
}

void GarbageCollectionHelper::GCComplete(const CStr& sessionID, int32_t, ZorvikBase*) {
  CheckSession(sessionID);
  std::lock_guard<std::mutex> hold(lock_);
  sessionID_ = CStr();
  ZTRACE(4, "%s: Complete", "GarbageCollectionHelper::GCComplete");
}
