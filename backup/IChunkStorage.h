// IChunkStorage: what the chunk manager needs of the online disk that holds
// a backup vault: the disk's encryption key text and the transfer of one
// chunk object ("BACKUPS/<vault GUID>/CHUNKS/<chunk id, 10 digits>", the name
// is made by the storage) in either direction.
//
// The advanced-layout disk provides it in production; tests use an
// in-memory storage with scripted faults. Transfers run on the chunk
// manager's upload workers (several at once) and on the vault's worker, so
// an implementation must allow concurrent calls.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "onlinedisk/types/NetworkTransfer.h"

class IChunkStorage {
 public:
  virtual ~IChunkStorage() = default;

  // The disk's encryption key text; empty when the disk is not encrypted.
  virtual CStr GetEncryptionKey() = 0;

  // Uploads one chunk object of length bytes, asking source for the bytes
  // piece by piece (the source may throw to abort). Throws on failure; a
  // network error is one whose code IsNetworkError names.
  virtual void WriteChunkFile(const CStr& vaultGUID, int64_t chunkID, int64_t length, ZorvikGetDataCallback source,
                              void* sourceContext, int32_t logID) = 0;

  // Downloads one chunk object, handing its bytes to consumer in order (the
  // record's context is consumerContext; the consumer may throw). Throws on
  // failure, 19 "xFileNotFound" for a missing object.
  virtual void ReadChunkFile(const CStr& vaultGUID, int64_t chunkID, ZorvikReadDataCallback consumer,
                             void* consumerContext, int32_t logID) = 0;
};
