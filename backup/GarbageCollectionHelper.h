// GarbageCollectionHelper: the client-side garbage-collection session of a
// backup vault, which an advanced-layout online disk runs when the
// managed-storage server does not collect for it. The disk's owner installs
// one per disk (ZorvikAdv::SetGarbageCollectionHelper); the disk names
// itself and the vault before every session.
//
// Invariants: the session id is empty while no session is open and
// kSessionID while one is; one session per helper at a time (a second
// GCStart while open fails with 89); every other operation must name the
// current session id, else it fails with 89 and changes nothing. The
// repacking operations are not built yet and throw 114.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/CStr.h"
#include "onlinedisk/IGarbageCollectionHelper.h"

class GarbageCollectionHelper : public IGarbageCollectionHelper {
 public:
  // The one session id a helper hands out.
  static constexpr const char* kSessionID = "ONE_AND_ONLY_SESSION_ID";

  void SetSessionTarget(ZorvikBase* disk, const CStr& vaultGUID) override;
  CStr GetSessionID() override;

  // Opens the session: needs the disk, and no session open.
  CStr GCStart(CStr& sessionID) override;
  void GCCreateChunk(const CStr& sessionID, int64_t chunkID, int32_t logID) override;
  bool GCDownloadAndRepackChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID, const CStr& sortMap,
                                int32_t logID) override;
  bool GCUploadChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID, int32_t logID) override;
  // Closes the session.
  void GCComplete(const CStr& sessionID, int32_t logID, ZorvikBase* disk) override;

 private:
  // 89 unless sessionID names the open session.
  void CheckSession(const CStr& sessionID);

  std::mutex lock_;
  ZorvikBase* disk_ = nullptr;
  CStr vaultGUID_;
  CStr sessionID_;
};
