// ZVServiceRequestHandler: what the service's local endpoint hands each ZXR
// call to, and the plain handler that runs calls through a dispatcher.
//
// The endpoint (ZVServiceServer) knows nothing of the protocol: every POST to
// "/xmlrpc" becomes one HandleCall with the connection as the caller, and a
// closed connection one OnCallerClosed, so a protocol front that keeps state
// per caller plugs in here
// without changes to the server.
//
// Threads: calls arrive on the server's worker threads, several at once, each
// caller on one thread at a time.
#pragma once

#include "core/CStr.h"
#include "core/ZXRDispatcher.h"

class ZXRCallable;
class ZVServiceClient;

class ZVServiceRequestHandler {
 public:
  virtual ~ZVServiceRequestHandler() = default;

  // Runs the call whose body reader yields (pieces of up to 4095 bytes) and
  // returns the response text. A ZVException becomes the caller's fault.
  virtual CStr HandleCall(ZVServiceClient& caller, ZXRDispatcher::Reader reader, void* context) = 0;
  // The caller's connection has ended; it makes no further call.
  virtual void OnCallerClosed(ZVServiceClient& caller) = 0;
};

// Runs every call through a dispatcher with a default target; keeps nothing
// per caller.
class ZVDispatcherRequestHandler : public ZVServiceRequestHandler {
 public:
  // Neither is owned; both outlive the server.
  ZVDispatcherRequestHandler(ZXRDispatcher& dispatcher, ZXRCallable* defaultTarget)
      : dispatcher_(dispatcher), defaultTarget_(defaultTarget) {}

  CStr HandleCall(ZVServiceClient&, ZXRDispatcher::Reader reader, void* context) override {
    return dispatcher_.HandleRequestStream(defaultTarget_, reader, context);
  }
  void OnCallerClosed(ZVServiceClient&) override {}

 private:
  ZXRDispatcher& dispatcher_;
  ZXRCallable* defaultTarget_;
};
