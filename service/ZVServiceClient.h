// ZVServiceClient: one connection of the service's local endpoint. It reads
// no body before its handler (the call is parsed as it arrives) and answers
// POST "/xmlrpc" with the request handler's response, or its fault; every
// other path is 404 "Resource not found".
#pragma once

#include "service/DAVClient.h"

class ZVServiceServer;

class ZVServiceClient : public DAVClient {
 public:
  explicit ZVServiceClient(ZVServiceServer* server) : serviceServer_(server) {}
  // Tells the handler that this caller is gone when it made a call.
  ~ZVServiceClient() override;

 protected:
  bool ReadsBodyFirst() override { return false; }
  void OnPOST() override;

 private:
  // The handler's response text, or the fault of its ZVException.
  CStr Call();
  // The handler's body reader: GetSocketData of the connection; 23
  // "xClientDisconnected" once the caller has gone.
  static bool ReadBody(char* buffer, int32_t* count, int32_t maximum, void* context);

  ZVServiceServer* serviceServer_;
  bool called_ = false;
};
