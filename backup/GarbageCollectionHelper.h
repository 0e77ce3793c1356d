// GarbageCollectionHelper: the client-side garbage-collection session of a
// backup vault, which an advanced-layout online disk runs when the
// managed-storage server does not collect for it. The disk's owner installs
// one per disk (ZorvikAdv::SetGarbageCollectionHelper); the disk names
// itself and the vault before every session.
//
// A session repacks chunks in memory: GCCreateChunk opens an empty new
// chunk, GCDownloadAndRepackChunk downloads an old chunk and appends the
// ranges its sort map names to the new chunks, GCUploadChunk stores a new
// chunk and forgets it. Records are copied byte for byte, still compressed
// and encrypted as stored. Every new chunk of a session stays in memory
// until it is uploaded, plus one downloaded old chunk at a time; the cells
// (with their buffers) are pooled across sessions.
//
// Invariants:
//   1. The session id is empty while no session is open and kSessionID
//      while one is; one session per helper at a time (a second GCStart
//      while open fails with 89); every other operation must name the
//      current session id, else it fails with 89 and changes nothing.
//   2. A new chunk is in the hash from its GCCreateChunk until its upload
//      succeeded or finally failed; then its cell is reset and back in the
//      pool. Chunks never uploaded stay until the next GCStart or the
//      helper's end.
//   3. A range of a sort map is copied only when it lies wholly inside the
//      downloaded chunk and its new chunk is open; anything else fails the
//      repack with 89 and leaves the new chunks as they were before it.
//   4. A transfer is tried at most kTransferAttempts times; 37, 39 and 49
//      end it at once; between attempts it pauses 1,000 ms, or, after a
//      network error while offline, waits in 1,000 ms steps until online.
//      Once `cancelled` is set, transfers stop with 37.
//
// Threads: the session is used by the one worker that runs it; `cancelled`
// may be set from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "backup/ActiveChunk.h"
#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikCellPool.h"
#include "onlinedisk/IGarbageCollectionHelper.h"
#include "onlinedisk/types/NetworkTransfer.h"

class GarbageCollectionHelper : public IGarbageCollectionHelper {
 public:
  // The one session id a helper hands out.
  static constexpr const char* kSessionID = "ONE_AND_ONLY_SESSION_ID";
  static constexpr int32_t kTransferAttempts = 51;
  static constexpr uint32_t kRetryPauseMs = 1000;

  // The pause between attempts and the online check; tests inject them.
  struct Hooks {
    std::function<void(uint32_t ms)> sleepMs;
    std::function<bool()> isOnline;
  };

  GarbageCollectionHelper();
  ~GarbageCollectionHelper() override;

  void SetHooks(const Hooks& hooks);

  void SetSessionTarget(ZorvikBase* disk, const CStr& vaultGUID) override;
  CStr GetSessionID() override;

  // Opens the session: needs the disk, and no session open.
  CStr GCStart(CStr& sessionID) override;
  void GCCreateChunk(const CStr& sessionID, int64_t chunkID, int32_t logID) override;
  // True once the old chunk's ranges are in their new chunks; a failed
  // download (after its retries) or a bad sort map throws.
  bool GCDownloadAndRepackChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID, const CStr& sortMap,
                                int32_t logID) override;
  // True once stored; a final failure forgets the chunk and throws.
  bool GCUploadChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID, int32_t logID) override;
  // Closes the session.
  void GCComplete(const CStr& sessionID, int32_t logID, ZorvikBase* disk) override;

  // New chunks held now, and the most held at once since construction.
  int32_t OpenChunkCount();
  int32_t PeakOpenChunkCount() const { return peakOpen_.load(); }

  std::atomic<bool> cancelled{false};

 private:
  struct Transfer;

  // 89 unless sessionID names the open session.
  void CheckSession(const CStr& sessionID);
  ActiveChunk* TakeCell();
  void FreeCell(ActiveChunk* cell);
  // Removes and frees every open new chunk.
  void DropOpenChunks();
  void DownloadIntoAllocatedChunk(const CStr& vaultGUID, int64_t chunkID, ActiveChunk* cell, int32_t logID);
  void EmptyChunkIntoOtherChunks(ActiveChunk* cell, const CStr& sortMap);
  // Runs attempt until it succeeds, following invariant 4.
  void RunWithRetries(const std::function<void()>& attempt);

  static void OnChunkDataDownload(const char* data, uint32_t length, const ZorvikReadProgress& progress);
  static bool OnChunkDataUpload(char* buffer, uint32_t& length, uint32_t capacity, void* context);

  Hooks hooks_;
  std::mutex lock_;  // disk_, vaultGUID_, sessionID_
  ZorvikBase* disk_ = nullptr;
  CStr vaultGUID_;
  CStr sessionID_;

  ZorvikCellPool<ActiveChunk, ZFastMutex> pool_{5};
  std::unordered_map<int64_t, ActiveChunk*> newChunks_;  // the session's worker only
  std::atomic<int32_t> peakOpen_{0};
};
