// ZXRParameterized: the base of ZXR method calls and responses.
//
// A message is built as text, one call at a time and in order: the header,
// "<params>", one complete <param name="..."> element per parameter, and the
// closing tags. Parameter names are written unchanged (never encoded); string
// values go through XMLEncode. A received message is parsed into the
// message's own document, and its parameters are read by name from the
// <params> element (xmlParamSource): the first <param> whose attribute "name"
// equals the name exactly.
//
// States of the text: params not opened -> opened (BeginParams) -> closed
// (Finish); each tag is appended once.
//
// A message belongs to one thread.
#pragma once

#include <cstdint>

#include "core/CStr.h"
#include "core/ZXMLDocument.h"

class ZXMLElement;
class ZXRValue;

class ZXRParameterized {
 public:
  ZXRParameterized() = default;
  virtual ~ZXRParameterized() = default;
  ZXRParameterized(const ZXRParameterized&) = delete;
  ZXRParameterized& operator=(const ZXRParameterized&) = delete;

  // Appends "<params>" the first time only.
  virtual void BeginParams();
  // Appends "</params>" the first time only.
  virtual void Finish();

  // Parameter writers, each appending one <param> element. A null text or
  // XML is refused with 87 "xNotSupported" ("AddParam: NULL string
  // parameter").
  void AddParam(const char* name, const char* text);
  void AddIntParam(const char* name, int32_t value);
  void AddInt64Param(const char* name, int64_t value);
  void AddBoolParam(const char* name, bool value);
  void AddValueParam(const char* name, const ZXRValue& value);
  // A ready-made value's XML, unchanged.
  void AddParamRaw(const char* name, const char* xml);

  // Reading a received message. SetXmlParamSource takes the <params>
  // element, whose name must be exactly "params" (else 10 "xXMLParseFailed",
  // "Expected params element.").
  void SetXmlParamSource(ZXMLElement* params);
  // The <value> element of the named parameter; 10 "xXMLParseFailed" when
  // it is missing ("Element with name=%s not found") or has no value ("Value
  // child not found in param"); 89 "xAssertFailed" before SetXmlParamSource.
  ZXMLElement* GetElementForParamByName(const char* name) const;
  // True when the named parameter is present with a value; false without a
  // parameter source or parameter.
  bool ContainsParam(const char* name) const;
  CStr GetStringParam(const char* name) const;

  const CStr& GetText() const { return text_; }
  ZXMLDocument& GetDocument() { return document_; }
  ZXMLElement* GetXmlParamSource() const { return xmlParamSource_; }
  bool AreParamsOpened() const { return paramsOpened_; }
  bool AreParamsClosed() const { return paramsClosed_; }

 protected:
  // The first child of xmlParamSource named name, or null.
  ZXMLElement* FindParam(const char* name) const;

  CStr text_;
  bool paramsOpened_ = false;
  bool paramsClosed_ = false;
  ZXMLDocument document_;
  ZXMLElement* xmlParamSource_ = nullptr;
};
