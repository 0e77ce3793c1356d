#include "service/ZVServiceGatewayConnection.h"

#include "core/ZorvikSecurityUtil.h"
#include "core/ZorvikTrace.h"

namespace {

std::mt19937 SeededGenerator() {
  uint32_t seed = 0;
  RandomBytes(&seed, sizeof seed);
  return std::mt19937(seed);
}

}  // namespace

ZVServiceGatewayConnection::ZVServiceGatewayConnection(RetryDelays delays)
    : delays_(std::move(delays)), generator_(SeededGenerator()) {}

int32_t ZVServiceGatewayConnection::NextRetryDelay() {
  std::lock_guard<std::mutex> guard(delaysLock_);
  if (delays_) return delays_();
  return static_cast<int32_t>(generator_() % 120) + 31;
}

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
