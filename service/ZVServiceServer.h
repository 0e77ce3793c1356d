// ZVServiceServer: the service's local HTTP endpoint. A DAVServer whose
// connections (ZVServiceClient) carry ZXR calls posted to "/xmlrpc" to a
// request handler (ZVServiceRequestHandler).
//
// The endpoint is for a monitor on the same machine: it listens on 127.0.0.1
// only, and every request must carry the header "X-Zorvik-Token" with the
// token the service wrote to its data folder (LocalEndpointToken.h); any
// other request is answered 403 before its body is read. Connection logging
// is off, and no request body is ever traced (bodies carry passwords).
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZXRDispatcher.h"
#include "service/DAVServer.h"

class ZVServiceRequestHandler;

class ZVServiceServer : public DAVServer {
 public:
  static constexpr const char* kLocalAddress = "127.0.0.1";

  // handler is not owned and must outlive Stop; token: the required access
  // token (an empty token admits no request).
  ZVServiceServer(ZVServiceRequestHandler* handler, const CStr& token);
  ~ZVServiceServer() override;

  // Listens on 127.0.0.1 at port (0: a free one) and starts serving.
  // Listen's failures (3, 45, 46) pass through.
  void Open(int32_t port);

  ZVServiceRequestHandler* GetHandler() const { return handler_; }

  // The bytes the loop buffers for the calls a dispatcher with these limits
  // accepts: a body up to the largest request (raw, so with room for the
  // framing of a deflated one), all of them up to the calls' memory.
  static BodyLimits BodyLimitsFor(const ZXRDispatcher::Limits& limits);

 protected:
  DAVClient* NewClient() override;

 private:
  ZVServiceRequestHandler* handler_;
};
