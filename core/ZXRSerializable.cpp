// ZXRDirectlySerializable readers and the hand-written struct member.
#include "core/ZXRSerializable.h"

#include <cstdint>

#include "core/ZVException.h"
#include "core/ZXMLElement.h"
#include "core/ZXRValue.h"
#include "core/ZorvikUtil.h"

namespace {

// The "_i8:" prefix a 64-bit number carries in its string.
constexpr int32_t kPrefixLength = 4;

}  // namespace

bool ZXRDirectlySerializable::DeserializeBool(const ZXMLElement* element) {
  ZV_ASSERT(NULL != element);
  const ZXMLElement* child = element->FindChild("boolean");
  if (child == nullptr) ZV_THROW_PLAIN(xNotSupported);
  return ZXRValue::ParseInt32(child->GetTextData()) != 0;
}

int32_t ZXRDirectlySerializable::DeserializeInt(const ZXMLElement* element) {
  ZV_ASSERT(NULL != element);
  const ZXMLElement* child = element->FindChild("int");
  if (child == nullptr) child = element->FindChild("i4");
  if (child == nullptr) ZV_THROW_PLAIN(xNotSupported);
  return ZXRValue::ParseInt32(child->GetTextData());
}

int64_t ZXRDirectlySerializable::DeserializeInt64(const ZXMLElement* element) {
  ZV_ASSERT(NULL != element);
  const ZXMLElement* child = element->FindChild("string");
  if (child == nullptr) ZV_THROW_PLAIN(xNotSupported);
  if (child->GetTextLength() < kPrefixLength) return 0;
  return ZXRValue::ParseInt64(child->GetTextData() + kPrefixLength);
}

CStr ZXRDirectlySerializable::DeserializeString(const ZXMLElement* element) {
  ZV_ASSERT(NULL != element);
  const ZXMLElement* child = element->FindChild("string");
  if (child == nullptr) ZV_THROW_PLAIN(xNotSupported);
  return child->GetText();
}


namespace {

void AppendMemberStart(CStr& out, const char* name) {
  out.Append("<member><name>");
  out.Append(name);
  out.Append("</name><value>");
}

}  // namespace

void ZXRWriteStringMember(CStr& out, const char* name, const char* value) {
  AppendMemberStart(out, name);
  out.Append("<string>");
  out.Append(XMLEncode(value));
  out.Append("</string></value></member>");
}

void ZXRWriteIntMember(CStr& out, const char* name, int32_t value) {
  AppendMemberStart(out, name);
  out.AppendFormat("<int>%d</int></value></member>", value);
}

void ZXRWriteBoolMember(CStr& out, const char* name, bool value) {
  AppendMemberStart(out, name);
  out.AppendFormat("<boolean>%d</boolean></value></member>", value ? 1 : 0);
}

void ZXRWriteInt64Member(CStr& out, const char* name, int64_t value) {
  AppendMemberStart(out, name);
  out.AppendFormat("<string>_i8:%lld</string></value></member>", value);
}

void ZXRThrowMemberIncomplete() { ZV_THROW(xXMLParseFailed, "%s", "Struct member without name or value"); }
