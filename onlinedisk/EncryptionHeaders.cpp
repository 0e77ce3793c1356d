#include "onlinedisk/EncryptionHeaders.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/ZVException.h"
#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"
#include "core/ZorvikUtil.h"
#include "net/BaseStorageRequest.h"
#include "net/UpdateInfo.h"
#include "net/ZorvikHTTP.h"
#include "net/ZorvikServerRequest.h"
#include "onlinedisk/KeyManager.h"
#include "onlinedisk/types/ActiveOperation.h"
#include "onlinedisk/types/NetworkTransfer.h"

namespace {

constexpr std::string_view kAwsKeyValue = "rc4_awskey";
constexpr std::string_view kRC4SaltedPrefix = "rc4_salted_";
constexpr std::string_view kAESSaltedPrefix = "aes_salted_";

bool StartsWith(const CStr& text, std::string_view prefix) { return text.View().substr(0, prefix.size()) == prefix; }

// The value of the header "<prefix><name>: " (name ignoring case, at a line
// start), up to its CR; false when absent.
bool GetMetadataValue(const CStr& headers, const char* prefix, const char* name, CStr& value) {
  const CStr header = CStrFormat("%s%s: ", prefix != nullptr ? prefix : "", name);
  return ZorvikHTTP::GetHeaderValue(header.c_str(), headers.c_str(), value);
}

// The first byte an answer carries: the start of its Content-Range, else 0.
int64_t GetRangeStart(const CStr& headers) {
  CStr value;
  if (!ZorvikHTTP::GetHeaderValue("Content-Range: ", headers.c_str(), value)) return 0;
  const char* text = value.c_str();
  while (*text == ' ') ++text;
  if (strncasecmp(text, "bytes", 5) != 0) return 0;
  text += 5;
  while (*text == ' ' || *text == '=') ++text;
  if (*text < '0' || *text > '9') return 0;
  return std::strtoll(text, nullptr, 10);
}

// True when the stored object's "aes_salted_" metadata names the current
// encryption key; a key hash that names no key counts as a mismatch.
bool StoredKeyIsCurrent(const StoredEncryptionValues& stored, KeyManager& keyManager, const CStr& encryptionKey) {
  if (!StartsWith(stored.crypt, kAESSaltedPrefix)) return false;
  try {
    const CStr key = keyManager.GetKeyFromKeyHash(stored.crypt.c_str() + kAESSaltedPrefix.size());
    return key.Length() == encryptionKey.Length() &&
           std::memcmp(key.c_str(), encryptionKey.c_str(), key.Length()) == 0;
  } catch (ZVException& e) {
    ZTRACE(5, "Stored key hash not usable (%!)", e.GetCodeString());
    return false;
  }
}

// The storage request's sink and header callback in front of the download
// context.
struct DecryptingRead {
  NetworkReadContext* context = nullptr;
  std::vector<char> buffer;
};

void OnDecryptingReadData(const char* data, uint32_t count, const TransferInfo& info) {
  auto& read = *static_cast<DecryptingRead*>(info.userData);
  read.buffer.assign(data, data + count);
  ZorvikReadProgress storage;
  storage.transferSize = info.contentLength;
  storage.totalSize = info.totalLength;
  storage.context = read.context;
  OnNetworkReadData(read.buffer.data(), count, storage);
}

void OnDecryptingReadHeaders(int32_t status, int64_t totalLength, const CStr& headers, void* userData) {
  ReadEncryptionHeaders(status, totalLength, headers, static_cast<DecryptingRead*>(userData)->context);
}

}  // namespace

