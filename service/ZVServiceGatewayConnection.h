// ZVServiceGatewayConnection: a relay connection that a service keeps up by
// itself: the service loop calls AttemptToConnect whenever the link is down
// and its retry delay has passed, and the attempt says how long to wait
// before the next one.
#pragma once

#include <cstdint>
#include <functional>

#include "net/ZVGatewayConnection.h"

class ZVServiceGatewayConnection : public ZVGatewayConnection {
 public:
  static constexpr int32_t kNoTicketRetrySeconds = 10;

  // Gives the next retry delay in seconds. Null: DefaultRetryDelay; tests
  // give their own.
  using RetryDelays = std::function<int32_t()>;

  // 31 to 150 s, from a generator of the process seeded once from RAND_bytes
  // (the service's loop takes its delays here too). Any thread.
  static int32_t DefaultRetryDelay();

  explicit ZVServiceGatewayConnection(RetryDelays delays = nullptr);

  // With a login ticket: a fresh retry delay, Connect, and whether the link
  // is up. Without: delay 10 s and false. Connect's failures propagate.
  virtual bool AttemptToConnect(int32_t& retryDelay);

 protected:
  int32_t NextRetryDelay();

 private:
  RetryDelays delays_;
};
