// ZVGatewayMessageHandler: receives the relay messages of the protocols it
// was registered for (ZVGatewayConnection::RegisterMessageHandler).
#pragma once

class ZVGatewayConnection;
class ZVGatewayMessage;

class ZVGatewayMessageHandler {
 public:
  virtual ~ZVGatewayMessageHandler() = default;
  // One complete received message (inflated, protocol 2 for texts), called
  // on the connection's receive thread. The message belongs to the
  // connection and is recycled after the call. A raised ZVException is
  // reported by the connection. A handler may post replies with
  // SendMessageW(message) but must not wait for a reply here: replies
  // arrive on this same thread.
  virtual void OnGatewayMessage(ZVGatewayConnection& connection, ZVGatewayMessage& message) = 0;
};
