// RabinBoundaryFunction: the block cutter of block backups, over a rolling
// Rabin fingerprint of the last 128 bytes (core's RabinPolynomial).
//
// A block ends after a byte whose fingerprint f has f mod avgSize == 4, once
// the block holds minSize bytes. A block that reaches maxSize without such a
// byte is cut at the last "fallback" position (f mod 512 == 4, at or after
// minSize), and the bytes after it start the next block without being
// hashed again; without a fallback position it is cut at exactly maxSize.
// The first minSize - 128 bytes of a block are copied without hashing: only
// the 128 bytes before minSize can influence the first possible boundary.
// Feed answers true as soon as a block is full (not only when a further
// byte is waiting), so a stream that ends exactly at maxSize still hands
// out its carried tail with the next TakeBlock.
//
// Invariants:
//   1. 0 <= blockLength <= maxSize <= kMaxBlockSize; the buffer is allocated
//      once by the constructor, so Feed and TakeBlock never allocate.
//   2. candidateCut is 0 or a length in [minSize, blockLength] at which the
//      fallback test held; a byte that ends a block is never a candidate.
//   3. carryPending is true exactly when the last TakeBlock handed out only
//      the first candidateCut bytes; the next Feed or TakeBlock moves bytes
//      [candidateCut, blockLength) to the front first.
//   4. Whether a byte can end a block depends only on the 128 bytes ending
//      at it, counted from the start of its block (the fingerprint restarts
//      at zero with every block).
//   5. hashStart is -1 or the block index of the first byte hashed since the
//      fingerprint was last reset; block[hashStart, blockLength) holds every
//      byte hashed since, so the byte leaving the window is read from there.
//
// One object per running backup, used by that backup's worker thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "backup/BoundaryFunction.h"
#include "core/RabinPolynomial.h"

class RabinBoundaryFunction : public BoundaryFunction {
 public:
  static constexpr int32_t kMaxBlockSize = 1500000;
  static constexpr uint64_t kBoundaryRemainder = 4;
  static constexpr int32_t kCandidateModulus = 512;

  // minSize 1, avgSize 1024, maxSize 2048, empty block.
  RabinBoundaryFunction();

  // maxSize is the given maximum, at most kMaxBlockSize. The average must be
  // above 0 and the maximum above 0 (89 otherwise).
  int32_t SetParameters(int32_t minimum, int32_t average, int32_t maximum) override;
  bool Feed(const uint8_t*& data, uint32_t& length) override;
  const uint8_t* TakeBlock(int32_t& length) override;
  void Reset() override;

  int32_t GetMinSize() const { return minSize_; }
  int32_t GetAvgSize() const { return avgSize_; }
  int32_t GetMaxSize() const { return maxSize_; }
  int32_t GetBlockLength() const { return blockLength_; }

 private:
  // Moves the carried tail to the front (invariant 3).
  void MoveCarriedTail();
  // Slides block[from, to) into the fingerprint; with kTested, answers the
  // block length after the first boundary byte (-1: none) and keeps the
  // length after the last fallback position in candidate. With kZeroOld the
  // bytes leaving the window are the reset window's zeros.
  template <bool kZeroOld, bool kTested>
  int32_t Hash(const uint8_t* block, int32_t from, int32_t to, int32_t& candidate);
  int32_t minSize_ = 1;
  int32_t avgSize_ = 1024;
  int32_t maxSize_ = 2048;
  int32_t blockLength_ = 0;
  int32_t candidateCut_ = 0;
  bool carryPending_ = false;
  int32_t hashStart_ = -1;  // block index of the first byte hashed since the last reset, -1 = none

  // The boundary test without a division per byte: f mod avgSize == 4
  // exactly when f >= 4 and f - 4 is divisible by avgSize = odd * 2^shift,
  // which holds exactly when rotate_right((f - 4) * inverse(odd), shift) <=
  // (2^64 - 1) / avgSize.
  uint64_t inverse_ = 0;
  uint64_t quotientLimit_ = 0;
  uint32_t shift_ = 0;
  bool boundaryPossible_ = true;  // a remainder of 4 needs avgSize > 4

  std::unique_ptr<RabinPolynomial> rabin_;
  std::unique_ptr<uint8_t[]> block_;
};
