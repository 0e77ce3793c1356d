#include "net/ZXRHTTPTransport.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/ZVException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"

namespace {

// What a request's progress reports look at.
struct CallWatch {
  const std::atomic<uint64_t>* ends;
  uint64_t atStart;
};

void StopWhenEnded(void* data) {
  const auto& watch = *static_cast<const CallWatch*>(data);
  if (watch.ends->load() != watch.atStart) ZV_THROW(xOperationAborted, "%s", "The call was ended.");
}

// A value fit for a header line: up to 64 hex digits.
bool IsSessionValue(const CStr& value) {
  if (value.IsEmpty() || value.Length() > 64) return false;
  for (size_t i = 0; i < value.Length(); ++i) {
    const char c = value[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

ZXRHTTPTransport::ZXRHTTPTransport(const char* host, int32_t port)
    : server_(CStrFormat("%s:%d", host, port)), path_(kPath), headers_("Content-Type: text/xml\r\n") {
  http_.verboseTrace = false;
  http_.reuseConnection = true;
  // A service that does not answer on this machine says nothing about the
  // network: the process stays online (no probe of the online-check host).
  http_.marksOffline = false;
}

void ZXRHTTPTransport::SetAccessToken(const CStr& token) {
  headers_ = "Content-Type: text/xml\r\n";
  if (!token.IsEmpty()) headers_.AppendFormat("%s: %!\r\n", kLocalEndpointTokenHeader, token);
}

ZXRTransport* ZXRHTTPTransport::Create(const char* host, int32_t port) { return new ZXRHTTPTransport(host, port); }

void ZXRHTTPTransport::EndCalls() { ends_.fetch_add(1); }

CStr ZXRHTTPTransport::GetSession() {
  std::lock_guard<std::mutex> hold(sessionLock_);
  return session_;
}

void ZXRHTTPTransport::Perform(ZXRMethodCall& call, ZXRMethodResponse& response, int32_t timeout) {
  ZorvikHTTPResult result;
  CallWatch watch{&ends_, ends_.load()};
  CStr headers = headers_;
  if (const CStr session = GetSession(); !session.IsEmpty()) {
    headers.AppendFormat("%s: %!\r\n", kLocalSessionHeader, session);
  }
  // The endpoint answers 503 to a connection it closed before reading its
  // request (it had more callers than it keeps): the call never ran, so it
  // is sent again after a short wait, within the call's time-out.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(std::max<int32_t>(timeout, 1));
  auto busyWait = kFirstBusyWait;
  for (;;) {
    try {
      http_.MakeRequestFromBuffer(result, false, server_.c_str(), path_.c_str(), headers.c_str(), call.GetText(),
                                  nullptr, nullptr, timeout, &StopWhenEnded, &watch);
      if (result.status != 503 || std::chrono::steady_clock::now() + busyWait >= giveUp) break;
      std::this_thread::sleep_for(busyWait);
      StopWhenEnded(&watch);
    } catch (const ZVException& e) {
      ThrowTransportError(e, call, __FILE__, __LINE__, "ZXRHTTPTransport::Perform");
    }
    busyWait = std::min(busyWait * 2, kLastBusyWait);
    result = ZorvikHTTPResult();
  }
  // An answer all the same: something serves the port (not a transport
  // failure, which says nothing listens).
  if (result.status == 503) ZV_THROW(xHTTPBadResult, "%s", "The service was too busy to take the call (HTTP 503)");
  response.Deserialize(result.body.c_str());
  // The service hands the session with its nonce and its "Hello".
  const CStr& method = call.GetMethodName();
  if (!response.IsFault() && (method == "GetHelloNonce" || method == "Hello") && response.ContainsParam("session")) {
    const CStr session = response.GetStringParam("session");
    if (IsSessionValue(session)) {
      std::lock_guard<std::mutex> hold(sessionLock_);
      session_ = session;
    }
  }
  RaiseFault(response);
}
