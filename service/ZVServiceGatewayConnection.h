// ZVServiceGatewayConnection: a relay connection that a service keeps up by
// itself: the service loop calls AttemptToConnect whenever the link is down
// and its retry delay has passed, and the attempt says how long to wait
// before the next one.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <random>

#include "net/ZVGatewayConnection.h"

class ZVServiceGatewayConnection : public ZVGatewayConnection {
 public:
  static constexpr int32_t kNoTicketRetrySeconds = 10;

  // Gives the next retry delay in seconds. Null: 31 to 150 s from a
  // generator seeded once from RAND_bytes; tests seed their own.
  using RetryDelays = std::function<int32_t()>;

  explicit ZVServiceGatewayConnection(RetryDelays delays = nullptr);

  // With a login ticket: a fresh retry delay, Connect, and whether the link
  // is up. Without: delay 10 s and false. Connect's failures propagate.
  virtual bool AttemptToConnect(int32_t& retryDelay);

 protected:
  int32_t NextRetryDelay();

 private:
  std::mutex delaysLock_;  // guards delays_ and generator_
  RetryDelays delays_;
  std::mt19937 generator_;
};
