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

DAVClient* ZVServiceServer::NewClient() { return new ZVServiceClient(this); }
