// Signing update installers as the maker does (ECDSA P-256 over the SHA-256
// of the file's bytes, "openssl dgst -sha256 -sign"), with one fixed test
// key pair, for the tests of the monitor's update offer.
#pragma once

#include <openssl/evp.h>

#include <string>

#include "core/CStr.h"
#include "core/ZorvikSecurityUtil.h"

inline constexpr const char* kTestUpdateSigningKey =
    "4ed4f75ad824ccbc5a7b458de44f5107e4264812e6fb03a0b788153bd04d27c3";
inline constexpr const char* kTestUpdatePublicKey =
    "02482d57af5f00f977e138f8d601421500e0f3ef43a2b2186eea264b9ff2ff7cf1";

// The Base64 signature of bytes under the test key.
inline CStr SignTestUpdate(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  return ECSignDigest(digest, size, CStr(kTestUpdateSigningKey));
}
