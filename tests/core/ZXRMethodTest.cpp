#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/ZXRDispatcher.h"
#include "core/ZXRException.h"
#include "core/ZXRMethodCall.h"
#include "core/ZXRMethodResponse.h"
#include "core/ZXRValue.h"
#include "support/ZXRTestSupport.h"

namespace {

constexpr char kCallHeader[] = "<?xml version=\"1.0\"?><methodCall><methodName>";
constexpr char kResponseHeader[] = "<?xml version=\"1.0\"?><methodResponse>";

// A received call: the text parsed and its params set as the dispatcher does.
class ReceivedCall {
 public:
  explicit ReceivedCall(const CStr& text) {
    EXPECT_EQ(call.GetDocument().Parse(text.c_str(), false), 1);
    call.SetXmlParamSource(call.GetDocument().FindElement(nullptr, "methodCall\\params"));
  }
  ZXRMethodCall call;
};

// --- building ----------------------------------------------------------------------

TEST(ZXRMethodCallText, WithoutParameters) {
  ZXRMethodCall call("mgr.Ping");
  call.Finish();
  EXPECT_EQ(Str(call.GetText()), std::string(kCallHeader) + "mgr.Ping</methodName><params></params></methodCall>");
}

TEST(ZXRMethodCallText, EveryParameterWriter) {
  ZXRMethodCall call("mgr.Run<");
  call.AddIntParam("objectHandle", -5);
  call.AddParam("path", "C:\\a&b \"x\"");
  call.AddInt64Param("size", -9000000000LL);
  call.AddBoolParam("quiet", true);
  std::unique_ptr<ZXRValue> v(ZXRValue::NewLong(7));
  call.AddValueParam("long", *v);
  call.AddParamRaw("events", "<array><data></data></array>");
  call.BeginParams();  // once only
  call.Finish();
  EXPECT_EQ(Str(call.GetText()),
            std::string(kCallHeader) +
                "mgr.Run<</methodName><params>"
                "<param name=\"objectHandle\"><value><int>-5</int></value></param>"
                "<param name=\"path\"><value><string>C:\\a&amp;b &quot;x&quot;</string></value></param>"
                "<param name=\"size\"><value><string>_i8:-9000000000</string></value></param>"
                "<param name=\"quiet\"><value><boolean>1</boolean></value></param>"
                "<param name=\"long\"><value><string>_li:7</string></value></param>"
                "<param name=\"events\"><value><array><data></data></array></value></param>"
                "</params></methodCall>");
}

TEST(ZXRMethodCallText, NullTextsAreRefused) {
  ZXRMethodCall call("m");
  const CStr before = call.GetText();
  for (const auto& add : {std::function<void()>([&] { call.AddParam("p", nullptr); }),
                          std::function<void()>([&] { call.AddParamRaw("p", nullptr); })}) {
    const ZVException e = CatchZV(add);
    EXPECT_EQ(e.GetCode(), ZVCode::xNotSupported);
    EXPECT_EQ(Str(e.GetErrorDetails()), "AddParam: NULL string parameter");
  }
  ZXRValue odd(static_cast<ZXRValueType>(0));
  EXPECT_EQ(CatchZV([&] { call.AddValueParam("p", odd); }).GetCode(), ZVCode::xNotSupported);
  EXPECT_EQ(Str(call.GetText()), Str(before));
}

TEST(ZXRMethodResponseText, ParamsAndFault) {
  ZXRMethodResponse response;
  EXPECT_EQ(Str(response.GetText()), kResponseHeader);
  response.BeginParams();
  response.AddIntParam("return", 1);
  response.Finish();
  response.Finish();
  EXPECT_EQ(Str(response.GetText()), std::string(kResponseHeader) +
                                         "<params><param name=\"return\"><value><int>1</int></value></param>"
                                         "</params></methodResponse>");

  ZXRMethodResponse fault;
  fault.BeginParams();
  fault.AddIntParam("dropped", 1);
  fault.SetFault("<e a=\"1\">&</e>");
  fault.Finish();
  EXPECT_TRUE(fault.IsFault());
  EXPECT_EQ(fault.GetFaultCode(), 1);
  EXPECT_EQ(Str(fault.GetText()),
            std::string(kResponseHeader) +
                "<fault><value><struct><member><name>faultCode</name><value><int>1</int></value></member>"
                "<member><name>faultString</name><value><string>&lt;e a=&quot;1&quot;>&amp;&lt;/e></string>"
                "</value></member></struct></value></fault></methodResponse>");
}

// --- reading -----------------------------------------------------------------------

TEST(ZXRParameterizedRead, ParametersByExactName) {
  ZXRMethodCall built("mgr.Get");
  built.AddIntParam("ObjectHandle", 3);
  built.AddParam("name", "x&y");
  built.AddParamRaw("untyped", "plain text");
  built.AddParamRaw("novalue", "");
  built.Finish();
  // A param without a value element, written by hand.
  CStr text = built.GetText();
  text.ReplaceAll("</params>", "<param name=\"bare\"/></params>");
  ReceivedCall received(text);
  ZXRMethodCall& call = received.call;

  EXPECT_FALSE(call.ContainsParam("objectHandle"));
  EXPECT_TRUE(call.ContainsParam("ObjectHandle"));
  EXPECT_EQ(ZXRValue::IntFromValueXml(call.GetElementForParamByName("ObjectHandle")), 3);
  EXPECT_EQ(Str(call.GetStringParam("name")), "x&y");
  EXPECT_EQ(Str(call.GetStringParam("untyped")), "plain text");
  EXPECT_EQ(Str(call.GetStringParam("novalue")), "");

  const ZVException missing = CatchZV([&] { call.GetElementForParamByName("objectHandle"); });
  EXPECT_EQ(missing.GetCode(), ZVCode::xXMLParseFailed);
  EXPECT_EQ(Str(missing.GetErrorDetails()), "Element with name=objectHandle not found");
  for (const auto& read : {std::function<void()>([&] { call.GetElementForParamByName("bare"); }),
                           std::function<void()>([&] { call.ContainsParam("bare"); })}) {
    const ZVException bare = CatchZV(read);
    EXPECT_EQ(bare.GetCode(), ZVCode::xXMLParseFailed);
    EXPECT_EQ(Str(bare.GetErrorDetails()), "Value child not found in param");
  }

  ZXRMethodCall fresh("m");
  EXPECT_FALSE(fresh.ContainsParam("x"));
  const ZVException unset = CatchZV([&] { fresh.GetStringParam("x"); });
  EXPECT_EQ(unset.GetCode(), ZVCode::xAssertFailed);
  EXPECT_EQ(Str(unset.GetErrorDetails()), "xmlParamSource has not been set");
  EXPECT_EQ(Str(unset.GetOrigin().function), "ZXRParameterized::GetElementForParamByName");
}

TEST(ZXRMethodResponseRead, RepliesTable) {
  struct Case {
    const char* reply;
    int32_t code;  // 0: read without failure
    const char* details;
  };
  const Case cases[] = {
      {"<methodResponse><params><param name=\"return\"><value><int>4</int></value></param></params>"
       "</methodResponse>",
       0, ""},
      {"<methodResponse><Params></Params></methodResponse>", ZVCode::xXMLParseFailed, "Expected params element."},
      {"<other/>", ZVCode::xXMLParseFailed, ""},
      {"<methodResponse><params>", ZVCode::xXMLParseFailed, "no element found"},
      {"<methodResponse><fault><value><string>x</string></value></fault></methodResponse>",
       ZVCode::xValueTypeMismatch, "Incorrect type - expected=7 actual=6"},
      {"<methodResponse><fault><value><struct></struct></value></fault></methodResponse>", ZVCode::xKeyNotFound,
       "Could not find XML struct member: faultCode"},
  };
  for (const Case& c : cases) {
    ZXRMethodResponse response;
    if (c.code == 0) {
      response.Deserialize(c.reply);
      EXPECT_EQ(ZXRValue::IntFromValueXml(response.GetElementForParamByName("return")), 4);
      continue;
    }
    const ZVException e = CatchZV([&] { response.Deserialize(c.reply); });
    EXPECT_EQ(e.GetCode(), c.code) << c.reply;
    EXPECT_EQ(Str(e.GetErrorDetails()), c.details) << c.reply;
  }

  ZXRMethodResponse empty;
  empty.Deserialize("<methodResponse/>");
  EXPECT_EQ(CatchZV([&] { empty.GetStringParam("return"); }).GetCode(), ZVCode::xAssertFailed);
}

TEST(ZXRMethodResponseRead, FaultWinsOverParams) {
  ZXRMethodResponse fault;
  fault.SetFault("text");
  CStr reply = fault.GetText();
  reply.ReplaceAll("</methodResponse>", "<params><param name=\"return\"><value>1</value></param></params>"
                                        "</methodResponse>");
  ZXRMethodResponse response;
  response.Deserialize(reply.c_str());
  EXPECT_TRUE(response.IsFault());
  EXPECT_EQ(response.GetFaultCode(), 1);
  EXPECT_EQ(Str(response.GetFaultString()), "text");
  EXPECT_EQ(response.GetXmlParamSource(), nullptr);
}

// --- faults carrying exceptions --------------------------------------------------------

// The text as it reads back: XMLEncode writes a CR LF pair as one line feed.
std::string Sent(const CStr& text) {
  std::string s = Str(text);
  for (size_t at = s.find("\r\n"); at != std::string::npos; at = s.find("\r\n", at)) s.erase(at, 1);
  return s;
}

// b is a read back as a ZXRException.
void ExpectSameException(const ZVException& a, const ZVException& b) {
  EXPECT_EQ(a.GetCode(), b.GetCode());
  EXPECT_EQ(Sent(a.GetCodeString()), Str(b.GetCodeString()));
  EXPECT_EQ(Sent(a.GetErrorDetails()), Str(b.GetErrorDetails()));
  EXPECT_EQ(a.GetActivityID(), b.GetActivityID());
  EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(a.GetTime())), b.GetTime());
  EXPECT_EQ(a.GetResultCode(), b.GetResultCode());
  EXPECT_EQ(Sent(a.GetHeaders()), Str(b.GetHeaders()));
  EXPECT_EQ(Sent(a.GetBody()), Str(b.GetBody()));
  EXPECT_EQ(Sent(a.GetServerCode()), Str(b.GetServerCode()));
  EXPECT_EQ(Sent(a.GetServerMessage()), Str(b.GetServerMessage()));
  EXPECT_EQ(Sent(a.GetServerTime()), Str(b.GetServerTime()));
  const ZVException::StackFrame* fa = &a.GetOrigin();
  const ZVException::StackFrame* fb = &b.GetOrigin();
  for (; fa != nullptr && fb != nullptr; fa = fa->next.get(), fb = fb->next.get()) {
    EXPECT_EQ(Sent(fa->file), Str(fb->file));
    EXPECT_EQ(fa->line, fb->line);
    EXPECT_EQ(Sent(fa->function), Str(fb->function));
  }
  EXPECT_EQ(fa, nullptr);
  EXPECT_EQ(fb, nullptr);
  ASSERT_EQ(a.GetNestedException() == nullptr, b.GetNestedException() == nullptr);
  if (a.GetNestedException() != nullptr) ExpectSameException(*a.GetNestedException(), *b.GetNestedException());
}

