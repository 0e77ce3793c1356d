// The process's store of the account's elliptic-curve keys.
//
// The account login fills it: each key is entered under its public-key text
// (compressed hex point), with its private key as hex text, or with none for
// a public key alone. The monitor signs the relay handshake's challenge with
// the one private key (Sign); the service verifies challenges against the
// public keys listed here. Login and handshake run on different threads, so
// every operation takes the store's lock.
//
// Invariants:
//   1. A name is listed at most once; entering it again replaces its entry.
//   2. Sign signs only when exactly one entry holds a private key.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "core/CStr.h"
#include "core/ZFastMutex.h"

class ECCKeyManager {
 public:
  ECCKeyManager() = default;
  // Empties the store.
  virtual ~ECCKeyManager();
  ECCKeyManager(const ECCKeyManager&) = delete;
  ECCKeyManager& operator=(const ECCKeyManager&) = delete;

  // Enters a key under name; privateKeyHex null for a public key alone.
  void SetKey(const CStr& name, const CStr* privateKeyHex);
  void RemoveAll();
  // The names held, in byte order.
  std::vector<CStr> Keys() const;
  // True when name is held; its private key (or the empty text) in privateKeyHex when given.
  bool Lookup(const CStr& name, CStr* privateKeyHex) const;

  // The Base64 ECDSA signature of the digest with the one private key held
  // (ECSignDigest: empty when that key is not valid). Throws 137 "xSignError",
  // "Expected 1 private key, found %d.", when not exactly one is held.
  CStr Sign(const void* digest, size_t length) const;

 private:
  mutable ZFastMutex lock_;
  std::map<CStr, std::optional<CStr>> keys_;
};
