// The MD5 digest of a text as 32 lowercase hex digits: what storage peers
// answer as an object's ETag.
#pragma once

#include <string>

#include "core/CStr.h"
#include "core/MD5Digest.h"

inline std::string MD5Of(const std::string& text) {
  MD5Digest digest;
  digest.Update(text.data(), text.size());
  CStr hex;
  digest.Finish(hex);
  return hex.c_str();
}
