#include "core/RabinPolynomial.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

constexpr uint64_t kP = RabinPolynomial::kPolynomial;
constexpr uint64_t kTop = uint64_t{1} << 63;

// Reference arithmetic, one bit at a time, independent of the class's word
// tricks. A 128-bit polynomial is a pair {high, low}.
struct Poly128 {
  uint64_t high = 0;
  uint64_t low = 0;
};

bool Bit(const Poly128& p, int i) { return i >= 64 ? (p.high >> (i - 64)) & 1 : (p.low >> i) & 1; }

Poly128 ReferenceMultiply(uint64_t x, uint64_t y) {
  Poly128 r;
  for (int i = 0; i < 64; ++i) {
    for (int j = 0; j < 64; ++j) {
      if (((x >> i) & 1) && ((y >> j) & 1)) {
        const int k = i + j;
        if (k >= 64) {
          r.high ^= uint64_t{1} << (k - 64);
        } else {
          r.low ^= uint64_t{1} << k;
        }
      }
    }
  }
  return r;
}

// Long division: feeds the dividend's bits from the top into a remainder.
uint64_t ReferenceMod(Poly128 a, uint64_t d) {
  const int degree = 63 - __builtin_clzll(d);  // d != 0
  uint64_t r = 0;                              // degree(r) < degree(d) always
  for (int i = 127; i >= 0; --i) {
    const bool carry = degree > 0 && ((r >> (degree - 1)) & 1);
    r = degree > 0 ? ((r << 1) & ((uint64_t{1} << degree) - 1)) | (Bit(a, i) ? 1 : 0) : 0;
    if (carry) r ^= d & ((uint64_t{1} << degree) - 1);
  }
  return r;
}

// The fingerprint of a window of bytes, oldest first, shifted in bit by bit
// (high bit of each byte first) and reduced by the degree-63 polynomial.
uint64_t ReferenceFingerprint(const uint8_t* bytes, size_t count) {
  uint64_t r = 0;
  for (size_t i = 0; i < count; ++i) {
    for (int b = 7; b >= 0; --b) {
      r = (r << 1) | ((bytes[i] >> b) & 1);
      if (r & kTop) r ^= kP;
    }
  }
  return r;
}

