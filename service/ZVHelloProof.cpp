#include "service/ZVHelloProof.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikUtil.h"

namespace ZVHelloProof {

namespace {

constexpr const char* kSaltPrefix = "zorvik-monitor-v1:";
constexpr const char* kProofPrefix = "zorvik-hello-v1:";
constexpr const char* kServiceProofPrefix = "zorvik-service-v1:";
constexpr const char* kConfigureProofPrefix = "zorvik-configure-v1:";

std::array<uint8_t, 32> HmacOf(const void* key, size_t keyLength, const CStr& message) {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key, static_cast<int>(keyLength), reinterpret_cast<const unsigned char*>(message.c_str()),
           message.Length(), digest.data(), &length) == nullptr) {
    ZV_THROW(xAssertFailed, "%s", "HMAC-SHA-256 failed");
  }
  return digest;
}

std::array<uint8_t, 32> Hmac(const Verifier& verifier, const char* nonce, const char* prefix = kProofPrefix) {
  CStr message(prefix);
  message.Append(nonce != nullptr ? nonce : "");
  return HmacOf(verifier.data(), verifier.size(), message);
}

// A proof of 64 hex digits in any case against the expected lower-case one,
// in constant time.
bool SameProof(const CStr& expected, const char* proof) {
  if (proof == nullptr || std::strlen(proof) != static_cast<size_t>(kProofHexLength)) return false;
  char lower[kProofHexLength];
  for (int32_t i = 0; i < kProofHexLength; ++i) {
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(proof[i])));
  }
  return CRYPTO_memcmp(lower, expected.c_str(), kProofHexLength) == 0;
}

}  // namespace

Verifier MakeVerifier(const char* password, const char* userName) {
  CStr salt(kSaltPrefix);
  salt.Append(userName != nullptr ? userName : "");
  const char* pass = password != nullptr ? password : "";
  Verifier verifier{};
  if (PKCS5_PBKDF2_HMAC(pass, static_cast<int>(std::strlen(pass)), reinterpret_cast<const unsigned char*>(salt.c_str()),
                        static_cast<int>(salt.Length()), kVerifierRounds, EVP_sha256(), static_cast<int>(verifier.size()),
                        verifier.data()) != 1) {
    ZV_THROW(xAssertFailed, "%s", "PBKDF2 failed");
  }
  return verifier;
}

CStr MakeProof(const Verifier& verifier, const char* nonce) {
  const auto digest = Hmac(verifier, nonce);
  return HexEncode(digest.data(), digest.size());
}

CStr MakeConfigureProof(const Verifier& verifier, const char* nonce) {
  const auto digest = Hmac(verifier, nonce, kConfigureProofPrefix);
  return HexEncode(digest.data(), digest.size());
}

bool CheckConfigureProof(const Verifier& verifier, const char* nonce, const char* proof) {
  return SameProof(MakeConfigureProof(verifier, nonce), proof);
}

CStr NewNonce() {
  uint8_t bytes[kNonceBytes];
  if (RAND_bytes(bytes, sizeof bytes) != 1) ZV_THROW(xAssertFailed, "%s", "No random bytes for a nonce");
  return HexEncode(bytes, sizeof bytes);
}

bool CheckProof(const Verifier& verifier, const char* nonce, const char* proof) {
  return SameProof(MakeProof(verifier, nonce), proof);
}

CStr MakeServiceProof(const void* key, size_t keyLength, const char* clientNonce, const char* nonce) {
  CStr message(kServiceProofPrefix);
  message.Append(clientNonce != nullptr ? clientNonce : "");
  message.Append(nonce != nullptr ? nonce : "");
  const auto digest = HmacOf(key, keyLength, message);
  return HexEncode(digest.data(), digest.size());
}

bool CheckServiceProof(const void* key, size_t keyLength, const char* clientNonce, const char* nonce,
                       const char* proof) {
  if (key == nullptr || keyLength == 0) return false;
  return SameProof(MakeServiceProof(key, keyLength, clientNonce, nonce), proof);
}

void ThrowNotChecked(int32_t seconds, const char* why) {
  if (seconds < 0) seconds = 0;
  ZVException e(ZVCode::xSettingsPasswordInvalid, __FILE__, __LINE__, ZV_FUNCTION_NAME, "xSettingsPasswordInvalid",
                nullptr, CStrFormat("The password was not checked (%s); try again in %d seconds", why, seconds));
  e.SetResultCode(kNotCheckedStatus);
  e.SetHeaders(CStrFormat("Retry-After: %d", seconds));
  throw e;
}

int32_t NotCheckedWait(const ZVException& e) {
  for (const ZVException* x = &e; x != nullptr; x = x->GetNestedException()) {
    if (x->GetCode() != ZVCode::xSettingsPasswordInvalid || x->GetResultCode() != kNotCheckedStatus) continue;
    const char* header = x->GetHeaders().c_str();
    constexpr const char* kName = "Retry-After: ";
    if (std::strncmp(header, kName, std::strlen(kName)) != 0) continue;
    const long seconds = std::strtol(header + std::strlen(kName), nullptr, 10);
    return seconds < 0 ? 0 : static_cast<int32_t>(std::min<long>(seconds, 3600));
  }
  return -1;
}

CStr AccountServiceKey(const char* password, const char* accountUserName) {
  const Verifier verifier = MakeVerifier(password, accountUserName);
  return CStr(reinterpret_cast<const char*>(verifier.data()), verifier.size(), 0);
}

}  // namespace ZVHelloProof
