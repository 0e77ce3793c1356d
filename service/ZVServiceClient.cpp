#include "service/ZVServiceClient.h"

#include <cstring>

#include "core/ZVException.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZorvikTrace.h"
#include "service/ZVServiceRequestHandler.h"
#include "service/ZVServiceServer.h"

namespace {

constexpr const char* kCallPath = "/xmlrpc";
constexpr const char* kNotFound = "Resource not found";

}  // namespace

ZVServiceClient::~ZVServiceClient() {
  if (called_ && serviceServer_->GetHandler() != nullptr) serviceServer_->GetHandler()->OnCallerClosed(*this);
}

bool ZVServiceClient::ReadBody(char* buffer, int32_t* count, int32_t maximum, void* context) {
  auto* self = static_cast<ZVServiceClient*>(context);
  // Nobody waits for the answer of a caller that has gone: the call stops
  // at its next piece instead of working on for it.
  if (self->IsPeerGone()) ZV_THROW(xClientDisconnected, "%s", "The caller closed its connection; call cancelled");
  return self->GetSocketData(buffer, count, maximum);
}

CStr ZVServiceClient::Call() {
  ZVServiceRequestHandler* handler = serviceServer_->GetHandler();
  try {
    if (handler == nullptr) ZV_THROW(xNotSupported, "%s", "No request handler");
    called_ = true;
    return handler->HandleCall(*this, &ZVServiceClient::ReadBody, this);
  } catch (ZVException& e) {
    e.AddStackFrame(__FILE__, __LINE__, "ZVServiceClient::OnPOST");
    ZXRMethodResponse fault;
    fault.SetFault(SerializeExceptionXml(e).c_str());
    return fault.GetText();
  }
}

void ZVServiceClient::OnPOST() {
  const char* type = GetHeader("Content-Type", "");
  if (std::strncmp(type, "text/xml", 8) != 0) {
    ZTRACE(3, "Incorrect Content-Type (%!) expecting text/xml.", CutForTrace(type, std::strlen(type)));
  }
  if (GetPath() != kCallPath) {
    SendResponse(404, "text/plain", kNotFound, static_cast<int64_t>(std::strlen(kNotFound)), nullptr, 0, 0);
    return;
  }
  if (IsChunked() && GetHeader("X-Expected-Entity-Length", nullptr) == nullptr) {
    SendError(411, "Invalid transfer encoding");
    return;
  }
  const CStr reply = Call();
  SendResponse(200, "text/xml", reply.c_str(), reply.Length(), nullptr, 0, 0);
}
