// ZXRException and SerializeExceptionXml: the exception's XML form on the
// wire, written and read back.
#include "core/ZXRException.h"

#include <cstring>

#include "core/ZXMLDocument.h"
#include "core/ZXMLElement.h"
#include "core/ZXRValue.h"
#include "core/ZorvikUtil.h"

namespace {

// Raised for every malformed part of an exception's XML.
[[noreturn]] void Malformed(int line) {
  throw ZVException(ZVCode::xXMLParseFailed, __FILE__, line, "ZXRException::PopulateFromXML", "xXMLParseFailed");
}

void AppendStringParam(CStr& out, const char* name, const CStr& value) {
  out.AppendFormat("<param type=\"string\" name=\"%s\" value=\"", name);
  out.Append(XMLEncode(value.c_str()));
  out.Append("\" />");
}

void AppendFrame(CStr& out, const ZVException::StackFrame& frame) {
  out.Append("<frame file=\"");
  out.Append(XMLEncode(frame.file.c_str()));
  out.AppendFormat("\" line=\"%d\" function=\"", frame.line);
  out.Append(XMLEncode(frame.function.c_str()));
  out.Append("\" />");
}

// The fields of one <exception> element, read before the exception is made.
struct ExceptionFields {
  int32_t code = 1;
  CStr codeString;
  CStr details;
  int32_t activityID = 0;
  int64_t time = 0;
  int32_t resultCode = 0;
  CStr headers;
  CStr body;
  CStr serverCode;
  CStr serverMessage;
  CStr serverTime;
};

enum class ParamType { Int, Long, String };

struct ParamSpec {
  const char* name;
  ParamType type;
};

constexpr ParamSpec kParams[] = {
    {"code", ParamType::Int},         {"codeString", ParamType::String},     {"errorDetails", ParamType::String},
    {"exceptionActivityID", ParamType::Int}, {"exceptionTime", ParamType::Long}, {"resultCode", ParamType::Int},
    {"headers", ParamType::String},   {"body", ParamType::String},           {"serverCode", ParamType::String},
    {"serverMessage", ParamType::String}, {"serverTime", ParamType::String},
};

const char* TypeName(ParamType type) {
  switch (type) {
    case ParamType::Int: return "int";
    case ParamType::Long: return "long";
    case ParamType::String: return "string";
  }
  return "";
}

void StoreParam(ExceptionFields& f, size_t index, const char* value) {
  switch (index) {
    case 0: f.code = ZXRValue::ParseInt32(value); break;
    case 1: f.codeString = value; break;
    case 2: f.details = value; break;
    case 3: f.activityID = ZXRValue::ParseInt32(value); break;
    case 4: f.time = ZXRValue::ParseInt32(value); break;  // 32-bit seconds on the wire
    case 5: f.resultCode = ZXRValue::ParseInt32(value); break;
    case 6: f.headers = value; break;
    case 7: f.body = value; break;
    case 8: f.serverCode = value; break;
    case 9: f.serverMessage = value; break;
    case 10: f.serverTime = value; break;
    default: break;
  }
}

// The exception an <exception> element describes, its nested chain included.
// The recursion is bounded by the parser's depth limit.
ZVException ReadException(const ZXMLElement* element) {
  if (element == nullptr) Malformed(__LINE__);
  const ZXMLElement* params = element->FindChild("params");
  if (params == nullptr) Malformed(__LINE__);
  ExceptionFields fields;
  for (const ZXMLElement* p = params->GetFirstChild(); p != nullptr; p = p->GetNextSibling()) {
    const char* name = p->GetAttribute("name", "");
    for (size_t i = 0; i < sizeof kParams / sizeof kParams[0]; ++i) {
      if (std::strcmp(name, kParams[i].name) != 0) continue;
      if (std::strcmp(p->GetAttribute("type", ""), TypeName(kParams[i].type)) != 0) Malformed(__LINE__);
      StoreParam(fields, i, p->GetAttribute("value", ""));
      break;
    }
  }

  const ZXMLElement* frames = element->FindChild("stackFrames");
  if (frames == nullptr) Malformed(__LINE__);
  const ZXMLElement* origin = frames->GetFirstChild();
  ZVException e(fields.code, origin != nullptr ? origin->GetAttribute("file", "") : nullptr,
                origin != nullptr ? ZXRValue::ParseInt32(origin->GetAttribute("line", "")) : 0,
                origin != nullptr ? origin->GetAttribute("function", "") : nullptr, fields.codeString.c_str(), nullptr,
                true, fields.resultCode);
  e.SetErrorDetails(fields.details);
  e.SetActivityID(fields.activityID);
  e.SetTime(fields.time);
  e.SetHeaders(fields.headers);
  e.SetBody(fields.body);
  e.SetServerFields(fields.serverCode, fields.serverMessage, fields.serverTime);
  if (origin != nullptr) {
    for (const ZXMLElement* f = origin->GetNextSibling(); f != nullptr; f = f->GetNextSibling()) {
      e.AddStackFrame(f->GetAttribute("file", ""), ZXRValue::ParseInt32(f->GetAttribute("line", "")),
                      f->GetAttribute("function", ""));
    }
  }

  if (const ZXMLElement* nested = element->FindChild("nestedException")) {
    const ZXMLElement* inner = nested->FindChild("exception");
    if (inner == nullptr) Malformed(__LINE__);
    const ZVException cause = ReadException(inner);
    e.SetNestedException(&cause);
  }
  return e;
}

}  // namespace

