// ZXRGatewayTransport: ZXR calls through the relay gateway to a service
// chosen by its relay address.
//
// The monitor builds it when the user picks a service found through the
// relay and installs it as the process's transport (SetTransport,
// core/ZXRTransport.h). A call travels as one relay message of protocol 2
// (deflated above 512 bytes) and kind 2; the service answers with kind 3 and
// the same message id.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ZXRTransport.h"
#include "net/ZVGatewayAddress.h"

class ZVGatewayConnection;

class ZXRGatewayTransport : public ZXRTransport {
 public:
  // connection is not owned and must outlive the transport.
  ZXRGatewayTransport(ZVGatewayConnection* connection, const ZVGatewayAddress& remote)
      : connection_(connection), remote_(remote) {}

  // Sends the call and waits up to timeout seconds for the reply. An unset
  // (all zero) remote address and every failure of the relay or of reading
  // the reply are 109 "xServiceTransport", the cause nested; a fault raises
  // its ZXRException.
  void Perform(ZXRMethodCall& call, ZXRMethodResponse& response, int32_t timeout) override;
  // Every call waiting for its reply gives up at once; its Perform raises
  // 109 with 37 "xOperationAborted" nested.
  void EndCalls() override;

  const ZVGatewayAddress& GetRemoteAddress() const { return remote_; }

 private:
  ZVGatewayConnection* connection_;
  ZVGatewayAddress remote_;
  // How often EndCalls ran: a call gives up once the count differs from
  // the one it began with.
  std::atomic<uint64_t> ends_{0};
};
