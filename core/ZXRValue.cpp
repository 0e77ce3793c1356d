// ZXRValue, ZXRStruct, ZXRValueArray: writing and reading ZXR values.
//
// Written forms (inside the enclosing <value> element):
//   1 boolean  <boolean>1</boolean> or 0      read back as 1
//   2 int      <int>%d</int>                  2 (from "int" or "i4")
//   3 long     <string>_li:%d</string>        4
//   4 int64    <string>_i8:%lld</string>      4
//   5 double   <double>%f</double>            not readable (87)
//   6 string   <string>XMLEncode(text)</string>  6
//   7 struct   <struct><member>...</struct>   7
//   8 array    <array><data><value>...</value>...</data></array>  8
// Reading takes the first matching child, in this order: boolean, i4, int,
// string (with the prefixes), no child at all (untyped text: a string),
// struct, array.
#include "core/ZXRValue.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/ZVException.h"
#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZXRSerializable.h"
#include "core/ZorvikStringArray.h"
#include "core/ZorvikUtil.h"

namespace {

constexpr char kInt64Prefix[] = "_i8:";
constexpr char kLongPrefix[] = "_li:";
constexpr size_t kLengthPrefixSize = 4;

// The element itself when it is the value, else its first "value" child.
const ZXMLElement* ValueElement(const ZXMLElement* element) {
  const ZXMLElement* value = element->FindChild("value");
  return value != nullptr ? value : element;
}

bool StartsWith(const CStr& text, const char* prefix) {
  return text.Length() >= kLengthPrefixSize && std::memcmp(text.c_str(), prefix, kLengthPrefixSize) == 0;
}

}  // namespace

// --- numbers -----------------------------------------------------------------------

int64_t ZXRValue::ParseInt64(const char* text) {
  if (text == nullptr) return 0;
  return std::strtoll(text, nullptr, 10);
}

