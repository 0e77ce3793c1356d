// ZVMatchmaker: the service's side of the relay handshake that admits a
// monitor of the same account as a guest of the relay link.
//
// A monitor says hello (kind 8) and gets a challenge: a fresh nonce of 16
// random bytes, kept for that sender's address alone. It answers (kind 10)
// with a Base64 DER ECDSA signature over the SHA-256 digest of
// "zorvik-guest-v1:" followed by the 16 nonce bytes, made with one of the
// account's private keys; a signature that one of the account's P-256
// public keys verifies makes the sender a guest. Only guests' ZXR calls are
// run; each guest is a caller of the front of its own (GuestCaller).
//
// The relay link owns one matchmaker; it holds no network state and reads
// time through an injected clock, so it is tested on its own.
//
// Invariants:
//   1. A nonce answers one response at most, only from the address it was
//      issued to, and only within kNonceLifetimeMs of its issue. A new
//      challenge to the same address repeats the nonce while it waits
//      (within its lifetime) and replaces it after that.
//   2. At most kMaxNonces nonces wait; issuing one more drops the oldest.
//   3. An address is listed once as a guest; a guest is dropped after
//      kGuestIdleMs without a message from it, when the key set changes and
//      when the link reconnects (DropAllGuests).
//   4. Guest caller ids are never reused, so a call still running for a
//      dropped guest can never act for a later one.
//   5. Only key texts that name a P-256 point (IsUsableKeyText) are tried.
//
// Threads: any. One lock (lock_) guards keys, nonces and guests; it is never
// held while the link sends.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "core/CStr.h"
#include "net/ZVGatewayAddress.h"

// The caller id a guest uses at the front (ZVCaller is a const void*).
using ZVGuestCaller = const void*;

class ZVMatchmaker {
 public:
  static constexpr int64_t kNonceLifetimeMs = 60 * 1000;
  static constexpr size_t kMaxNonces = 1000;
  static constexpr int64_t kGuestIdleMs = 15 * 60 * 1000;
  static constexpr const char* kDigestPrefix = "zorvik-guest-v1:";
  static constexpr size_t kNonceBytes = 16;

  // Milliseconds of a monotonic clock; null reads steady_clock.
  using Clock = std::function<int64_t()>;
  // Fills the buffer with random bytes; null uses RandomBytes (RAND_bytes).
  using RandomSource = std::function<void(void*, size_t)>;

  explicit ZVMatchmaker(Clock clock = nullptr, RandomSource random = nullptr);
  ZVMatchmaker(const ZVMatchmaker&) = delete;
  ZVMatchmaker& operator=(const ZVMatchmaker&) = delete;

  // True for a P-256 point: 66 hex digits beginning "02" or "03", or 130
  // beginning "04".
  static bool IsUsableKeyText(const CStr& key);
  // SHA-256 of kDigestPrefix and the nonce: what monitor and service sign.
  static void GuestDigest(const uint8_t (&nonce)[kNonceBytes], uint8_t (&digest)[32]);

  // Replaces the account's key set. Unusable key texts are skipped with a
  // trace line. When the usable set differs from the one held, every guest
  // is dropped and its caller id appended to dropped.
  void SetKeys(const std::vector<CStr>& keys, std::vector<ZVGuestCaller>& dropped);
  // The usable key texts, in order (the channels the link joins).
  std::vector<CStr> GetKeys() const;

  // A fresh challenge for sender: 32 lower-case hex digits of the nonce.
  CStr IssueChallenge(const ZVGatewayAddress& sender);
  // Checks a response: the sender's nonce is used up whatever the outcome;
  // true (and the sender a guest) when an account key verifies the
  // signature over the nonce's digest.
  bool VerifyResponse(const ZVGatewayAddress& sender, const CStr& signatureBase64);

  // A message came from sender: drops the guests that were idle too long
  // (their ids into dropped), then answers sender's caller id and notes the
  // time, or null when sender is no guest.
  ZVGuestCaller TouchGuest(const ZVGatewayAddress& sender, std::vector<ZVGuestCaller>& dropped);
  bool IsGuest(const ZVGatewayAddress& sender) const;
  size_t GetGuestCount() const;
  size_t GetNonceCount() const;
  // Forgets every guest and nonce (the link reconnected).
  void DropAllGuests(std::vector<ZVGuestCaller>& dropped);

 private:
  struct AddressLess {
    bool operator()(const ZVGatewayAddress& a, const ZVGatewayAddress& b) const;
  };
  struct Nonce {
    uint8_t bytes[kNonceBytes] = {};
    int64_t issuedMs = 0;
    uint64_t order = 0;  // key of nonceOrder_
  };
  struct Guest {
    uintptr_t id = 0;
    int64_t lastSeenMs = 0;
  };

  int64_t Now() const;
  void DropGuestsLocked(std::vector<ZVGuestCaller>& dropped);
  void ExpireGuestsLocked(int64_t now, std::vector<ZVGuestCaller>& dropped);

  Clock clock_;
  RandomSource random_;

  mutable std::mutex lock_;  // guards everything below
  std::vector<CStr> keys_;
  std::map<ZVGatewayAddress, Nonce, AddressLess> nonces_;
  std::map<uint64_t, ZVGatewayAddress> nonceOrder_;  // issue order, oldest first
  uint64_t nextNonceOrder_ = 0;
  std::map<ZVGatewayAddress, Guest, AddressLess> guests_;
  uintptr_t nextGuestId_ = 0;
};