ZVException AwkwardException() {
  ZVException cause(ZVCode::xHTTPBadResult, "net/Http & \"co\".cpp", 12, "ZorvikHTTP::Make<T>", "xHTTPBadResult",
                    nullptr, CStr("status 503\r\nline two\ttab \x01\x1f ]]> <tag attr='v'>"));
  cause.SetResultCode(503);
  cause.SetHeaders("Content-Type: text/xml\r\nX-A: \"q\"");
  cause.SetBody("<Error><Code>SlowDown</Code></Error>");
  cause.SetServerFields("SlowDown", "Please & reduce", "2024-01-01T00:00:00Z");
  cause.SetTime(-5);
  cause.AddStackFrame("net/Storage.cpp", 40, "S3Request::WriteFile");
  ZVException e(ZVCode::xFileWriteFailed, "core/A.cpp", 7, "A::B", "xFileWriteFailed", &cause,
                CStr("Write of \"C:\\x&y\"\nfailed"));
  e.SetActivityID(42);
  e.SetTime(0x100000005LL);  // only the low 32 bits travel
  e.AddStackFrame("core/C.cpp", 9, "C::D");
  e.AddStackFrame("core/E.cpp", 10, "E::F");
  return e;
}

TEST(ZXRException, FaultCarriesTheWholeChain) {
  // The callable fails the call; the endpoint sends the exception as a fault.
  const ZVException original = AwkwardException();
  ZXRDispatcher dispatcher;
  EchoCallable target;
  target.failure = original;
  const ZVException raised =
      CatchZV([&] { dispatcher.HandleRequestXml(&target, EchoCallText("test.Fail", "").c_str()); });
  ZXRMethodResponse reply;
  reply.Deserialize(FaultTextFor(raised).c_str());
  ASSERT_TRUE(reply.IsFault());
  const ZXRException rebuilt(reply.GetFaultString().c_str());
  ExpectSameException(original, rebuilt);
  EXPECT_EQ(rebuilt.GetTime(), 5);
  EXPECT_EQ(rebuilt.GetNestedException()->GetTime(), -5);

  // Caught as either type.
  try {
    throw rebuilt;
  } catch (ZVException& e) {
    EXPECT_EQ(e.GetCode(), ZVCode::xFileWriteFailed);
  }
}

