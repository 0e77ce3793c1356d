// Round-trip properties: random values and texts (control characters,
// markup, text that is not UTF-8) written and read back through the XML
// writer, ZXR calls and responses, and faults.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/ZXRDispatcher.h"
#include "core/ZXRException.h"
#include "core/ZorvikUtil.h"
#include "support/ZXRTestSupport.h"

namespace {

// Pieces random texts are made of. No "#" (so no text spells an escaped
// reference "&#x..;", which reads back as the character by design) and no
// "_" (so no text starts with the "_i8:" prefix of 64-bit numbers).
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = [] {
    std::vector<std::string> p = {"a", "Z", "0", " ", "<", ">", "&", "\"", "'", "]", "]]>", "\r\n",
                                  "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",                     // UTF-8
                                  "\x80", "\xC3", "\xFF", "\xED\xA0\x80", "\xEF\xBF\xBE", "\xE9"};  // not UTF-8
    for (char c = 1; c < 0x20; ++c) p.emplace_back(1, c);
    return p;
  }();
  return pieces;
}

std::string RandomText(std::mt19937& rng) {
  const auto& pieces = Pieces();
  std::string text;
  const int n = std::uniform_int_distribution<int>(0, 12)(rng);
  for (int i = 0; i < n; ++i) text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
  return text;
}

// What one writing and reading does to a text: text that is not UTF-8 is
// taken as the locale's and converted, and XMLEncode writes CR LF as one LF.
std::string OneTrip(const std::string& text) {
  const std::string utf8 = IsValidUTF8(text.c_str()) ? text : Str(LocaleToUTF8(text.c_str()));
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    out += utf8[i];
  }
  return out;
}

// A value as the test means it.
struct Model {
  int32_t type = ZXRTypeString;
  bool flag = false;
  int64_t number = 0;
  std::string text;
  std::vector<std::pair<std::string, Model>> members;
  std::vector<Model> elements;
};

Model RandomModel(std::mt19937& rng, int depth) {
  static const int32_t kTypes[] = {ZXRTypeBoolean, ZXRTypeInt,    ZXRTypeLong,  ZXRTypeInt64,
                                   ZXRTypeString,  ZXRTypeStruct, ZXRTypeArray};
  Model m;
  m.type = kTypes[std::uniform_int_distribution<int>(0, depth >= 4 ? 4 : 6)(rng)];
  switch (m.type) {
    case ZXRTypeBoolean: m.flag = rng() & 1; break;
    case ZXRTypeInt:
    case ZXRTypeLong: m.number = static_cast<int32_t>(rng()); break;
    case ZXRTypeInt64: m.number = static_cast<int64_t>((uint64_t{rng()} << 32) | rng()); break;
    case ZXRTypeString: m.text = RandomText(rng); break;
    case ZXRTypeStruct: {
      const int n = std::uniform_int_distribution<int>(0, 4)(rng);
      for (int i = 0; i < n; ++i) m.members.emplace_back("m" + std::to_string(i), RandomModel(rng, depth + 1));
      break;
    }
    default: {
      const int n = std::uniform_int_distribution<int>(0, 4)(rng);
      for (int i = 0; i < n; ++i) m.elements.push_back(RandomModel(rng, depth + 1));
      break;
    }
  }
  return m;
}

ZXRValue* Build(const Model& m) {
  switch (m.type) {
    case ZXRTypeBoolean: return ZXRValue::NewBool(m.flag);
    case ZXRTypeInt: return ZXRValue::NewInt(static_cast<int32_t>(m.number));
    case ZXRTypeLong: return ZXRValue::NewLong(static_cast<int32_t>(m.number));
    case ZXRTypeInt64: return ZXRValue::NewInt64(m.number);
    case ZXRTypeString: return ZXRValue::NewString(m.text.c_str());
    case ZXRTypeStruct: {
      auto* s = new ZXRStruct;
      for (const auto& [name, value] : m.members) s->AddMember(name.c_str(), Build(value));
      return ZXRValue::NewStruct(s);
    }
    default: {
      auto* a = new ZXRValueArray;
      for (const Model& e : m.elements) a->Add(Build(e));
      return ZXRValue::NewArray(a);
    }
  }
}

