// ZVGatewayChannel: a named channel of the relay gateway that a connection
// has joined. Parties that joined the same name find each other through it.
//
// States: 1 (the party is alone on the channel, as far as the relay said)
// and 2 (others are present). A join reply sets the state; the relay's
// presence messages change it later.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "net/ZVGatewayAddress.h"

struct ZVGatewayChannel {
  static constexpr int32_t kStateAlone = 1;
  static constexpr int32_t kStateOthersPresent = 2;

  ZVGatewayAddress address;
  CStr name;
  int32_t state = kStateAlone;
  ZVGatewayChannel* prev = nullptr;
  ZVGatewayChannel* next = nullptr;
};
