// Fuzzes ZXRDispatcher::HandleRequestXml and HandleRequestStream with
// callables that read every parameter the way the service's objects do. A
// failed request is turned into a fault and read back as the monitor reads
// it; a successful one must give a response that reads back. "obj.Create"
// to the default target registers one more object, as the service's
// factories do: once the table is full each create displaces (and deletes)
// the object used longest ago, never the pinned one in slot 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/ZVException.h"
#include "core/ZXMLElement.h"
#include "core/ZXRCallable.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "core/ZorvikTrace.h"

namespace {

// Reads each parameter with every reader and echoes the values it could read.
class Reader : public ZXRCallable {
 public:
  explicit Reader(bool registered = true) : registered_(registered) {}

  void HandleMethodCall(ZXRDispatcher& dispatcher, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    if (call.GetMethodName() == "obj.Fault") {
      response.SetFault(call.GetText().c_str());
      return;
    }
    if (call.GetMethodName() == "obj.Create" && !registered_) {
      response.AddIntParam("objectHandle", dispatcher.RegisterCallable(new Reader));
      return;
    }
    if (call.GetMethodName() == "obj.Delete" && registered_ && dispatcher.LookupCallable(0) != this) {
      dispatcher.UnregisterCallable(this);
      dispatcher.AddDeferredDeletion(this);
      return;
    }
    int32_t read = 0;
    CStr values;
    for (const ZXMLElement* p = call.GetXmlParamSource()->GetFirstChild(); p != nullptr; p = p->GetNextSibling()) {
      const char* name = p->GetAttribute("name", "");
      try {
        const ZXMLElement* value = call.GetElementForParamByName(name);
        call.ContainsParam(name);
        call.GetStringParam(name);
        Try([&] { ZXRValue::IntFromValueXml(value); });
        Try([&] { ZXRValue::BoolFromValueXml(value); });
        Try([&] { ZXRValue::Int64FromValueXml(value); });
        std::unique_ptr<ZXRValue> v(ZXRValue::Deserialize(value));
        if (v->GetType() == ZXRTypeStruct) {
          ZXRStruct* s = v->GetStruct();
          Try([&] { s->LookupValue("faultString")->GetString(); });
        }
        v->SerializeTo(values);
        ++read;
      } catch (ZVException&) {
      }
    }
    // Parameter and member names are written unencoded, so the values read
    // travel back as one string.
    response.AddIntParam("read", read);
    response.AddParam("return", values.c_str());
  }

 private:
  bool registered_;

  template <class F>
  static void Try(F f) {
    try {
      f();
    } catch (ZVException&) {
    }
  }
};

// Time stands still, so the handles are the slot numbers 0, 1, 2; slot 0
// is pinned, as the service's manager is.
ZXRDispatcher& Dispatcher() {
  static ZXRDispatcher* dispatcher = [] {
    auto* d = new ZXRDispatcher([] { return int64_t{0}; });
    for (int i = 0; i < 3; ++i) d->RegisterCallable(new Reader, i == 0);
    return d;
  }();
  return *dispatcher;
}

// A slot emptied by "obj.Delete" gets a new object.
void Refill(ZXRDispatcher& dispatcher) {
  for (int32_t handle = 0; handle < 3; ++handle) {
    if (dispatcher.LookupCallable(handle) == nullptr) dispatcher.RegisterCallable(new Reader);
  }
}

// A response the dispatcher completed must read back.
void ReadBack(const CStr& reply) {
  ZXRMethodResponse response;
  try {
    response.Deserialize(reply.c_str());
  } catch (ZVException&) {
    abort();
  }
  if (!response.IsFault()) return;
  try {
    ZXRException rebuilt(response.GetFaultString().c_str());  // any text: may be no exception
  } catch (ZVException&) {
  }
}

// The fault an endpoint sends for e, read back; it must read back.
void FaultBack(const ZVException& e) {
  ZXRMethodResponse fault;
  fault.SetFault(SerializeExceptionXml(e).c_str());
  ZXRMethodResponse response;
  response.Deserialize(fault.GetText().c_str());
  if (!response.IsFault()) abort();
  ZXRException rebuilt(response.GetFaultString().c_str());
  if (rebuilt.GetCode() != e.GetCode()) abort();
}

struct Pieces {
  const char* data;
  size_t size;
  size_t pieceSize;
  size_t at;

  static bool Read(char* buffer, int32_t* count, int32_t maximum, void* context) {
    auto* self = static_cast<Pieces*>(context);
    size_t n = self->size - self->at;
    if (n > self->pieceSize) n = self->pieceSize;
    if (n > static_cast<size_t>(maximum)) n = static_cast<size_t>(maximum);
    std::memcpy(buffer, self->data + self->at, n);
    self->at += n;
    *count = static_cast<int32_t>(n);
    return n > 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zorvikDebugLevel = 0;
  ZXRDispatcher& dispatcher = Dispatcher();
  static Reader defaultTarget(false);
  const std::string text(reinterpret_cast<const char*>(data), size);

  try {
    ReadBack(dispatcher.HandleRequestXml(&defaultTarget, text.c_str()));
  } catch (ZVException& e) {
    FaultBack(e);
  }
  Refill(dispatcher);

  Pieces pieces{text.c_str(), std::strlen(text.c_str()), size > 0 ? data[0] % 64u + 1 : 1, 0};
  try {
    ReadBack(dispatcher.HandleRequestStream(&defaultTarget, Pieces::Read, &pieces));
  } catch (ZVException& e) {
    FaultBack(e);
  }
  Refill(dispatcher);
  // The pinned object is never displaced.
  if (dispatcher.LookupCallable(0) == nullptr) abort();
  return 0;
}
