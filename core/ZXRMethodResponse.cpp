// ZXRMethodResponse: the text of a response, faults, and reading a reply.
#include "core/ZXRMethodResponse.h"

#include <memory>

#include "core/ZVException.h"
#include "core/ZXMLElement.h"
#include "core/ZXRValue.h"
#include "core/ZorvikUtil.h"

namespace {

constexpr char kHeader[] = "<?xml version=\"1.0\"?><methodResponse>";

}  // namespace

ZXRMethodResponse::ZXRMethodResponse() { text_ = kHeader; }

void ZXRMethodResponse::Finish() {
  if (paramsClosed_) return;
  paramsClosed_ = true;
  text_.Append("</params>");
  text_.Append("</methodResponse>");
}

void ZXRMethodResponse::SetFault(const char* text) {
  fault_ = true;
  faultCode_ = 1;
  faultString_ = text;
  const CStr encoded = XMLEncode(text);
  CStr message = CStr::WithCapacity(encoded.Length() + 300);
  message.Append(kHeader);
  message.Append("<fault><value><struct><member><name>faultCode</name><value><int>");
  message.Append("1");
  message.Append("</int></value></member><member><name>faultString</name><value><string>");
  message.Append(encoded);
  message.Append("</string></value></member></struct></value></fault>");
  message.Append("</methodResponse>");
  text_ = message;
  paramsOpened_ = true;
  paramsClosed_ = true;
}

void ZXRMethodResponse::Deserialize(const char* text) {
  if (document_.Parse(text, true) != 1) {
    ZV_THROW(xXMLParseFailed, "%s", ZXMLDocument::GetErrorString(document_.GetLastError()));
  }
  ZXMLElement* root = document_.FindElement(nullptr, "methodResponse");
  if (root == nullptr) ZV_THROW_PLAIN(xXMLParseFailed);
  if (const ZXMLElement* fault = root->FindChild("fault")) {
    std::unique_ptr<ZXRValue> value(ZXRValue::Deserialize(fault));
    fault_ = true;
    ZXRStruct* members = value->GetStruct();
    faultCode_ = members->LookupValue("faultCode")->GetInt();
    faultString_ = members->LookupValue("faultString")->GetString();
    return;
  }
  if (ZXMLElement* params = root->FindChild("params")) SetXmlParamSource(params);
}
