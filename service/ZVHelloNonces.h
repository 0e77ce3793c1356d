// ZVHelloNonces: the nonces "GetHelloNonce" hands out, which prove
// themselves.
//
// A nonce is its issue time, a random part and a MAC over both under a
// secret this object draws at its birth (HMAC-SHA-256 over
// "zorvik-nonce-v1:" + time + random, its first 16 bytes), all as 80 hex
// digits. Nothing is kept per nonce handed out: no caller, however many
// nonces it asks for, can push another caller's nonce out, and the "Hello"
// that answers a nonce may come on any connection. Only the nonces a proof
// was checked against are kept, until their lifetime ends.
//
// Invariants:
//   1. A nonce is accepted only when its MAC is this object's, it is at most
//      kLifetimeSeconds old (and not from the future), and it was not used.
//   2. Use marks a nonce used for the rest of its lifetime; at most
//      kMaxUsed are kept (the proof checks that use them are throttled, so
//      the bound is never met in practice; when it is, Use refuses).
//
// Threads: any; lock_ guards the used nonces.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

#include "core/CStr.h"

class ZVHelloNonces {
 public:
  static constexpr int64_t kLifetimeSeconds = 30;
  static constexpr size_t kMaxUsed = 4096;
  static constexpr size_t kTextLength = 80;

  enum class State { Fresh, Used, Invalid };

  ZVHelloNonces();

  // A new nonce issued at now (Unix seconds).
  CStr Issue(int64_t now) const;
  // Whether nonce may still be answered at now (invariant 1).
  State Look(const CStr& nonce, int64_t now);
  // Marks a fresh nonce used; false (nothing changed) when it is not
  // fresh, or no room is left.
  bool Use(const CStr& nonce, int64_t now);

 private:
  // Issue time of a nonce whose MAC is ours; -1 otherwise.
  int64_t IssuedAt(const CStr& nonce) const;
  CStr Mac(const CStr& timeAndRandom) const;
  void PruneLocked(int64_t now);

  std::array<uint8_t, 32> secret_{};
  std::mutex lock_;                       // guards used_
  std::multimap<int64_t, CStr> expiries_;  // issue time -> used nonce, oldest first
  std::map<CStr, int64_t> used_;           // used nonce -> its issue time
};
