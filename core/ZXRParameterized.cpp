// ZXRParameterized: parameter text and parameter lookup of ZXR messages.
#include "core/ZXRParameterized.h"

#include <cstring>

#include "core/ZVException.h"
#include "core/ZXMLElement.h"
#include "core/ZXRValue.h"
#include "core/ZorvikUtil.h"

namespace {

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void ZXRParameterized::BeginParams() {
  if (paramsOpened_) return;
  paramsOpened_ = true;
  text_.Append("<params>");
}

void ZXRParameterized::Finish() {
  if (paramsClosed_) return;
  paramsClosed_ = true;
  text_.Append("</params>");
}

void ZXRParameterized::AddParam(const char* name, const char* text) {
  if (text == nullptr) ZV_THROW(xNotSupported, "%s", "AddParam: NULL string parameter");
  const CStr encoded = XMLEncode(text);
  text_.AppendFormat("<param name=\"%s\"><value><string>", OrEmpty(name));
  text_.Append(encoded);
  text_.Append("</string></value></param>");
}

void ZXRParameterized::AddIntParam(const char* name, int32_t value) {
  text_.AppendFormat("<param name=\"%s\"><value><int>%d</int></value></param>", OrEmpty(name), value);
}

void ZXRParameterized::AddInt64Param(const char* name, int64_t value) {
  text_.AppendFormat("<param name=\"%s\"><value><string>%s%lld</string></value></param>", OrEmpty(name), "_i8:",
                     value);
}

void ZXRParameterized::AddBoolParam(const char* name, bool value) {
  text_.AppendFormat("<param name=\"%s\"><value><boolean>%d</boolean></value></param>", OrEmpty(name),
                     value ? 1 : 0);
}

void ZXRParameterized::AddValueParam(const char* name, const ZXRValue& value) {
  // Serialise first, so a value that can't be written leaves the text as it was.
  CStr xml;
  value.SerializeTo(xml);
  text_.AppendFormat("<param name=\"%s\"><value>", OrEmpty(name));
  text_.Append(xml);
  text_.Append("</value></param>");
}

void ZXRParameterized::AddParamRaw(const char* name, const char* xml) {
  if (xml == nullptr) ZV_THROW(xNotSupported, "%s", "AddParam: NULL string parameter");
  text_.AppendFormat("<param name=\"%s\"><value>", OrEmpty(name));
  text_.Append(xml);
  text_.Append("</value></param>");
}

void ZXRParameterized::SetXmlParamSource(ZXMLElement* params) {
  if (params == nullptr || std::strcmp(params->GetName(), "params") != 0) {
    ZV_THROW(xXMLParseFailed, "%s", "Expected params element.");
  }
  xmlParamSource_ = params;
}

ZXMLElement* ZXRParameterized::FindParam(const char* name) const {
  for (ZXMLElement* param = xmlParamSource_->GetFirstChild(); param != nullptr; param = param->GetNextSibling()) {
    if (std::strcmp(param->GetAttribute("name", ""), OrEmpty(name)) == 0) return param;
  }
  return nullptr;
}

ZXMLElement* ZXRParameterized::GetElementForParamByName(const char* name) const {
  if (xmlParamSource_ == nullptr) ZV_THROW(xAssertFailed, "%s", "xmlParamSource has not been set");
  const ZXMLElement* param = FindParam(name);
  if (param == nullptr) ZV_THROW(xXMLParseFailed, "Element with name=%s not found", OrEmpty(name));
  ZXMLElement* value = param->FindChild("value");
  if (value == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Value child not found in param");
  return value;
}

bool ZXRParameterized::ContainsParam(const char* name) const {
  if (xmlParamSource_ == nullptr) return false;
  const ZXMLElement* param = FindParam(name);
  if (param == nullptr) return false;
  if (param->FindChild("value") == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Value child not found in param");
  return true;
}

CStr ZXRParameterized::GetStringParam(const char* name) const {
  return ZXRValue::StringFromValueXml(GetElementForParamByName(name));
}
