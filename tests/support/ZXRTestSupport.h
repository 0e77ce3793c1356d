// Helpers for the XML and ZXR tests: parsing a text for its root element, and callables that answer calls the
// way the service's objects do.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/CStr.h"
#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXRCallable.h"
#include "core/ZXRException.h"
#include "core/ZXRDispatcher.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "support/CaughtException.h"
#include "support/CStrText.h"


// A parsed text and its root element.
class ParsedXml {
 public:
  explicit ParsedXml(const char* text, bool namespaces = true) {
    EXPECT_EQ(document_.Parse(text, namespaces), 1) << text;
  }
  const ZXMLElement* Root() const { return document_.GetRoot(); }

 private:
  ZXMLDocument document_;
};

// Answers "test.Echo" with its parameter "value" as "return", "test.Fail"
// by raising the exception it was given, and counts the calls it answered.
class EchoCallable : public ZXRCallable {
 public:
  void HandleMethodCall(ZXRDispatcher& /*dispatcher*/, ZXRMethodCall& call, ZXRMethodResponse& response) override {
    calls.fetch_add(1);
    if (call.GetMethodName() == "test.Fail") throw failure;
    if (!(call.GetMethodName() == "test.Echo")) {
      ZV_THROW(xMethodNotFound, "Method %s not found", call.GetMethodName().c_str());
    }
    ZXRValue* value = ZXRValue::Deserialize(call.GetElementForParamByName("value"));
    try {
      response.AddValueParam("return", *value);
    } catch (...) {
      delete value;
      throw;
    }
    delete value;
  }

  std::atomic<int> calls{0};
  ZVException failure{1};
};

// The text of a finished call of method with an optional object handle and
// a string parameter "value".
inline CStr EchoCallText(const char* method, const char* value, const int32_t* handle = nullptr) {
  ZXRMethodCall call(method);
  if (handle != nullptr) call.AddIntParam("objectHandle", *handle);
  call.AddParam("value", value);
  call.Finish();
  return call.GetText();
}

// The response text a service endpoint sends for an exception.
inline CStr FaultTextFor(const ZVException& e) {
  ZXRMethodResponse fault;
  fault.SetFault(SerializeExceptionXml(e).c_str());
  return fault.GetText();
}
