// ZXRMethodCall: one ZXR method call, built by a proxy or received by the
// dispatcher.
//
// A wire method name is an object name, a dot and the method ("mgr.RunBackup").
// Built: the constructor writes the header and opens the params, the caller
// adds parameters and calls Finish. Received: the dispatcher parses the text
// into the call's document, records the method name and sets the parameter
// source.
#pragma once

#include "core/CStr.h"
#include "core/ZXRParameterized.h"

class ZXRMethodCall : public ZXRParameterized {
 public:
  // "<?xml version=\"1.0\"?><methodCall><methodName>", the name unchanged,
  // "</methodName>", then "<params>".
  explicit ZXRMethodCall(const char* methodName = nullptr);

  // Closes the params unless already closed, then "</methodCall>".
  void Finish() override;

  // Records the method name of a received call and restarts the text as the
  // constructor does.
  void SetMethodName(const char* methodName);
  const CStr& GetMethodName() const { return methodName_; }

 private:
  void Start();

  CStr methodName_;
};
