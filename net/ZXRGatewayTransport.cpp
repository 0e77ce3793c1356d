#include "net/ZXRGatewayTransport.h"

#include "core/ZVException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "net/ZVGatewayConnection.h"
#include "net/ZVGatewayMessage.h"

void ZXRGatewayTransport::Perform(ZXRMethodCall& call, ZXRMethodResponse& response, int32_t timeout) {
  if (remote_.IsZero()) ZV_THROW(xServiceTransport, "%s", "Remote service ID has not been set.");
  try {
    ZVGatewayMessage request(remote_, ZVGatewayProtocolText, ZVGatewayKindRequest, call.GetText());
    ZVGatewayMessage reply;
    const uint64_t atStart = ends_.load();
    connection_->SendMessageW(request, reply, timeout, [this, atStart] { return ends_.load() != atStart; });
    response.Deserialize(reply.contents.c_str());
  } catch (const ZVException& e) {
    ThrowTransportError(e, call, __FILE__, __LINE__, "ZXRGatewayTransport::Perform");
  }
  RaiseFault(response);
}

void ZXRGatewayTransport::EndCalls() {
  ends_.fetch_add(1);
  if (connection_ != nullptr) connection_->WakeSenders();
}
