// KeyManager: the keys of one online disk.
//
// Every online-disk layer embeds one. It holds the storage account's secret
// key (which decrypts the oldest "rc4_awskey" objects), the encryption key of
// new objects (empty: new objects are stored in the clear), every key that
// may have encrypted an existing object, and the file-name key of disks that
// encrypt the names in their directory entries. The layer's key set-up fills
// it (from "0.key" on advanced disks, from the settings on legacy and compat
// disks); the encryption headers (EncryptionHeaders.h) read it.
//
// An object names its key by a key hash: "%08x" of a 32-bit salt number and
// the lower-case hex MD5 of the salt number's four bytes followed by the key
// text. Writers use the big-endian bytes; readers accept either order.
//
// Key texts are NUL-terminated byte strings: bytes after a NUL are not part
// of a key. Keys never appear in a trace line or an exception text; only key
// hashes do.
//
// Invariants (all under lock):
//   1. decryptionKeys is the secret key, the encryption key, then the further
//      keys of the last SetKeys, in that order.
//   2. hasFileNameKey is true once a SetKeys asked for file-name
//      encryption; fileNameKey then holds the key derived from the last
//      file-name key text given (a later SetKeys without file-name
//      encryption leaves it).
//
// Threads: every method may be called from any thread; SetKeys may run while
// downloads on other threads look keys up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/CStr.h"
#include "core/ZFastMutex.h"
#include "core/ZorvikStringArray.h"

class KeyManager {
 public:
  // Bytes of a key text that take part in derivations; longer keys are cut.
  static constexpr size_t kMaxKeyLength = 1023;
  // Characters of a key hash.
  static constexpr size_t kKeyHashLength = 40;

  KeyManager() = default;
  ~KeyManager();
  KeyManager(const KeyManager&) = delete;
  KeyManager& operator=(const KeyManager&) = delete;

  // Stores the two keys and the flag and rebuilds the decryption keys
  // (invariant 1); furtherKeys (may be null) stays the caller's. With
  // encryptFileNames the file-name key is derived from fileNameKeyText,
  // which must not be empty (89 "xAssertFailed" otherwise, nothing changed);
  // without it the file-name key is left as it was. Null texts count as empty.
  void SetKeys(const char* secretKey, const char* encryptionKey, ZorvikStringArray* furtherKeys,
               bool encryptFileNames, const char* fileNameKeyText);

  // The 40-character key hash of key (null: the encryption key) for the salt
  // number, with its bytes most significant first unless littleEndian.
  CStr GetKeyHash(uint32_t salt, const char* key = nullptr, bool littleEndian = false);
  // The static form, for a given key text.
  static CStr ComputeKeyHash(uint32_t salt, const char* key, bool littleEndian);

  // The decryption key whose hash (in either byte order) is exactly keyHash,
  // first match in list order. 38 "xInvalidEncryptionHeader" when keyHash is
  // not 40 characters, 39 "xUnknownEncryptionKey" when no key matches.
  CStr GetKeyFromKeyHash(const char* keyHash);

  CStr GetSecretKey();
  CStr GetEncryptionKey();
  bool GetEncryptFileNames();
  // A copy of the decryption keys, in order.
  void GetDecryptionKeys(ZorvikStringArray& out);

  // AES-256-CBC without padding under the file-name key, with iv as
  // initialisation vector: length must be a multiple of 16 and the disk must
  // encrypt file names (89 "xAssertFailed" otherwise). in and out may be the
  // same buffer.
  void EncryptFileNameBlocks(const uint8_t iv[16], const void* in, size_t length, void* out);
  void DecryptFileNameBlocks(const uint8_t iv[16], const void* in, size_t length, void* out);

 private:
  void TransformFileNameBlocks(bool encrypt, const uint8_t iv[16], const void* in, size_t length, void* out);

  ZFastMutex lock_;  // guards every field below
  CStr secretKey_;
  CStr encryptionKey_;
  ZorvikStringArray decryptionKeys_;
  bool encryptFileNames_ = false;
  bool hasFileNameKey_ = false;
  uint8_t fileNameKey_[32] = {};
};
