// RabinPolynomial: a rolling Rabin fingerprint over the last 128 bytes of a
// byte stream.
//
// The backup engine's block cutter feeds every byte of a file through Slide8
// and cuts a block where the fingerprint meets its boundary rule (the rule
// and the block sizes are the cutter's). This class holds only the
// arithmetic: polynomials over GF(2) in 64-bit words (bit i is the
// coefficient of x^i), the fingerprint polynomial 0xbfe6b8a5bf378d83 of
// degree 63, the 128-byte window, the two 256-entry tables of the byte step
// (T appends a byte, U removes the byte leaving the window) and three tables
// derived from them for the two-byte step Slide8 takes (about 10 KiB per
// object, built once by the constructor).
//
// Invariants:
//   1. fingerprint is the residue, modulo the polynomial, of the window's 128
//      bytes read as one polynomial, oldest byte highest; a fresh or reset
//      object holds 128 zero bytes and fingerprint 0. So once 128 bytes have
//      passed, the fingerprint depends only on the last 128 bytes.
//   2. Degree(fingerprint) < Degree(polynomial), so fingerprint >> shift is
//      below 256 and indexes T; the same holds for previous.
//   3. previous is the fingerprint before the last byte was pushed, and
//      pending = U16[byte that left then] ^ (last byte << 8); Slide8 needs
//      nothing else of the past (see Slide8).
//
// Threads: the tables are read-only after construction; Slide8 changes the
// window and is for one thread at a time.
#pragma once

#include <bit>
#include <cstdint>

class RabinPolynomial {
 public:
  static constexpr int kWindowSize = 128;
  static constexpr uint64_t kPolynomial = 0xbfe6b8a5bf378d83ULL;
  // shift of kPolynomial (its degree minus 9), which BuildTables also finds;
  // a constant so that Slide8 shifts by constants.
  static constexpr int32_t kShift = static_cast<int32_t>(std::bit_width(kPolynomial)) - 9;

  // Builds the tables once; the window holds zeros and the fingerprint is 0.
  RabinPolynomial();

  // The 1-based position of the highest set bit of p; 0 for p = 0.
  static int Degree(uint64_t p);
  // (high * x^64 + low) mod d; low unchanged when d is 0.
  static uint64_t Mod(uint64_t high, uint64_t low, uint64_t d);
  // The carry-less 128-bit product of x and y.
  static void Multiply(uint64_t x, uint64_t y, uint64_t& high, uint64_t& low);
  // (x * y) mod d.
  static uint64_t MultiplyMod(uint64_t x, uint64_t y, uint64_t d);

  // (p * x^8 + m) mod polynomial, for p of a lower degree than the
  // polynomial (invariant 2); the table index is masked so that no other p
  // can read outside the table.
  uint64_t Append8(uint64_t p, uint8_t m) const { return ((p << 8) | m) ^ T_[(p >> shift_) & 0xff]; }

  // Pushes m into the window, drops the byte that leaves it and returns the
  // new fingerprint: the value of Append8(fingerprint ^ U[leaving byte], m),
  // computed from the fingerprint two bytes back,
  //   f(i) = f(i-2) * x^16 ^ U[left(i-1)] * x^16 ^ m(i-1) * x^8
  //          ^ U[left(i)] * x^8 ^ m(i)        (mod polynomial),
  // so that consecutive fingerprints do not wait on each other's table
  // lookups. No branch, no allocation.
  uint64_t Slide8(uint8_t m) {
    const uint32_t position = static_cast<uint32_t>(position_ + 1) & (kWindowSize - 1);
    const uint64_t twoBack = previous_;
    const uint64_t partial = pending_ ^ m ^ (twoBack << 16);
    const uint8_t old = window_[position];
    window_[position] = m;
    const uint64_t reduction = T16_[twoBack >> kShift] ^ T_[(twoBack >> (kShift - 8)) & 0xff];
    const uint64_t fingerprint = (partial ^ U8_[old]) ^ reduction;
    position_ = static_cast<int32_t>(position);
    pending_ = U16_[old] ^ (uint64_t{m} << 8);
    previous_ = fingerprint_;
    fingerprint_ = fingerprint;
    return fingerprint;
  }

  // The rolling state of Slide8 (invariant 3), for a caller's loop that
  // keeps it in registers: a loop that also reads bytes through a plain
  // byte pointer would otherwise have to store the members back on every
  // byte (such a pointer may alias them).
  struct State {
    uint64_t fingerprint;
    uint64_t previous;
    uint64_t pending;
  };
  State GetState() const { return State{fingerprint_, previous_, pending_}; }
  void SetState(const State& state) {
    fingerprint_ = state.fingerprint;
    previous_ = state.previous;
    pending_ = state.pending;
  }

  // Slide8 for a caller that keeps the stream and the state itself: old is
  // the byte that leaves the window (the byte pushed 128 bytes before m, or
  // 0 while fewer than 128 bytes were pushed since Reset). The window array
  // is not touched, so Slide8 must not follow before the next Reset.
  uint64_t SlideOut(State& state, uint8_t m, uint8_t old) const {
    const uint64_t twoBack = state.previous;
    const uint64_t partial = state.pending ^ m ^ (twoBack << 16);
    const uint64_t reduction = T16_[twoBack >> kShift] ^ T_[(twoBack >> (kShift - 8)) & 0xff];
    const uint64_t fingerprint = (partial ^ U8_[old]) ^ reduction;
    state.pending = U16_[old] ^ (uint64_t{m} << 8);
    state.previous = state.fingerprint;
    state.fingerprint = fingerprint;
    return fingerprint;
  }

  // Restarts the window on new data: zero bytes and fingerprint 0, as after
  // construction.
  void Reset();

  uint64_t GetFingerprint() const { return fingerprint_; }
  int32_t GetShift() const { return shift_; }

 private:
  // Fills shift and T from the polynomial.
  void BuildTables();

  uint64_t fingerprint_ = 0;
  int32_t position_ = -1;  // index of the window byte written last
  uint64_t U_[256];        // removes a byte leaving the window
  uint8_t window_[kWindowSize];
  int32_t shift_ = 0;  // Degree(polynomial) - 8 - 1
  uint64_t T_[256];    // reduces the fingerprint when a byte is appended
  uint64_t polynomial_ = kPolynomial;

  // The two-byte step of Slide8 (invariant 3).
  uint64_t previous_ = 0;
  uint64_t pending_ = 0;
  uint64_t T16_[256];  // j * x^(shift + 16) mod polynomial: reduces a 16-bit shift
  uint64_t U8_[256];   // U[j] * x^8 mod polynomial
  uint64_t U16_[256];  // U[j] * x^16 mod polynomial
};
