#include "core/ZXRTransport.h"

#include <memory>
#include <mutex>

#include "core/ZVActivityID.h"
#include "core/ZVException.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"

namespace {

struct TransportState {
  std::mutex lock;
  std::shared_ptr<ZXRTransport> installed;
  CStr serviceAddress;
  int32_t servicePort = 0;
  ZXRLocalTransportFactory factory = nullptr;
};

TransportState& State() {
  static TransportState state;
  return state;
}

}  // namespace

ZXRTransport::~ZXRTransport() {}

void ZXRTransport::ThrowTransportError(const ZVException& cause, const ZXRMethodCall& call, const char* file,
                                       int32_t line, const char* function) {
  ZVException e(ZVCode::xServiceTransport, file, line, function, "xServiceTransport", &cause,
                CStrFormat("Transport error during %!", call.GetMethodName()));
  e.SetActivityID(GetMonitorActivityID());
  throw e;
}

void ZXRTransport::RaiseFault(const ZXRMethodResponse& response) {
  if (response.IsFault()) throw ZXRException(response.GetFaultString().c_str());
}

std::shared_ptr<ZXRTransport> GetTransport() {
  TransportState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  if (state.installed) return state.installed;
  if (state.serviceAddress.IsEmpty()) {
    ZV_THROW(xServiceTransport, "%s", "Internal error: service address is empty.");
  }
  if (state.factory == nullptr) ZV_THROW(xServiceTransport, "%s", "Internal error: no local transport.");
  state.installed.reset(state.factory(state.serviceAddress.c_str(), state.servicePort));
  return state.installed;
}

void SetTransport(ZXRTransport* transport) {
  TransportState& state = State();
  // The old share is dropped outside the lock: when no call holds the old
  // transport any more it is deleted here, which may take a moment.
  std::shared_ptr<ZXRTransport> previous;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    if (transport == state.installed.get()) return;
    previous = std::move(state.installed);
    state.installed.reset(transport);
  }
}

void EndTransportCalls() {
  std::shared_ptr<ZXRTransport> installed;
  {
    TransportState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    installed = state.installed;
  }
  if (installed) installed->EndCalls();
}

void SetServiceAddress(const char* address, int32_t port) {
  TransportState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.serviceAddress = address;
  state.servicePort = port;
}

void SetLocalTransportFactory(ZXRLocalTransportFactory factory) {
  TransportState& state = State();
  std::lock_guard<std::mutex> hold(state.lock);
  state.factory = factory;
}
