// ZXRTransport: how a ZXR call of the monitor reaches the service and its
// response comes back, and the one transport of the process.
//
// Two transports exist: the local HTTP transport (ZXRHTTPTransport, POST
// "/xmlrpc" to the service's own endpoint) and the relay transport
// (ZXRGatewayTransport, a relay message to a service chosen by its relay
// address); both are built on the HTTP client and live in net/. Callers
// build and finish the call, construct an empty response, take the process's
// transport with GetTransport and call Perform with a time-out (the monitor's
// proxies pass 60 s), then read the response's parameters.
//
// Process-wide state (one lock): the installed transport, the service address
// and port. The monitor sets the address and port when it connects to a
// local service, installs a relay transport when it connects through the
// relay, and clears the installed transport when it disconnects. Core code
// cannot build the HTTP transport itself: the program installs its factory
// (SetLocalTransportFactory) before the first GetTransport.
//
// Invariants:
//   1. GetTransport answers the installed transport while there is one; it
//      installs a local transport only when none is installed.
//   2. The installed transport is shared between this state and the callers
//      of GetTransport: replacing or clearing it lets go of this state's
//      share, and a call in progress keeps the transport it took until it
//      returns. Callers keep the answer of GetTransport for one exchange
//      only (GetTransport()->Perform(...)).
//
// Threads: the lock guards installing, clearing and looking up only. Every
// thread of the monitor may call Perform on the installed transport at once;
// each Perform works on its own call and response. The transport may be
// replaced or cleared while calls run; they end on the one they started on.
#pragma once

#include <cstdint>
#include <memory>

#include "core/CStr.h"

class ZVException;
class ZXRMethodCall;
class ZXRMethodResponse;

class ZXRTransport {
 public:
  // The monitor's proxies wait this long for a response.
  static constexpr int32_t kDefaultTimeout = 60;

  virtual ~ZXRTransport();

  // Delivers the finished call and fills the response. A transport failure
  // is 109 "xServiceTransport" with the cause nested; a fault raises a
  // ZXRException carrying the service's exception.
  virtual void Perform(ZXRMethodCall& call, ZXRMethodResponse& response, int32_t timeout) = 0;

  // Makes the calls in progress on this transport return soon (within about
  // a second) with 109 "xServiceTransport"; calls that begin afterwards go
  // as usual. Any thread. A transport that cannot interrupt its calls keeps
  // this default, which does nothing: its calls end by their time-outs.
  virtual void EndCalls() {}

 protected:
  // 109 "xServiceTransport" raised in function, "Transport error during %s"
  // with the call's method name, cause nested, stamped with the monitor's
  // current activity id.
  [[noreturn]] static void ThrowTransportError(const ZVException& cause, const ZXRMethodCall& call, const char* file,
                                               int32_t line, const char* function);
  // Raises the ZXRException of a fault response; nothing otherwise.
  static void RaiseFault(const ZXRMethodResponse& response);
};

// Builds the local transport for a service address and port.
using ZXRLocalTransportFactory = ZXRTransport* (*)(const char* host, int32_t port);

// The process's transport: the installed one, else a new local transport for
// the service address and port, installed and answered. Raises 109
// "xServiceTransport" ("Internal error: service address is empty.") when
// nothing is installed and no service address is set, and 109 ("Internal
// error: no local transport.") when no factory was installed.
std::shared_ptr<ZXRTransport> GetTransport();

// Installs transport (owned from now on; null clears); the one installed
// before is deleted once no call uses it any more.
void SetTransport(ZXRTransport* transport);
// The local service's address ("127.0.0.1") and port; an empty address
// means none.
void SetServiceAddress(const char* address, int32_t port);
// How GetTransport builds the local transport (null: it cannot).
void SetLocalTransportFactory(ZXRLocalTransportFactory factory);
// EndCalls on the installed transport; nothing when none is installed.
// Leaving the monitor uses it, so that it need not wait for a call that
// may run for many minutes.
void EndTransportCalls();
