// The cipher of a transfer: RC4 for old objects, AES-256 in counter mode for
// everything written now. Both run through one EVP context per transfer, set
// up by InitCipher and freed by ReleaseCipher (End and the destructor).
//
// Counter mode: the initial counter block is MD5 of the salt text; OpenSSL's
// CTR mode increments the whole 128-bit block big-endian and keeps the
// position inside the current key-stream block across calls, so blocks of
// any size continue one key stream.
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "onlinedisk/types/OperationTypes.h"

namespace {

// Bytes of the derivation text, its terminator included.
constexpr size_t kDerivationBufferSize = 1024;
constexpr size_t kMaxKeyBytes = kDerivationBufferSize - 1;

// A cipher of the default provider, fetched by name. Each is fetched once
// (the statics below): an implicit fetch on every set-up would cost a
// provider lookup per transfer. A failed fetch is tried again next time.
EVP_CIPHER* FetchCipher(const char* name) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  if (cipher == nullptr) {
    ERR_clear_error();
    ZV_THROW(xNotSupported, "%s is not available.", name);
  }
  return cipher;
}

const EVP_CIPHER* AES256CTR() {
  static EVP_CIPHER* const cipher = FetchCipher("AES-256-CTR");
  return cipher;
}

const EVP_CIPHER* AES256ECB() {
  static EVP_CIPHER* const cipher = FetchCipher("AES-256-ECB");
  return cipher;
}

// The counter block + blocks, as a 128-bit big-endian number.
void AddToCounter(uint8_t (&counter)[16], uint64_t blocks) {
  uint64_t carry = blocks;
  for (int i = 15; i >= 0 && carry != 0; --i) {
    const uint64_t sum = counter[i] + (carry & 0xff);
    counter[i] = static_cast<uint8_t>(sum);
    carry = (carry >> 8) + (sum >> 8);
  }
}

}  // namespace

void ActiveOperation::InitCipher(const char* key, const char* salt, int32_t kind) {
  if (key == nullptr) return;
  if (salt == nullptr) salt = path != nullptr ? path : "";
  ReleaseCipher();
  if (kind == kCipherNone) return;
  if (kind != kCipherRC4 && kind != kCipherAES256CTR) ZV_THROW(xNotSupported, "Unknown cipher kind %d", kind);

  // The key text (at most 1023 bytes), then the salt in lower case, as far
  // as the buffer holds with its terminator.
  char derivation[kDerivationBufferSize];
  size_t length = std::min(strlen(key), kMaxKeyBytes);
  std::memcpy(derivation, key, length);
  for (const char* s = salt; *s != 0 && length < kMaxKeyBytes; ++s) {
    const char c = *s;
    derivation[length++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }

  uint8_t derived[EVP_MAX_KEY_LENGTH];
  bool ok = true;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) ok = false;
  try {
    if (kind == kCipherRC4) {
      const EVP_CIPHER* rc4 = ZorvikLegacyCrypto::Get().RC4();
      DeriveKeyMD5(rc4, derivation, length, derived);
      ok = ok && EVP_CipherInit_ex2(ctx, rc4, derived, nullptr, type.load() == otRead ? 0 : 1,
                                    nullptr) == 1;
    } else {
      DeriveKeyMD5(AES256ECB(), derivation, length, derived);
      MD5OfBytes(salt, strlen(salt), counterBlock);
      ok = ok && EVP_CipherInit_ex2(ctx, AES256CTR(), derived, counterBlock, 1, nullptr) == 1;
    }
  } catch (...) {
    OPENSSL_cleanse(derivation, sizeof derivation);
    OPENSSL_cleanse(derived, sizeof derived);
    EVP_CIPHER_CTX_free(ctx);
    throw;
  }
  OPENSSL_cleanse(derivation, sizeof derivation);
  OPENSSL_cleanse(derived, sizeof derived);
  if (!ok) {
    ERR_clear_error();
    EVP_CIPHER_CTX_free(ctx);
    ZV_THROW(xNotSupported, "Cipher set-up failed (kind %d)", kind);
  }
  cipherContext = ctx;
  cipherKind = kind;
  cipherPosition = 0;
}

void ActiveOperation::SkipKeyStream(int64_t count) {
  if (cipherKind == kCipherNone || count <= 0) return;
  if (cipherKind == kCipherAES256CTR) {
    // Straight to the block that holds the new position, then through the
    // bytes before it inside that block.
    const uint64_t target = static_cast<uint64_t>(cipherPosition + count);
    uint8_t counter[16];
    std::memcpy(counter, counterBlock, sizeof counter);
    AddToCounter(counter, target / 16);
    if (EVP_CipherInit_ex2(cipherContext, nullptr, nullptr, counter, -1, nullptr) != 1) {
      ERR_clear_error();
      ZV_THROW(xNotSupported, "%s", "Cipher set-up failed");
    }
    cipherPosition = static_cast<int64_t>(target - target % 16);
    count = static_cast<int64_t>(target % 16);
  }
  char scratch[4096];
  while (count > 0) {
    const uint32_t step = static_cast<uint32_t>(std::min<int64_t>(count, sizeof scratch));
    ApplyCipher(scratch, step);
    count -= step;
  }
  OPENSSL_cleanse(scratch, sizeof scratch);
}

void ActiveOperation::ReleaseCipher() {
  if (cipherContext != nullptr) {
    EVP_CIPHER_CTX_free(cipherContext);  // clears the key schedule
    cipherContext = nullptr;
  }
  OPENSSL_cleanse(counterBlock, sizeof counterBlock);
  cipherKind = kCipherNone;
  cipherPosition = 0;
}

void ActiveOperation::ApplyCipher(char* data, uint32_t length) {
  if (cipherKind == kCipherNone || length == 0) return;
  if (cipherContext == nullptr) ZV_THROW(xNotSupported, "Cipher kind %d is not set up", cipherKind);
  auto* bytes = reinterpret_cast<unsigned char*>(data);
  uint32_t done = 0;
  while (done < length) {
    const uint32_t step = std::min<uint32_t>(length - done, INT_MAX);
    int written = 0;
    if (EVP_CipherUpdate(cipherContext, bytes + done, &written, bytes + done, static_cast<int>(step)) != 1 ||
        static_cast<uint32_t>(written) != step) {
      ERR_clear_error();
      ZV_THROW(xNotSupported, "Cipher kind %d failed", cipherKind);
    }
    done += step;
  }
  cipherPosition += length;
}

void ActiveOperation::EncryptData(char* data, uint32_t length) { ApplyCipher(data, length); }

void ActiveOperation::DecryptData(char* data, uint32_t length) { ApplyCipher(data, length); }
