// Known-answer vectors made outside the program (tests/support/crypt_vectors.py:
// the openssl command line and python3-cryptography), and hex helpers.
#pragma once

#include <string>
#include <vector>

#include "core/CStr.h"
#include "core/ZorvikUtil.h"
#include "support/RunCommand.h"

inline std::string Hex(const std::string& bytes) { return HexEncode(bytes.data(), bytes.size()).c_str(); }

inline std::string Unhex(const std::string& hex) {
  std::string bytes(hex.size() / 2, '\0');
  HexDecode(hex.c_str(), reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

// The answer of crypt_vectors.py for the arguments (byte strings are passed
// as hex by the caller), as bytes; "exit ..." texts make the test fail.
inline std::string CryptVector(std::vector<std::string> arguments) {
  std::vector<std::string> argv = {"/usr/bin/python3", ZORVIK_SOURCE_DIR "/tests/support/crypt_vectors.py"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::string out = RunCommand(std::move(argv));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  if (out.rfind("exit", 0) == 0) return out;
  return Unhex(out);
}

// `openssl enc` of data: cipher "rc4" or "aes-256-ctr", the key derived from
// password, iv as bytes (empty for RC4).
inline std::string OpenSSLEnc(const std::string& cipher, const std::string& password, const std::string& iv,
                              const std::string& data) {
  return CryptVector({"enc", cipher, Hex(password), iv.empty() ? "-" : Hex(iv), Hex(data)});
}

inline std::string MD5Bytes(const std::string& data) { return CryptVector({"md5", Hex(data)}); }
