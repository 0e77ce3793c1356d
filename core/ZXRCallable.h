// ZXRCallable: an object that answers ZXR calls through the dispatcher.
//
// The service's proxy object, the manager, the logger and the objects made on
// request (backup-selection controllers, backup-job oracles) implement it; the
// dispatcher hands each call to its target's HandleMethodCall on the thread
// of the transport that received it.
#pragma once

class ZXRDispatcher;
class ZXRMethodCall;
class ZXRMethodResponse;

class ZXRCallable {
 public:
  virtual ~ZXRCallable() = default;

  // Answers one call by adding parameters to response (whose params are
  // open). Raises a ZVException to fail it; a method it does not know raises
  // 113 "xMethodNotFound" with details naming the method.
  virtual void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) = 0;

  // Asked of a request's default target before the dispatcher routes the
  // call (its method name and parameters are readable), whichever object it
  // names: raising a ZVException refuses the call before any target sees
  // it. The service's front checks its caller's "Hello" here.
  virtual void AdmitCall(const ZXRMethodCall& /*call*/) {}
};
