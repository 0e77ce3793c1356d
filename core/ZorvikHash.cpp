// The hash and compare functions supplied with ZorvikHash.
#include "core/ZorvikHash.h"

#include <strings.h>

#include <cctype>
#include <cstring>

namespace {

template <bool kFoldCase>
uint32_t OneAtATime(const char* key, uint32_t n) {
  uint32_t h = 0;
  if (key != nullptr) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p != 0; ++p) {
      h += kFoldCase ? static_cast<uint32_t>(std::tolower(*p)) : *p;
      h += h << 10;
      h ^= h >> 6;
    }
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return n == 0 ? h : h % n;
}

const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

uint32_t HashString(const char* key, uint32_t n) { return OneAtATime<false>(key, n); }

uint32_t HashStringNoCase(const char* key, uint32_t n) { return OneAtATime<true>(key, n); }

int CompareString(const char* a, const char* b) { return std::strcmp(TextOrEmpty(a), TextOrEmpty(b)); }

int CompareStringNoCase(const char* a, const char* b) { return strcasecmp(TextOrEmpty(a), TextOrEmpty(b)); }

uint32_t HashInt(int32_t key, uint32_t n) {
  const uint32_t k = static_cast<uint32_t>(key);
  return n == 0 ? k : k % n;
}

int CompareInt(int32_t a, int32_t b) { return a == b ? 0 : 1; }

int CompareIntOrder(int32_t a, int32_t b) { return a < b ? 1 : (a > b ? -1 : 0); }
