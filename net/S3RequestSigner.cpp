// HmacSha1: RFC 2104 over OpenSSL's EVP SHA-1.
#include "net/S3RequestSigner.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "core/ZVException.h"

namespace {

constexpr size_t kBlockSize = 64;
constexpr size_t kDigestSize = 20;

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// SHA-1 of the two pieces one after the other.
void Sha1(const uint8_t* first, size_t firstLength, const uint8_t* second, size_t secondLength,
          uint8_t output[kDigestSize]) {
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  unsigned int length = 0;
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), first, firstLength) != 1 ||
      EVP_DigestUpdate(context.get(), second, secondLength) != 1 ||
      EVP_DigestFinal_ex(context.get(), output, &length) != 1 || length != kDigestSize) {
    ZV_THROW(xFailed, "%s", "SHA-1 digest failed");
  }
}

}  // namespace

void HmacSha1(const char* text, const char* key, uint8_t output[20]) {
  uint8_t block[kBlockSize] = {};
  const size_t keyLength = std::strlen(key);
  if (keyLength > kBlockSize) {
    Sha1(reinterpret_cast<const uint8_t*>(key), keyLength, nullptr, 0, block);
  } else {
    std::memcpy(block, key, keyLength);
  }
  uint8_t pad[kBlockSize];
  for (size_t i = 0; i < kBlockSize; ++i) pad[i] = block[i] ^ 0x36;
  uint8_t inner[kDigestSize];
  Sha1(pad, kBlockSize, reinterpret_cast<const uint8_t*>(text), std::strlen(text), inner);
  for (size_t i = 0; i < kBlockSize; ++i) pad[i] = block[i] ^ 0x5c;
  Sha1(pad, kBlockSize, inner, kDigestSize, output);
  OPENSSL_cleanse(block, sizeof block);
  OPENSSL_cleanse(pad, sizeof pad);
}
