// ZVGatewayConnectionObserver: hears when a relay connection comes up and
// when it is lost.
#pragma once

class ZVGatewayConnectionObserver {
 public:
  virtual ~ZVGatewayConnectionObserver() = default;
  // Called on the receive thread when an established or starting link fails.
  virtual void OnConnectionLost() = 0;
  // Called at the end of a successful Connect, on its thread.
  virtual void OnConnected() = 0;
};