// v is m after trips writings and readings.
void ExpectRead(const Model& m, const ZXRValue& v, int trips) {
  switch (m.type) {
    case ZXRTypeBoolean: EXPECT_EQ(v.GetBool(), m.flag); break;
    case ZXRTypeInt: EXPECT_EQ(v.GetInt(), m.number); break;
    case ZXRTypeLong:  // a long comes back as a 64-bit number
    case ZXRTypeInt64: EXPECT_EQ(v.GetInt64(), m.number); break;
    case ZXRTypeString: {
      std::string expected = m.text;
      for (int i = 0; i < trips; ++i) expected = OneTrip(expected);
      EXPECT_EQ(Str(v.GetString()), expected);
      break;
    }
    case ZXRTypeStruct: {
      ZXRStruct* s = v.GetStruct();
      ASSERT_EQ(s->GetCount(), static_cast<int32_t>(m.members.size()));
      for (const auto& [name, value] : m.members) ExpectRead(value, *s->LookupValue(name.c_str()), trips);
      break;
    }
    default: {
      ZXRValueArray* a = v.GetArray();
      ASSERT_EQ(a->GetCount(), static_cast<int32_t>(m.elements.size()));
      for (size_t i = 0; i < m.elements.size(); ++i) ExpectRead(m.elements[i], *a->GetAt(static_cast<int32_t>(i)), trips);
      break;
    }
  }
}

TEST(ZXRRoundTrip, ValuesThroughACallAndItsResponse) {
  std::mt19937 rng(20240601);
  ZXRDispatcher dispatcher;
  EchoCallable echo;
  for (int i = 0; i < 300; ++i) {
    const Model model = RandomModel(rng, 0);
    std::unique_ptr<ZXRValue> value(Build(model));
    ZXRMethodCall call("test.Echo");
    call.AddValueParam("value", *value);
    call.Finish();
    ZXRMethodResponse response;
    response.Deserialize(dispatcher.HandleRequestXml(&echo, call.GetText().c_str()).c_str());
    // The echo read the value and wrote it again: two trips.
    std::unique_ptr<ZXRValue> back(ZXRValue::Deserialize(response.GetElementForParamByName("return")));
    SCOPED_TRACE(Str(call.GetText()));
    ExpectRead(model, *back, 2);
    if (HasFatalFailure() || HasFailure()) break;
  }
}

TEST(ZXRRoundTrip, TextsThroughTheDocumentWriter) {
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    const std::string text = RandomText(rng);
    const std::string attribute = RandomText(rng);
    ZXMLDocument built;
    ZXMLElement* root = built.AddElement(nullptr, "r", nullptr);
    const char* attributes[] = {"a", attribute.c_str(), nullptr, nullptr};
    root->AddChild("t", text.c_str(), attributes);
    const CStr written = built.ToString();
    for (bool namespaces : {true, false}) {
      ZXMLDocument read;
      ASSERT_EQ(read.Parse(written.c_str(), namespaces), 1) << Str(written);
      const ZXMLElement* t = read.FindElement(nullptr, "r\\t");
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(Str(t->GetText()), OneTrip(text)) << Str(written);
      EXPECT_EQ(std::string(t->GetAttribute("a", "")), OneTrip(attribute)) << Str(written);
    }
  }
}

TEST(ZXRRoundTrip, ExceptionTextsThroughAFault) {
  std::mt19937 rng(99);
  for (int i = 0; i < 200; ++i) {
    const std::string details = RandomText(rng);
    const std::string body = RandomText(rng);
    const std::string function = RandomText(rng);
    ZVException cause(ZVCode::xFailed, "x.cpp", 1, function.c_str(), "xFailed", nullptr, CStr(body.c_str()));
    ZVException e(ZVCode::xHTTPBadResult, "y.cpp", 2, "Y::Z", "xHTTPBadResult", &cause, CStr(details.c_str()));
    e.SetBody(body.c_str());
    ZXRMethodResponse reply;
    reply.Deserialize(FaultTextFor(e).c_str());
    const ZXRException back(reply.GetFaultString().c_str());
    EXPECT_EQ(Str(back.GetErrorDetails()), OneTrip(details));
    EXPECT_EQ(Str(back.GetBody()), OneTrip(body));
    ASSERT_NE(back.GetNestedException(), nullptr);
    EXPECT_EQ(Str(back.GetNestedException()->GetOrigin().function), OneTrip(function));
    EXPECT_EQ(Str(back.GetNestedException()->GetErrorDetails()), OneTrip(body));
  }
}

}  // namespace