CStr SerializeExceptionXml(const ZVException& e) {
  CStr out = CStr::WithCapacity(1024);
  int32_t open = 0;
  for (const ZVException* x = &e; x != nullptr; x = x->GetNestedException()) {
    out.Append("<exception><params>");
    out.AppendFormat("<param type=\"int\" name=\"code\" value=\"%d\" />", x->GetCode());
    AppendStringParam(out, "codeString", x->GetCodeString());
    AppendStringParam(out, "errorDetails", x->GetErrorDetails());
    out.AppendFormat("<param type=\"int\" name=\"exceptionActivityID\" value=\"%d\" />", x->GetActivityID());
    out.AppendFormat("<param type=\"long\" name=\"exceptionTime\" value=\"%ld\" />",
                     static_cast<int32_t>(static_cast<uint32_t>(x->GetTime())));
    out.AppendFormat("<param type=\"int\" name=\"resultCode\" value=\"%d\" />", x->GetResultCode());
    AppendStringParam(out, "headers", x->GetHeaders());
    AppendStringParam(out, "body", x->GetBody());
    AppendStringParam(out, "serverCode", x->GetServerCode());
    AppendStringParam(out, "serverMessage", x->GetServerMessage());
    AppendStringParam(out, "serverTime", x->GetServerTime());
    out.Append("</params><stackFrames>");
    for (const ZVException::StackFrame* f = &x->GetOrigin(); f != nullptr; f = f->next.get()) AppendFrame(out, *f);
    out.Append("</stackFrames>");
    if (x->GetNestedException() != nullptr) {
      out.Append("<nestedException>");
      ++open;
    }
  }
  out.Append("</exception>");
  for (; open > 0; --open) out.Append("</nestedException></exception>");
  return out;
}

ZXRException::ZXRException(const char* faultString) {
  if (faultString == nullptr || *faultString == 0) return;
  ZXMLDocument document;
  if (document.Parse(faultString, true) != 1) {
    ZV_THROW(xXMLParseFailed, "Error parsing faultString: %s", ZXMLDocument::GetErrorString(document.GetLastError()));
  }
  PopulateFromXML(document.GetRoot());
}

void ZXRException::PopulateFromXML(const ZXMLElement* element) { ZVException::operator=(ReadException(element)); }
