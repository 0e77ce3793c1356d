// IGarbageCollectionHelper: the client-side garbage-collection session of a
// backup vault, which an advanced-layout online disk runs when the
// managed-storage server does not collect for it. The backup engine
// implements it (it knows the chunk format); the disk's owner installs one
// per disk, and the disk hands it its owner and vault before every session.
//
// A session is open from GCStart to GCComplete; the session id is empty
// while none is open.
#pragma once

#include <cstdint>

#include "core/CStr.h"

class ZorvikBase;

class IGarbageCollectionHelper {
 public:
  virtual ~IGarbageCollectionHelper() = default;

  // The disk whose chunks the session reads and writes, and the vault.
  virtual void SetSessionTarget(ZorvikBase* disk, const CStr& vaultGUID) = 0;
  virtual CStr GetSessionID() = 0;

  virtual CStr GCStart(CStr& sessionID) = 0;
  virtual void GCCreateChunk(const CStr& sessionID, int64_t chunkID, int32_t logID) = 0;
  virtual bool GCDownloadAndRepackChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID,
                                        const CStr& sortMap, int32_t logID) = 0;
  virtual bool GCUploadChunk(const CStr& vaultGUID, const CStr& sessionID, int64_t chunkID, int32_t logID) = 0;
  virtual void GCComplete(const CStr& sessionID, int32_t logID, ZorvikBase* disk) = 0;
};
