#include "onlinedisk/KeyManager.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikUtil.h"

namespace {

// A key text as it takes part in derivations: up to its first NUL, null as
// empty.
const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

KeyManager::~KeyManager() { OPENSSL_cleanse(fileNameKey_, sizeof fileNameKey_); }

void KeyManager::SetKeys(const char* secretKey, const char* encryptionKey, ZorvikStringArray* furtherKeys,
                         bool encryptFileNames, const char* fileNameKeyText) {
  uint8_t derived[EVP_MAX_KEY_LENGTH];
  if (encryptFileNames) {
    const char* filenameEncryptionKey = fileNameKeyText;
    ZV_ASSERT(filenameEncryptionKey != NULL && strlen(filenameEncryptionKey) > 0);
    const size_t length = std::min(strlen(filenameEncryptionKey), kMaxKeyLength);
    DeriveKeyMD5(EVP_aes_256_cbc(), filenameEncryptionKey, length, derived);
  }

  ZFastMutexLock hold(lock_);
  secretKey_ = TextOrEmpty(secretKey);
  encryptionKey_ = TextOrEmpty(encryptionKey);
  encryptFileNames_ = encryptFileNames;
  decryptionKeys_.RemoveAll();
  decryptionKeys_.Add(secretKey_);
  decryptionKeys_.Add(encryptionKey_);
  if (furtherKeys != nullptr) {
    for (int32_t i = 0; i < furtherKeys->GetCount(); ++i) {
      const CStr* key = furtherKeys->GetAt(i);
      if (key != nullptr) decryptionKeys_.Add(*key);
    }
  }
  if (encryptFileNames) {
    std::memcpy(fileNameKey_, derived, sizeof fileNameKey_);
    hasFileNameKey_ = true;
  }
  OPENSSL_cleanse(derived, sizeof derived);
}

CStr KeyManager::ComputeKeyHash(uint32_t salt, const char* key, bool littleEndian) {
  key = TextOrEmpty(key);
  const size_t keyLength = strlen(key);
  auto input = std::make_unique<uint8_t[]>(4 + keyLength);
  for (int i = 0; i < 4; ++i) {
    const int shift = littleEndian ? 8 * i : 8 * (3 - i);
    input[i] = static_cast<uint8_t>(salt >> shift);
  }
  std::memcpy(input.get() + 4, key, keyLength);
  CStr hash = CStrFormat("%08x", salt);
  MD5HexOfText(input.get(), 4 + keyLength, hash);
  OPENSSL_cleanse(input.get(), 4 + keyLength);
  return hash;
}

CStr KeyManager::GetKeyHash(uint32_t salt, const char* key, bool littleEndian) {
  if (key != nullptr) return ComputeKeyHash(salt, key, littleEndian);
  const CStr encryptionKey = GetEncryptionKey();
  return ComputeKeyHash(salt, encryptionKey.c_str(), littleEndian);
}

CStr KeyManager::GetKeyFromKeyHash(const char* keyHash) {
  keyHash = TextOrEmpty(keyHash);
  if (strlen(keyHash) != kKeyHashLength) {
    ZV_THROW(xInvalidEncryptionHeader, "Invalid key hash length %d", static_cast<int32_t>(strlen(keyHash)));
  }
  // The salt number: the first eight characters as hex. Characters that are
  // no hex digit read as 0; the exact comparison below then finds no key.
  uint8_t saltBytes[4];
  HexDecode(keyHash, saltBytes, sizeof saltBytes);
  const uint32_t salt = static_cast<uint32_t>(saltBytes[0]) << 24 | saltBytes[1] << 16 | saltBytes[2] << 8 |
                        saltBytes[3];

  ZFastMutexLock hold(lock_);
  for (int32_t i = 0; i < decryptionKeys_.GetCount(); ++i) {
    const CStr* key = decryptionKeys_.GetAt(i);
    if (key == nullptr) continue;
    if (ComputeKeyHash(salt, key->c_str(), false).Compare(keyHash) == 0 ||
        ComputeKeyHash(salt, key->c_str(), true).Compare(keyHash) == 0) {
      return *key;
    }
  }
  ZV_THROW(xUnknownEncryptionKey, "%s", "The decryption key required for this file was not found");
}

CStr KeyManager::GetSecretKey() {
  ZFastMutexLock hold(lock_);
  return secretKey_;
}

CStr KeyManager::GetEncryptionKey() {
  ZFastMutexLock hold(lock_);
  return encryptionKey_;
}

bool KeyManager::GetEncryptFileNames() {
  ZFastMutexLock hold(lock_);
  return encryptFileNames_;
}

void KeyManager::GetDecryptionKeys(ZorvikStringArray& out) {
  ZFastMutexLock hold(lock_);
  for (int32_t i = 0; i < decryptionKeys_.GetCount(); ++i) {
    const CStr* key = decryptionKeys_.GetAt(i);
    if (key != nullptr) out.Add(*key);
  }
}

void KeyManager::EncryptFileNameBlocks(const uint8_t iv[16], const void* in, size_t length, void* out) {
  TransformFileNameBlocks(true, iv, in, length, out);
}

void KeyManager::DecryptFileNameBlocks(const uint8_t iv[16], const void* in, size_t length, void* out) {
  TransformFileNameBlocks(false, iv, in, length, out);
}

void KeyManager::TransformFileNameBlocks(bool encrypt, const uint8_t iv[16], const void* in, size_t length,
                                         void* out) {
  ZV_ASSERT(length % 16 == 0 && length <= INT32_MAX);
  uint8_t key[sizeof fileNameKey_];
  {
    ZFastMutexLock hold(lock_);
    ZV_ASSERT(hasFileNameKey_);
    std::memcpy(key, fileNameKey_, sizeof key);
  }
  std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
  int written = 0;
  bool ok = ctx != nullptr && EVP_CipherInit_ex2(ctx.get(), EVP_aes_256_cbc(), key, iv, encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1;
  OPENSSL_cleanse(key, sizeof key);
  ok = ok && EVP_CipherUpdate(ctx.get(), static_cast<unsigned char*>(out), &written,
                              static_cast<const unsigned char*>(in), static_cast<int>(length)) == 1;
  if (!ok || static_cast<size_t>(written) != length) {
    ERR_clear_error();
    ZV_THROW(xNotSupported, "%s", "AES-256-CBC failed.");
  }
}
