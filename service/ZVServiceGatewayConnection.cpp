#include "service/ZVServiceGatewayConnection.h"

#include <mutex>
#include <random>

#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"

ZVServiceGatewayConnection::ZVServiceGatewayConnection(RetryDelays delays) : delays_(std::move(delays)) {}

int32_t ZVServiceGatewayConnection::DefaultRetryDelay() {
  static std::mutex lock;  // guards generator
  static std::mt19937 generator = [] {
    uint32_t seed = 0;
    RandomBytes(&seed, sizeof seed);
    return std::mt19937(seed);
  }();
  std::lock_guard<std::mutex> guard(lock);
  return static_cast<int32_t>(generator() % 120) + 31;
}

int32_t ZVServiceGatewayConnection::NextRetryDelay() { return delays_ ? delays_() : DefaultRetryDelay(); }

bool ZVServiceGatewayConnection::AttemptToConnect(int32_t& retryDelay) {
  if (GetTicket().IsEmpty()) {
    retryDelay = kNoTicketRetrySeconds;
    ZTRACE(4, "%s", "AttemptToConnect with no login ticket");
    return false;
  }
  retryDelay = NextRetryDelay();
  Connect();
  return IsConnected();
}