TEST(ZXRException, SerializedFormGolden) {
  ZVException e(ZVCode::xFailed, "a.cpp", 3, "A::F", "xFailed", nullptr, CStr("d\"<"));
  e.SetTime(100);
  e.SetNestedException(nullptr);
  ZVException outer(ZVCode::xAssertFailed, "b.cpp", 4, "B::G", "xAssertFailed", &e, CStr(""));
  outer.SetTime(-1);
  const std::string params = "<param type=\"int\" name=\"exceptionActivityID\" value=\"0\" />";
  auto body = [](int code, const char* codeString, const char* details, int time, const char* file, int line,
                 const char* function) {
    return "<exception><params><param type=\"int\" name=\"code\" value=\"" + std::to_string(code) +
           "\" /><param type=\"string\" name=\"codeString\" value=\"" + codeString +
           "\" /><param type=\"string\" name=\"errorDetails\" value=\"" + details +
           "\" /><param type=\"int\" name=\"exceptionActivityID\" value=\"0\" />"
           "<param type=\"long\" name=\"exceptionTime\" value=\"" +
           std::to_string(time) +
           "\" /><param type=\"int\" name=\"resultCode\" value=\"0\" />"
           "<param type=\"string\" name=\"headers\" value=\"\" />"
           "<param type=\"string\" name=\"body\" value=\"\" />"
           "<param type=\"string\" name=\"serverCode\" value=\"\" />"
           "<param type=\"string\" name=\"serverMessage\" value=\"\" />"
           "<param type=\"string\" name=\"serverTime\" value=\"\" />"
           "</params><stackFrames><frame file=\"" +
           file + "\" line=\"" + std::to_string(line) + "\" function=\"" + function + "\" /></stackFrames>";
  };
  EXPECT_EQ(Str(SerializeExceptionXml(outer)), body(89, "xAssertFailed", "", -1, "b.cpp", 4, "B::G") +
                                                   "<nestedException>" +
                                                   body(1, "xFailed", "d&quot;&lt;", 100, "a.cpp", 3, "A::F") +
                                                   "</exception></nestedException></exception>");
}

