#include "backup/GarbageCollectionHelper.h"

#include "core/ZVException.h"
#include "core/ZorvikTrace.h"

void GarbageCollectionHelper::SetSessionTarget(ZorvikBase* disk, const CStr& vaultGUID) {
  std::lock_guard<std::mutex> hold(lock_);
  disk_ = disk;
  vaultGUID_ = vaultGUID;
}

CStr GarbageCollectionHelper::GetSessionID() {
  std::lock_guard<std::mutex> hold(lock_);
  return sessionID_;
}

CStr GarbageCollectionHelper::GCStart(CStr& sessionID) {
  std::lock_guard<std::mutex> hold(lock_);
  ZV_ASSERT_TEXT(disk_ != nullptr, "zorvikDisk != NULL");
  ZV_ASSERT_TEXT(sessionID_.IsEmpty(), "gcSessionID.IsEmpty()");
  sessionID_ = kSessionID;
  ZTRACE(4, "%s: Started", "GarbageCollectionHelper::GCStart");
  sessionID = sessionID_;
  return sessionID_;
}

void GarbageCollectionHelper::CheckSession(const CStr& sessionID) {
  std::lock_guard<std::mutex> hold(lock_);
  ZV_ASSERT_TEXT(sessionID == sessionID_, "session_check == gcSessionID");
}

void GarbageCollectionHelper::GCCreateChunk(const CStr& sessionID, int64_t, int32_t) {
  CheckSession(sessionID);
  ZV_THROW(xNotImplemented, "%s", "Client-side chunk repacking");
}

bool GarbageCollectionHelper::GCDownloadAndRepackChunk(const CStr&, const CStr& sessionID, int64_t, const CStr&,
                                                       int32_t) {
  CheckSession(sessionID);
  ZV_THROW(xNotImplemented, "%s", "Client-side chunk repacking");
}

bool GarbageCollectionHelper::GCUploadChunk(const CStr&, const CStr& sessionID, int64_t, int32_t) {
  CheckSession(sessionID);
  ZV_THROW(xNotImplemented, "%s", "Client-side chunk repacking");
}

void GarbageCollectionHelper::GCComplete(const CStr& sessionID, int32_t, ZorvikBase*) {
  CheckSession(sessionID);
  std::lock_guard<std::mutex> hold(lock_);
  sessionID_ = CStr();
  ZTRACE(4, "%s: Complete", "GarbageCollectionHelper::GCComplete");
}