int32_t ZXRValue::ParseInt32(const char* text) {
  const int64_t value = ParseInt64(text);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// --- life --------------------------------------------------------------------------

ZXRValue::ZXRValue(const char* text) : type_(ZXRTypeString), string_(text) {}

ZXRValue::ZXRValue(const ZorvikStringArray& strings) : type_(ZXRTypeArray), array_(new ZXRValueArray) {
  // GetAt is not const only because of the array's lock policy; a
  // ZorvikStringArray has none.
  auto& source = const_cast<ZorvikStringArray&>(strings);
  for (int32_t i = 0; i < source.GetCount(); ++i) {
    const CStr* text = source.GetAt(i);
    std::unique_ptr<ZXRValue> element(new ZXRValue(text != nullptr ? text->c_str() : nullptr));
    array_->Add(element.get());
    element.release();
  }
}

ZXRValue::ZXRValue(ZXRValueType type) : type_(type) {
  if (type == ZXRTypeStruct) struct_ = new ZXRStruct;
  if (type == ZXRTypeArray) array_ = new ZXRValueArray;
}

ZXRValue::~ZXRValue() {
  delete struct_;
  delete array_;
}

ZXRValue* ZXRValue::NewBool(bool value) {
  auto* v = new ZXRValue(ZXRTypeBoolean);
  v->bool_ = value;
  return v;
}

ZXRValue* ZXRValue::NewInt(int32_t value) {
  auto* v = new ZXRValue(ZXRTypeInt);
  v->int_ = value;
  return v;
}

ZXRValue* ZXRValue::NewLong(int32_t value) {
  auto* v = new ZXRValue(ZXRTypeLong);
  v->long_ = value;
  return v;
}

ZXRValue* ZXRValue::NewInt64(int64_t value) {
  auto* v = new ZXRValue(ZXRTypeInt64);
  v->int64_ = value;
  return v;
}

ZXRValue* ZXRValue::NewDouble(double value) {
  auto* v = new ZXRValue(ZXRTypeDouble);
  v->double_ = value;
  return v;
}

ZXRValue* ZXRValue::NewString(const char* text) { return new ZXRValue(text); }

ZXRValue* ZXRValue::NewStruct(ZXRStruct* members) {
  if (members == nullptr) return new ZXRValue(ZXRTypeStruct);
  std::unique_ptr<ZXRStruct> owned(members);
  auto* v = new ZXRValue(ZXRTypeString);
  v->type_ = ZXRTypeStruct;
  v->struct_ = owned.release();
  return v;
}

ZXRValue* ZXRValue::NewArray(ZXRValueArray* elements) {
  if (elements == nullptr) return new ZXRValue(ZXRTypeArray);
  std::unique_ptr<ZXRValueArray> owned(elements);
  auto* v = new ZXRValue(ZXRTypeString);
  v->type_ = ZXRTypeArray;
  v->array_ = owned.release();
  return v;
}

// --- typed access ------------------------------------------------------------------

void ZXRValue::VerifyType(int32_t expected) const {
  if (type_ != expected) ZV_THROW(xValueTypeMismatch, "Incorrect type - expected=%d actual=%d", expected, type_);
}

CStr ZXRValue::GetString() const {
  VerifyType(ZXRTypeString);
  return string_;
}

bool ZXRValue::GetBool() const {
  VerifyType(ZXRTypeBoolean);
  return bool_;
}

int32_t ZXRValue::GetInt() const {
  VerifyType(ZXRTypeInt);
  return int_;
}

int32_t ZXRValue::GetLong() const {
  VerifyType(ZXRTypeLong);
  return long_;
}

int64_t ZXRValue::GetInt64() const {
  VerifyType(ZXRTypeInt64);
  return int64_;
}

double ZXRValue::GetDouble() const {
  VerifyType(ZXRTypeDouble);
  return double_;
}

ZXRStruct* ZXRValue::GetStruct() const {
  VerifyType(ZXRTypeStruct);
  return struct_;
}

ZXRValueArray* ZXRValue::GetArray() const {
  VerifyType(ZXRTypeArray);
  return array_;
}

void ZXRValue::GetStringArray(ZorvikStringArray& out) const {
  VerifyType(ZXRTypeArray);
  for (int32_t i = 0; i < array_->GetCount(); ++i) out.Add(array_->GetAt(i)->GetString());
}

// --- writing -----------------------------------------------------------------------

void ZXRValue::SerializeTo(CStr& out) const {
  switch (type_) {
    case ZXRTypeBoolean:
      out.AppendFormat("<boolean>%d</boolean>", bool_ ? 1 : 0);
      break;
    case ZXRTypeInt:
      out.AppendFormat("<int>%d</int>", int_);
      break;
    case ZXRTypeLong:
      out.AppendFormat("<string>%s%d</string>", kLongPrefix, long_);
      break;
    case ZXRTypeInt64:
      out.AppendFormat("<string>%s%lld</string>", kInt64Prefix, int64_);
      break;
    case ZXRTypeDouble:
      out.AppendFormat("<double>%f</double>", double_);
      break;
    case ZXRTypeString:
      out.Append("<string>");
      out.Append(XMLEncode(string_.c_str()));
      out.Append("</string>");
      break;
    case ZXRTypeStruct:
      struct_->SerializeTo(out);
      break;
    case ZXRTypeArray:
      out.Append("<array><data>");
      for (int32_t i = 0; i < array_->GetCount(); ++i) {
        const ZXRValue* element = array_->GetAt(i);
        ZV_ASSERT(element != nullptr);
        out.Append("<value>");
        element->SerializeTo(out);
        out.Append("</value>");
      }
      out.Append("</data></array>");
      break;
    default:
      ZV_THROW_PLAIN(xNotSupported);
  }
}

// --- reading -----------------------------------------------------------------------

ZXRValue* ZXRValue::Deserialize(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  const ZXMLElement* p = ValueElement(element);
  if (const ZXMLElement* child = p->FindChild("boolean")) {
    return NewBool(ParseInt32(child->GetTextData()) != 0);
  }
  const ZXMLElement* number = p->FindChild("i4");
  if (number == nullptr) number = p->FindChild("int");
  if (number != nullptr) return NewInt(ParseInt32(number->GetTextData()));
  if (const ZXMLElement* child = p->FindChild("string")) {
    const CStr text = child->GetText();
    if (StartsWith(text, kInt64Prefix)) return NewInt64(ParseInt64(text.c_str() + kLengthPrefixSize));
    if (StartsWith(text, kLongPrefix)) return NewInt64(ParseInt32(text.c_str() + kLengthPrefixSize));
    return NewString(text.c_str());
  }
  if (p->GetChildCount() == 0) return NewString(p->GetText().c_str());
  if (const ZXMLElement* child = p->FindChild("struct")) {
    std::unique_ptr<ZXRStruct> members(new ZXRStruct);
    members->DeserializeFrom(child);
    return NewStruct(members.release());
  }
  if (const ZXMLElement* child = p->FindChild("array")) {
    const ZXMLElement* data = child->FindChild("data");
    if (data == nullptr) ZV_THROW_PLAIN(xXMLParseFailed);
    std::unique_ptr<ZXRValueArray> elements(new ZXRValueArray);
    for (const ZXMLElement* item = data->GetFirstChild(); item != nullptr; item = item->GetNextSibling()) {
      std::unique_ptr<ZXRValue> value(Deserialize(item));
      elements->Add(value.get());
      value.release();
    }
    return NewArray(elements.release());
  }
  ZV_THROW_PLAIN(xNotSupported);
}

bool ZXRValue::BoolFromValueXml(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  const ZXMLElement* child = ValueElement(element)->FindChild("boolean");
  if (child == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Expected bool value not found");
  return ParseInt32(child->GetTextData()) != 0;
}

int32_t ZXRValue::IntFromValueXml(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  const ZXMLElement* value = ValueElement(element);
  const ZXMLElement* child = value->FindChild("int");
  if (child == nullptr) child = value->FindChild("i4");
  if (child == nullptr) ZV_THROW(xXMLParseFailed, "%s", "Expected int/i4 value not found");
  return ParseInt32(child->GetTextData());
}

int64_t ZXRValue::Int64FromValueXml(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  const ZXMLElement* child = ValueElement(element)->FindChild("string");
  if (child == nullptr || !StartsWith(child->GetText(), kInt64Prefix)) {
    ZV_THROW(xXMLParseFailed, "%s", "Expected int64 value not found");
  }
  return ParseInt64(child->GetTextData() + kLengthPrefixSize);
}

CStr ZXRValue::StringFromValueXml(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  const ZXMLElement* value = ValueElement(element);
  const ZXMLElement* child = value->FindChild("string");
  return child != nullptr ? child->GetText() : value->GetText();
}

// --- struct ------------------------------------------------------------------------

ZXRStruct::ZXRStruct() : ZorvikHash(HashString, CompareString) {}

ZXRStruct::~ZXRStruct() { RemoveAll(); }

void ZXRStruct::AddMember(const char* name, ZXRValue* value) {
  ZV_ASSERT(value != nullptr);
  std::unique_ptr<ZXRValue> owned(value);
  auto* member = new ZXRStructMember(name, owned.get());
  owned.release();
  Add(member);
}

void ZXRStruct::AddBoolMember(const char* name, bool value) { AddMember(name, ZXRValue::NewBool(value)); }

void ZXRStruct::AddIntMember(const char* name, int32_t value) { AddMember(name, ZXRValue::NewInt(value)); }

void ZXRStruct::AddInt64Member(const char* name, int64_t value) { AddMember(name, ZXRValue::NewInt64(value)); }

void ZXRStruct::AddStringMember(const char* name, const char* value) { AddMember(name, ZXRValue::NewString(value)); }

void ZXRStruct::AddObjectMember(const char* name, const ZXRDirectlySerializable& object) {
  CStr text("<value>");
  object.SerializeTo(text);
  text.Append("</value>");
  AddMember(name, ZXRValue::NewString(text.c_str()));
}

ZXRStructMember* ZXRStruct::SafeLookup(const char* name) {
  ZXRStructMember* member = Find(name != nullptr ? name : "");
  if (member == nullptr) ZV_THROW(xKeyNotFound, "Could not find XML struct member: %s", name != nullptr ? name : "");
  return member;
}

ZXRValue* ZXRStruct::LookupValue(const char* name) {
  try {
    return SafeLookup(name)->value;
  } catch (ZVException& e) {
    ZV_RETHROW(e);
  }
}

void ZXRStruct::LookupObjectValue(const char* name, ZXRDirectlySerializable& object) {
  const CStr text = LookupValue(name)->GetString();
  ZXMLDocument document;
  if (document.Parse(text.c_str(), true) != 1) {
    ZV_THROW(xXMLParseFailed, "error parsing XML object in struct: %s",
             ZXMLDocument::GetErrorString(document.GetLastError()));
  }
  object.DeserializeFrom(document.GetRoot());
}

void ZXRStruct::SerializeTo(CStr& out) {
  out.Append("<struct>");
  for (uint32_t b = 0; b < GetBucketCount(); ++b) {
    for (ZXRStructMember* m = GetBucket(b).GetHead(); m != nullptr; m = m->next) {
      out.Append("<member><name>");
      out.Append(m->name);
      out.Append("</name><value>");
      m->value->SerializeTo(out);
      out.Append("</value></member>");
    }
  }
  out.Append("</struct>");
}

void ZXRStruct::DeserializeFrom(const ZXMLElement* element) {
  ZV_ASSERT(element != nullptr);
  for (const ZXMLElement* m = element->GetFirstChild(); m != nullptr; m = m->GetNextSibling()) {
    const ZXMLElement* name = m->FindChild("name");
    const ZXMLElement* value = m->FindChild("value");
    if (name == nullptr || value == nullptr) ZV_THROW_PLAIN(xXMLParseFailed);
    AddMember(name->GetText().c_str(), ZXRValue::Deserialize(value));
  }
}

// --- array -------------------------------------------------------------------------

void ZXRValueArray::AddStruct(ZXRStruct* members) {
  std::unique_ptr<ZXRValue> value(ZXRValue::NewStruct(members));
  Add(value.get());
  value.release();
}
