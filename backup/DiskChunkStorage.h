// DiskChunkStorage: the chunk manager's vault storage (IChunkStorage) served
// by the online disk that holds the vault, through the disk's vault-storage
// operations (chunk objects under "BACKUPS/<vault>/CHUNKS/").
//
// A chunk object the storage does not have comes back as 19 "xFileNotFound"
// (the storage's answer nested), as the restore expects of a missing chunk.
//
// Holds no state of its own beyond the disk, which must outlive it; calls
// from several threads go straight to the disk, which allows them.
#pragma once

#include "backup/IChunkStorage.h"
#include "core/ZVException.h"
#include "onlinedisk/ZorvikBase.h"

class DiskChunkStorage : public IChunkStorage {
 public:
  explicit DiskChunkStorage(ZorvikBase& disk) : disk_(disk) {}

  CStr GetEncryptionKey() override { return disk_.GetEncryptionKey(); }
  void WriteChunkFile(const CStr& vaultGUID, int64_t chunkID, int64_t length, ZorvikGetDataCallback source,
                      void* sourceContext, int32_t logID) override {
    disk_.WriteChunkFile(vaultGUID, chunkID, length, source, sourceContext, logID);
  }
  void ReadChunkFile(const CStr& vaultGUID, int64_t chunkID, ZorvikReadDataCallback consumer, void* consumerContext,
                     int32_t logID) override {
    try {
      disk_.ReadChunkFile(vaultGUID, chunkID, consumer, consumerContext, logID);
    } catch (ZVException& e) {
      if (e.GetCode() != ZVCode::xHTTPBadResult || e.GetResultCode() != 404) throw;
      ZV_THROW_NESTED(xFileNotFound, e, CStrFormat("Missing chunk %lld of backup vault %!", chunkID, vaultGUID));
    }
  }

 private:
  ZorvikBase& disk_;
};
