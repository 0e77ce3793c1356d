// ZXRHTTPTransport: ZXR calls over plain HTTP to the service's local
// endpoint (POST "/xmlrpc", "text/xml"), used when the monitor reaches a
// service on the same machine.
//
// The program makes it the local transport of the process with
// SetLocalTransportFactory(&ZXRHTTPTransport::Create) (core/ZXRTransport.h).
// The endpoint requires its access token on every request: given one, the
// transport sends it in the header kLocalEndpointTokenHeader. The service
// answers "GetHelloNonce" and a successful "Hello" with this client's
// session value ("session"); the transport keeps the last one and presents
// it in kLocalSessionHeader on every later request, so all its connections
// are the one caller that said "Hello".
//
// Threads: Perform may run on several threads at once; each request takes
// the client's kept connection or opens another; EndCalls may come from any
// thread. SetAccessToken is called before the first Perform.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "core/CStr.h"
#include "core/ZXRTransport.h"
#include "net/ZorvikHTTP.h"

// The header that carries the local endpoint's access token.
inline constexpr const char* kLocalEndpointTokenHeader = "X-Zorvik-Token";
// The header that carries the client's session value.
inline constexpr const char* kLocalSessionHeader = "X-Zorvik-Session";

class ZXRHTTPTransport : public ZXRTransport {
 public:
  static constexpr const char* kPath = "/xmlrpc";
  // The waits before a call the endpoint answered 503 is sent again: the
  // first, doubling up to the last.
  static constexpr std::chrono::milliseconds kFirstBusyWait{100};
  static constexpr std::chrono::milliseconds kLastBusyWait{1000};

  // server = "host:port", path "/xmlrpc", an HTTP client of its own without
  // the transfer trace that keeps its connection.
  ZXRHTTPTransport(const char* host, int32_t port);

  // The factory for SetLocalTransportFactory.
  static ZXRTransport* Create(const char* host, int32_t port);

  // POSTs the call's text with "Content-Type: text/xml" (time-out: the stall
  // limit in seconds) and reads the reply body as a response whatever the
  // status; a 503 (the endpoint closed the connection unread) is sent again
  // after kFirstBusyWait, then twice as long each time up to kLastBusyWait,
  // while the time-out allows (then 9 "xHTTPBadResult" naming the 503). A request failure is 109 "xServiceTransport" with the cause
  // nested; a body that is not a method response is 10 "xXMLParseFailed"
  // from the reply reader; a fault raises its ZXRException.
  void Perform(ZXRMethodCall& call, ZXRMethodResponse& response, int32_t timeout) override;
  // Every request in progress stops at its next progress report (about once
  // a second while it waits) and its Perform raises 109 with 37
  // "xOperationAborted" nested.
  void EndCalls() override;

  // The endpoint's access token, sent with every call (empty: none).
  void SetAccessToken(const CStr& token);

  const CStr& GetServer() const { return server_; }
  const CStr& GetPath() const { return path_; }
  // The session value presented with each call (empty before the service
  // handed one).
  CStr GetSession();

 private:
  CStr server_;
  CStr path_;
  // The request's header lines: the content type, and the token when set.
  CStr headers_;
  std::mutex sessionLock_;  // guards session_
  CStr session_;
  ZorvikHTTP http_;
  // How often EndCalls ran: a request stops once the count differs from the
  // one it began with.
  std::atomic<uint64_t> ends_{0};
};