std::vector<uint8_t> RandomBytes(std::mt19937_64& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(RabinPolynomialArithmetic, DegreeModAndConstructionEdges) {
  EXPECT_EQ(RabinPolynomial::Degree(0), 0);
  EXPECT_EQ(RabinPolynomial::Degree(1), 1);
  EXPECT_EQ(RabinPolynomial::Degree(0x80), 8);
  EXPECT_EQ(RabinPolynomial::Degree(kTop), 64);
  EXPECT_EQ(RabinPolynomial::Degree(kP), 64);

  const uint64_t d = 0x11b;  // degree 9
  EXPECT_EQ(RabinPolynomial::Mod(0, 0xff, d), 0xffu);
  EXPECT_EQ(RabinPolynomial::Mod(0, d, d), 0u);
  EXPECT_EQ(RabinPolynomial::Mod(0, kP, kP), 0u);
  EXPECT_EQ(RabinPolynomial::Mod(0, kP ^ kTop, kP), kP ^ kTop);
  EXPECT_EQ(RabinPolynomial::Mod(7, 9, 0), 9u);
  EXPECT_EQ(RabinPolynomial::Mod(kTop | 5, ~uint64_t{0}, 1), 0u);

  RabinPolynomial rabin;
  EXPECT_EQ(rabin.GetShift(), 55);
  EXPECT_EQ(rabin.Append8(0, 0), 0u);  // T[0] is 0
  EXPECT_EQ(rabin.GetFingerprint(), 0u);
}

TEST(RabinPolynomialArithmetic, AgreesWithBitByBitReference) {
  std::mt19937_64 rng(1);
  const uint64_t divisors[] = {kP, 0x11b, 3, kTop | 1, 0x1000000000000001ULL};
  for (int n = 0; n < 300; ++n) {
    // Sparse and dense operands: random words masked to random lengths.
    const uint64_t x = rng() >> (rng() % 64);
    const uint64_t y = rng() >> (rng() % 64);
    uint64_t high = 0;
    uint64_t low = 0;
    RabinPolynomial::Multiply(x, y, high, low);
    const Poly128 expected = ReferenceMultiply(x, y);
    ASSERT_EQ(high, expected.high) << std::hex << x << " * " << y;
    ASSERT_EQ(low, expected.low) << std::hex << x << " * " << y;

    const Poly128 a{n % 5 == 0 ? 0 : rng() >> (rng() % 64), rng()};
    for (uint64_t d : divisors) {
      ASSERT_EQ(RabinPolynomial::Mod(a.high, a.low, d), ReferenceMod(a, d)) << std::hex << a.high << ":" << a.low
                                                                            << " mod " << d;
      ASSERT_EQ(RabinPolynomial::MultiplyMod(x, y, d), ReferenceMod(expected, d));
    }
  }

  RabinPolynomial rabin;
  for (int n = 0; n < 300; ++n) {
    const uint64_t p = rng() >> 1;  // below the polynomial's degree
    const uint8_t m = static_cast<uint8_t>(rng());
    ASSERT_EQ(rabin.Append8(p, m), ReferenceMod({p >> 56, (p << 8) | m}, kP)) << std::hex << p;
  }
}

TEST(RabinPolynomialWindow, Slide8MatchesReferenceOverLast128Bytes) {
  std::mt19937_64 rng(2);
  std::vector<uint8_t> data = RandomBytes(rng, 1500);
  // Runs of one value, where a wrong table entry would repeat.
  for (size_t i = 600; i < 900; ++i) data[i] = i < 750 ? 0xff : 0x00;

  RabinPolynomial rabin;
  for (size_t i = 0; i < data.size(); ++i) {
    const size_t start = i + 1 >= 128 ? i + 1 - 128 : 0;
    const uint64_t expected = ReferenceFingerprint(data.data() + start, i + 1 - start);
    ASSERT_EQ(rabin.Slide8(data[i]), expected) << "byte " << i;
    ASSERT_EQ(rabin.GetFingerprint(), expected);
    ASSERT_LT(expected, kTop);
  }
}

TEST(RabinPolynomialWindow, FingerprintDependsOnlyOnLast128Bytes) {
  std::mt19937_64 rng(3);
  const std::vector<uint8_t> tail = RandomBytes(rng, 128);

  RabinPolynomial fresh;
  uint64_t expected = 0;
  for (uint8_t b : tail) expected = fresh.Slide8(b);

  for (size_t prefixLength : {1u, 127u, 128u, 129u, 255u, 1000u, 4097u}) {
    RabinPolynomial rabin;
    for (uint8_t b : RandomBytes(rng, prefixLength)) rabin.Slide8(b);
    uint64_t fingerprint = 0;
    for (uint8_t b : tail) fingerprint = rabin.Slide8(b);
    EXPECT_EQ(fingerprint, expected) << "prefix " << prefixLength;
  }
}

TEST(RabinPolynomialWindow, ZerosAndResetGiveFreshWindow) {
  RabinPolynomial rabin;
  for (int i = 0; i < 128; ++i) ASSERT_EQ(rabin.Slide8(0), 0u);

  std::mt19937_64 rng(4);
  for (uint8_t b : RandomBytes(rng, 77)) rabin.Slide8(b);
  ASSERT_NE(rabin.GetFingerprint(), 0u);
  rabin.Reset();
  EXPECT_EQ(rabin.GetFingerprint(), 0u);

  // A few bytes after a restart: the bytes before it no longer count.
  RabinPolynomial fresh;
  for (uint8_t b : {1, 2, 3, 250}) EXPECT_EQ(rabin.Slide8(b), fresh.Slide8(b));
}

}  // namespace
