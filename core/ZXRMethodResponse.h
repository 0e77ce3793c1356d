// ZXRMethodResponse: the answer to one ZXR call, either parameters (the
// result is the parameter "return") or a fault.
//
// A fault always has the code 1 on the wire; its string holds the whole
// exception in the XML form of SerializeExceptionXml, from which the caller
// rebuilds a ZXRException. SetFault replaces whatever the response held and
// completes it, so nothing more is appended afterwards.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZXRParameterized.h"

class ZXRMethodResponse : public ZXRParameterized {
 public:
  // "<?xml version=\"1.0\"?><methodResponse>"; the params are not opened.
  ZXRMethodResponse();

  // When the params are not closed yet: "</params>", "</methodResponse>";
  // otherwise nothing.
  void Finish() override;

  // Turns the response into a complete fault (code 1) whose string is text.
  void SetFault(const char* text);

  // Reads a reply: a fault (the first "fault" child wins over params) sets
  // the fault fields; otherwise the "params" child becomes the parameter
  // source. 10 "xXMLParseFailed" for text that is not well-formed (Expat's
  // message) or has no "methodResponse" root.
  void Deserialize(const char* text);

  bool IsFault() const { return fault_; }
  int32_t GetFaultCode() const { return faultCode_; }
  const CStr& GetFaultString() const { return faultString_; }

 private:
  bool fault_ = false;
  int32_t faultCode_ = 0;
  CStr faultString_;
};
