#include "backup/RabinBoundaryFunction.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/ZVException.h"

namespace {

constexpr int32_t kWindow = RabinPolynomial::kWindowSize;

// The inverse of an odd number modulo 2^64 (Newton's iteration; each step
// doubles the bits that are right, starting from 3 for x * x ... odd).
uint64_t InverseOfOdd(uint64_t odd) {
  uint64_t inverse = odd;  // right in the low 3 bits
  for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
  return inverse;
}

}  // namespace

RabinBoundaryFunction::RabinBoundaryFunction()
    : rabin_(std::make_unique<RabinPolynomial>()), block_(std::make_unique<uint8_t[]>(kMaxBlockSize)) {
  SetParameters(1, 1024, 2048);
}

int32_t RabinBoundaryFunction::SetParameters(int32_t minimum, int32_t average, int32_t maximum) {
  ZV_ASSERT(average > 0);
  ZV_ASSERT(maximum > 0);
  minSize_ = minimum;
  avgSize_ = average;
  maxSize_ = std::min(maximum, kMaxBlockSize);
  const auto modulus = static_cast<uint64_t>(average);
  shift_ = static_cast<uint32_t>(std::countr_zero(modulus));
  inverse_ = InverseOfOdd(modulus >> shift_);
  quotientLimit_ = UINT64_MAX / modulus;
  boundaryPossible_ = modulus > kBoundaryRemainder;
  return maxSize_;
}

void RabinBoundaryFunction::Reset() {
  blockLength_ = 0;
  candidateCut_ = 0;
  carryPending_ = false;
  hashStart_ = -1;
  rabin_->Reset();
}

void RabinBoundaryFunction::MoveCarriedTail() {
  const int32_t tail = blockLength_ - candidateCut_;
  std::memmove(block_.get(), block_.get() + candidateCut_, static_cast<size_t>(tail));
  blockLength_ = tail;
  candidateCut_ = 0;
  carryPending_ = false;
}

bool RabinBoundaryFunction::Feed(const uint8_t*& data, uint32_t& length) {
  if (carryPending_) MoveCarriedTail();
  if (blockLength_ >= maxSize_) return true;

  // Unhashed prefix. Never past maxSize, whatever minSize says: the buffer
  // holds maxSize bytes at most.
  const int32_t unhashedEnd = std::min(minSize_ - kWindow, maxSize_);
  if (blockLength_ < unhashedEnd && length > 0) {
    const uint32_t n = std::min(length, static_cast<uint32_t>(unhashedEnd - blockLength_));
    std::memcpy(block_.get() + blockLength_, data, n);
    blockLength_ += static_cast<int32_t>(n);
    data += n;
    length -= n;
  }

  // The bytes go into the block first and are hashed from there: the byte
  // leaving the window is then the one 128 places back in the block (or a
  // zero of the reset window while fewer than 128 bytes were hashed), so the
  // fingerprint needs no window of its own. Bytes copied past a cut lie
  // beyond blockLength and are never read.
  uint8_t* const block = block_.get();
  const int32_t start = blockLength_;
  const int32_t limit = maxSize_;
  const int32_t room = static_cast<int32_t>(std::min<uint32_t>(length, static_cast<uint32_t>(limit - start)));
  if (room > 0) {
    std::memcpy(block + start, data, static_cast<size_t>(room));
    if (hashStart_ < 0) hashStart_ = start;
  }
  const int32_t end = start + room;
  // Positions before zeroEnd slide out a zero; from testFrom on a byte
  // leaves the block at minSize or more, so the tests apply.
  const int32_t zeroEnd = std::clamp(hashStart_ + kWindow, start, end);
  const int32_t testFrom = std::clamp(minSize_ - 1, start, end);
  int32_t cutAt = -1;
  int32_t candidate = candidateCut_;
  for (int32_t at = start; at < end && cutAt < 0;) {
    const bool zeroOld = at < zeroEnd;
    const bool tested = at >= testFrom;
    int32_t to = end;
    if (zeroOld) to = std::min(to, zeroEnd);
    if (!tested) to = std::min(to, testFrom);
    if (zeroOld) {
      cutAt = tested ? Hash<true, true>(block, at, to, candidate) : Hash<true, false>(block, at, to, candidate);
    } else {
      cutAt = tested ? Hash<false, true>(block, at, to, candidate) : Hash<false, false>(block, at, to, candidate);
    }
    at = to;
  }
  const int32_t filled = cutAt >= 0 ? cutAt : end;
  const auto consumed = static_cast<uint32_t>(filled - start);
  candidateCut_ = candidate;
  blockLength_ = filled;
  data += consumed;
  length -= consumed;
  // A full block is complete as soon as its last byte is in, so that a
  // stream ending exactly there still hands out the carried tail.
  return cutAt >= 0 || filled >= limit;
}

template <bool kZeroOld, bool kTested>
int32_t RabinBoundaryFunction::Hash(const uint8_t* block, int32_t from, int32_t to, int32_t& candidate) {
  const RabinPolynomial& rabin = *rabin_;
  RabinPolynomial::State state = rabin.GetState();
  const uint64_t inverse = inverse_;
  const uint64_t quotientLimit = quotientLimit_;
  const int shift = static_cast<int>(shift_);
  const bool boundaryPossible = boundaryPossible_;
  int32_t lastCandidate = -1;
  for (int32_t at = from; at < to; ++at) {
    const uint8_t old = kZeroOld ? 0 : block[at - kWindow];
    const uint64_t fingerprint = rabin.SlideOut(state, block[at], old);
    if constexpr (kTested) {
      // A boundary ends the block after its byte; the last fallback
      // position is remembered for a block that reaches maxSize.
      if (std::rotr((fingerprint - kBoundaryRemainder) * inverse, shift) <= quotientLimit &&
          fingerprint >= kBoundaryRemainder && boundaryPossible) {
        if (lastCandidate >= 0) candidate = lastCandidate;
        rabin_->SetState(state);
        return at + 1;
      }
      lastCandidate = (fingerprint & (kCandidateModulus - 1)) == kBoundaryRemainder ? at + 1 : lastCandidate;
    }
  }
  if (lastCandidate >= 0) candidate = lastCandidate;
  rabin_->SetState(state);
  return -1;
}

const uint8_t* RabinBoundaryFunction::TakeBlock(int32_t& length) {
  if (carryPending_) MoveCarriedTail();
  if (blockLength_ == maxSize_ && candidateCut_ > 0) {
    length = candidateCut_;
    carryPending_ = true;
  } else {
    length = blockLength_;
    blockLength_ = 0;
    candidateCut_ = 0;
  }
  hashStart_ = -1;
  rabin_->Reset();
  return block_.get();
}
