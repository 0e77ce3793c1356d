#include "service/ZVHelloNonces.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include "core/ZVException.h"
#include "core/ZorvikUtil.h"

namespace {

constexpr const char* kNonceMacPrefix = "zorvik-nonce-v1:";
constexpr size_t kTimeDigits = 16;
constexpr size_t kRandomBytes = 16;
constexpr size_t kMacBytes = 16;

bool IsLowerHex(const CStr& text) {
  for (size_t i = 0; i < text.Length(); ++i) {
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

ZVHelloNonces::ZVHelloNonces() {
  if (RAND_bytes(secret_.data(), static_cast<int>(secret_.size())) != 1) {
    ZV_THROW(xRandomKeyGenerationFailed, "%s", "No random bytes for the nonce secret");
  }
}

CStr ZVHelloNonces::Mac(const CStr& timeAndRandom) const {
  CStr message(kNonceMacPrefix);
  message.Append(timeAndRandom.c_str());
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()),
           reinterpret_cast<const unsigned char*>(message.c_str()), message.Length(), digest, &length) == nullptr) {
    ZV_THROW(xAssertFailed, "%s", "HMAC-SHA-256 failed");
  }
  return HexEncode(digest, kMacBytes);
}

CStr ZVHelloNonces::Issue(int64_t now) const {
  uint8_t random[kRandomBytes];
  if (RAND_bytes(random, sizeof random) != 1) ZV_THROW(xAssertFailed, "%s", "No random bytes for a nonce");
  CStr nonce = CStrFormat("%016llx", static_cast<unsigned long long>(now));
  nonce.Append(HexEncode(random, sizeof random).c_str());
  nonce.Append(Mac(nonce).c_str());
  return nonce;
}

int64_t ZVHelloNonces::IssuedAt(const CStr& nonce) const {
  if (nonce.Length() != kTextLength || !IsLowerHex(nonce)) return -1;
  const size_t signedLength = kTimeDigits + 2 * kRandomBytes;
  const CStr expected = Mac(CStr(nonce.c_str(), signedLength, 0));
  if (CRYPTO_memcmp(expected.c_str(), nonce.c_str() + signedLength, 2 * kMacBytes) != 0) return -1;
  int64_t issued = 0;
  for (size_t i = 0; i < kTimeDigits; ++i) {
    const char c = nonce[i];
    issued = issued * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return issued;
}

void ZVHelloNonces::PruneLocked(int64_t now) {
  while (!expiries_.empty() && now - expiries_.begin()->first > kLifetimeSeconds) {
    used_.erase(expiries_.begin()->second);
    expiries_.erase(expiries_.begin());
  }
}

ZVHelloNonces::State ZVHelloNonces::Look(const CStr& nonce, int64_t now) {
  const int64_t issued = IssuedAt(nonce);
  if (issued < 0 || issued > now || now - issued > kLifetimeSeconds) return State::Invalid;
  std::lock_guard<std::mutex> hold(lock_);
  PruneLocked(now);
  return used_.count(nonce) != 0 ? State::Used : State::Fresh;
}

bool ZVHelloNonces::Use(const CStr& nonce, int64_t now) {
  if (Look(nonce, now) != State::Fresh) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (used_.size() >= kMaxUsed) return false;
  const int64_t issued = IssuedAt(nonce);
  // Invariant 2: a nonce marked twice at once is fresh for one of them only.
  if (!used_.emplace(nonce, issued).second) return false;
  expiries_.emplace(issued, nonce);
  return true;
}
