#include "core/RabinPolynomial.h"

#include <bit>
#include <cstring>

RabinPolynomial::RabinPolynomial() {
  BuildTables();
  // s = x^(8 * 127) mod polynomial: the weight of the oldest window byte.
  uint64_t s = 1;
  for (int i = 0; i < kWindowSize - 1; ++i) s = Append8(s, 0);
  for (int i = 0; i < 256; ++i) {
    const uint64_t j = static_cast<uint64_t>(i);
    U_[i] = MultiplyMod(j, s, polynomial_);
    U8_[i] = Append8(U_[i], 0);
    U16_[i] = Append8(U8_[i], 0);
    T16_[i] = Append8(Append8(j << shift_, 0), 0);
  }
  Reset();
}

int RabinPolynomial::Degree(uint64_t p) { return 64 - std::countl_zero(p); }

uint64_t RabinPolynomial::Mod(uint64_t high, uint64_t low, uint64_t d) {
  if (d == 0) return low;
  const int k = Degree(d) - 1;
  d <<= 63 - k;  // the top bit of d is now bit 63
  if (high != 0) {
    if (high & (uint64_t{1} << 63)) high ^= d;
    for (int i = 62; i >= 0; --i) {
      if (high & (uint64_t{1} << i)) {
        high ^= d >> (63 - i);
        low ^= d << (i + 1);
      }
    }
  }
  for (int i = 63; i >= k; --i) {
    if (low & (uint64_t{1} << i)) low ^= d >> (63 - i);
  }
  return low;
}

void RabinPolynomial::Multiply(uint64_t x, uint64_t y, uint64_t& high, uint64_t& low) {
  low = (x & 1) ? y : 0;
  high = 0;
  for (int i = 1; i < 64; ++i) {
    if (x & (uint64_t{1} << i)) {
      high ^= y >> (64 - i);
      low ^= y << i;
    }
  }
}

uint64_t RabinPolynomial::MultiplyMod(uint64_t x, uint64_t y, uint64_t d) {
  uint64_t high = 0;
  uint64_t low = 0;
  Multiply(x, y, high, low);
  return Mod(high, low, d);
}

void RabinPolynomial::BuildTables() {
  const int xshift = Degree(polynomial_) - 1;
  shift_ = xshift - 8;
  const uint64_t t1 = Mod(0, uint64_t{1} << xshift, polynomial_);
  for (uint64_t j = 0; j < 256; ++j) T_[j] = MultiplyMod(j, t1, polynomial_) | (j << xshift);
}

void RabinPolynomial::Reset() {
  fingerprint_ = 0;
  previous_ = 0;
  pending_ = 0;
  position_ = -1;
  std::memset(window_, 0, sizeof window_);
}
