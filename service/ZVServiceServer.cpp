#include "service/ZVServiceServer.h"

#include "service/ZVServiceClient.h"

ZVServiceServer::ZVServiceServer(ZVServiceRequestHandler* handler, const CStr& token) : handler_(handler) {
  RequireAccessToken(token);
  SetConnectionLogging(false);
}

// Connections in progress use the handler: they end before it may go.
ZVServiceServer::~ZVServiceServer() { Stop(); }

void ZVServiceServer::Open(int32_t port) {
  Listen(kLocalAddress, port);
  StartThreads();
}

DAVServer::BodyLimits ZVServiceServer::BodyLimitsFor(const ZXRDispatcher::Limits& limits) {
  BodyLimits bounds;
  // A deflated body may be a little larger than what it inflates to
  // (stored blocks: five bytes per 64 KiB).
  if (limits.maxRequestBytes > 0) bounds.perBody = limits.maxRequestBytes + limits.maxRequestBytes / 256 + 65536;
  if (limits.maxHeldBytes > 0) bounds.held = limits.maxHeldBytes;
  return bounds;
}

DAVClient* ZVServiceServer::NewClient() { return new ZVServiceClient(this); }
