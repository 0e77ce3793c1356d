#include "core/ZXRValue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/ZXRSerializable.h"
#include "core/ZorvikStringArray.h"
#include "support/ZXRTestSupport.h"

namespace {

std::string Xml(const ZXRValue& v) {
  CStr out;
  v.SerializeTo(out);
  return Str(out);
}

std::unique_ptr<ZXRValue> Read(const char* valueXml) {
  ParsedXml xml(valueXml);
  return std::unique_ptr<ZXRValue>(ZXRValue::Deserialize(xml.Root()));
}

// --- writing -----------------------------------------------------------------------

TEST(ZXRValueWrite, EveryTypeTable) {
  struct Case {
    ZXRValue* value;
    const char* xml;
  };
  const Case cases[] = {
      {ZXRValue::NewBool(true), "<boolean>1</boolean>"},
      {ZXRValue::NewBool(false), "<boolean>0</boolean>"},
      {ZXRValue::NewInt(-7), "<int>-7</int>"},
      {ZXRValue::NewLong(123456), "<string>_li:123456</string>"},
      {ZXRValue::NewInt64(-1), "<string>_i8:-1</string>"},
      {ZXRValue::NewInt64(INT64_MIN), "<string>_i8:-9223372036854775808</string>"},
      {ZXRValue::NewDouble(1.5), "<double>1.500000</double>"},
      {ZXRValue::NewString("a<b & \"c\"\n"), "<string>a&lt;b &amp; &quot;c&quot;&#xA;</string>"},
      {new ZXRValue(nullptr), "<string></string>"},
      {ZXRValue::NewStruct(nullptr), "<struct></struct>"},
      {ZXRValue::NewArray(nullptr), "<array><data></data></array>"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ZXRValue> owned(c.value);
    EXPECT_EQ(Xml(*c.value), c.xml);
  }

  ZXRValueArray* elements = new ZXRValueArray;
  elements->Add(ZXRValue::NewInt(1));
  auto* inner = new ZXRStruct;
  inner->AddStringMember("k", "v");
  elements->AddStruct(inner);
  ZXRValue array(ZXRTypeArray);
  array.GetArray()->Add(ZXRValue::NewArray(elements));
  EXPECT_EQ(Xml(array),
            "<array><data><value><array><data><value><int>1</int></value><value><struct><member><name>k</name>"
            "<value><string>v</string></value></member></struct></value></data></array></value></data></array>");
}

TEST(ZXRValueWrite, UnknownTypeIsNotSupported) {
  ZXRValue odd(static_cast<ZXRValueType>(9));
  const ZVException e = CatchZV([&] { Xml(odd); });
  EXPECT_EQ(e.GetCode(), ZVCode::xNotSupported);
  EXPECT_EQ(Str(e.GetOrigin().function), "ZXRValue::SerializeTo");
}

TEST(ZXRStructWrite, MembersGoInBucketOrderAndNamesUnencoded) {
  // One-at-a-time hash modulo 10: Delta 0, Gamma 1, c 1, d 1, Beta 2, Alpha 9.
  ZXRStruct s;
  s.AddIntMember("Alpha", 9);
  s.AddIntMember("d", 4);
  s.AddIntMember("Delta", 0);
  s.AddIntMember("Gamma", 1);
  s.AddIntMember("c", 3);
  s.AddStringMember("Beta", nullptr);
  CStr out;
  s.SerializeTo(out);
  auto member = [](const char* name, const char* value) {
    return std::string("<member><name>") + name + "</name><value>" + value + "</value></member>";
  };
  EXPECT_EQ(Str(out), "<struct>" + member("Delta", "<int>0</int>") + member("d", "<int>4</int>") +
                          member("Gamma", "<int>1</int>") + member("c", "<int>3</int>") +
                          member("Beta", "<string></string>") + member("Alpha", "<int>9</int>") + "</struct>");

  ZXRStruct odd;
  odd.AddBoolMember("a<b", true);
  CStr oddOut;
  odd.SerializeTo(oddOut);
  EXPECT_EQ(Str(oddOut), "<struct>" + member("a<b", "<boolean>1</boolean>") + "</struct>");
}

TEST(ZXRStructWrite, WriteStringMemberEncodesOnlyTheValue) {
  CStr out;
  ZXRWriteStringMember(out, "pa<th", "C:\\a&b");
  EXPECT_EQ(Str(out), "<member><name>pa<th</name><value><string>C:\\a&amp;b</string></value></member>");
}

// --- reading -----------------------------------------------------------------------

TEST(ZXRValueRead, ReadTable) {
  struct Case {
    const char* xml;
    int32_t type;
    std::string text;  // the value as text
  };
  const Case cases[] = {
      {"<value><boolean>2</boolean></value>", ZXRTypeBoolean, "1"},
      {"<value><i4> -12abc</i4></value>", ZXRTypeInt, "-12"},
      {"<value><int>x</int></value>", ZXRTypeInt, "0"},
      {"<value><int>99999999999</int></value>", ZXRTypeInt, "2147483647"},
      {"<value><string>_i8:-1</string></value>", ZXRTypeInt64, "-1"},
      {"<value><string>_li:-5</string></value>", ZXRTypeInt64, "-5"},
      {"<value><string>_i8:text</string></value>", ZXRTypeInt64, "0"},  // a string with the prefix
      {"<value><string>a&amp;b</string></value>", ZXRTypeString, "a&b"},
      {"<value>  untyped\n text </value>", ZXRTypeString, "  untyped\n text "},
      {"<value><string>s</string><int>3</int></value>", ZXRTypeInt, "3"},  // int wins over string
      {"<param><Value><INT>4</INT></Value></param>", ZXRTypeInt, "4"},    // an element holding the value
  };
  for (const Case& c : cases) {
    std::unique_ptr<ZXRValue> v = Read(c.xml);
    ASSERT_EQ(v->GetType(), c.type) << c.xml;
    std::string text;
    switch (v->GetType()) {
      case ZXRTypeBoolean: text = v->GetBool() ? "1" : "0"; break;
      case ZXRTypeInt: text = std::to_string(v->GetInt()); break;
      case ZXRTypeInt64: text = std::to_string(v->GetInt64()); break;
      default: text = Str(v->GetString()); break;
    }
    EXPECT_EQ(text, c.text) << c.xml;
  }
}

TEST(ZXRValueRead, StructsAndArraysNest) {
  std::unique_ptr<ZXRValue> v = Read(
      "<value><struct><member><name>list</name><value><array><data><value><string>a</string></value>"
      "<whatever><i4>2</i4></whatever></data></array></value></member>"
      "<anything><name>flag</name><value><boolean>1</boolean></value></anything></struct></value>");
  ZXRStruct* s = v->GetStruct();
  EXPECT_EQ(s->GetCount(), 2);
  EXPECT_TRUE(s->LookupValue("flag")->GetBool());
  ZXRValueArray* list = s->LookupValue("list")->GetArray();
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(Str(list->GetAt(0)->GetString()), "a");
  EXPECT_EQ(list->GetAt(1)->GetInt(), 2);
}

TEST(ZXRValueRead, FailuresTable) {
  struct Case {
    const char* xml;
    int32_t code;
    const char* function;
  };
  const Case cases[] = {
      {"<value><double>1.5</double></value>", ZVCode::xNotSupported, "ZXRValue::Deserialize"},
      {"<value><nil/></value>", ZVCode::xNotSupported, "ZXRValue::Deserialize"},
      {"<value><array><item/></array></value>", ZVCode::xXMLParseFailed, "ZXRValue::Deserialize"},
      {"<value><struct><member><value><int>1</int></value></member></struct></value>", ZVCode::xXMLParseFailed,
       "ZXRStruct::DeserializeFrom"},
      {"<value><struct><member><name>n</name></member></struct></value>", ZVCode::xXMLParseFailed,
       "ZXRStruct::DeserializeFrom"},
      {"<value><array><data><value><double>1</double></value></data></array></value>", ZVCode::xNotSupported,
       "ZXRValue::Deserialize"},
  };
  for (const Case& c : cases) {
    const ZVException e = CatchZV([&] { Read(c.xml); });
    EXPECT_EQ(e.GetCode(), c.code) << c.xml;
    EXPECT_EQ(Str(e.GetOrigin().function), c.function) << c.xml;
  }
}

TEST(ZXRValueRead, TypedReadersTable) {
  ParsedXml xml(
      "<param><value><boolean>0</boolean><int>5</int><i4>6</i4><string>_i8:9000000000</string></value></param>");
  EXPECT_FALSE(ZXRValue::BoolFromValueXml(xml.Root()));
  EXPECT_EQ(ZXRValue::IntFromValueXml(xml.Root()), 5);  // "int" before "i4"
  EXPECT_EQ(ZXRValue::Int64FromValueXml(xml.Root()), 9000000000);
  EXPECT_EQ(Str(ZXRValue::StringFromValueXml(xml.Root())), "_i8:9000000000");
  ParsedXml untyped("<value>plain</value>");
  EXPECT_EQ(Str(ZXRValue::StringFromValueXml(untyped.Root())), "plain");

  ParsedXml li("<value><string>_li:12</string></value>");
  struct Case {
    const char* details;
    const char* function;
    std::function<void()> read;
  };
  const Case cases[] = {
      {"Expected bool value not found", "ZXRValue::BoolFromValueXml", [&] { ZXRValue::BoolFromValueXml(li.Root()); }},
      {"Expected int/i4 value not found", "ZXRValue::IntFromValueXml", [&] { ZXRValue::IntFromValueXml(li.Root()); }},
      {"Expected int64 value not found", "ZXRValue::Int64FromValueXml",
       [&] { ZXRValue::Int64FromValueXml(li.Root()); }},
  };
  for (const Case& c : cases) {
    const ZVException e = CatchZV(c.read);
    EXPECT_EQ(e.GetCode(), ZVCode::xXMLParseFailed);
    EXPECT_EQ(Str(e.GetErrorDetails()), c.details);
    EXPECT_EQ(Str(e.GetOrigin().function), c.function);
  }
  // Deserialize still reads the "_li:" string as a 64-bit number.
  EXPECT_EQ(Read("<value><string>_li:12</string></value>")->GetInt64(), 12);
}

// --- typed access ------------------------------------------------------------------

TEST(ZXRValueAccess, WrongTypeNamesBothTypes) {
  std::unique_ptr<ZXRValue> v(ZXRValue::NewInt(3));
  const ZVException e = CatchZV([&] { v->GetString(); });
  EXPECT_EQ(e.GetCode(), ZVCode::xValueTypeMismatch);
  EXPECT_EQ(Str(e.GetErrorDetails()), "Incorrect type - expected=6 actual=2");
  EXPECT_EQ(Str(e.GetOrigin().function), "ZXRValue::VerifyType");
  EXPECT_EQ(CatchZV([&] { v->GetStruct(); }).GetCode(), ZVCode::xValueTypeMismatch);
}

TEST(ZXRValueAccess, StringArraysBothWays) {
  ZorvikStringArray names;
  names.Add("one");
  names.Add("two & three");
  ZXRValue v(names);
  EXPECT_EQ(Xml(v), "<array><data><value><string>one</string></value><value><string>two &amp; three</string>"
                    "</value></data></array>");
  std::unique_ptr<ZXRValue> back = Read(("<value>" + Xml(v) + "</value>").c_str());
  ZorvikStringArray out;
  back->GetStringArray(out);
  ASSERT_EQ(out.GetCount(), 2);
  EXPECT_EQ(Str(*out.GetAt(1)), "two & three");

  back->GetArray()->Add(ZXRValue::NewInt(1));
  ZorvikStringArray partial;
  EXPECT_EQ(CatchZV([&] { back->GetStringArray(partial); }).GetCode(), ZVCode::xValueTypeMismatch);
  EXPECT_EQ(CatchZV([&] { ZXRValue(ZXRTypeInt).GetStringArray(partial); }).GetCode(), ZVCode::xValueTypeMismatch);
}

// --- struct lookups ------------------------------------------------------------------

// A small object that travels as XML inside a struct member.
class Point : public ZXRDirectlySerializable {
 public:
  void SerializeTo(CStr& out) const override {
    out.AppendFormat("<struct><member><name>x</name><value><int>%d</int></value></member>", x);
    out.AppendFormat("<member><name>big</name><value><string>_i8:%lld</string></value></member>", big);
    ZXRWriteStringMember(out, "label", label.c_str());
    out.AppendFormat("<member><name>on</name><value><boolean>%d</boolean></value></member></struct>", on ? 1 : 0);
  }
  void DeserializeFrom(const ZXMLElement* element) override {
    const ZXMLElement* s = element->FindChild("struct");
    for (const ZXMLElement* m = s->GetFirstChild(); m != nullptr; m = m->GetNextSibling()) {
      const std::string name = Str(m->FindChild("name")->GetText());
      const ZXMLElement* value = m->FindChild("value");
      if (name == "x") x = DeserializeInt(value);
      if (name == "big") big = DeserializeInt64(value);
      if (name == "label") label = DeserializeString(value);
      if (name == "on") on = DeserializeBool(value);
    }
  }

  int32_t x = 0;
  int64_t big = 0;
  CStr label;
  bool on = false;
};

TEST(ZXRStructLookup, ObjectMembersTravelAsEncodedXml) {
  Point p;
  p.x = -3;
  p.big = 1LL << 40;
  p.label = "a<b>&\"c\"";
  p.on = true;
  ZXRStruct s;
  s.AddObjectMember("point", p);
  CStr out;
  s.SerializeTo(out);
  EXPECT_NE(Str(out).find("<value><string>&lt;value>&lt;struct>"), std::string::npos);

  ParsedXml xml(out.c_str());
  ZXRStruct back;
  back.DeserializeFrom(xml.Root());
  Point q;
  back.LookupObjectValue("point", q);
  EXPECT_EQ(q.x, -3);
  EXPECT_EQ(q.big, 1LL << 40);
  EXPECT_EQ(Str(q.label), "a<b>&\"c\"");
  EXPECT_TRUE(q.on);
}

TEST(ZXRStructLookup, FailuresTable) {
  ZXRStruct s;
  s.AddStringMember("broken", "<value><struct>");
  s.AddIntMember("number", 1);
  s.AddIntMember("Name", 1);
  Point p;

  ZVException missing = CatchZV([&] { s.LookupValue("name"); });  // names are case-sensitive
  EXPECT_EQ(missing.GetCode(), ZVCode::xKeyNotFound);
  EXPECT_EQ(Str(missing.GetErrorDetails()), "Could not find XML struct member: name");
  EXPECT_EQ(Str(missing.GetOrigin().function), "ZXRStruct::SafeLookup");
  ASSERT_NE(missing.GetOrigin().next, nullptr);
  EXPECT_EQ(Str(missing.GetOrigin().next->function), "ZXRStruct::LookupValue");

  const ZVException bad = CatchZV([&] { s.LookupObjectValue("broken", p); });
  EXPECT_EQ(bad.GetCode(), ZVCode::xXMLParseFailed);
  EXPECT_EQ(Str(bad.GetErrorDetails()), "error parsing XML object in struct: no element found");
  EXPECT_EQ(CatchZV([&] { s.LookupObjectValue("number", p); }).GetCode(), ZVCode::xValueTypeMismatch);
}

TEST(ZXRStructLookup, DuplicateNamesFindTheFirstAdded) {
  ZXRStruct s;
  s.AddIntMember("n", 1);
  s.AddIntMember("n", 2);
  EXPECT_EQ(s.LookupValue("n")->GetInt(), 1);
  EXPECT_EQ(s.GetCount(), 2);
}

TEST(ZXRDirectlySerializableRead, MissingChildAndMissingElement) {
  ParsedXml xml("<value><string>_i8</string></value>");
  EXPECT_EQ(ZXRDirectlySerializable::DeserializeInt64(xml.Root()), 0);  // too short: nothing past the text
  struct Case {
    std::function<void()> read;
  };
  const Case missing[] = {
      {[&] { ZXRDirectlySerializable::DeserializeBool(xml.Root()); }},
      {[&] { ZXRDirectlySerializable::DeserializeInt(xml.Root()); }},
  };
  for (const Case& c : missing) EXPECT_EQ(CatchZV(c.read).GetCode(), ZVCode::xNotSupported);
  ParsedXml none("<value/>");
  EXPECT_EQ(CatchZV([&] { ZXRDirectlySerializable::DeserializeString(none.Root()); }).GetCode(),
            ZVCode::xNotSupported);
  EXPECT_EQ(CatchZV([&] { ZXRDirectlySerializable::DeserializeInt64(none.Root()); }).GetCode(),
            ZVCode::xNotSupported);
  const ZVException null = CatchZV([] { ZXRDirectlySerializable::DeserializeString(nullptr); });
  EXPECT_EQ(null.GetCode(), ZVCode::xAssertFailed);
  EXPECT_EQ(Str(null.GetErrorDetails()), "NULL != element");
}

}  // namespace
