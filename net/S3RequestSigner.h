// S3RequestSigner: who signs an S3 request (signature version 2).
//
// An S3Request signs with its own secret key; for storage managed by the
// maker the online disk points the request at the remote signer, which asks
// the maker's signing service. HmacSha1 is the keyed digest of the local
// signature, also used by the change-notification client.
#pragma once

#include <cstdint>

class S3RequestSigner {
 public:
  // Room of a signature text, its NUL included.
  static constexpr uint32_t kSignatureSize = 64;

  virtual ~S3RequestSigner() = default;
  // Writes the signature text of stringToSign, NUL-terminated, into output
  // (kSignatureSize bytes). bucketID, accessKey and requestText (may be null)
  // describe the request to a remote signer. Throws ZVException on failure.
  virtual void SignRequest(int32_t bucketID, const char* accessKey, const char* stringToSign, const char* requestText,
                           char output[kSignatureSize]) = 0;
};

// HMAC-SHA1 (RFC 2104) of the bytes of text, keyed with the bytes of key (both
// NUL-terminated; a key longer than 64 bytes is replaced by its SHA-1 digest),
// into output. SHA-1 comes from OpenSSL's EVP interface; throws 1 "xFailed"
// when OpenSSL cannot digest.
void HmacSha1(const char* text, const char* key, uint8_t output[20]);