void WriteEncryptionHeaders(bool encrypt, bool& deltaUpdate, CStr& headers, ActiveOperation& operation,
                            const StoredEncryptionValues* stored, int64_t* resumeOffset, KeyManager& keyManager,
                            const char* metadataPrefix) {
  const char* prefix = metadataPrefix != nullptr ? metadataPrefix : "";
  const CStr encryptionKey = encrypt ? keyManager.GetEncryptionKey() : CStr();

  if (stored != nullptr) {
    if (!encrypt && stored->crypt.IsEmpty()) return;
    // Only a resume may continue a stored key stream: it completes the very
    // version whose first part the server holds. A delta update builds a new
    // version and must not reuse it (invariant 1).
    const bool resuming = !deltaUpdate && resumeOffset != nullptr && *resumeOffset > 0;
    if (encrypt && resuming && StoredKeyIsCurrent(*stored, keyManager, encryptionKey)) {
      headers.AppendFormat("%scrypt: %!\r\n%scrypt-salt: %!\r\n", prefix, stored->crypt, prefix, stored->salt);
      operation.InitCipher(encryptionKey.c_str(), stored->salt.c_str(), kCipherAES256CTR);
      return;
    }
    ZTRACE(4, "%s", "Disabling update/resume due to encryption mismatch");
    if (deltaUpdate) {
      deltaUpdate = false;
    } else if (resumeOffset != nullptr && *resumeOffset > 0) {
      *resumeOffset = 0;
    }
  }

  if (!encrypt) return;

  uint8_t random[4 + 16];
  RandomBytes(random, sizeof random);
  const uint32_t saltNumber =
      static_cast<uint32_t>(random[0]) << 24 | random[1] << 16 | random[2] << 8 | random[3];
  CStr salt;
  MD5HexOfText(random + 4, 16, salt);
  OPENSSL_cleanse(random, sizeof random);

  const CStr keyHash = KeyManager::ComputeKeyHash(saltNumber, encryptionKey.c_str(), false);
  headers.AppendFormat("%scrypt: aes_salted_%!\r\n%scrypt-salt: %!\r\n", prefix, keyHash, prefix, salt);
  operation.InitCipher(encryptionKey.c_str(), salt.c_str(), kCipherAES256CTR);
}

void ReadEncryptionHeaders(int32_t status, int64_t totalLength, const CStr& headers, void* userData) {
  if (!IsHTTPSuccess(status)) return;
  auto& context = *static_cast<NetworkReadContext*>(userData);
  ActiveOperation& operation = *context.operation;
  try {
    CStr etag;
    if (ZorvikHTTP::GetETagHeader(headers.c_str(), etag)) context.etag = etag;
    context.length = totalLength;

    // A later ranged answer that continues the same object keeps the stream.
    const int64_t start = GetRangeStart(headers);
    if (context.bytesReceived > 0 && operation.cipherPosition == start) return;

    CStr crypt;
    CStr saltValue;
    const char* prefix = context.metadataPrefix.c_str();
    if (!GetMetadataValue(headers, prefix, "crypt", crypt)) {
      operation.ReleaseCipher();
      return;
    }
    CStr salt;
    if (GetMetadataValue(headers, prefix, "crypt-salt", saltValue)) salt = URLDecode(saltValue.c_str(), false);
    const char* saltText = salt.IsEmpty() ? nullptr : salt.c_str();

    KeyManager& keys = *context.keyManager;
    if (crypt.View() == kAwsKeyValue) {
      const CStr secretKey = keys.GetSecretKey();
      operation.InitCipher(secretKey.c_str(), saltText, kCipherRC4);
    } else if (StartsWith(crypt, kRC4SaltedPrefix)) {
      const CStr key = keys.GetKeyFromKeyHash(crypt.c_str() + kRC4SaltedPrefix.size());
      operation.InitCipher(key.c_str(), saltText, kCipherRC4);
    } else if (StartsWith(crypt, kAESSaltedPrefix)) {
      const CStr key = keys.GetKeyFromKeyHash(crypt.c_str() + kAESSaltedPrefix.size());
      operation.InitCipher(key.c_str(), saltText, kCipherAES256CTR);
    } else {
      operation.ReleaseCipher();
      return;
    }
    operation.SkipKeyStream(start);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

int64_t ReadDecryptedObject(BaseStorageRequest& storage, const char* name, NetworkReadContext& context,
                            int64_t offset) {
  try {
    DecryptingRead read;
    read.context = &context;
    return storage.ReadFile(name, OnDecryptingReadData, OnDecryptingReadHeaders, &read, offset);
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void WriteUploadEncryptionHeaders(bool encrypt, bool& deltaUpdate, const UpdateInfo& update, bool resumed,
                                  ResumeInfo& resumeInfo, CStr& headers, ActiveOperation& operation,
                                  KeyManager& keyManager, const char* metadataPrefix) {
  StoredEncryptionValues stored;
  const StoredEncryptionValues* storedValues = nullptr;
  int64_t* resumeOffset = nullptr;
  if (deltaUpdate) {
    stored.crypt = update.cryptType;
    stored.salt = update.cryptSalt;
    storedValues = &stored;
  } else if (resumed && resumeInfo.resumeOffset >= 1) {
    stored.crypt = resumeInfo.cryptType;
    stored.salt = resumeInfo.cryptSalt;
    storedValues = &stored;
    resumeOffset = &resumeInfo.resumeOffset;
  }
  WriteEncryptionHeaders(encrypt, deltaUpdate, headers, operation, storedValues, resumeOffset, keyManager,
                         metadataPrefix);
}
