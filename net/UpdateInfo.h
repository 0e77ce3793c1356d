// UpdateInfo: what the managed-storage server reports about the stored
// version of an object before a block-level update ("startupdate"), and the
// block index the update encoder (UpdateFileInfo) searches.
//
// The stored version is cut into blocks of blockSize bytes (the last one may
// be shorter). For each block the server sends a 32-bit weak checksum (the
// rolling checksum of the rsync method, bytes taken as signed) and the first
// hashSize bytes of a strong hash, MD5(hashSeed as four big-endian bytes +
// block). The block table arrives big-endian and is kept with each weak
// checksum rewritten in host order; blocks are indexed by weak checksum
// modulo kBucketCount, each chain in ascending block order.
//
// The reply is outside input: ParseUpdateInfo refuses data the encoder
// cannot work with (see there) instead of trusting it.
//
// Invariants (after ParseUpdateInfo answered true):
//   1. blockSize is 1..kMaxBlockSize, hashSize 1..16, numBlocks and fileSize
//      are not negative, and blockTable holds numBlocks records of
//      4 + hashSize bytes, followed by fewer than one record's worth of
//      trailing bytes when the server sent them: those are kept as they came
//      and never read.
//   2. Every block sits in exactly one chain, that of its weak checksum
//      modulo kBucketCount, and each chain lists its blocks in ascending order.
//
// Threads: an UpdateInfo holds the one MD5 context strong hashes use, so it
// serves one upload at a time.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <vector>

#include "core/CStr.h"

class ZXMLDocument;

class UpdateInfo {
 public:
  static constexpr uint32_t kBucketCount = 1009;
  // The encoder holds two blocks in one string; larger blocks are refused.
  static constexpr int32_t kMaxBlockSize = 64 * 1024 * 1024;

  UpdateInfo();
  ~UpdateInfo();
  UpdateInfo(const UpdateInfo&) = delete;
  UpdateInfo& operator=(const UpdateInfo&) = delete;

  CStr blockTable;  // numBlocks records of (weak checksum, hashSize bytes)
  CStr updateKey;
  int64_t fileSize = -1;
  int32_t blockSize = -1;
  int32_t numBlocks = -1;
  int32_t hashSize = -1;
  uint8_t hashSeed[4] = {};  // big-endian
  CStr cryptType;
  CStr cryptSalt;
  std::vector<int32_t> chain;  // next block of the same bucket, -1 for none
  int32_t buckets[kBucketCount];

  // Whether the strong hash of data equals block's stored strong hash.
  bool VerifyBlock(int32_t block, const char* data, uint32_t length);

  // The block's weak checksum (host order) and expected length.
  uint32_t GetWeakChecksum(int32_t block) const;
  int64_t GetExpectedLength(int32_t block) const;
  // The stored strong hash of the block (hashSize bytes).
  const uint8_t* GetStrongHash(int32_t block) const;
  // MD5(hashSeed + data) into out (16 bytes); the first hashSize count.
  void ComputeStrongHash(const char* data, uint32_t length, uint8_t out[16]);

  // Rebuilds the chains and the weak-checksum bitmap from blockTable (its
  // weak checksums in host order).
  void BuildIndex();
  // False when no block has this weak checksum (a bitmap over its low 20
  // bits spares the chain walk for most windows that match nothing).
  bool MayHoldWeakChecksum(uint32_t weak) const {
    const uint32_t bit = weak & (kFilterBits - 1);
    return (weakFilter_[bit >> 6] >> (bit & 63)) & 1;
  }

 private:
  static constexpr uint32_t kFilterBits = 1u << 20;

  std::vector<uint64_t> weakFilter_ = std::vector<uint64_t>(kFilterBits / 64, 0);
  EVP_MD_CTX* md5Context_ = nullptr;
  EVP_MD* md5_ = nullptr;
};

// The weak checksum of a window: s1 = sum of the bytes, s2 = sum of
// (length - i) x byte i, bytes signed, both modulo 65536; s2 << 16 | s1.
uint32_t ComputeWeakChecksum(const char* data, uint32_t length);

// Fills info from the "updateinfo" reply and its block table and builds the
// index. False (info then unusable) without the root "updateinfo", without
// any of "filesize", "blocksize", "numblocks", "hashsize", or when a value is
// outside invariant 1 or the table does not hold numBlocks records.
bool ParseUpdateInfo(UpdateInfo& info, const ZXMLDocument& document, const CStr& table);
