#include "service/ZVMatchmaker.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"

namespace {

bool IsHexText(const CStr& text) {
  for (uint32_t i = 0; i < text.Length(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text.c_str()[i]))) return false;
  }
  return true;
}

}  // namespace

bool ZVMatchmaker::AddressLess::operator()(const ZVGatewayAddress& a, const ZVGatewayAddress& b) const {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) < 0;
}

ZVMatchmaker::ZVMatchmaker(Clock clock, RandomSource random) : clock_(std::move(clock)), random_(std::move(random)) {
  if (!random_) random_ = [](void* out, size_t n) { RandomBytes(out, n); };
}

int64_t ZVMatchmaker::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ZVMatchmaker::IsUsableKeyText(const CStr& key) {
  if (!IsHexText(key)) return false;
  const char* text = key.c_str();
  if (key.Length() == 66) return text[0] == '0' && (text[1] == '2' || text[1] == '3');
  if (key.Length() == 130) return text[0] == '0' && text[1] == '4';
  return false;
}

void ZVMatchmaker::GuestDigest(const uint8_t (&nonce)[kNonceBytes], uint8_t (&digest)[32]) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned int length = 0;
  const bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx, kDigestPrefix, std::strlen(kDigestPrefix)) == 1 &&
                  EVP_DigestUpdate(ctx, nonce, kNonceBytes) == 1 && EVP_DigestFinal_ex(ctx, digest, &length) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok || length != sizeof digest) ZV_THROW(xNotSupported, "%s", "SHA-256 digest failed.");
}

void ZVMatchmaker::SetKeys(const std::vector<CStr>& keys, std::vector<ZVGuestCaller>& dropped) {
  std::vector<CStr> usable;
  for (const CStr& key : keys) {
    if (IsUsableKeyText(key)) {
      if (std::find(usable.begin(), usable.end(), key) == usable.end()) usable.push_back(key);
    } else {
      ZTRACE(3, "Skipping account key that is not a P-256 point (%d digits).", static_cast<int>(key.Length()));
    }
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (usable == keys_) return;
  keys_ = std::move(usable);
  DropGuestsLocked(dropped);
}

std::vector<CStr> ZVMatchmaker::GetKeys() const {
  std::lock_guard<std::mutex> guard(lock_);
  return keys_;
}

CStr ZVMatchmaker::IssueChallenge(const ZVGatewayAddress& sender) {
  Nonce nonce;
  random_(nonce.bytes, kNonceBytes);
  std::lock_guard<std::mutex> guard(lock_);
  nonce.issuedMs = Now();
  nonce.order = nextNonceOrder_++;
  auto found = nonces_.find(sender);
  if (found != nonces_.end()) {
    // A monitor says hello on every account channel it shares with the
    // service, so one pass brings a hello per channel: each gets the nonce
    // that still waits, and the first response admits the monitor. A fresh
    // nonce here would make every response of the pass fail.
    if (nonce.issuedMs - found->second.issuedMs <= kNonceLifetimeMs) {
      return HexEncode(found->second.bytes, kNonceBytes);
    }
    nonceOrder_.erase(found->second.order);
    nonces_.erase(found);
  }
  while (nonces_.size() >= kMaxNonces && !nonceOrder_.empty()) {
    nonces_.erase(nonceOrder_.begin()->second);
    nonceOrder_.erase(nonceOrder_.begin());
  }
  nonces_.emplace(sender, nonce);
  nonceOrder_.emplace(nonce.order, sender);
  return HexEncode(nonce.bytes, kNonceBytes);
}

bool ZVMatchmaker::VerifyResponse(const ZVGatewayAddress& sender, const CStr& signatureBase64) {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = nonces_.find(sender);
  if (found == nonces_.end()) return false;
  const Nonce nonce = found->second;
  nonceOrder_.erase(nonce.order);
  nonces_.erase(found);
  const int64_t now = Now();
  if (now - nonce.issuedMs > kNonceLifetimeMs) return false;

  uint8_t digest[32];
  GuestDigest(nonce.bytes, digest);
  const bool verified = std::any_of(keys_.begin(), keys_.end(), [&](const CStr& key) {
    return VerifyECDigestSignature(digest, sizeof digest, signatureBase64, key);
  });
  if (!verified) return false;
  Guest& guest = guests_[sender];
  if (guest.id == 0) guest.id = ++nextGuestId_;
  guest.lastSeenMs = now;
  return true;
}

ZVGuestCaller ZVMatchmaker::TouchGuest(const ZVGatewayAddress& sender, std::vector<ZVGuestCaller>& dropped) {
  std::lock_guard<std::mutex> guard(lock_);
  const int64_t now = Now();
  ExpireGuestsLocked(now, dropped);
  auto found = guests_.find(sender);
  if (found == guests_.end()) return nullptr;
  found->second.lastSeenMs = now;
  return reinterpret_cast<ZVGuestCaller>(found->second.id);
}

bool ZVMatchmaker::IsGuest(const ZVGatewayAddress& sender) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto found = guests_.find(sender);
  return found != guests_.end() && Now() - found->second.lastSeenMs <= kGuestIdleMs;
}

size_t ZVMatchmaker::GetGuestCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return guests_.size();
}

size_t ZVMatchmaker::GetNonceCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return nonces_.size();
}

void ZVMatchmaker::DropAllGuests(std::vector<ZVGuestCaller>& dropped) {
  std::lock_guard<std::mutex> guard(lock_);
  DropGuestsLocked(dropped);
  nonces_.clear();
  nonceOrder_.clear();
}

void ZVMatchmaker::DropGuestsLocked(std::vector<ZVGuestCaller>& dropped) {
  for (const auto& [address, guest] : guests_) dropped.push_back(reinterpret_cast<ZVGuestCaller>(guest.id));
  guests_.clear();
}

void ZVMatchmaker::ExpireGuestsLocked(int64_t now, std::vector<ZVGuestCaller>& dropped) {
  for (auto it = guests_.begin(); it != guests_.end();) {
    if (now - it->second.lastSeenMs > kGuestIdleMs) {
      dropped.push_back(reinterpret_cast<ZVGuestCaller>(it->second.id));
      it = guests_.erase(it);
    } else {
      ++it;
    }
  }
}
