// ZVGatewayAddress: 16 opaque bytes naming a party or a channel on the relay
// gateway. All zero bytes name the relay itself.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/CStr.h"

struct ZVGatewayAddress {
  uint8_t bytes[16] = {};

  bool IsZero() const {
    for (uint8_t b : bytes) {
      if (b != 0) return false;
    }
    return true;
  }
  bool operator==(const ZVGatewayAddress& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
  bool operator!=(const ZVGatewayAddress& other) const { return !(*this == other); }

  // 32 lower-case hexadecimal digits.
  CStr ToHex() const;
  // Reads 32 hexadecimal digits in either case, two per byte; false (and
  // nothing changed) for any other text.
  bool FromHex(const char* text, uint32_t length);
};
static_assert(sizeof(ZVGatewayAddress) == 16);