TEST(ZXRException, EmptyFaultStringGivesTheDefaultException) {
  const ZXRException e("");
  EXPECT_EQ(e.GetCode(), 1);
  EXPECT_EQ(Str(e.GetCodeString()), "");
  EXPECT_EQ(e.GetNestedException(), nullptr);
}

TEST(ZXRException, MalformedFaultStringsTable) {
  const std::string frames = "<stackFrames><frame file=\"f\" line=\"1\" function=\"g\"/></stackFrames>";
  struct Case {
    std::string xml;
    const char* function;
  };
  const Case cases[] = {
      {"<exception>" + frames + "</exception>", "ZXRException::PopulateFromXML"},
      {"<exception><params/></exception>", "ZXRException::PopulateFromXML"},
      {"<exception><params><param name=\"code\" type=\"string\" value=\"1\"/></params>" + frames + "</exception>",
       "ZXRException::PopulateFromXML"},
      {"<exception><params/>" + frames + "<nestedException/></exception>", "ZXRException::PopulateFromXML"},
      {"<exception><params>", "ZXRException::ZXRException"},
  };
  for (const Case& c : cases) {
    const ZVException e = CatchZV([&] { ZXRException rebuilt(c.xml.c_str()); });
    EXPECT_EQ(e.GetCode(), ZVCode::xXMLParseFailed) << c.xml;
    EXPECT_EQ(Str(e.GetOrigin().function), c.function) << c.xml;
  }
  const ZVException parse = CatchZV([] { ZXRException rebuilt("<exception>"); });
  EXPECT_EQ(Str(parse.GetErrorDetails()), "Error parsing faultString: no element found");

  // Unlisted names are skipped; attribute names ignore case.
  const ZXRException ok(("<Anything><PARAMS><p NAME=\"code\" Type=\"int\" value=\"77\"/>"
                         "<p name=\"extra\" type=\"blob\" value=\"x\"/></PARAMS>" +
                         frames + "</Anything>")
                            .c_str());
  EXPECT_EQ(ok.GetCode(), 77);
  EXPECT_EQ(Str(ok.GetOrigin().function), "g");
}

}  // namespace
