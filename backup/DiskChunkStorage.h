// DiskChunkStorage: the chunk manager's vault storage (IChunkStorage) served
// by the online disk that holds the vault, through the disk's vault-storage
// operations (chunk objects under "BACKUPS/<vault>/CHUNKS/").
//
// Holds no state of its own beyond the disk, which must outlive it; calls
// from several threads go straight to the disk, which allows them.
#pragma once

#include "backup/IChunkStorage.h"
#include "core/ZVException.h"
#include "onlinedisk/BackupUtil.h"
#include "onlinedisk/ZorvikBase.h"

class DiskChunkStorage : public IChunkStorage {
 public:
  explicit DiskChunkStorage(ZorvikBase& disk) : disk_(disk) {}

  CStr GetEncryptionKey() override { return disk_.GetEncryptionKey(); }
  void WriteChunkFile(const CStr& vaultGUID, int64_t chunkID, int64_t length, ZorvikGetDataCallback source,
                      void* sourceContext, int32_t logID) override {
    disk_.WriteChunkFile(vaultGUID, chunkID, length, source, sourceContext, logID);
  }
  // The disk reports a missing object as the storage's 404 answer; the chunk
  // manager expects 19 "xFileNotFound" for it.
  void ReadChunkFile(const CStr& vaultGUID, int64_t chunkID, ZorvikReadDataCallback consumer, void* consumerContext,
                     int32_t logID) override {
    try {
      disk_.ReadChunkFile(vaultGUID, chunkID, consumer, consumerContext, logID);
    } catch (ZVException& e) {
      if (e.GetResultCode() != 404) throw;
      ZV_THROW_NESTED(xFileNotFound, e, BackupUtil::GetChunkObjectName(vaultGUID.c_str(), chunkID));
    }
  }

 private:
  ZorvikBase& disk_;
};
