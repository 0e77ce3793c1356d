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

  // The bytes are hashed straight from the input and copied into the block
  // in one move afterwards: a store into the block per byte (which may alias
  // anything) would make the fingerprint's state go through memory.
  RabinPolynomial& rabin = *rabin_;
  const uint8_t* in = data;
  const int32_t start = blockLength_;
  const int32_t limit = maxSize_;
  const int32_t room = static_cast<int32_t>(std::min<uint32_t>(length, static_cast<uint32_t>(limit - start)));
  const uint8_t* const stop = in + room;

  // Hashed bytes that leave the block below minSize: no test holds yet.
  const int32_t untested = std::clamp(minSize_ - 1 - start, 0, room);
  for (const uint8_t* const hashedEnd = in + untested; in != hashedEnd; ++in) rabin.Slide8(*in);

  // Tested bytes: a boundary ends the block after its byte; the last
  // fallback position is remembered for a block that reaches maxSize.
  const uint64_t inverse = inverse_;
  const uint64_t quotientLimit = quotientLimit_;
  const int shift = static_cast<int>(shift_);
  const bool boundaryPossible = boundaryPossible_;
  const uint8_t* candidateEnd = nullptr;
  bool cut = false;
  while (in != stop) {
    const uint64_t fingerprint = rabin.Slide8(*in++);
    if (std::rotr((fingerprint - kBoundaryRemainder) * inverse, shift) <= quotientLimit &&
        fingerprint >= kBoundaryRemainder && boundaryPossible) {
      cut = true;
      break;
    }
    if ((fingerprint & (kCandidateModulus - 1)) == kBoundaryRemainder) candidateEnd = in;
  }
  const auto consumed = static_cast<int32_t>(in - data);
  if (consumed > 0) std::memcpy(block_.get() + start, data, static_cast<size_t>(consumed));
  const int32_t filled = start + consumed;
  const int32_t candidate = candidateEnd != nullptr ? start + static_cast<int32_t>(candidateEnd - data) : candidateCut_;
  candidateCut_ = candidate;
  blockLength_ = filled;
  length -= static_cast<uint32_t>(consumed);
  data = in;
  // A full block is complete as soon as its last byte is in, so that a
  // stream ending exactly there still hands out the carried tail.
  return cut || filled >= limit;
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
  rabin_->Reset();
  return block_.get();
}
